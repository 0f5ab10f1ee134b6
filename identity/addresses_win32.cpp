// GetPort, GetIPList, GetIP and GetgbIP. The addresses come from the host
// lookup of this computer's own name through wsock32, which every Windows
// the library serves has; nothing is kept between calls, so each collection
// starts the sockets library and cleans it up again.
#include <cstring>
#include <string>
#include <vector>

#include "frame/win32.h"
#include "identity/addresses.h"
#include "include/qmComm.h"
#include "protect/caller_memory_win32.h"

#include <winsock.h>

namespace {

// Started on construction, cleaned up on every path once started.
class SocketsLibrary {
public:
    SocketsLibrary() {
        WSADATA data;
        started_ = WSAStartup(MAKEWORD(2, 0), &data) == 0;
    }
    ~SocketsLibrary() {
        if (started_) WSACleanup();
    }
    SocketsLibrary(const SocketsLibrary&) = delete;
    SocketsLibrary& operator=(const SocketsLibrary&) = delete;
    bool Started() const { return started_; }

private:
    bool started_ = false;
};

// Hands each IPv4 address of this computer, as dotted text and in the
// lookup's order, to append. False when the sockets library, the host name
// or the lookup fails, or as soon as append refuses an address; what was
// appended before stays.
template <typename Append>
bool CollectAddresses(Append&& append) {
    SocketsLibrary sockets;
    if (!sockets.Started()) return false;
    char name[64] = {};
    if (gethostname(name, sizeof name) != 0) return false;
    name[sizeof name - 1] = '\0';
    const hostent* host = gethostbyname(name);
    if (!host || !host->h_addr_list) return false;
    for (char** entry = host->h_addr_list; *entry; ++entry) {
        in_addr address;
        std::memcpy(&address, *entry, sizeof address);
        const char* text = inet_ntoa(address);
        if (!text || !append(text)) return false;
    }
    return true;
}

void WriteShortString(unsigned char* out, const std::string& text) {
    const std::string bytes = qm::ShortString(text);
    qm::WriteToCaller(reinterpret_cast<char*>(out), bytes.data(), bytes.size());
}

}  // namespace

extern "C" int __stdcall GetPort(int index) { return qm::SuitePort(index); }

extern "C" unsigned char __stdcall GetIPList(QmStringList* list) {
    if (!list || !list->Append) return 0;
    try {
        return CollectAddresses([list](const char* text) { return list->Append(list, text) != 0; }) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

extern "C" void __stdcall GetIP(unsigned char* out) {
    if (!out) return;
    try {
        WriteShortString(out, {});
        std::vector<std::string> addresses;
        auto append = [&addresses](const char* text) {
            try {
                addresses.emplace_back(text);
                return true;
            } catch (...) {
                return false;
            }
        };
        if (!CollectAddresses(append) || addresses.empty()) return;
        WriteShortString(out, qm::PreferredAddress(addresses));
    } catch (...) {
        // out stays the empty short string
    }
}

extern "C" void __stdcall GetgbIP(unsigned char* out, const unsigned char* address, unsigned char twoOctets) {
    if (!out) return;
    try {
        // A copy first: out and address may be the same buffer.
        std::string copy;
        if (address) copy.assign(reinterpret_cast<const char*>(address) + 1, address[0]);
        WriteShortString(out, qm::BroadcastAddress(copy, twoOctets != 0));
    } catch (...) {
    }
}
