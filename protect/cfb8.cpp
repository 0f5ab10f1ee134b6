/*
 * Holds the running CFB-8 chaining value for one stream and forwards each span to the cipher's
 * stream methods. These advance that value in place, so successive calls continue the same stream.
 */
#include "protect/cfb8.h"

#include <cassert>

#include "base/bytes.h"
#include "base/wipe.h"

namespace qm {

Cfb8::Cfb8(const Cast256& cipher, const std::uint8_t iv[Cast256::kBlockSize]) : cipher_(cipher) {
    for (int i = 0; i < 4; ++i) chain_[i] = LoadBe32(iv + 4 * i);
}

Cfb8::~Cfb8() { WipeObject(chain_, 0xFF); }

void Cfb8::Encrypt(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    assert(in.size() == out.size());
    cipher_.Cfb8Encrypt(chain_, in.data(), out.data(), in.size());
}

void Cfb8::Decrypt(std::span<const std::uint8_t> in, std::span<std::uint8_t> out) {
    assert(in.size() == out.size());
    cipher_.Cfb8Decrypt(chain_, in.data(), out.data(), in.size());
}

}  // namespace qm
