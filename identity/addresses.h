// The suite's port table, the choice of the address that stands for this
// computer on the local network, and the broadcast form of an address. Pure
// text work: the addresses come from the host lookup on the Windows side.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The suite's fixed port at index 0 to 6; 0 for any other index (no port
// is 0).
int SuitePort(int index);

// The first address that begins with "192.168." or "10.", tested address by
// address in list order; failing that the first address; empty for an empty
// list. Other private ranges and the loopback address count like any other.
std::string PreferredAddress(const std::vector<std::string>& addresses);

// The address up to and including its last dot followed by "255", or up to
// and including its second-last dot followed by "255.255" when twoOctets;
// with fewer dots than that, the suffix alone. Only the dots matter: the
// text is not checked for being an address.
std::string BroadcastAddress(std::string_view address, bool twoOctets);

// The short-string form of text: one length byte, then the text cut to 255
// bytes, no terminator.
std::string ShortString(std::string_view text);

}  // namespace qm
