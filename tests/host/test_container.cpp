// Container format and TDataFile on the native file layer; qmpack through
// its binary.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "build_config.h"
#include "protect/DataFile.h"
#include "protect/container_format.h"

namespace {

using namespace qm;
using namespace qm::container;
namespace fs = std::filesystem;

// The scramble key comes from the build configuration. The keystream tests below require it to be
// 46 bytes long.
const std::string kKey = QM_SCRAMBLE_KEY;
// Exactly 36 bytes, the size of a header name field, so it fills the field with no room left for a
// terminator.
const std::string kName36 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

std::vector<uint8_t> Bytes(std::string_view s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// ---------------------------------------------------------------- format

TEST(Keystream, IsZeroThenTheKeyRepeated) {
    ASSERT_EQ(kKey.size(), 46u);
    // The block is one byte, then two whole key lengths, then three more bytes. This shows the
    // keystream starts with a zero byte, so block position i is XORed with key byte (i-1) mod 46,
    // and it wraps around to key byte 0 at position 47.
    std::vector<uint8_t> block(1 + 46 + 46 + 3, 0);
    ApplyKeystream(block.data(), static_cast<int32_t>(block.size()), kKey);
    EXPECT_EQ(block[0], 0x00);
    EXPECT_EQ(block[1], 's');   // key character 0
    EXPECT_EQ(block[46], 'a');  // the key's last character
    EXPECT_EQ(block[47], 's');  // and its first again
    EXPECT_EQ(std::string(block.begin() + 1, block.begin() + 47), kKey);
    EXPECT_EQ(std::string(block.begin() + 47, block.begin() + 93), kKey);
    EXPECT_EQ(std::string(block.begin() + 93, block.end()), "sws");

    // Applying the same keystream a second time restores the zero block.
    ApplyKeystream(block.data(), static_cast<int32_t>(block.size()), kKey);
    EXPECT_EQ(block, std::vector<uint8_t>(block.size(), 0)) << "the XOR is its own inverse";
}

TEST(Keystream, LeavesBlockAloneOutsideItsLength) {
    struct Case {
        int32_t length;
        std::string key;
        std::string expected;
    };
    // A zero or negative length, or an empty key, leaves all four bytes unchanged. With length 2,
    // only byte 1 changes, because byte 0 always meets the zero keystream byte.
    const Case cases[] = {
        {0, kKey, "\x10\x10\x10\x10"},
        {-3, kKey, "\x10\x10\x10\x10"},
        {4, "", "\x10\x10\x10\x10"},
        {2, kKey, std::string("\x10") + char(0x10 ^ 's') + "\x10\x10"},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> block(4, 0x10);
        ApplyKeystream(block.data(), c.length, c.key);
        EXPECT_EQ(std::string(block.begin(), block.end()), c.expected) << "length " << c.length;
    }
}

TEST(Header, EncodesTheRecordLayout) {
    // The 80-byte layout is a 4-byte little-endian tag (0x0112, which is 274), a 36-byte section
    // field, a 36-byte entry field, and a 4-byte little-endian payload size. Shorter names are
    // padded with zeros.
    RawHeader raw = EncodeHeader("Main", "Scripts", 0x01020304);
    std::string bytes(raw.begin(), raw.end());
    EXPECT_EQ(bytes.substr(0, 4), std::string("\x12\x01\0\0", 4));
    EXPECT_EQ(bytes.substr(4, 36), std::string("Main") + std::string(32, '\0'));
    EXPECT_EQ(bytes.substr(40, 36), std::string("Scripts") + std::string(29, '\0'));
    EXPECT_EQ(bytes.substr(76, 4), "\x04\x03\x02\x01");

    // A negative size is stored as it is, and 36-byte names fill both fields completely.
    RawHeader full = EncodeHeader(kName36, kName36, -2);
    EXPECT_EQ(std::string(full.begin() + 4, full.begin() + 76), kName36 + kName36) << "no room for a terminator";

    // A 37-byte name in either field is refused with std::invalid_argument rather than being cut
    // short.
    EXPECT_THROW(EncodeHeader(kName36 + "X", "e", 0), std::invalid_argument);
    EXPECT_THROW(EncodeHeader("s", kName36 + "X", 0), std::invalid_argument);
}

TEST(Header, DecodesNamesUpToZeroOrFullField) {
    // Builds the raw header by hand. The size bytes FE FF FF FF decode, little-endian and signed,
    // to -2.
    RawHeader raw{};
    raw[0] = 0x12;
    raw[1] = 0x01;
    std::copy(kName36.begin(), kName36.end(), raw.begin() + 4);  // fills the field
    const std::string entry("ab\0cd", 5);
    std::copy(entry.begin(), entry.end(), raw.begin() + 40);
    raw[76] = 0xFE, raw[77] = 0xFF, raw[78] = 0xFF, raw[79] = 0xFF;

    RecordHeader header = DecodeHeader(raw);
    EXPECT_EQ(header.tag, 274);
    EXPECT_EQ(header.section, kName36) << "must not run on into the entry field";
    EXPECT_EQ(header.entry, "ab");
    EXPECT_EQ(header.payloadSize, -2);
}

TEST(KindMark, IsTheFirstTwoScrambledBytes) {
    // The kind mark is the two low tag bytes after scrambling. Byte 0 meets the zero keystream
    // byte and stays 0x12, while byte 1 is XORed with key byte 0.
    const uint8_t second = 0x01 ^ 's';
    struct Case {
        std::vector<uint8_t> bytes;
        bool expected;
    };
    const Case cases[] = {
        {{0x12, second}, true},
        {{0x12, second, 0x00, 0x00, 0x41}, true},  // nothing beyond two bytes counts
        {{0x12}, false},
        {{}, false},
        {{0x12, 0x01}, false},  // unscrambled tag
        {{0x13, second}, false},
        {{second, 0x12}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasKindMark(c.bytes.data(), c.bytes.size(), kKey), c.expected) << testing::PrintToString(c.bytes);
}

// ---------------------------------------------------------------- reader

struct Record {
    std::string section;
    std::string entry;
    std::string payload;
    std::optional<int32_t> size = {};  // stated size, when it differs
    std::optional<int32_t> tag = {};
};

// The header and the payload are each scrambled with the keystream starting from the beginning, so
// payload byte 0 is stored unchanged. A stated size or tag, when given, replaces the real one; the
// tag is written little-endian.
std::string Scrambled(const Record& r, const std::string& key = kKey) {
    RawHeader raw = EncodeHeader(r.section, r.entry, r.size.value_or(static_cast<int32_t>(r.payload.size())));
    if (r.tag)
        for (int i = 0; i < 4; ++i) raw[i] = static_cast<uint8_t>(static_cast<uint32_t>(*r.tag) >> (8 * i));
    ApplyKeystream(raw.data(), kHeaderSize, key);
    std::string payload = r.payload;
    ApplyKeystream(reinterpret_cast<uint8_t*>(payload.data()), static_cast<int32_t>(payload.size()), key);
    return std::string(raw.begin(), raw.end()) + payload;
}

// Concatenates the records in order, which is the file layout the reader walks through.
std::string Image(const std::vector<Record>& records, const std::string& key = kKey) {
    std::string image;
    for (const Record& r : records) image += Scrambled(r, key);
    return image;
}

class ContainerTest : public testing::Test {
protected:
    void SetUp() override {
        // Each test gets its own fresh directory created by mkdtemp, so files never collide
        // between tests.
        char pattern[] = "/tmp/qm_container_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // Owner permissions are added back before removal, and errors are ignored so that teardown
        // never fails a test.
        fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(dir_, ignored);
    }

    std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }

    // Truncates any earlier file of the same name, so a name can be reused inside a loop.
    std::string WriteFile(const std::string& name, const std::string& bytes) const {
        std::string path = PathOf(name);
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    fs::path dir_;
};

TEST_F(ContainerTest, FileBytesCarryTheMarkAndKeyPositions) {
    // 80 header bytes plus one payload byte make 81.
    std::string file = Image({{"Main", "bBackUpdate", "\x01"}});
    ASSERT_EQ(file.size(), 81u);
    EXPECT_TRUE(HasKindMark(reinterpret_cast<const uint8_t*>(file.data()), file.size(), kKey));
    // Entry-name bytes 6 and 7 sit at header positions 46 and 47.
    EXPECT_EQ(static_cast<uint8_t>(file[46]), 'p' ^ 'a');
    EXPECT_EQ(static_cast<uint8_t>(file[47]), 'd' ^ 's');
    EXPECT_EQ(file[80], '\x01') << "a payload's first byte is stored as it is";

    TDataFile reader(WriteFile("c.dat", file));
    EXPECT_EQ(reader.ReadBool("Main", "bBackUpdate", 0), 1);
}

TEST_F(ContainerTest, LookupMatchesNamesAsTheReaderShould) {
    // The records differ only in letter case, so the lookup below shows that names are compared
    // without regard to case. FixUser appears twice to show which record wins.
    const std::string image = Image({
        {"Main", "FixSvrIP", std::string("10.0.0.1\0", 9)},
        {"MAIN", "scripts", "set a=1\r\n"},
        {"Main", "FixUser", std::string("first\0", 6)},
        {"main", "FIXUSER", std::string("second\0", 7)},
        {kName36, kName36, std::string("full\0", 5)},
        {"Other", "$TEST", std::string("literal\0", 8)},
    });
    TDataFile reader(WriteFile("c.dat", image));

    struct Case {
        std::string section, entry;
        std::optional<std::string> expected;  // nothing: missing
    };
    // The entry "$test", spelt exactly like that, matches any entry of its section. Every other
    // name is matched without regard to case, and the first record that matches wins.
    const Case cases[] = {
        {"Main", "Scripts", "set a=1\r\n"},
        {"main", "fixsvrip", "10.0.0.1"},
        {"Main", "FixUser", "first"},  // the first of two records with these names
        {"Main", "$test", "10.0.0.1"},  // any entry of the section: its first record
        {"Main", "$TEST", std::nullopt},  // only the exact spelling is the wildcard
        {"Other", "$test", "literal"},
        {"Other", "$Test", "literal"},  // an ordinary name that happens to match
        {"Absent", "$test", std::nullopt},
        {kName36, kName36, "full"},
        {kName36 + "X", kName36, std::nullopt},
        {"Mai", "FixUser", std::nullopt},
        {"Other", "FixUser", std::nullopt},
        {"FixUser", "Main", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.section + "/" + c.entry);
        EXPECT_EQ(reader.ReadString(c.section, c.entry, "<default>"), c.expected.value_or("<default>"));
        RecordHeader header;
        // FindEntry must agree with ReadString on whether the record exists.
        EXPECT_EQ(reader.FindEntry(c.section, c.entry, header), c.expected.has_value());
    }

    RecordHeader header;
    // The header that comes back holds the stored spelling of the names, not the spelling of the
    // query.
    ASSERT_TRUE(reader.FindEntry("Main", "Scripts", header));
    EXPECT_EQ(header.tag, 274);
    EXPECT_EQ(header.section, "MAIN");
    EXPECT_EQ(header.entry, "scripts");
    EXPECT_EQ(header.payloadSize, 9);
}

// Every read operation, so that each error path is checked through all of them.
struct Operation {
    const char* name;
    std::function<void(TDataFile&)> call;
};

// Each lambda ignores its result, because the error-path tests only care whether a call throws.
const Operation kReads[] = {
    {"FindEntry", [](TDataFile& r) { RecordHeader h; r.FindEntry("Main", "Scripts", h); }},
    {"ReadBuf", [](TDataFile& r) { uint8_t b[64]; r.ReadBuf("Main", "Scripts", b, sizeof b); }},
    {"ReadStream", [](TDataFile& r) { std::vector<uint8_t> s; r.ReadStream("Main", "Scripts", s); }},
    {"ReadString", [](TDataFile& r) { r.ReadString("Main", "Scripts", ""); }},
    {"ReadBool", [](TDataFile& r) { r.ReadBool("Main", "Scripts", 0); }},
    {"ReadLines", [](TDataFile& r) { std::vector<std::string> l; r.ReadLines("Main", "Scripts", l); }},
};

TEST_F(ContainerTest, BadRecordBeforeTheSoughtOneIsAFormatError) {
    // Flipping a bit in tag byte 2 keeps the two low bytes, and so the kind mark, intact. The tag
    // still becomes wrong, so a check of the kind mark alone would not catch it.
    std::string passesKindMark = Image({{"Main", "Scripts", "x"}});
    passesKindMark[2] ^= 0x01;  // tag 274 + 65536
    const struct {
        const char* what;
        std::string image;
    } cases[] = {
        {"wrong tag", Image({{"Main", "Other", "1", {}, 275}, {"Main", "Scripts", "x"}})},
        {"kind mark but wrong tag", passesKindMark},
        // Before the file's start: a seek the platform refuses, if ever tried.
        {"negative size skipped", Image({{"Main", "Other", "", -1000}, {"Main", "Scripts", "x"}})},
        {"negative size found", Image({{"Main", "Scripts", "", -80}})},
    };
    // The same reader is reused for every operation. Each call must throw on its own with the
    // fixed message, so no state from an earlier failure can hide a later one.
    for (const auto& c : cases) {
        TDataFile reader(WriteFile("bad.dat", c.image));
        for (const Operation& op : kReads) {
            SCOPED_TRACE(std::string(c.what) + ", " + op.name);
            try {
                op.call(reader);
                ADD_FAILURE() << "no format error";
            } catch (const EInvalidFormat& e) {
                EXPECT_STREQ(e.what(), "Invalid file format.");
            }
        }
        // The list is cleared before the lookup, even though the lookup then fails.
        std::vector<std::string> list{"stale"};
        EXPECT_THROW(reader.ReadLines("Main", "Scripts", list), EInvalidFormat);
        EXPECT_TRUE(list.empty()) << "the list is cleared before the lookup";
    }
}

TEST_F(ContainerTest, WhatLiesBeyondTheRecordsEndsTheLookupQuietly) {
    const Record first{"Main", "Scripts", "found"};
    // A record that cannot be read after the sought one is never reached. A tail shorter than a
    // header, or a stated size running past the end, ends the search as "missing" with no error.
    const struct {
        const char* what;
        std::string image;
        std::optional<std::string> expected;
    } cases[] = {
        {"wrong tag after the sought record", Image({first, {"Main", "X", "", {}, 0}}), "found"},
        {"1-byte tail", Image({{"Main", "Other", "o"}}) + "\x12", std::nullopt},
        {"79-byte tail", Image({{"Main", "Other", "o"}}) + std::string(79, 'z'), std::nullopt},
        {"size past the end", Image({{"Main", "Other", "o", 1000}, first}), std::nullopt},
        {"empty file", "", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TDataFile reader(WriteFile("tail.dat", c.image));
        EXPECT_EQ(reader.ReadString("Main", "Scripts", "<default>"), c.expected.value_or("<default>"));
        uint8_t buffer[8];
        // ReadBuf returns the number of payload bytes copied, or -1 when the entry is missing.
        EXPECT_EQ(reader.ReadBuf("Main", "Scripts", buffer, sizeof buffer), c.expected ? 5 : -1);
    }
}

TEST_F(ContainerTest, PayloadCutShortIsNeverDeliveredAsWhole) {
    // States 10 payload bytes, holds 4.
    TDataFile reader(WriteFile("cut.dat", Image({{"Main", "Scripts", "ab\r\n", 10}})));

    std::vector<uint8_t> stream = Bytes("untouched");
    EXPECT_THROW(reader.ReadStream("Main", "Scripts", stream), EInvalidFormat);
    EXPECT_EQ(stream, Bytes("untouched"));
    EXPECT_THROW(reader.ReadString("Main", "Scripts", "d"), EInvalidFormat);
    std::vector<std::string> lines;
    EXPECT_THROW(reader.ReadLines("Main", "Scripts", lines), EInvalidFormat);

    // ReadBuf hands over what was read, unscrambled, and nothing else.
    std::array<uint8_t, 16> buffer;
    buffer.fill(0xEE);
    // ReadBuf returns the 4 bytes it actually read.
    ASSERT_EQ(reader.ReadBuf("Main", "Scripts", buffer.data(), buffer.size()), 4);
    EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "ab\r\n");
    EXPECT_EQ(buffer[4], 0xEE) << "bytes never read must not be unscrambled";
    // ReadBool needs only the first payload byte, so it still succeeds on a cut-short payload.
    EXPECT_EQ(reader.ReadBool("Main", "Scripts", 0), 'a');
}

TEST_F(ContainerTest, ReadBufStopsAtItsCapacity) {
    TDataFile reader(WriteFile("c.dat", Image({{"Main", "Scripts", "abcdef"}, {"Main", "Next", "zz"}})));
    std::array<uint8_t, 6> buffer;
    buffer.fill(0xEE);
    // Only 3 of the 6 payload bytes are copied and unscrambled; the rest of the buffer is left as
    // it was.
    EXPECT_EQ(reader.ReadBuf("Main", "Scripts", buffer.data(), 3), 3);
    EXPECT_EQ(std::string(buffer.begin(), buffer.end()), "abc\xEE\xEE\xEE");
}

TEST_F(ContainerTest, StringAndValuePayloads) {
    // 5001 bytes long, larger than ReadBool's buffer. Only its first byte should matter.
    const std::string longValue = "\x02" + std::string(5000, '\0');
    const struct {
        std::string payload;
        std::string text;  // ReadString, default "def"
        uint8_t value;     // ReadBool, default 9
    } cases[] = {
        {"abc", "abc", 'a'},  // no zero byte: the whole payload, and no more
        {"", "", 9},          // empty: found, but nothing for ReadBool
        {std::string("\0", 1), "", 0},
        {"\x07", "\x07", 7},  // any byte is passed through unchanged
        {std::string("ab\0cd", 5), "ab", 'a'},
        {longValue, "\x02", 2},  // larger than ReadBool's buffer
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.payload.substr(0, 8)));
        // A record follows, so reading past the payload would show.
        TDataFile reader(WriteFile("v.dat", Image({{"Main", "E", c.payload}, {"Main", "After", "XYZ"}})));
        EXPECT_EQ(reader.ReadString("Main", "E", "def"), c.text);
        EXPECT_EQ(reader.ReadBool("Main", "E", 9), c.value);
        std::vector<uint8_t> stream = Bytes("old content");
        // ReadStream returns the payload size and replaces the old contents of the vector,
        // including when the payload is empty.
        EXPECT_EQ(reader.ReadStream("Main", "E", stream), static_cast<int32_t>(c.payload.size()));
        EXPECT_EQ(stream, Bytes(c.payload));
    }
}

TEST_F(ContainerTest, MissingEntryGivesTheDefaults) {
    TDataFile reader(WriteFile("c.dat", Image({{"Main", "Scripts", "x"}})));
    std::vector<uint8_t> stream = Bytes("kept");
    // A missing entry returns -1 from ReadStream and ReadBuf and leaves their outputs as they
    // were.
    EXPECT_EQ(reader.ReadStream("Main", "Absent", stream), -1);
    EXPECT_EQ(stream, Bytes("kept"));
    uint8_t buffer[4];
    EXPECT_EQ(reader.ReadBuf("Main", "Absent", buffer, sizeof buffer), -1);
    EXPECT_EQ(reader.ReadString("Main", "Absent", "def"), "def");
    EXPECT_EQ(reader.ReadBool("Main", "Absent", 1), 1);
    EXPECT_EQ(reader.ReadBool("Main", "Absent", 0), 0);
    std::vector<std::string> lines{"stale"};
    reader.ReadLines("Main", "Absent", lines);
    EXPECT_TRUE(lines.empty());
}

TEST_F(ContainerTest, ReadLinesSplitsAtEveryBreak) {
    // CR, LF and CRLF each count as one break. "\n\r" is two breaks, so an empty line sits between
    // them. A final break adds no empty line.
    const struct {
        std::string payload;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"one\rtwo\nthree", {"one", "two", "three"}},
        {std::string("x\r\n\0y\r\n", 7), {"x"}},  // a zero byte ends the text
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.payload));
        TDataFile reader(WriteFile("l.dat", Image({{"Main", "Scripts", c.payload}, {"Main", "Tail", "t\r\n"}})));
        std::vector<std::string> lines{"stale"};
        reader.ReadLines("main", "SCRIPTS", lines);
        EXPECT_EQ(lines, c.lines);
    }
}

