#include "protect/md5.h"
#include "protect/md5_compress.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <utility>

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

#include "base/bytes.h"

namespace qm {
namespace md5 {
namespace {

// The RFC's 64 steps: which message word, the additive constant and the
// rotation. Step i updates a, d, c, b in turn (i % 4) and takes the other
// three words in the RFC's order; round i / 16 picks the function.
struct StepConstants {
    std::uint8_t word;
    std::uint8_t rotation;
    std::uint32_t add;
};

constexpr StepConstants kSteps[64] = {
    {0, 7, 0xd76aa478},   {1, 12, 0xe8c7b756},  {2, 17, 0x242070db},  {3, 22, 0xc1bdceee},
    {4, 7, 0xf57c0faf},   {5, 12, 0x4787c62a},  {6, 17, 0xa8304613},  {7, 22, 0xfd469501},
    {8, 7, 0x698098d8},   {9, 12, 0x8b44f7af},  {10, 17, 0xffff5bb1}, {11, 22, 0x895cd7be},
    {12, 7, 0x6b901122},  {13, 12, 0xfd987193}, {14, 17, 0xa679438e}, {15, 22, 0x49b40821},
    {1, 5, 0xf61e2562},   {6, 9, 0xc040b340},   {11, 14, 0x265e5a51}, {0, 20, 0xe9b6c7aa},
    {5, 5, 0xd62f105d},   {10, 9, 0x02441453},  {15, 14, 0xd8a1e681}, {4, 20, 0xe7d3fbc8},
    {9, 5, 0x21e1cde6},   {14, 9, 0xc33707d6},  {3, 14, 0xf4d50d87},  {8, 20, 0x455a14ed},
    {13, 5, 0xa9e3e905},  {2, 9, 0xfcefa3f8},   {7, 14, 0x676f02d9},  {12, 20, 0x8d2a4c8a},
    {5, 4, 0xfffa3942},   {8, 11, 0x8771f681},  {11, 16, 0x6d9d6122}, {14, 23, 0xfde5380c},
    {1, 4, 0xa4beea44},   {4, 11, 0x4bdecfa9},  {7, 16, 0xf6bb4b60},  {10, 23, 0xbebfbc70},
    {13, 4, 0x289b7ec6},  {0, 11, 0xeaa127fa},  {3, 16, 0xd4ef3085},  {6, 23, 0x04881d05},
    {9, 4, 0xd9d4d039},   {12, 11, 0xe6db99e5}, {15, 16, 0x1fa27cf8}, {2, 23, 0xc4ac5665},
    {0, 6, 0xf4292244},   {7, 10, 0x432aff97},  {14, 15, 0xab9423a7}, {5, 21, 0xfc93a039},
    {12, 6, 0x655b59c3},  {3, 10, 0x8f0ccc92},  {10, 15, 0xffeff47d}, {1, 21, 0x85845dd1},
    {8, 6, 0x6fa87e4f},   {15, 10, 0xfe2ce6e0}, {6, 15, 0xa3014314},  {13, 21, 0x4e0811a1},
    {4, 6, 0xf7537e82},   {11, 10, 0xbd3af235}, {2, 15, 0x2ad7d2bb},  {9, 21, 0xeb86d391},
};

// The words step I works on, as indexes into {a, b, c, d}.
template <int I>
struct StepWords {
    static constexpr int kRound = I / 16;
    static constexpr int kA = (4 - I % 4) % 4;
    static constexpr int kB = (kA + 1) % 4, kC = (kA + 2) % 4, kD = (kA + 3) % 4;
};

// The four auxiliary functions, in forms with equal results to the RFC's
// but shorter dependency chains: x is the newest word. G's two terms never
// share a bit, so they may be added: the term without x is then ready early.
template <int kRound>
[[gnu::always_inline]] inline std::uint32_t Auxiliary(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    if constexpr (kRound == 0) return z ^ (x & (y ^ z));
    if constexpr (kRound == 1) return (y & ~z) + (x & z);
    if constexpr (kRound == 2) return x ^ y ^ z;
    if constexpr (kRound == 3) return y ^ (x | ~z);
}

template <int I>
[[gnu::always_inline]] inline void PortableStep(std::uint32_t (&v)[4], const std::uint32_t (&x)[16]) {
    using W = StepWords<I>;
    constexpr StepConstants k = kSteps[I];
    v[W::kA] = v[W::kB] + std::rotl(v[W::kA] + Auxiliary<W::kRound>(v[W::kB], v[W::kC], v[W::kD]) + x[k.word] + k.add,
                                    k.rotation);
}

template <std::size_t... I>
[[gnu::always_inline]] inline void PortableSteps(std::uint32_t (&v)[4], const std::uint32_t (&x)[16],
                                                 std::index_sequence<I...>) {
    (PortableStep<int(I)>(v, x), ...);
}

#if defined(__i386__) || defined(__x86_64__)
// The same steps on the low lane of vector registers, with AVX-512's three-
// input logic for the auxiliary function and its rotate: every step is then
// four operations long (function, add, rotate, add) where the general-
// purpose registers need five for F and I.
#define QM_MD5_WIDE __attribute__((target("avx512f,avx512vl")))

// Truth tables of F, G, H and I for the three-input logic instruction.
constexpr int kTernaryTable[4] = {0xCA, 0xE4, 0x96, 0x39};

// Blocks ahead that are asked into the cache while this one is hashed.
constexpr int kPrefetchAhead = 8;

template <int I>
[[gnu::always_inline]] QM_MD5_WIDE inline void WideStep(__m128i (&v)[4], const std::uint32_t (&x)[16]) {
    using W = StepWords<I>;
    constexpr StepConstants k = kSteps[I];
    __m128i sum = _mm_add_epi32(v[W::kA], _mm_cvtsi32_si128(int(x[k.word] + k.add)));
    // Kept apart, so that only the function and three steps follow the
    // newest word.
    asm("" : "+v"(sum));
    constexpr int kTable = kTernaryTable[W::kRound], kRotation = k.rotation;
    const __m128i f = _mm_ternarylogic_epi32(v[W::kB], v[W::kC], v[W::kD], kTable);
    v[W::kA] = _mm_add_epi32(v[W::kB], _mm_rol_epi32(_mm_add_epi32(sum, f), kRotation));
}

template <std::size_t... I>
[[gnu::always_inline]] QM_MD5_WIDE inline void WideSteps(__m128i (&v)[4], const std::uint32_t (&x)[16],
                                                         std::index_sequence<I...>) {
    (WideStep<int(I)>(v, x), ...);
}

QM_MD5_WIDE void CompressWide(std::uint32_t state[4], const std::uint8_t* p, std::size_t count) {
    __m128i v[4];
    for (int i = 0; i < 4; ++i) v[i] = _mm_cvtsi32_si128(int(state[i]));
    for (; count > 0; --count, p += 64) {
        // A hint only: it never faults, also past the end of the input.
        _mm_prefetch(reinterpret_cast<const char*>(p) + 64 * kPrefetchAhead, _MM_HINT_T0);
        std::uint32_t x[16];
        std::memcpy(x, p, sizeof x);  // x86 is little-endian, as MD5's words
        const __m128i saved[4] = {v[0], v[1], v[2], v[3]};
        WideSteps(v, x, std::make_index_sequence<64>());
        for (int i = 0; i < 4; ++i) v[i] = _mm_add_epi32(v[i], saved[i]);
    }
    for (int i = 0; i < 4; ++i) state[i] = std::uint32_t(_mm_cvtsi128_si32(v[i]));
}

// AVX-512 with the vector-length extension, and a system that saves its
// registers (XCR0: SSE, AVX, opmask and both halves of the upper state).
bool WideAvailable() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE)) return false;
    if (__get_cpuid_max(0, nullptr) < 7) return false;
    __cpuid_count(7, 0, a, b, c, d);
    if (!(b & bit_AVX512F) || !(b & bit_AVX512VL)) return false;
    unsigned low, high;
    asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
    return (low & 0xE6) == 0xE6;
}
#endif

