// Checks for the fuzz targets: a broken property aborts, so libFuzzer keeps
// the input that broke it as a crash artifact.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define FUZZ_CHECK(condition)                                                               \
    do {                                                                                    \
        if (!(condition)) {                                                                 \
            std::fprintf(stderr, "%s:%d: property broken: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                   \
        }                                                                                   \
    } while (0)

namespace qm::fuzz {

inline std::string_view AsText(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

inline bool IsBlank(char c) { return static_cast<unsigned char>(c) <= 32; }

// No byte 0..32 at either end.
inline bool HasTrimmedEnds(std::string_view s) { return s.empty() || (!IsBlank(s.front()) && !IsBlank(s.back())); }

inline bool AllBlank(std::string_view s) {
    for (char c : s)
        if (!IsBlank(c)) return false;
    return true;
}

}  // namespace qm::fuzz