TEST_F(ContainerTest, ReadsSeeChangesMadeMeanwhile) {
    // Each read searches the file again from its current contents, so a record appended after the
    // reader was opened is found.
    const std::string path = WriteFile("c.dat", Image({{"Main", "A", "1"}}));
    TDataFile reader(path);
    EXPECT_EQ(reader.ReadString("Main", "B", "none"), "none");
    std::ofstream(path, std::ios::binary | std::ios::app) << Scrambled({"Main", "B", "2"});
    EXPECT_EQ(reader.ReadString("Main", "B", "none"), "2");
    EXPECT_EQ(reader.ReadString("Main", "A", "none"), "1");
}

TEST_F(ContainerTest, MissingPathLeavesAnEmptyFile) {
    const std::string path = PathOf("new.dat");
    // A path that does not exist is created as an empty file, opened for writing. Every lookup in
    // it then gives the default.
    TDataFile reader(path);
    EXPECT_EQ(reader.Path(), path);
    EXPECT_FALSE(reader.ReadOnly());
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);
    EXPECT_EQ(reader.ReadString("Main", "FixUser", "def"), "def");
    EXPECT_EQ(reader.ReadBool("Main", "bBackUpdate", 1), 1);
}

TEST_F(ContainerTest, UnopenablePathThrowsFileOpenError) {
    // FileOpenError carries the errno from the failed open: ENOENT for a missing folder, EISDIR
    // for a directory.
    fs::create_directory(dir_ / "folder");
    const struct {
        std::string path;
        uint32_t error;
    } cases[] = {
        {PathOf("missing/c.dat"), ENOENT},
        {PathOf("folder"), EISDIR},
    };
    for (const auto& c : cases) {
        try {
            TDataFile reader(c.path);
            ADD_FAILURE() << c.path << " opened";
        } catch (const FileOpenError& e) {
            EXPECT_EQ(e.SystemError(), c.error) << c.path;
        }
    }
}

