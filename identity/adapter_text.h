// The text of a network adapter's hardware address.
#pragma once

#include <cstdint>
#include <string>

namespace qm {

// The longest hardware address an adapter record holds.
constexpr std::uint32_t kMaxHardwareAddress = 8;

// Each of the first length bytes as two upper-case hex digits, the pairs
// joined by "-": six bytes give 17 characters, eight give 23. A length
// beyond the record's 8 bytes reads only those 8.
std::string HardwareAddressText(const std::uint8_t* address, std::uint32_t length);

}  // namespace qm
