// Overwriting secrets before their memory is released or reused.
#pragma once

#include <cstddef>

namespace qm {

// Fills n bytes at p with value. The writes go through a volatile pointer,
// so the compiler keeps them even when the memory is dead right after.
void Wipe(void* p, std::size_t n, unsigned char value);

template <typename T>
void WipeObject(T& object, unsigned char value) {
    Wipe(&object, sizeof object, value);
}

}  // namespace qm
