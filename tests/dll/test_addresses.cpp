// GetPort, GetIPList, GetIP and GetgbIP through the real exports. The real
// host lookup of this computer's own name is used as Wine answers it; every
// other answer comes from qmComm.dll's wsock32 imports, patched. Nothing is
// sent anywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "import_hook.h"
#include "support.h"

#include <winsock.h>

using namespace qmtest;

namespace {

HMODULE Library() { return GetModuleHandleA("qmComm.dll"); }

// A caller's string list: records what is appended and can refuse the
// append of a chosen call.
struct RecordingList : QmStringList {
    std::vector<std::string> items;
    int calls = 0;
    int refuseCall = -1;
    // AppendText is passed as the base's first member, so the library calls back into this object.
    // The static_cast in AppendText relies on self being a RecordingList.
    explicit RecordingList(std::vector<std::string> initial = {}) : QmStringList{&AppendText}, items(std::move(initial)) {}
    static int __stdcall AppendText(QmStringList* self, const char* text) {
        auto* list = static_cast<RecordingList*>(self);
        // calls counts every attempt, refused ones too. refuseCall is a zero-based attempt index,
        // and -1 never matches.
        if (list->calls++ == list->refuseCall) return 0;
        list->items.emplace_back(text);
        return 1;
    }
};

// The text of a short string: its length byte, then that many bytes.
std::string ShortText(const unsigned char* out) { return std::string(reinterpret_cast<const char*>(out) + 1, out[0]); }

// The rule GetIP follows, written out again.
std::string Preferred(const std::vector<std::string>& list) {
    for (const std::string& a : list)
        if (a.compare(0, 8, "192.168.") == 0 || a.compare(0, 3, "10.") == 0) return a;
    return list.empty() ? "" : list.front();
}

// ---- GetPort ----------------------------------------------------------------

TEST(GetPort, TheSuitesTableAndZeroOutside) {
    const int expected[] = {0, 48361, 48362, 48265, 48266, 48367, 48368, 48369, 0};
    // Indices -1 through 7 map onto expected[0] through expected[8]. Both out-of-range ends and
    // the int extremes give 0.
    for (int index = -1; index <= 7; ++index) EXPECT_EQ(GetPort(index), expected[index + 1]) << index;
    EXPECT_EQ(GetPort(0x7FFFFFFF), 0);
    EXPECT_EQ(GetPort(-0x7FFFFFFF - 1), 0);
}

// ---- GetgbIP ----------------------------------------------------------------

TEST(GetgbIP, BroadcastFormAsAShortStringWithoutZero) {
    struct Case { std::string address; unsigned twoOctetsSlot; std::string result; };
    // The cases expect the text up to the last dot (slot 0) or up to the dot before it (otherwise)
    // to be kept, with "255" or "255.255" appended. With too few dots nothing is kept; for
    // example, "1.2" with slot 1 gives "255.255".
    const std::vector<Case> cases = {
        {"192.168.1.23", 0, "192.168.1.255"},
        {"192.168.1.23", 1, "192.168.255.255"},
        {"10.0.0.5", 1, "10.0.255.255"},
        {"192.168.1.", 0, "192.168.1.255"},
        {"1.2", 1, "255.255"},
        {"nodots", 0, "255"},
        {"", 1, "255.255"},
        // Only the low byte of the argument slot counts.
        {"192.168.1.23", 0x100, "192.168.1.255"},
        {"192.168.1.23", 0xFFFFFF02, "192.168.255.255"},
    };
    // Called through the slot as a caller pushes it: 32 bits wide.
    using SlotCall = void(__stdcall*)(unsigned char*, const unsigned char*, unsigned);
    auto call = reinterpret_cast<SlotCall>(reinterpret_cast<void*>(GetProcAddress(Library(), "GetgbIP")));
    ASSERT_NE(call, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address + " " + std::to_string(c.twoOctetsSlot));
        unsigned char address[256];
        address[0] = static_cast<unsigned char>(c.address.size());
        std::memcpy(address + 1, c.address.data(), c.address.size());
        unsigned char out[300];
        std::memset(out, 0xCC, sizeof out);
        call(out, address, c.twoOctetsSlot);
        EXPECT_EQ(ShortText(out), c.result);
        // out[0] is the length, so out[1 + out[0]] is the first byte past the text. No terminating
        // zero may be written there.
        EXPECT_EQ(out[1 + out[0]], 0xCC) << "a byte written after the text";
    }
}

