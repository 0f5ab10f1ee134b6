// CAST-256 block cipher (RFC 2612), encryption direction: the library only
// ever runs it forward (CFB mode).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace qm {

class Cast256 {
public:
    static constexpr std::size_t kBlockSize = 16;
    static constexpr std::size_t kMaxKeySize = 32;

    // Keys of up to 32 bytes; a shorter key is filled with zero bits to 256
    // bits, as RFC 2612 does for its 128- to 224-bit keys. A longer key
    // throws std::length_error.
    explicit Cast256(std::span<const std::uint8_t> key);
    // Overwrites the key schedule with 0xFF bytes.
    ~Cast256();
    Cast256(const Cast256&) = delete;
    Cast256& operator=(const Cast256&) = delete;

    // One block held as the four big-endian words A, B, C, D of RFC 2612.
    void Encrypt(std::uint32_t block[4]) const;
    // One block of bytes; in and out may be the same buffer.
    void Encrypt(const std::uint8_t in[kBlockSize], std::uint8_t out[kBlockSize]) const;

private:
    // Masking keys and rotation amounts, in the order the rounds use them.
    std::uint32_t km_[48];
    std::uint8_t kr_[48];
};

// Big-endian word loads and stores shared by the block-mode code.
inline std::uint32_t LoadBe32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}
inline void StoreBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = std::uint8_t(v >> 24);
    p[1] = std::uint8_t(v >> 16);
    p[2] = std::uint8_t(v >> 8);
    p[3] = std::uint8_t(v);
}

}  // namespace qm
