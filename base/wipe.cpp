/*
 * Fills memory byte by byte through a volatile pointer, so no store is dropped.
 */
#include "base/wipe.h"

namespace qm {

void Wipe(void* p, std::size_t n, unsigned char value) {
    volatile unsigned char* bytes = static_cast<volatile unsigned char*>(p);
    for (std::size_t i = 0; i < n; ++i) bytes[i] = value;
}

}  // namespace qm