TEST(GetgbIP, SameBufferForAddressAndResultAndA255ByteCut) {
    unsigned char buffer[300];
    std::memset(buffer, 0xCC, sizeof buffer);
    const std::string address = "172.16.40.7";
    buffer[0] = static_cast<unsigned char>(address.size());
    std::memcpy(buffer + 1, address.data(), address.size());
    // Input and output share one buffer, so the address must be read before the result overwrites
    // it.
    GetgbIP(buffer, buffer, 1);
    EXPECT_EQ(ShortText(buffer), "172.16.255.255");

    // A 255-byte address ending in a dot: the prefix fills the result.
    const std::string full = std::string(254, '7') + ".";
    buffer[0] = 255;
    // 254 sevens and a dot make 255 bytes, all kept as prefix with slot 0. The appended "255"
    // would go past the 255-byte limit, so none of it appears.
    std::memcpy(buffer + 1, full.data(), full.size());
    unsigned char out[300];
    std::memset(out, 0xCC, sizeof out);
    GetgbIP(out, buffer, 0);
    EXPECT_EQ(out[0], 255);
    EXPECT_EQ(ShortText(out), full);
    // out[256] lies just past the longest possible short string.
    EXPECT_EQ(out[256], 0xCC);
}

// ---- The real host lookup -----------------------------------------------------

TEST(RealLookup, GetIPPicksFromGetIPListByThePreferenceRule) {
    // The list starts with an entry so the test can show that GetIPList appends rather than
    // replaces.
    RecordingList list({"earlier entry"});
    ASSERT_EQ(GetIPList(&list), 1);
    ASSERT_GE(list.items.size(), 2u) << "Wine reported no address for this computer";
    EXPECT_EQ(list.items.front(), "earlier entry");
    std::vector<std::string> addresses(list.items.begin() + 1, list.items.end());
    for (const std::string& address : addresses) {
        unsigned a, b, c, d;
        char rest;
        // %c must find nothing. A trailing character after four numbers would make sscanf return
        // 5.
        EXPECT_EQ(std::sscanf(address.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &rest), 4) << address;
        EXPECT_TRUE(a < 256 && b < 256 && c < 256 && d < 256) << address;
    }
    unsigned char out[256];
    std::memset(out, 0xCC, sizeof out);
    GetIP(out);
    // GetIP must agree with the rule applied to the same real lookup.
    EXPECT_EQ(ShortText(out), Preferred(addresses));
    EXPECT_EQ(out[1 + out[0]], 0xCC);
}

TEST(RealLookup, NullListGivesZero) { EXPECT_EQ(GetIPList(nullptr), 0); }

// ---- Chosen answers -----------------------------------------------------------

// What the patched wsock32 functions saw and are to answer.
struct SocketsScene {
    bool failStart = false;
    bool failHostName = false;
    bool failLookup = false;
    std::vector<std::string> answer;
    int starts = 0, cleanups = 0, hostNames = 0, lookups = 0;
    WORD version = 0;
    std::string hostName, lookedUp;
};
SocketsScene g_sockets;
ImportPatch* g_startPatch = nullptr;
ImportPatch* g_cleanupPatch = nullptr;
ImportPatch* g_hostNamePatch = nullptr;

// Unless told to fail, this starts the real sockets library, so that the real WSACleanup it is
// paired with stays balanced.
int __stdcall FakeWSAStartup(WORD version, WSADATA* data) {
    ++g_sockets.starts;
    g_sockets.version = version;
    if (g_sockets.failStart) return WSASYSNOTREADY;
    return g_startPatch->Original<int(__stdcall*)(WORD, WSADATA*)>()(version, data);
}

