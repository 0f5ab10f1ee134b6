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
    const Cast256& cipher_;
    // The 16-byte chaining value as four big-endian words, the cipher's own
    // block form, so that a step shifts words instead of moving bytes.
    std::uint32_t chain_[4];
};

}  // namespace qm
