/*
 * Converts bytes to and from standard base64 text. The encoder packs each three bytes into a
 * 24-bit group and emits four alphabet characters, padding a short tail with '='. The decoder maps
 * characters back through a 256-entry value table built at compile time from the same alphabet.
 */
#include "protect/base64.h"

#include <array>

namespace qm {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// 6-bit value of each byte; bytes outside the alphabet read as 0.
constexpr std::array<std::uint8_t, 256> MakeValues() {
    std::array<std::uint8_t, 256> values{};
    for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = std::uint8_t(i);
    return values;
}

constexpr std::array<std::uint8_t, 256> kValues = MakeValues();

}  // namespace

std::string Base64Encode(std::span<const std::uint8_t> bytes) {
    // Sized once and written in place: four table lookups per three bytes.
    std::string text((bytes.size() + 2) / 3 * 4, '=');
    char* out = text.data();
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3, out += 4) {
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | std::uint32_t(bytes[i + 1]) << 8 | bytes[i + 2];
        out[0] = kAlphabet[group >> 18];
        out[1] = kAlphabet[(group >> 12) & 63];
        out[2] = kAlphabet[(group >> 6) & 63];
        out[3] = kAlphabet[group & 63];
    }
    // The tail holds 0, 1 or 2 leftover bytes; a lone byte 0x4D makes the group 0x4D0000, which
    // gives 'T' and 'Q' and leaves the prefilled "==" in place.
    const std::size_t rest = bytes.size() - i;
    if (rest > 0) {
        const std::uint32_t group = std::uint32_t(bytes[i]) << 16 | (rest == 2 ? std::uint32_t(bytes[i + 1]) << 8 : 0);
        out[0] = kAlphabet[group >> 18];
        out[1] = kAlphabet[(group >> 12) & 63];
        if (rest == 2) out[2] = kAlphabet[(group >> 6) & 63];
    }
    return text;
}

std::vector<std::uint8_t> Base64Decode(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    // Each complete four-character group yields at most three bytes, so this reservation covers
    // the longest result.
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i + 4 <= text.size(); i += 4) {
        const std::string_view g = text.substr(i, 4);
        const std::uint32_t group = std::uint32_t(kValues[static_cast<unsigned char>(g[0])]) << 18 |
                                    std::uint32_t(kValues[static_cast<unsigned char>(g[1])]) << 12 |
                                    std::uint32_t(kValues[static_cast<unsigned char>(g[2])]) << 6 |
                                    kValues[static_cast<unsigned char>(g[3])];
        bytes.push_back(std::uint8_t(group >> 16));
        // A '=' in the third place means the group carried one byte; in the fourth place, two.
        if (g[2] == '=') continue;
        bytes.push_back(std::uint8_t(group >> 8));
        if (g[3] == '=') continue;
        bytes.push_back(std::uint8_t(group));
    }
    return bytes;
}

}  // namespace qm
