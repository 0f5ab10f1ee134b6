#include "protect/cast256.h"

#include <bit>
#include <stdexcept>

#include "base/bytes.h"
#include "base/wipe.h"
#include "protect/cast_sboxes.h"

namespace qm {
namespace {

using cast::kSBox;

inline std::uint32_t F1(std::uint32_t d, std::uint32_t km, unsigned kr) {
    const std::uint32_t i = std::rotl(km + d, int(kr));
    return ((kSBox[0][i >> 24] ^ kSBox[1][(i >> 16) & 0xff]) - kSBox[2][(i >> 8) & 0xff]) + kSBox[3][i & 0xff];
}
inline std::uint32_t F2(std::uint32_t d, std::uint32_t km, unsigned kr) {
    const std::uint32_t i = std::rotl(km ^ d, int(kr));
    return ((kSBox[0][i >> 24] - kSBox[1][(i >> 16) & 0xff]) + kSBox[2][(i >> 8) & 0xff]) ^ kSBox[3][i & 0xff];
}
inline std::uint32_t F3(std::uint32_t d, std::uint32_t km, unsigned kr) {
    const std::uint32_t i = std::rotl(km - d, int(kr));
    return ((kSBox[0][i >> 24] + kSBox[1][(i >> 16) & 0xff]) ^ kSBox[2][(i >> 8) & 0xff]) - kSBox[3][i & 0xff];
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
    k[6] ^= F1(k[7], tm[0], tr[0]);
    k[5] ^= F2(k[6], tm[1], tr[1]);
    k[4] ^= F3(k[5], tm[2], tr[2]);
    k[3] ^= F1(k[4], tm[3], tr[3]);
    k[2] ^= F2(k[3], tm[4], tr[4]);
    k[1] ^= F3(k[2], tm[5], tr[5]);
    k[0] ^= F1(k[1], tm[6], tr[6]);
    k[7] ^= F2(k[0], tm[7], tr[7]);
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

void Cast256::Encrypt(std::uint32_t block[4]) const {
    std::uint32_t a = block[0], b = block[1], c = block[2], d = block[3];
    const std::uint32_t* km = km_;
    const std::uint8_t* kr = kr_;
    // Six forward quad-rounds Q, then six reverse quad-rounds QBAR.
    for (int i = 0; i < 6; ++i, km += 4, kr += 4) {
        c ^= F1(d, km[0], kr[0]);
        b ^= F2(c, km[1], kr[1]);
        a ^= F3(b, km[2], kr[2]);
        d ^= F1(a, km[3], kr[3]);
    }
    for (int i = 6; i < 12; ++i, km += 4, kr += 4) {
        d ^= F1(a, km[3], kr[3]);
        a ^= F3(b, km[2], kr[2]);
        b ^= F2(c, km[1], kr[1]);
        c ^= F1(d, km[0], kr[0]);
    }
    block[0] = a;
    block[1] = b;
    block[2] = c;
    block[3] = d;
}

void Cast256::Encrypt(const std::uint8_t in[kBlockSize], std::uint8_t out[kBlockSize]) const {
    std::uint32_t block[4];
    for (int i = 0; i < 4; ++i) block[i] = LoadBe32(in + 4 * i);
    Encrypt(block);
    for (int i = 0; i < 4; ++i) StoreBe32(out + 4 * i, block[i]);
}

}  // namespace qm
