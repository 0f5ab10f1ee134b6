// MD5 (RFC 1321), fed in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qm {

class Md5 {
public:
    static constexpr std::size_t kDigestSize = 16;

    void Update(std::span<const std::uint8_t> data);
    // Writes the digest in the RFC 1321 byte order; the object is spent.
    void Finish(std::uint8_t digest[kDigestSize]);

private:
    // Runs the compression over whole 64-byte blocks.
    void Compress(const std::uint8_t* blocks, std::size_t count);

    std::uint32_t state_[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    // A 64-bit count, so that files of 4 GiB and more get their true digest.
    std::uint64_t length_ = 0;
    std::uint8_t buffer_[64];
    std::size_t buffered_ = 0;
};

}  // namespace qm
