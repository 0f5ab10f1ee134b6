/*
 * Computes SHA-1 over input that arrives in pieces. Update gathers bytes into 64-byte blocks and
 * compresses each full block, either from its buffer or straight from the caller's data. Finish
 * pads the tail and writes the five state words big-endian. Values derived from the message are
 * overwritten with 0xFF bytes: the schedule after each block, and the state and buffer on
 * destruction.
 */
#include "protect/sha1.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "base/bytes.h"
#include "base/wipe.h"

namespace qm {

Sha1::Sha1() : h_{0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0} {}

Sha1::~Sha1() {
    WipeObject(h_, 0xFF);
    WipeObject(buffer_, 0xFF);
}

void Sha1::Compress(const std::uint8_t block[64]) {
    std::uint32_t w[80];
    for (int t = 0; t < 16; ++t) w[t] = LoadBe32(block + 4 * t);
    for (int t = 16; t < 80; ++t) w[t] = std::rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);

    std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
    for (int t = 0; t < 80; ++t) {
        std::uint32_t f, k;
        if (t < 20) {
            f = d ^ (b & (c ^ d));
            k = 0x5A827999;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1;
        } else if (t < 60) {
            // This is the majority of b, c and d: a bit is set where at least two of them have it.
            f = (b & c) | (d & (b | c));
            k = 0x8F1BBCDC;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6;
        }
        const std::uint32_t temp = std::rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = std::rotl(b, 30);
        b = a;
        a = temp;
    }
    h_[0] += a;
    h_[1] += b;
    h_[2] += c;
    h_[3] += d;
    h_[4] += e;
    WipeObject(w, 0xFF);
}

void Sha1::Update(std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    length_ += data.size();
    if (buffered_ > 0) {
        const std::size_t take = std::min(data.size(), sizeof buffer_ - buffered_);
        std::memcpy(buffer_ + buffered_, data.data(), take);
        buffered_ += take;
        data = data.subspan(take);
        // The input only topped up a partial buffer, so nothing is compressed until 64 bytes are
        // present.
        if (buffered_ < sizeof buffer_) return;
        Compress(buffer_);
        buffered_ = 0;
    }
    for (; data.size() >= 64; data = data.subspan(64)) Compress(data.data());
    if (!data.empty()) std::memcpy(buffer_, data.data(), data.size());
    buffered_ = data.size();
}

void Sha1::Finish(std::uint8_t digest[kDigestSize]) {
    const std::uint64_t bits = length_ * 8;
    std::uint8_t tail[72] = {0x80};
    // Pad to 56 bytes modulo 64, then the 64-bit big-endian bit count.
    const std::size_t pad = (buffered_ < 56 ? 56 : 120) - buffered_;
    // The bit count goes most significant byte first. With 60 bytes buffered, pad is 60, and 60 +
    // 68 tail bytes make two blocks; with 10 buffered, pad is 46 and one block is filled. The
    // 72-byte tail fits the largest case, 56 buffered.
    for (int i = 0; i < 8; ++i) tail[pad + i] = std::uint8_t(bits >> (56 - 8 * i));
    Update({tail, pad + 8});
    for (int i = 0; i < 5; ++i) StoreBe32(digest + 4 * i, h_[i]);
}

}  // namespace qm