int __stdcall FakeWSACleanup() {
    ++g_sockets.cleanups;
    return g_cleanupPatch->Original<int(__stdcall*)()>()();
}

int __stdcall FakeGetHostName(char* name, int length) {
    ++g_sockets.hostNames;
    // A buffer length other than 64 fails the test but is still forwarded.
    if (length != 64) ADD_FAILURE() << "host name buffer of " << length << " bytes";
    if (g_sockets.failHostName) return SOCKET_ERROR;
    int result = g_hostNamePatch->Original<int(__stdcall*)(char*, int)>()(name, length);
    // The real name is kept so that the tests can check it is the name that was looked up.
    if (result == 0) g_sockets.hostName = name;
    return result;
}

hostent* __stdcall FakeGetHostByName(const char* name) {
    ++g_sockets.lookups;
    g_sockets.lookedUp = name ? name : "(null)";
    if (g_sockets.failLookup) return nullptr;
    static hostent entry;
    static std::vector<in_addr> addresses;
    static std::vector<char*> list;
    addresses.clear();
    for (const std::string& text : g_sockets.answer) {
        unsigned a, b, c, d;
        std::sscanf(text.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d);
        in_addr address;
        address.S_un.S_un_b = {static_cast<u_char>(a), static_cast<u_char>(b), static_cast<u_char>(c),
                               static_cast<u_char>(d)};
        addresses.push_back(address);
    }
    list.clear();
    for (in_addr& address : addresses) list.push_back(reinterpret_cast<char*>(&address));
    list.push_back(nullptr);
    static char hostName[] = "chosen";
    entry.h_name = hostName;
    // Points at the list's terminating null, which gives an empty alias list.
    entry.h_aliases = &list.back();
    entry.h_addrtype = AF_INET;
    entry.h_length = 4;
    entry.h_addr_list = list.data();
    return &entry;
}

class ChosenAnswers : public ::testing::Test {
protected:
    ImportPatch start{Library(), "wsock32.dll", "WSAStartup", reinterpret_cast<void*>(FakeWSAStartup)};
    ImportPatch cleanup{Library(), "wsock32.dll", "WSACleanup", reinterpret_cast<void*>(FakeWSACleanup)};
    ImportPatch hostName{Library(), "wsock32.dll", "gethostname", reinterpret_cast<void*>(FakeGetHostName)};
    // The original gethostbyname is never kept, so no lookup reaches the system.
    ImportPatch lookup{Library(), "wsock32.dll", "gethostbyname", reinterpret_cast<void*>(FakeGetHostByName)};

    void SetUp() override {
        g_sockets = SocketsScene{};
        g_startPatch = &start;
        g_cleanupPatch = &cleanup;
        g_hostNamePatch = &hostName;
        // If any patch did not take, real lookups would run, so the test stops here.
        ASSERT_TRUE(start.Took() && cleanup.Took() && hostName.Took() && lookup.Took());
    }
    // Each started sockets library was cleaned up once, nothing more.
    void ExpectPaired(int starts) {
        EXPECT_EQ(g_sockets.starts, starts);
        EXPECT_EQ(g_sockets.cleanups, starts);
    }
};

TEST_F(ChosenAnswers, GetIPListAppendsInLookupOrderAfterWhatTheListHolds) {
    // Duplicates and the all-zero and all-ones addresses are appended just as the lookup gives
    // them, after the existing entry.
    g_sockets.answer = {"172.16.0.9", "10.1.2.3", "10.1.2.3", "0.0.0.0", "255.255.255.255"};
    RecordingList list({"kept"});
    EXPECT_EQ(GetIPList(&list), 1);
    EXPECT_EQ(list.items,
              (std::vector<std::string>{"kept", "172.16.0.9", "10.1.2.3", "10.1.2.3", "0.0.0.0", "255.255.255.255"}));
    EXPECT_EQ(g_sockets.version, 0x0002) << "version 2.0";
    EXPECT_FALSE(g_sockets.hostName.empty());
    EXPECT_EQ(g_sockets.lookedUp, g_sockets.hostName);
    ExpectPaired(1);
}

