// SHA-1 (FIPS 180-1), fed in pieces of any size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qm {

class Sha1 {
public:
    static constexpr std::size_t kDigestSize = 20;

    Sha1();
    // The state holds what was hashed so far: overwritten on destruction.
    ~Sha1();
    Sha1(const Sha1&) = delete;
    Sha1& operator=(const Sha1&) = delete;

    void Update(std::span<const std::uint8_t> data);
    // Writes the digest in the standard byte order; the object is spent.
    void Finish(std::uint8_t digest[kDigestSize]);

private:
    void Compress(const std::uint8_t block[64]);

    std::uint32_t h_[5];
    std::uint64_t length_ = 0;  // bytes fed so far
    std::uint8_t buffer_[64];
    std::size_t buffered_ = 0;
};

}  // namespace qm
