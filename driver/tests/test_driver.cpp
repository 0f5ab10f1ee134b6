// Ferolt.vxd run in the emulator: its control procedure against the
// emulated IDE controller, entered as the VMM's control dispatch enters it.
#include <gtest/gtest.h>

#include <array>

#include "ata_bus.h"
#include "le_file.h"
#include "test_util.h"
#include "vxd_machine.h"

namespace {

// The driver's worst case: eight devices, each timing out on at most two
// waits of 100,000 status reads of about 8 instructions, about 13 million.
// (Eight devices stuck busy take 6.4 million.) A hang spends the budget.
constexpr uint64_t kBudget = 30'000'000;
const std::vector<uint32_t> kSystemArena = {0xC0010000, 0xC0208000};

const lefile::File &Driver() {
    static const lefile::File file = lefile::Parse(ReadBytes(FEROLT_VXD));
    return file;
}

// A caller's buffer before the call: a pattern with no 0 or 1 in the flags,
// so that a byte the driver leaves alone shows.
std::vector<uint8_t> Pattern() {
    std::vector<uint8_t> bytes(vxd::kReportSize);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = uint8_t(i * 31 + 7);
    return bytes;
}

// Identify data of device d: distinct words and a serial number in words
// 10 to 19, two characters a word, the first in the high byte.
std::array<uint16_t, 256> IdentifyData(int d) {
    std::array<uint16_t, 256> words{};
    uint32_t x = 0x9E3779B9u * uint32_t(d + 1);
    for (auto &w : words) {
        x = x * 1664525u + 1013904223u;
        w = uint16_t(x >> 16);
    }
    const std::string serial = "FEROLT-SERIAL-" + std::to_string(d) + "     ";
    for (int i = 0; i < 10; ++i)
        words[10 + i] = uint16_t(uint8_t(serial[2 * i]) << 8 | uint8_t(serial[2 * i + 1]));
    return words;
}

// A channel as two letters, master then slave: D disk, P packet device,
// W disk slow to answer, B busy forever, S stalls on a command, E errors,
// - nothing; "xx" is a channel without controller.
struct Scenario {
    const char *name;
    std::array<const char *, 4> channels;
};

void PrintTo(const Scenario &s, std::ostream *os) { *os << s.name; }

ata::Config ConfigOf(const Scenario &s) {
    ata::Config config;
    for (int c = 0; c < 4; ++c) {
        config[c].present = std::string(s.channels[c]) != "xx";
        for (int u = 0; u < 2; ++u) {
            ata::Device &d = config[c].unit[u];
            d.words = IdentifyData(2 * c + u);
            switch (s.channels[c][u]) {
            case 'D': d.kind = ata::Kind::Disk; break;
            case 'W': d.kind = ata::Kind::Disk; d.busyReads = 50'000; break;
            case 'P': d.kind = ata::Kind::Packet; break;
            case 'B': d.kind = ata::Kind::Busy; break;
            case 'S': d.kind = ata::Kind::Stall; break;
            case 'E': d.kind = ata::Kind::Error; break;
            default: d.kind = ata::Kind::Absent; break;
            }
        }
    }
    return config;
}

// The report as the contract wants it: flags set to 1 for present
// channels and answering devices, their blocks filled, all else as before.
std::vector<uint8_t> ExpectedReport(const ata::Config &config) {
    std::vector<uint8_t> report = Pattern();
    for (int c = 0; c < 4; ++c) {
        if (config[c].present)
            report[c] = 1;
        for (int u = 0; u < 2; ++u) {
            const ata::Device &d = config[c].unit[u];
            if (!config[c].present || (d.kind != ata::Kind::Disk && d.kind != ata::Kind::Packet))
                continue;
            const int device = 2 * c + u;
            report[4 + device] = 1;
            for (int i = 0; i < 256; ++i) {
                report[12 + 512 * device + 2 * i] = uint8_t(d.words[i]);
                report[12 + 512 * device + 2 * i + 1] = uint8_t(d.words[i] >> 8);
            }
        }
    }
    return report;
}

std::string FirstDifference(const std::vector<uint8_t> &got, const std::vector<uint8_t> &want) {
    for (size_t i = 0; i < want.size(); ++i)
        if (got[i] != want[i])
            return "byte " + std::to_string(i) + ": " + std::to_string(got[i]) + ", expected " +
                   std::to_string(want[i]);
    return "";
}

void ExpectClean(const vxd::Result &r, const ata::Bus &bus) {
    EXPECT_TRUE(r.returned) << r.error;
    EXPECT_TRUE(r.registersKept);
    EXPECT_TRUE(r.strayWrites.empty()) << r.strayWrites.front();
    EXPECT_TRUE(bus.Violations().empty()) << bus.Violations().front();
    EXPECT_LE(r.stackUsed, 128u);
}

const Scenario kScenarios[] = {
    {"PrimaryMasterAndSlave", {"DD", "xx", "xx", "xx"}},
    {"EveryKind", {"DD", "P-", "xx", "BE"}},
    {"SlaveAndSecondaryMaster", {"-D", "D-", "xx", "xx"}},
    {"StalledMasterThenSlave", {"SD", "-P", "xx", "xx"}},
    {"SlowDisk", {"W-", "xx", "xx", "xx"}},
    {"EightDevices", {"DP", "PD", "DD", "PP"}},
    {"NoController", {"xx", "xx", "xx", "xx"}},
    {"EmptyChannels", {"--", "--", "--", "--"}},
    {"ErrorsOnly", {"EE", "EE", "xx", "xx"}},
    {"AllBusy", {"BB", "BB", "BB", "BB"}},
    {"AllStalled", {"SS", "SS", "SS", "SS"}},
};

class Identify : public testing::TestWithParam<Scenario> {};

TEST_P(Identify, FillsTheReportByteForByte) {
    const ata::Config config = ConfigOf(GetParam());
    ata::Bus bus(config);
    vxd::Machine machine(Driver(), kSystemArena);
    const vxd::Result r = machine.Call({vxd::W32_DEVICEIOCONTROL, 1, true, 4, Pattern()}, bus, kBudget);
    ExpectClean(r, bus);
    EXPECT_EQ(r.eax, 0u);
    EXPECT_FALSE(r.carry);
    EXPECT_EQ(FirstDifference(r.output, ExpectedReport(config)), "");
    RecordProperty("instructions", std::to_string(r.instructions));
}

INSTANTIATE_TEST_SUITE_P(Driver, Identify, testing::ValuesIn(kScenarios),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(Driver, LoadedElsewhereGivesTheSameReport) {
    const ata::Config config = ConfigOf(kScenarios[1]);
    ata::Bus bus(config);
    vxd::Machine machine(Driver(), {0x70000000, 0x00600000});  // data below code
    const vxd::Result r = machine.Call({vxd::W32_DEVICEIOCONTROL, 1, true, 4, Pattern()}, bus, kBudget);
    ExpectClean(r, bus);
    EXPECT_EQ(r.eax, 0u);
    EXPECT_EQ(FirstDifference(r.output, ExpectedReport(config)), "");
}

TEST(Driver, IdentifiesAgainOnASecondCall) {
    const ata::Config config = ConfigOf(kScenarios[1]);
    ata::Bus bus(config);
    vxd::Machine machine(Driver(), kSystemArena);
    for (int i = 0; i < 2; ++i) {
        const vxd::Result r = machine.Call({vxd::W32_DEVICEIOCONTROL, 1, true, 4, Pattern()}, bus, kBudget);
        ExpectClean(r, bus);
        EXPECT_EQ(FirstDifference(r.output, ExpectedReport(config)), "") << "call " << i + 1;
    }
}

// Messages and control codes other than identify: the result, and no
// effect at all (no port touched, no byte written but the stack).
struct Other {
    const char *name;
    uint32_t message, code;
    bool output;
    bool success;
    bool eaxKept;  // EAX comes back as the message
};

const Other kOthers[] = {
    {"DynamicInit", vxd::SYS_DYNAMIC_DEVICE_INIT, 0, true, true, false},
    {"DynamicExit", vxd::SYS_DYNAMIC_DEVICE_EXIT, 0, true, true, false},
    {"CriticalInit", 0x00, 0, true, true, true},
    {"SysVmInit", 0x09, 1, true, true, true},
    {"Open", vxd::W32_DEVICEIOCONTROL, 0, true, true, false},
    {"Close", vxd::W32_DEVICEIOCONTROL, 0xFFFFFFFFu, true, true, false},
    {"Code2", vxd::W32_DEVICEIOCONTROL, 2, true, false, false},
    {"SmartReceiveDriveData", vxd::W32_DEVICEIOCONTROL, 0x7C088, true, false, false},
    {"CodeHighBit", vxd::W32_DEVICEIOCONTROL, 0x80000001u, true, false, false},
    {"CodeMinus2", vxd::W32_DEVICEIOCONTROL, 0xFFFFFFFEu, true, false, false},
    {"IdentifyWithoutBuffer", vxd::W32_DEVICEIOCONTROL, 1, false, false, false},
};

void PrintTo(const Other &o, std::ostream *os) { *os << o.name; }

class OtherRequest : public testing::TestWithParam<Other> {};

TEST_P(OtherRequest, ChangesNothing) {
    const Other &o = GetParam();
    ata::Bus bus(ConfigOf(kScenarios[1]));
    vxd::Machine machine(Driver(), kSystemArena);
    const vxd::Result r = machine.Call({o.message, o.code, o.output, 4, Pattern()}, bus, kBudget);
    ExpectClean(r, bus);
    EXPECT_EQ(r.carry, !o.success);
    if (o.eaxKept)
        EXPECT_EQ(r.eax, o.message);
    else if (o.success)
        EXPECT_EQ(r.eax, 0u);
    else
        EXPECT_NE(r.eax, 0u);
    EXPECT_EQ(bus.Accesses(), 0);
    EXPECT_EQ(FirstDifference(r.output, Pattern()), "");
    EXPECT_EQ(FirstDifference(r.driverDataAfter, r.driverDataBefore), "") << "in the driver's data";
}

INSTANTIATE_TEST_SUITE_P(Driver, OtherRequest, testing::ValuesIn(kOthers),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
