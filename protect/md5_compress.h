// The MD5 compression function over whole 64-byte blocks, in the forms the
// library chooses between at run time. Md5 picks one by itself; tests use
// these to check each form on its own.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qm::md5 {

using Compression = void (*)(std::uint32_t state[4], const std::uint8_t* blocks, std::size_t count);

// Any processor.
void CompressPortable(std::uint32_t state[4], const std::uint8_t* blocks, std::size_t count);

// The faster form for x86 processors with AVX-512 (and a system that keeps
// its registers), or null where it cannot run.
Compression WideCompression();

}  // namespace qm::md5
