// Ports, the preferred address, broadcast forms, serial numbers from
// identify data and the identify report, and the adapter address text.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "identity/adapter_text.h"
#include "identity/addresses.h"
#include "identity/disk_serial.h"

using namespace qm;

namespace {

// Checks the identity helpers case by case from tables, printing each input on failure: ports,
// choosing and rewriting an address text, the length-prefixed short string, serial numbers, the
// identify report, the SMART request and hardware address text. IdentifyWith stores a serial the
// way a drive does, so one fixture serves SmartSerial, ReportedSerial and the report tests, which
// copy such blocks into a zeroed buffer at report offsets.
TEST(SuitePort, TableAndOutOfRange) {
    struct Case { int index; int port; };
    // Only indexes 0 to 6 map to ports; everything else, down to INT_MIN and up to INT_MAX, gives
    // 0.
    const std::vector<Case> cases = {
        {-2147483647 - 1, 0}, {-1, 0}, {0, 48361}, {1, 48362}, {2, 48265}, {3, 48266},
        {4, 48367}, {5, 48368}, {6, 48369}, {7, 0}, {2147483647, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(SuitePort(c.index), c.port) << c.index;
}

TEST(PreferredAddress, FirstWithAPreferredPrefixElseFirst) {
    struct Case { std::vector<std::string> list; std::string chosen; };
    const std::vector<Case> cases = {
        {{}, ""},
        {{"127.0.0.1"}, "127.0.0.1"},
        {{"172.16.0.9", "10.1.2.3"}, "10.1.2.3"},
        {{"172.16.0.9", "8.8.4.4"}, "172.16.0.9"},
        // List order decides, not which prefix.
        {{"10.0.0.5", "192.168.1.7"}, "10.0.0.5"},
        {{"8.8.8.8", "192.168.1.7", "10.0.0.5"}, "192.168.1.7"},
        // The prefix must stand at the start, dot included.
        {{"1.192.168.4", "110.1.2.3", "100.64.0.1", "192.168"}, "1.192.168.4"},
        {{"1.192.168.4", "110.1.2.3", "100.64.0.1", "10.9.9.9"}, "10.9.9.9"},
        {{"192.1680.1.1", "10"}, "192.1680.1.1"},
        {{"127.0.0.1", "192.168.0.1"}, "192.168.0.1"},
        // Duplicates are no concern: the first match wins.
        {{"5.5.5.5", "10.0.0.1", "10.0.0.1"}, "10.0.0.1"},
    };
    for (const Case& c : cases) EXPECT_EQ(PreferredAddress(c.list), c.chosen) << ::testing::PrintToString(c.list);
}

TEST(BroadcastAddress, OneOrTwoOctetsAfterTheChosenDot) {
    struct Case { std::string address; bool two; std::string result; };
    // Without two, the text is kept through its last dot and 255 is appended; with two, it is kept
    // through its second-to-last dot and 255.255 is appended. Too few dots keep nothing, e.g.
    // "1.2" with two gives "255.255", while "a.b.c.d.e" keeps "a.b.c.".
    const std::vector<Case> cases = {
        {"192.168.1.23", false, "192.168.1.255"},
        {"192.168.1.23", true, "192.168.255.255"},
        {"10.0.0.5", true, "10.0.255.255"},
        {"10.0.0.5", false, "10.0.0.255"},
        {"localhost", false, "255"},
        {"localhost", true, "255.255"},
        {"", false, "255"},
        {"", true, "255.255"},
        {"192.168.1.", false, "192.168.1.255"},
        {"192.168.1.", true, "192.168.255.255"},
        {"1.2", true, "255.255"},
        {"1.2", false, "1.255"},
        {".", false, ".255"},
        {".", true, "255.255"},
        {"..", true, ".255.255"},
        {"a.b.c.d.e", true, "a.b.c.255.255"},
    };
    for (const Case& c : cases) EXPECT_EQ(BroadcastAddress(c.address, c.two), c.result) << c.address << " " << c.two;
}

TEST(ShortString, LengthByteAndTextCutTo255) {
    // One length byte, then at most 255 bytes of text; embedded zero bytes are kept and counted.
    EXPECT_EQ(ShortString(""), std::string(1, '\0'));
    EXPECT_EQ(ShortString("192.168.1.7"), "\x0B" "192.168.1.7");
    const std::string long254(254, 'x');
    EXPECT_EQ(ShortString(long254), "\xFE" + long254);
    const std::string long300(300, 'y');
    EXPECT_EQ(ShortString(long300), "\xFF" + long300.substr(0, 255));
    EXPECT_EQ(ShortString(std::string("a\0b", 3)), std::string("\x03" "a\0b", 4));
}

TEST(ShortString, BroadcastOfA255ByteAddressIsCut) {
    // Room for the whole result: a long address whose prefix is short.
    const std::string shortPrefix = std::string(200, '1') + "." + std::string(54, '2');
    ASSERT_EQ(shortPrefix.size(), 255u);
    EXPECT_EQ(ShortString(BroadcastAddress(shortPrefix, false)), "\xCC" + std::string(200, '1') + ".255");
    // The prefix alone fills the short string: the suffix is cut away.
    const std::string endsInDot = std::string(254, '1') + ".";
    EXPECT_EQ(ShortString(BroadcastAddress(endsInDot, false)), "\xFF" + endsInDot);
    // 253 dots and 99: with two, the text is kept through the 252nd dot and 255.255 is appended,
    // 259 bytes, which cut to 255 leave 252 dots and 255.
    const std::string dots = std::string(253, '.') + "99";
    EXPECT_EQ(ShortString(BroadcastAddress(dots, true)), "\xFF" + std::string(252, '.') + "255");
}

// Identify data whose serial words hold text as a drive stores it: the
// first character of each pair in the high byte, words little-endian.
std::array<std::uint8_t, kIdentifySize> IdentifyWith(const std::string& serial) {
    // Filler bytes run from 0xA0 to 0xA6 and are never zero, so a zero byte appears only where the
    // serial puts one.
    std::array<std::uint8_t, kIdentifySize> data{};
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(0xA0 + i % 7);  // not zero
    // The serial fills bytes 20 to 39 in swapped pairs: "AB" puts 'B' in byte 20 and 'A' in byte
    // 21, so the little-endian word has 'A' in its high byte. The serial must have at least 20
    // characters.
    for (std::size_t i = 0; i < 20; i += 2) {
        data[20 + i + 1] = static_cast<std::uint8_t>(serial[i]);
        data[20 + i] = static_cast<std::uint8_t>(serial[i + 1]);
    }
    return data;
}

TEST(SmartSerial, AllTwentyCharactersInWordOrderUpToAZero) {
    struct Case { std::string serial; std::string result; };
    // SmartSerial keeps all twenty characters, blanks at either end included, and stops at the
    // first zero byte.
    const std::vector<Case> cases = {
        {"WD-WCC4N1234567     ", "WD-WCC4N1234567     "},
        {"     S1D5NSAF123456X", "     S1D5NSAF123456X"},
        {"ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRST"},
        {std::string("AB\0DEFGHIJKLMNOPQRST", 20), "AB"},
        {std::string("ABC\0EFGHIJKLMNOPQRST", 20), "ABC"},
        {std::string(20, '\0'), ""},
        {std::string(20, ' '), std::string(20, ' ')},
    };
    for (const Case& c : cases) {
        const auto data = IdentifyWith(c.serial);
        EXPECT_EQ(SmartSerial(IdentifyData(data)), c.result) << c.serial;
    }
}

TEST(ReportedSerial, TrailingBlanksDroppedFirstCharacterKept) {
    struct Case { std::string serial; std::string result; };
    // E.g. twenty blanks lose their trailing blanks but keep the first, giving one blank; a zero
    // followed by blanks keeps the zero as first character and then ends at it, giving an empty
    // string.
    const std::vector<Case> cases = {
        {"WD-WCC4N1234567     ", "WD-WCC4N1234567"},
        {"     S1D5NSAF123456X", "     S1D5NSAF123456X"},
        {"ABCDEFGHIJKLMNOPQR T", "ABCDEFGHIJKLMNOPQR T"},  // blank at position 19 kept
        {std::string(20, ' '), " "},
        {"A" + std::string(19, ' '), "A"},
        {std::string(20, '\0'), ""},
        // Blanks go first, then the text ends at the zero byte.
        {std::string("AB\0DEFGHIJKLMNOPQ   ", 20), "AB"},
        {std::string("AB  \0FGHIJKLMNOPQRST", 20), "AB  "},
        {std::string("AB ", 3) + std::string(17, '\0'), "AB "},
        {std::string("\0", 1) + std::string(19, ' '), ""},
    };
    for (const Case& c : cases) {
        const auto data = IdentifyWith(c.serial);
        EXPECT_EQ(ReportedSerial(IdentifyData(data)), c.result) << ::testing::PrintToString(c.serial);
    }
}

TEST(ReportedDevice, FirstAnsweringDeviceOnAPresentChannel) {
    struct Case {
        std::array<std::uint8_t, 4> channels;
        std::array<std::uint8_t, 8> devices;
        int chosen;
    };
    // Bytes 0 to 3 flag channels and bytes 4 to 11 flag devices; device d belongs to channel d /
    // 2, and the result is the lowest d whose channel and device flags are both nonzero, or -1. In
    // the last case device 6 answers, but channel 3 is absent.
    const std::vector<Case> cases = {
        {{0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}, -1},
        {{1, 0, 0, 0}, {1, 0, 0, 0, 0, 0, 0, 0}, 0},
        {{1, 1, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0}, 1},  // primary slave before secondary master
        {{0, 1, 0, 0}, {1, 1, 1, 0, 0, 0, 0, 0}, 2},  // device flags of an absent channel count for nothing
        {{1, 1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 7}, 7},
        {{0, 0, 0, 2}, {0, 0, 0, 0, 0, 0, 0, 1}, 7},  // any nonzero byte is a flag
        {{1, 1, 1, 0}, {0, 0, 0, 0, 0, 0, 1, 0}, -1},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> report(kIdentifyReportSize, 0);
        std::copy(c.channels.begin(), c.channels.end(), report.begin());
        std::copy(c.devices.begin(), c.devices.end(), report.begin() + 4);
        EXPECT_EQ(ReportedDevice(IdentifyReport(report.data(), kIdentifyReportSize)), c.chosen)
            << ::testing::PrintToString(c.channels) << ::testing::PrintToString(c.devices);
    }
}

TEST(ReportedDevice, EachDeviceHasItsOwnBlock) {
    std::vector<std::uint8_t> report(kIdentifyReportSize, 0);
    for (int device = 0; device < kReportDevices; ++device) {
        const auto data = IdentifyWith("DEVICE" + std::to_string(device) + std::string(13, ' '));
        // Each device's identify block starts at byte 12 + 512 × device, after the twelve flag
        // bytes.
        std::copy(data.begin(), data.end(), report.begin() + 12 + 512 * device);
    }
    const IdentifyReport view(report.data(), kIdentifyReportSize);
    for (int device = 0; device < kReportDevices; ++device)
        EXPECT_EQ(ReportedSerial(ReportedIdentify(view, device)), "DEVICE" + std::to_string(device));
    // Device 7's block ends exactly at the end of the report buffer, which ties
    // kIdentifyReportSize to this layout.
    EXPECT_EQ(ReportedIdentify(view, 7).data() + kIdentifySize, report.data() + report.size());
}

TEST(SmartIdentifyRequest, SendCmdInParamsForDriveZero) {
    const auto request = SmartIdentifyRequest();
    // The thirteen listed bytes are followed by zeros from aggregate initialisation, so the rest
    // of the 32-byte request must be zero.
    const std::array<std::uint8_t, 32> expected = {
        0x00, 0x02, 0x00, 0x00,                          // cBufferSize 512
        0x00, 0x01, 0x01, 0x00, 0x00, 0xA0, 0xEC, 0x00,  // features .. command, reserved
        0x00,                                            // bDriveNumber
    };
    EXPECT_EQ(request, expected);
}

TEST(HardwareAddressText, UpperCaseHexPairsJoinedByDashes) {
    const std::uint8_t bytes[8] = {0x00, 0x0C, 0x29, 0xAB, 0x0F, 0x01, 0xFE, 0x7a};
    struct Case { std::uint32_t length; std::string text; };
    // Lengths above eight read only eight bytes, 0xFFFFFFFF included, and lowercase input such as
    // 0x7a is printed in upper case.
    const std::vector<Case> cases = {
        {0, ""},
        {1, "00"},
        {6, "00-0C-29-AB-0F-01"},
        {8, "00-0C-29-AB-0F-01-FE-7A"},
        // A record never holds more than eight bytes: no more are read.
        {9, "00-0C-29-AB-0F-01-FE-7A"},
        {0xFFFFFFFF, "00-0C-29-AB-0F-01-FE-7A"},
    };
    for (const Case& c : cases) EXPECT_EQ(HardwareAddressText(bytes, c.length), c.text) << c.length;
}

}  // namespace
