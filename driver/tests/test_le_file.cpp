// The built Ferolt.vxd read with the harness's own LE reader, and corrupt
// copies of it that the reader must refuse with a clear message.
#include <gtest/gtest.h>

#include <functional>

#include "le_file.h"
#include "test_util.h"

namespace {

// Reads the built driver once per test run and keeps the bytes; tests that alter bytes copy them
// first, so no corruption reaches another test.
const std::vector<uint8_t> &DriverFile() {
    static const std::vector<uint8_t> bytes = ReadBytes(FEROLT_VXD);
    return bytes;
}

// Checks the parsed header, object table, names and entry, then loads the file and reads the
// Device Descriptor Block at the offset the single entry gives.
TEST(DriverFile, IsADynamicallyLoadableVxd) {
    ASSERT_FALSE(DriverFile().empty()) << FEROLT_VXD;
    const lefile::File f = lefile::Parse(DriverFile());
    const lefile::Header &h = f.header;
    EXPECT_EQ(h.cpu, 2);
    EXPECT_EQ(h.os, 4);
    EXPECT_EQ(h.moduleFlags, 0x38000u);
    EXPECT_EQ(h.importModuleCount, 0u);
    EXPECT_EQ(h.ddkVersion, 0x400);
    EXPECT_EQ(h.deviceId, 0);
    ASSERT_EQ(f.objects.size(), 2u);
    EXPECT_EQ(f.objects[0].flags, 0x2045u);  // readable, executable, preload, 32-bit
    EXPECT_EQ(f.objects[1].flags, 0x2043u);  // readable, writable, preload, 32-bit
    // Every page is in the preload count.
    EXPECT_EQ(h.preloadPages, h.pages);
    EXPECT_EQ(f.residentNames, (std::vector<lefile::Name>{{"FEROLT", 0}, {"FEROLT_DDB", 1}}));
    ASSERT_EQ(f.entries.size(), 1u);
    // The expected offset is copied from the parsed entry itself, so only the other three fields
    // are really compared; the offset then locates the DDB below.
    EXPECT_EQ(f.entries[0], (lefile::Entry{1, 2, 0x03, f.entries[0].offset}));
    ASSERT_EQ(f.nonresidentNames.size(), 1u);
    EXPECT_EQ(f.nonresidentNames[0].ordinal, 0);

    // The DDB, loaded at the Windows 9x system arena.
    const lefile::Image image = lefile::Load(f, {0xC0010000, 0xC0020000});
    // Index 1 is the second object, the one the entry points into, so the DDB's bytes are read
    // here at offset ddb.
    const std::vector<uint8_t> &data = image.memory[1];
    const uint32_t ddb = f.entries[0].offset;
    EXPECT_EQ(lefile::EntryAddress(f, image, 1), 0xC0020000 + ddb);
    EXPECT_EQ(Get32(data, ddb + 0x04), 0x00000400u);  // SDK version, undefined device ID
    EXPECT_EQ(std::string(data.begin() + ddb + 0x0C, data.begin() + ddb + 0x14), "FEROLT  ");
    EXPECT_EQ(Get32(data, ddb + 0x14), 0x80000000u);  // undefined init order
    // The control procedure address is fixed up at load time, so it must fall in [0xC0010000,
    // 0xC0010000 + code size).
    const uint32_t control = Get32(data, ddb + 0x18);
    EXPECT_GE(control, 0xC0010000u);
    EXPECT_LT(control, 0xC0010000u + f.objects[0].size);
    // Eight dwords, 0x1C through 0x38, must be zero; the message names the offset that is not.
    for (uint32_t field = 0x1C; field < 0x3C; field += 4)
        EXPECT_EQ(Get32(data, ddb + field), 0u) << "DDB field " << field;
    EXPECT_EQ(std::string(data.begin() + ddb + 0x3C, data.begin() + ddb + 0x40), "verP");
    EXPECT_EQ(Get32(data, ddb + 0x40), 0x50u);
    EXPECT_EQ(std::string(data.begin() + ddb + 0x44, data.begin() + ddb + 0x50), "1vsR2vsR3vsR");
}

// Where the tables of the built file are, for the corruptions below.
struct Places {
    // Absolute file offsets: le is the LE header; the others add that header's relative table
    // offsets to it.
    size_t le, records, entries, pageMap, fixupPages;
};

// Taken from a clean parse of the same bytes, so each corruption can aim at a table without a
// hardcoded file layout.
Places PlacesOf(const lefile::File &f) {
    const auto &h = f.header;
    return {h.at, h.at + h.fixupRecords, h.at + h.entryTable, h.at + h.pageTable, h.at + h.fixupPages};
}

struct Corruption {
    const char *name;
    std::function<void(std::vector<uint8_t> &, const Places &)> apply;
    const char *message;
};

// Each entry damages one structure of an otherwise valid copy. Messages are matched as substrings,
// so some give the full text with its numbers, others only a distinctive phrase. For example,
// FixupOutsideItsPage stores 0x00, 0x14 as the first record's source offset, little-endian 0x1400
// = 5120, which the expected message names.
const Corruption kCorruptions[] = {
    {"MzSignature", [](auto &b, auto &) { b[0] = 'N'; }, "MZ header: signature is not 'MZ'"},
    {"LeSignature", [](auto &b, auto &p) { b[p.le + 1] = 'X'; }, "LE header: signature is 'LX', not 'LE'"},
    {"NotAVxd", [](auto &b, auto &p) { Put32(b, p.le + 0x10, 0x8000); }, "do not mark a virtual device driver"},
    {"LfanewPastTheEnd", [](auto &b, auto &) { Put32(b, 0x3C, 0x100000); }, "truncated: the LE header"},
    {"FixupOutsideItsPage", [](auto &b, auto &p) { b[p.records + 2] = 0x00; b[p.records + 3] = 0x14; },
     "fixup record 1 of page 1: source offset 5120 lies outside its page"},
    {"FixupToNoObject", [](auto &b, auto &p) { b[p.records + 4] = 7; },
     "fixup record 1 of page 1: target object 7 does not exist"},
    {"FixupNotInternal", [](auto &b, auto &p) { b[p.records + 1] = 0x01; }, "are not an internal reference"},
    {"FixupPageTableBackwards", [](auto &b, auto &p) { Put32(b, p.fixupPages + 4, 0xFFFF); }, "runs backwards"},
    {"TruncatedFixupRecords", [](auto &b, auto &p) { b.resize(p.records + 3); },
     "truncated: the fixup section ends past the end of the file"},
    {"TruncatedPages", [](auto &b, auto &) { b.resize(b.size() - 40); },
     "truncated: the pages"},
    {"TruncatedObjectTable", [](auto &b, auto &p) { b.resize(p.le + 0xC4 + 10); },
     "truncated: the loader section"},
    {"PageNumberOutOfRange", [](auto &b, auto &p) { b[p.pageMap + 2] = 9; },
     "object page table: entry 1: page number 9 is not one of the file's 2 pages"},
    {"IteratedPage", [](auto &b, auto &p) { b[p.pageMap + 3] = 1; }, "are not a legal physical page"},
    {"EntryOutsideItsObject", [](auto &b, auto &p) { Put32(b, p.entries + 5, 0x100000); },
     "entry table: ordinal 1 at 0x100000 lies outside object 2"},
    {"EntryBundle16Bit", [](auto &b, auto &p) { b[p.entries + 1] = 1; }, "is not a 32-bit entry bundle"},
};

// Lets gtest name a failing case by its corruption instead of dumping the struct's bytes.
void PrintTo(const Corruption &c, std::ostream *os) { *os << c.name; }

class CorruptDriverFile : public testing::TestWithParam<Corruption> {};

// The clean parse comes before the damage, so Places reflects the intact layout. FAIL is reached
// only if Parse accepts the corrupt bytes; an exception other than FormatError is reported by
// gtest as a failure.
TEST_P(CorruptDriverFile, IsRefusedWithAClearMessage) {
    std::vector<uint8_t> bytes = DriverFile();
    const Places p = PlacesOf(lefile::Parse(bytes));
    GetParam().apply(bytes, p);
    try {
        lefile::Parse(bytes);
        FAIL() << "accepted";
    } catch (const lefile::FormatError &e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// Names each instance after its corruption, e.g.
// LeReader/CorruptDriverFile.IsRefusedWithAClearMessage/MzSignature.
INSTANTIATE_TEST_SUITE_P(LeReader, CorruptDriverFile, testing::ValuesIn(kCorruptions),
                         [](const auto &info) { return std::string(info.param.name); });

// Every shorter file is refused; a change of any one byte is refused or,
// where the reader has nothing to object to, loads. Nothing crashes.
TEST(LeReader, RefusesEveryTruncation) {
    const std::vector<uint8_t> &whole = DriverFile();
    // n runs from 0 to size − 1, so every proper prefix, the empty file included, must throw
    // FormatError.
    for (size_t n = 0; n < whole.size(); ++n)
        EXPECT_THROW(lefile::Parse(std::vector<uint8_t>(whole.begin(), whole.begin() + long(n))),
                     lefile::FormatError)
            << n << " bytes";
}

TEST(LeReader, SurvivesEveryChangedByte) {
    std::vector<uint8_t> bytes = DriverFile();
    for (size_t i = 0; i < bytes.size(); ++i) {
        // XOR with 0xA5 alters four bits of one byte; the second XOR restores it, so each pass
        // tests exactly one changed byte against an otherwise intact file.
        bytes[i] ^= 0xA5;
        try {
            const lefile::File f = lefile::Parse(bytes);
            // Every object gets the same base; only the absence of a crash or of a non-FormatError
            // exception is checked here.
            lefile::Load(f, std::vector<uint32_t>(f.objects.size(), 0x10000000));
        } catch (const lefile::FormatError &) {
        }
        bytes[i] ^= 0xA5;
    }
}

}  // namespace