TEST_F(ContainerTest, ReadOnlyFileFallsBackToReading) {
    const std::string path = WriteFile("ro.dat", Image({{"Main", "FixUser", std::string("bob\0", 4)}}));
    fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Run as root, the file stays writable and the read-only path could not be tested.
    if (access(path.c_str(), W_OK) == 0) GTEST_SKIP() << "this user may write read-only files";
    TDataFile reader(path);
    EXPECT_TRUE(reader.ReadOnly());
    EXPECT_EQ(reader.ReadString("Main", "FixUser", ""), "bob");
}

// Stores nothing scrambled: proves the reads unscramble only through the
// overridable operation.
class PlainReader : public TDataFile {
public:
    using TDataFile::TDataFile;
    // Records each length it is given and changes no bytes.
    void UnscrambleBuf(uint8_t*, int32_t length) override { lengths.push_back(length); }
    std::vector<int32_t> lengths;
};

TEST_F(ContainerTest, ReadsUnscrambleThroughTheOverride) {
    // An empty key leaves bytes unchanged, as the keystream test showed, so this image is stored
    // unscrambled.
    const std::string image =
        Image({{"Main", "FixUser", std::string("eve\0", 4)}, {"Main", "Scripts", "l1\r\nl2"}, {"Main", "b", "\x01"}},
              "");
    const std::string path = WriteFile("plain.dat", image);
    // The base reader unscrambles with the real key, which garbles the tag and causes a format
    // error.
    EXPECT_THROW(TDataFile(path).ReadString("Main", "FixUser", ""), EInvalidFormat);

    PlainReader reader(path);
    EXPECT_EQ(reader.ReadString("Main", "FixUser", ""), "eve");
    // One call for the 80-byte header of the first record, which matches, and one for its 4-byte
    // payload.
    EXPECT_EQ(reader.lengths, (std::vector<int32_t>{80, 4}));
    std::vector<std::string> lines;
    reader.ReadLines("Main", "Scripts", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"l1", "l2"}));
    EXPECT_EQ(reader.ReadBool("Main", "b", 0), 1);
    uint8_t buffer[8];
    EXPECT_EQ(reader.ReadBuf("Main", "Scripts", buffer, sizeof buffer), 6);
    EXPECT_EQ(std::string(buffer, buffer + 6), "l1\r\nl2");

    reader.lengths.clear();
    uint8_t block[3] = {1, 2, 3};
    reader.ScrambleBuf(block, 3);
    EXPECT_EQ(reader.lengths, (std::vector<int32_t>{3})) << "ScrambleBuf forwards to UnscrambleBuf";
    // The override changed nothing, so the block is untouched.
    EXPECT_EQ(block[1], 2);
}

