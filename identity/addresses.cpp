/*
 * Text helpers: a bounds-checked port lookup, a preference scan over address lists, a backward dot
 * count that builds broadcast forms, and a length-prefixed string.
 */
#include "identity/addresses.h"

#include <array>

namespace qm {

namespace {

// Entries 2 and 3 lie in the 482xx range, the others in the 483xx range;
// the suite's programs agree on these numbers as they stand.
constexpr std::array<int, 7> kSuitePorts = {48361, 48362, 48265, 48266, 48367, 48368, 48369};

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

int SuitePort(int index) {
    // Indexes outside 0 to 6 give 0 and never read past the table.
    if (index < 0 || index >= static_cast<int>(kSuitePorts.size())) return 0;
    return kSuitePorts[index];
}

std::string PreferredAddress(const std::vector<std::string>& addresses) {
    if (addresses.empty()) return {};
    for (const std::string& address : addresses)
        if (StartsWith(address, "192.168.") || StartsWith(address, "10.")) return address;
    return addresses.front();
}

std::string BroadcastAddress(std::string_view address, bool twoOctets) {
    const int wanted = twoOctets ? 2 : 1;
    std::string_view prefix;
    int dots = 0;
    for (std::size_t i = address.size(); i-- > 0;) {
        if (address[i] == '.' && ++dots == wanted) {
            prefix = address.substr(0, i + 1);
            break;
        }
    }
    std::string result(prefix);
    result += twoOctets ? "255.255" : "255";
    return result;
}

std::string ShortString(std::string_view text) {
    const std::size_t length = text.size() < 255 ? text.size() : 255;
    // A single length byte holds at most 255, which is why the text is cut there; "abc" gives the
    // byte 3 followed by "abc".
    std::string bytes(1, static_cast<char>(length));
    bytes.append(text.substr(0, length));
    return bytes;
}

}  // namespace qm
