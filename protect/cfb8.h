// Cipher feedback mode with 8-bit feedback (NIST SP 800-38A, CFB-8) over
// CAST-256: one block encryption per data byte, no padding.
#pragma once

#include <cstdint>
#include <span>

#include "protect/cast256.h"

namespace qm {

class Cfb8 {
public:
    // The cipher must outlive this object.
    Cfb8(const Cast256& cipher, const std::uint8_t iv[Cast256::kBlockSize]);
    // Overwrites the chaining value with 0xFF bytes.
    ~Cfb8();
    Cfb8(const Cfb8&) = delete;
    Cfb8& operator=(const Cfb8&) = delete;

    // out.size() must equal in.size(); out may be in itself. Successive
    // calls continue one stream.
    void Encrypt(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);
    void Decrypt(std::span<const std::uint8_t> in, std::span<std::uint8_t> out);

private:
    // Shifts the chaining value one byte towards its start and appends the
    // enciphered byte.
    void FeedBack(std::uint8_t enciphered) {
        chain_[0] = chain_[0] << 8 | chain_[1] >> 24;
        chain_[1] = chain_[1] << 8 | chain_[2] >> 24;
        chain_[2] = chain_[2] << 8 | chain_[3] >> 24;
        chain_[3] = chain_[3] << 8 | enciphered;
    }
    // The keystream byte: the first byte of the encrypted chaining value.
    std::uint8_t KeystreamByte() const {
        std::uint32_t block[4] = {chain_[0], chain_[1], chain_[2], chain_[3]};
        cipher_.Encrypt(block);
        return std::uint8_t(block[0] >> 24);
    }

    const Cast256& cipher_;
    // The 16-byte chaining value as four big-endian words, the cipher's own
    // block form, so that a step shifts words instead of moving bytes.
    std::uint32_t chain_[4];
};

}  // namespace qm
