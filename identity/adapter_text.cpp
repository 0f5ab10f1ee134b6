/*
 * Formats hardware address bytes as hex pairs joined by dashes, high nibble first: the bytes 0x0A,
 * 0xFF give "0A-FF".
 */
#include "identity/adapter_text.h"

namespace qm {

std::string HardwareAddressText(const std::uint8_t* address, std::uint32_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    if (length > kMaxHardwareAddress) length = kMaxHardwareAddress;
    std::string text;
    for (std::uint32_t i = 0; i < length; ++i) {
        if (i) text += '-';
        text += kDigits[address[i] >> 4];
        text += kDigits[address[i] & 0xF];
    }
    return text;
}

}  // namespace qm
