#include "protect/cast256.h"

#include <bit>
#include <stdexcept>

#include "base/bytes.h"
#include "base/wipe.h"
#include "protect/cast_sboxes.h"

namespace qm {
namespace {

using cast::kSBox;

// An empty asm the compiler cannot see through: it keeps a partial result
// as written, where the compiler would otherwise regroup the sum into one
// chain again.
[[gnu::always_inline]] inline std::uint32_t Held(std::uint32_t v) {
    asm("" : "+r"(v));
    return v;
}

// The round functions f1, f2, f3 of RFC 2612 on their key-mixed input
// (Km + D, Km ^ D, Km - D), rotated by Kr. Each round waits on the one
// before, so the length of a round is the cipher's speed. The S-box values
// are combined in orders equal to the RFC's modulo 2^32 but with fewer
// operations after the slowest lookup, that of byte 2 of I (a shift and a
// move away), and f2 takes in the changed word before that lookup returns.
[[gnu::always_inline]] inline std::uint32_t F1(std::uint32_t mixed, unsigned kr) {
    const std::uint32_t i = std::rotl(mixed, int(kr));
    return Held(kSBox[3][i & 0xff] - kSBox[2][(i >> 8) & 0xff]) + (kSBox[0][i >> 24] ^ kSBox[1][(i >> 16) & 0xff]);
}
[[gnu::always_inline]] inline void Round1(std::uint32_t& x, std::uint32_t mixed, unsigned kr) { x ^= F1(mixed, kr); }
[[gnu::always_inline]] inline void Round2(std::uint32_t& x, std::uint32_t mixed, unsigned kr) {
    const std::uint32_t i = std::rotl(mixed, int(kr));
    x = Held(x ^ kSBox[3][i & 0xff]) ^ (Held(kSBox[0][i >> 24] + kSBox[2][(i >> 8) & 0xff]) - kSBox[1][(i >> 16) & 0xff]);
}
[[gnu::always_inline]] inline void Round3(std::uint32_t& x, std::uint32_t mixed, unsigned kr) {
    const std::uint32_t i = std::rotl(mixed, int(kr));
    x ^= ((kSBox[0][i >> 24] + kSBox[1][(i >> 16) & 0xff]) ^ kSBox[2][(i >> 8) & 0xff]) - kSBox[3][i & 0xff];
}

// The 48 rounds over the block words: six forward quad-rounds Q, then six
// reverse quad-rounds QBAR, unrolled so that every key value is read at a
// fixed place. In Q the input of f2, Km ^ C, is formed as (Km ^ old C) ^
// f1, one step sooner than Km ^ new C.
[[gnu::always_inline]] inline void EncryptWords(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                                                const std::uint32_t* km, const std::uint8_t* kr) {
#pragma GCC unroll 6
    for (int i = 0; i < 24; i += 4) {
        const std::uint32_t f = F1(km[i] + d, kr[i]);
        const std::uint32_t mixed = Held(km[i + 1] ^ c) ^ f;
        c ^= f;
        Round2(b, mixed, kr[i + 1]);
        Round3(a, km[i + 2] - b, kr[i + 2]);
        Round1(d, km[i + 3] + a, kr[i + 3]);
    }
#pragma GCC unroll 6
    for (int i = 24; i < 48; i += 4) {
        Round1(d, km[i + 3] + a, kr[i + 3]);
        Round3(a, km[i + 2] - b, kr[i + 2]);
        Round2(b, km[i + 1] ^ c, kr[i + 1]);
        Round1(c, km[i] + d, kr[i]);
    }
}

// The chaining value stays in four words in the cipher's own byte order:
// a step shifts them by one byte, the keystream byte is the top byte of
// the first encrypted word, and no byte is reversed on the way.
template <bool kDecrypt>
void Cfb8Stream(const std::uint32_t* km, const std::uint8_t* kr, std::uint32_t chain[4], const std::uint8_t* in,
                std::uint8_t* out, std::size_t count) {
    std::uint32_t w0 = chain[0], w1 = chain[1], w2 = chain[2], w3 = chain[3];
    for (std::size_t n = 0; n < count; ++n) {
        std::uint32_t a = w0, b = w1, c = w2, d = w3;
        EncryptWords(a, b, c, d, km, kr);
        const std::uint8_t plain = in[n], enciphered = std::uint8_t(plain ^ (a >> 24));
        out[n] = enciphered;
        const std::uint8_t fed = kDecrypt ? plain : enciphered;
        w0 = w0 << 8 | w1 >> 24;
        w1 = w1 << 8 | w2 >> 24;
        w2 = w2 << 8 | w3 >> 24;
        w3 = w3 << 8 | fed;
    }
    chain[0] = w0;
    chain[1] = w1;
    chain[2] = w2;
    chain[3] = w3;
}

// Key-schedule masking and rotation constants Tm and Tr of RFC 2612.
struct ScheduleConstants {
    std::uint32_t tm[24][8];
    std::uint8_t tr[24][8];
};

constexpr ScheduleConstants MakeScheduleConstants() {
    ScheduleConstants t{};
    std::uint32_t cm = 0x5A827999;  // 2^30 * sqrt(2)
    const std::uint32_t mm = 0x6ED9EBA1;  // 2^30 * sqrt(3)
    unsigned cr = 19;
    const unsigned mr = 17;
    for (int i = 0; i < 24; ++i) {
        for (int j = 0; j < 8; ++j) {
            t.tm[i][j] = cm;
            cm += mm;
            t.tr[i][j] = std::uint8_t(cr);
            cr = (cr + mr) % 32;
        }
    }
    return t;
}

constexpr ScheduleConstants kT = MakeScheduleConstants();

// The forward octave W(i) over kappa = A..H.
void ForwardOctave(std::uint32_t k[8], int i) {
    const std::uint32_t* tm = kT.tm[i];
    const std::uint8_t* tr = kT.tr[i];
    Round1(k[6], tm[0] + k[7], tr[0]);
    Round2(k[5], tm[1] ^ k[6], tr[1]);
    Round3(k[4], tm[2] - k[5], tr[2]);
    Round1(k[3], tm[3] + k[4], tr[3]);
    Round2(k[2], tm[4] ^ k[3], tr[4]);
    Round3(k[1], tm[5] - k[2], tr[5]);
    Round1(k[0], tm[6] + k[1], tr[6]);
    Round2(k[7], tm[7] ^ k[0], tr[7]);
}

}  // namespace

Cast256::Cast256(std::span<const std::uint8_t> key) {
    if (key.size() > kMaxKeySize) throw std::length_error("CAST-256 key longer than 256 bits");
    std::uint8_t padded[kMaxKeySize] = {};
    for (std::size_t i = 0; i < key.size(); ++i) padded[i] = key[i];
    std::uint32_t kappa[8];
    for (int i = 0; i < 8; ++i) kappa[i] = LoadBe32(padded + 4 * i);

    for (int i = 0; i < 12; ++i) {
        ForwardOctave(kappa, 2 * i);
        ForwardOctave(kappa, 2 * i + 1);
        kr_[4 * i + 0] = std::uint8_t(kappa[0] & 31);  // A
        kr_[4 * i + 1] = std::uint8_t(kappa[2] & 31);  // C
        kr_[4 * i + 2] = std::uint8_t(kappa[4] & 31);  // E
        kr_[4 * i + 3] = std::uint8_t(kappa[6] & 31);  // G
        km_[4 * i + 0] = kappa[7];                      // H
        km_[4 * i + 1] = kappa[5];                      // F
        km_[4 * i + 2] = kappa[3];                      // D
        km_[4 * i + 3] = kappa[1];                      // B
    }
    WipeObject(padded, 0xFF);
    WipeObject(kappa, 0xFF);
}

Cast256::~Cast256() {
    WipeObject(km_, 0xFF);
    WipeObject(kr_, 0xFF);
}

void Cast256::Encrypt(std::uint32_t block[4]) const { EncryptWords(block[0], block[1], block[2], block[3], km_, kr_); }

void Cast256::Encrypt(const std::uint8_t in[kBlockSize], std::uint8_t out[kBlockSize]) const {
    std::uint32_t block[4];
    for (int i = 0; i < 4; ++i) block[i] = LoadBe32(in + 4 * i);
    Encrypt(block);
    for (int i = 0; i < 4; ++i) StoreBe32(out + 4 * i, block[i]);
}

#ifdef QM_CAST256_I686
// protect/cast256_cfb8_i686.S: the same stream, hand-scheduled for 32-bit x86.
extern "C" {
void Cast256Cfb8EncryptI686(const std::uint32_t* km, const std::uint8_t* kr, std::uint32_t* chain, const std::uint8_t* in,
                            std::uint8_t* out, std::size_t count);
void Cast256Cfb8DecryptI686(const std::uint32_t* km, const std::uint8_t* kr, std::uint32_t* chain, const std::uint8_t* in,
                            std::uint8_t* out, std::size_t count);
}

void Cast256::Cfb8Encrypt(std::uint32_t chain[4], const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
    Cast256Cfb8EncryptI686(km_, kr_, chain, in, out, count);
}

void Cast256::Cfb8Decrypt(std::uint32_t chain[4], const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
    Cast256Cfb8DecryptI686(km_, kr_, chain, in, out, count);
}
#else
void Cast256::Cfb8Encrypt(std::uint32_t chain[4], const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
    PortableCfb8Encrypt(chain, in, out, count);
}

void Cast256::Cfb8Decrypt(std::uint32_t chain[4], const std::uint8_t* in, std::uint8_t* out, std::size_t count) const {
    PortableCfb8Decrypt(chain, in, out, count);
}
#endif

void Cast256::PortableCfb8Encrypt(std::uint32_t chain[4], const std::uint8_t* in, std::uint8_t* out,
                                  std::size_t count) const {
    Cfb8Stream<false>(km_, kr_, chain, in, out, count);
}

void Cast256::PortableCfb8Decrypt(std::uint32_t chain[4], const std::uint8_t* in, std::uint8_t* out,
                                  std::size_t count) const {
    Cfb8Stream<true>(km_, kr_, chain, in, out, count);
}

}  // namespace qm
