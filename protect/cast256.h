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

    // Cipher feedback with 8-bit feedback over count bytes (see Cfb8):
    // chain is the chaining value in the block form above, and is advanced.
    // out may be in itself. Here rather than in Cfb8 so that the rounds of
    // one byte follow those of the last without a call or a copy between.
    void Cfb8Encrypt(std::uint32_t chain[4], const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;
    void Cfb8Decrypt(std::uint32_t chain[4], const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;
    // The same in portable C++. The 32-bit x86 build runs the two above in
    // assembly (protect/cast256_cfb8_i686.S) and is tested against these.
    void PortableCfb8Encrypt(std::uint32_t chain[4], const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;
    void PortableCfb8Decrypt(std::uint32_t chain[4], const std::uint8_t* in, std::uint8_t* out, std::size_t count) const;

private:
    // Masking keys and rotation amounts, in the order the rounds use them.
    std::uint32_t km_[48];
    std::uint8_t kr_[48];
};

}  // namespace qm