TEST_F(ChosenAnswers, GetIPPrefersTheFirst192Or10AddressElseTheFirst) {
    struct Case { std::vector<std::string> answer; std::string result; };
    const std::vector<Case> cases = {
        {{"172.16.0.9", "10.1.2.3"}, "10.1.2.3"},
        {{"172.16.0.9", "8.8.4.4"}, "172.16.0.9"},
        {{"1.192.168.4", "110.1.2.3", "100.64.0.1"}, "1.192.168.4"},
        {{"127.0.0.1"}, "127.0.0.1"},
        {{"10.0.0.5", "192.168.1.7"}, "10.0.0.5"},
        {{"8.8.8.8", "192.168.1.7"}, "192.168.1.7"},
        {{}, ""},
    };
    int runs = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.answer));
        g_sockets.answer = c.answer;
        unsigned char out[256];
        std::memset(out, 0xCC, sizeof out);
        GetIP(out);
        ++runs;
        EXPECT_EQ(ShortText(out), c.result);
        EXPECT_EQ(out[1 + out[0]], 0xCC) << "a byte written after the text";
        // Each GetIP starts and cleans up once, so both counts grow by one with each case.
        ExpectPaired(runs);
    }
}

TEST_F(ChosenAnswers, GetIPWritesTheLengthByteThenTheText) {
    g_sockets.answer = {"192.168.1.7"};
    unsigned char out[256];
    std::memset(out, 0xCC, sizeof out);
    GetIP(out);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 13), "\x0B" "192.168.1.7\xCC");
}

TEST_F(ChosenAnswers, FailedStartIsNeverCleanedUp) {
    g_sockets.failStart = true;
    g_sockets.answer = {"10.0.0.1"};
    RecordingList list;
    // When WSAStartup fails, GetIPList returns 0 without asking for the host name and without
    // cleaning up.
    EXPECT_EQ(GetIPList(&list), 0);
    EXPECT_TRUE(list.items.empty());
    EXPECT_EQ(g_sockets.starts, 1);
    EXPECT_EQ(g_sockets.cleanups, 0);
    EXPECT_EQ(g_sockets.hostNames, 0);

    unsigned char out[256];
    std::memset(out, 0xCC, sizeof out);
    GetIP(out);
    // GetIP then writes only a zero length byte.
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0xCC);
    EXPECT_EQ(g_sockets.cleanups, 0);
}

TEST_F(ChosenAnswers, FailedHostNameOrLookupIsCleanedUp) {
    g_sockets.answer = {"10.0.0.1"};
    g_sockets.failHostName = true;
    RecordingList list;
    // A failed host name returns 0 before any lookup, yet the sockets library is still cleaned up.
    EXPECT_EQ(GetIPList(&list), 0);
    EXPECT_EQ(g_sockets.lookups, 0);
    ExpectPaired(1);

    g_sockets.failHostName = false;
    g_sockets.failLookup = true;
    // The same list is reused; neither failure appended anything to it.
    EXPECT_EQ(GetIPList(&list), 0);
    EXPECT_EQ(g_sockets.lookups, 1);
    ExpectPaired(2);
    EXPECT_TRUE(list.items.empty());

    unsigned char out[256];
    std::memset(out, 0xCC, sizeof out);
    // GetIP's failed lookup is cleaned up too, which makes three starts and three cleanups.
    GetIP(out);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0xCC);
    ExpectPaired(3);
}

TEST_F(ChosenAnswers, RefusedAppendStopsAtOnceAndKeepsWhatCameBefore) {
    g_sockets.answer = {"10.0.0.1", "10.0.0.2", "10.0.0.3"};
    RecordingList list;
    // Refusing the second attempt ends the call at once with 0. The first address stays, the third
    // is never offered, and cleanup still runs.
    list.refuseCall = 1;
    EXPECT_EQ(GetIPList(&list), 0);
    EXPECT_EQ(list.items, std::vector<std::string>{"10.0.0.1"});
    EXPECT_EQ(list.calls, 2);
    ExpectPaired(1);
}

}  // namespace