// Chosen at the first use; two threads choosing at once choose alike.
std::atomic<Compression> g_compression{nullptr};

}  // namespace

void CompressPortable(std::uint32_t state[4], const std::uint8_t* p, std::size_t count) {
    std::uint32_t v[4] = {state[0], state[1], state[2], state[3]};
    for (; count > 0; --count, p += 64) {
        std::uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = LoadLe32(p + 4 * i);
        const std::uint32_t saved[4] = {v[0], v[1], v[2], v[3]};
        PortableSteps(v, x, std::make_index_sequence<64>());
        for (int i = 0; i < 4; ++i) v[i] += saved[i];
    }
    for (int i = 0; i < 4; ++i) state[i] = v[i];
}

Compression WideCompression() {
#if defined(__i386__) || defined(__x86_64__)
    if (WideAvailable()) return &CompressWide;
#endif
    return nullptr;
}

}  // namespace md5

void Md5::Compress(const std::uint8_t* p, std::size_t count) {
    md5::Compression compress = md5::g_compression.load(std::memory_order_relaxed);
    if (!compress) {
        compress = md5::WideCompression();
        if (!compress) compress = &md5::CompressPortable;
        md5::g_compression.store(compress, std::memory_order_relaxed);
    }
    compress(state_, p, count);
}

void Md5::Update(std::span<const std::uint8_t> data) {
    if (data.empty()) return;
    length_ += data.size();
    if (buffered_ > 0) {
        const std::size_t take = std::min(data.size(), sizeof buffer_ - buffered_);
        std::memcpy(buffer_ + buffered_, data.data(), take);
        buffered_ += take;
        data = data.subspan(take);
        if (buffered_ < sizeof buffer_) return;
        Compress(buffer_, 1);
        buffered_ = 0;
    }
    // Whole blocks straight from the caller's memory (a mapped file view).
    Compress(data.data(), data.size() / 64);
    data = data.subspan(data.size() / 64 * 64);
    if (!data.empty()) std::memcpy(buffer_, data.data(), data.size());
    buffered_ = data.size();
}

void Md5::Finish(std::uint8_t digest[kDigestSize]) {
    const std::uint64_t bits = length_ * 8;
    std::uint8_t tail[72] = {0x80};
    // Pad to 56 bytes modulo 64, then the 64-bit little-endian bit count.
    const std::size_t pad = (buffered_ < 56 ? 56 : 120) - buffered_;
    for (int i = 0; i < 8; ++i) tail[pad + i] = std::uint8_t(bits >> (8 * i));
    Update({tail, pad + 8});
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) digest[4 * i + j] = std::uint8_t(state_[i] >> (8 * j));
    }
}

}  // namespace qm