// ---------------------------------------------------------------- qmpack

struct ToolRun {
    int status;
    std::string out, err;
};

class QmpackTest : public ContainerTest {
protected:
    // Runs the tool through the shell with stdout and stderr sent to files in the test directory.
    // Arguments are spliced in unquoted, so callers quote paths themselves. The status is -1 if
    // the tool did not exit normally.
    ToolRun Qmpack(const std::string& arguments) {
        const std::string out = PathOf("stdout"), err = PathOf("stderr");
        const std::string command = std::string("'") + QMPACK_PATH + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
        int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFile(out), ReadFile(err)};
    }
    std::string Quoted(const std::string& name) const { return "'" + PathOf(name) + "'"; }
};

TEST_F(QmpackTest, CreateListShowRoundTrip) {
    WriteFile("script.txt", "set a=1\r\nrun x.exe\r\n");
    const std::string dat = Quoted("out.dat");
    // Entries go into Main until -s names another section. -f takes the payload from a file, -t
    // from text, and -b from a flag.
    ToolRun create = Qmpack("create " + dat + " -f Scripts=" + Quoted("script.txt") +
                        " -t FixUser=alice -b bBackUpdate=1 -s Other -t 'Name=two words' -b Off=0");
    ASSERT_EQ(create.status, 0) << create.err;

    TDataFile reader(PathOf("out.dat"));
    std::vector<std::string> lines;
    reader.ReadLines("Main", "Scripts", lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"set a=1", "run x.exe"}));
    EXPECT_EQ(reader.ReadString("Main", "FixUser", ""), "alice");
    EXPECT_EQ(reader.ReadBool("Main", "bBackUpdate", 0), 1);
    EXPECT_EQ(reader.ReadString("Other", "Name", ""), "two words");
    EXPECT_EQ(reader.ReadBool("Other", "Off", 1), 0);
    EXPECT_EQ(reader.ReadString("Main", "Name", "none"), "none") << "-s applies to the entries after it";

    ToolRun list = Qmpack("list " + dat);
    EXPECT_EQ(list.status, 0) << list.err;
    // Each line is section, entry and payload size, separated by tabs. FixUser's size of 6 is
    // "alice" plus a zero byte, so -t stores a terminator.
    EXPECT_EQ(list.out,
              "Main\tScripts\t20\nMain\tFixUser\t6\nMain\tbBackUpdate\t1\nOther\tName\t10\nOther\tOff\t1\n");

    ToolRun show = Qmpack("show " + dat + " main fixuser");
    EXPECT_EQ(show.status, 0) << show.err;
    // show writes the raw payload, terminator included, and finds the names without regard to
    // case.
    EXPECT_EQ(show.out, std::string("alice\0", 6));

    ToolRun missing = Qmpack("show " + dat + " Main Absent");
    // A missing entry exits with status 1 and names the entry on stderr.
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.err.find("Absent"), std::string::npos) << missing.err;
}

