// Base64 with the standard alphabet of RFC 4648, '=' padding, no line
// breaks.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// 4 * ceil(n / 3) characters for n bytes.
std::string Base64Encode(std::span<const std::uint8_t> bytes);

// Reads the text in groups of four characters from its start; a final
// group of 1 to 3 characters is ignored. Each group gives one byte, a second
// when its third character is not '=', a third when neither its third nor
// its fourth is. Groups after a padded group are decoded all the same.
// A character outside the alphabet, and '=' in a group's first two places,
// reads as the value 0 (as 'A' would): every group keeps its place and its
// byte count, so the result depends on the text alone.
std::vector<std::uint8_t> Base64Decode(std::string_view text);

}  // namespace qm