TEST_F(QmpackTest, RefusesNamesLongerThan36Bytes) {
    // A 37-byte section or entry name is refused with status 1 and no file is written, while 36
    // bytes are accepted.
    const struct {
        std::string arguments;
        int status;
    } cases[] = {
        {"-s " + kName36 + "X -t a=1", 1},
        {"-t " + kName36 + "X=1", 1},
        {"-s " + kName36 + " -t " + kName36 + "=1", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        fs::remove(PathOf("long.dat"));
        ToolRun run = Qmpack("create " + Quoted("long.dat") + " " + c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err;
        EXPECT_EQ(fs::exists(PathOf("long.dat")), c.status == 0) << "a refused container is not written";
        if (c.status != 0) {
            EXPECT_NE(run.err.find(kName36 + "X"), std::string::npos) << run.err;
        }
    }
}

TEST_F(QmpackTest, BadArgumentsPrintUsage) {
    for (const char* arguments : {"", "create", "create x.dat", "create x.dat -x a=b", "create x.dat -b a=2",
                                  "create x.dat -t noequals", "create x.dat -s", "list", "show x.dat Main", "pack"}) {
        // Usage errors, including an unknown option, a missing value and a -b value of 2, exit
        // with status 2 and print the usage text.
        ToolRun run = Qmpack(arguments);
        EXPECT_EQ(run.status, 2) << arguments;
        EXPECT_NE(run.err.find("usage:"), std::string::npos) << arguments;
    }
}

TEST_F(QmpackTest, ListStopsAtABadRecord) {
    // The middle record has tag 7. list prints what came before it, reports the bad tag and exits
    // 1.
    WriteFile("bad.dat", Image({{"Main", "A", "1"}, {"Main", "B", "2", {}, 7}, {"Main", "C", "3"}}));
    ToolRun bad = Qmpack("list " + Quoted("bad.dat"));
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.out, "Main\tA\t1\n");
    EXPECT_NE(bad.err.find("tag 7"), std::string::npos) << bad.err;

    // A 79-byte tail is shorter than a header, so listing ends quietly with status 0.
    WriteFile("tail.dat", Image({{"Main", "A", "1"}}) + std::string(79, 'z'));
    ToolRun tail = Qmpack("list " + Quoted("tail.dat"));
    EXPECT_EQ(tail.status, 0) << tail.err;
    EXPECT_EQ(tail.out, "Main\tA\t1\n");
}

}  // namespace
