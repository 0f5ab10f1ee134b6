/*
 * Tests byte-level text helpers: trimming, line splitting, integer parsing with hex prefixes,
 * finding a path's folder while respecting double-byte characters, path normalisation, and a
 * placeholder formatter. The lead-byte table decides whether a byte starts a two-byte character,
 * so a 0x5C after a lead byte is not a backslash. kSingleByte has no lead bytes, so every byte
 * stands alone.
 */
#include <gtest/gtest.h>

#include "base/text.h"

using namespace qm;
using Lines = std::vector<std::string>;

namespace {

const LeadBytes kGbk = MakeLeadBytes({{0x81, 0xFE}});
const LeadBytes kSingleByte{};

// Bytes from 0 to 0x20 are removed from both ends only; inner blanks, 0x7F and high bytes stay.
TEST(Trim, RemovesControlAndBlankBytesOnly) {
    EXPECT_EQ(Trim(" \t\r\n\x01 a b \x1f\x20"), "a b");
    EXPECT_EQ(Trim("\x7f" "a\xa1"), "\x7f" "a\xa1");  // 127 and high bytes stay
    EXPECT_EQ(Trim(std::string("\0x\0", 3)), "x");
    EXPECT_EQ(Trim("   "), "");
}

// CR LF, a lone LF and a lone CR each end one line, and a final line end adds no empty line.
// "a\n\rb" has two ends, giving an empty middle line. In "a\r\r\n" the CR ends "a" and the CR LF
// ends "". The text stops at its first zero byte, so "\0a" has no lines.
TEST(SplitLines, EveryKindOfLineEnd) {
    struct Case { std::string text; Lines lines; };
    const std::vector<Case> cases = {
        {"", {}},
        {"a", {"a"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\n\rb", {"a", "", "b"}},
        {"a\rb\nc", {"a", "b", "c"}},
        {"\r\n", {""}},
        {"\n\n", {"", ""}},
        {"a\r\r\n", {"a", ""}},
        {std::string("a\nb\0c\nd", 7), {"a", "b"}},
        {std::string("\0a", 2), {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitLines(c.text), c.lines) << testing::PrintToString(c.text);
}

// An optional sign comes first, then a $, x, X or 0x prefix for hex. The signed value must fit in
// int32, so -$80000000 gives INT32_MIN but $80000000 fails. Blanks, fractions and a sign after the
// prefix are refused.
TEST(ParseInt, DecimalHexSignsAndRange) {
    struct Case { const char* text; std::optional<int32_t> value; };
    const std::vector<Case> cases = {
        {"0", 0},           {"1500", 1500},          {"-5", -5},         {"+7", 7},
        {"007", 7},         {"$10", 16},             {"x10", 16},        {"X1f", 31},
        {"0x10", 16},       {"0XfF", 255},           {"-$10", -16},      {"$7FFFFFFF", 2147483647},
        {"2147483647", 2147483647}, {"-2147483648", INT32_MIN},          {"-$80000000", INT32_MIN},
        {"2147483648", std::nullopt},  {"$80000000", std::nullopt},      {"$FFFFFFFF", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"", std::nullopt}, {"-", std::nullopt},     {"$", std::nullopt}, {"0x", std::nullopt},
        {"abc", std::nullopt}, {"1.5", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt},
        {"12a", std::nullopt}, {"$g", std::nullopt},  {"--1", std::nullopt}, {"0x-1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseInt(c.text), c.value) << c.text;
    // ToIntDef returns its default only when ParseInt fails.
    EXPECT_EQ(ToIntDef("abc", 128), 128);
    EXPECT_EQ(ToIntDef("$20", 128), 32);
}

// The folder is everything up to and including the last backslash or colon that is not a trail
// byte. In "D:\a\x95\x5Cb:c" the 0x5C follows lead 0x95, so the colon decides and the folder is
// "D:\a\x95\x5Cb:".
TEST(FolderPart, LastBackslashOrColonNeverATrailByte) {
    struct Case { std::string path; const LeadBytes* lead; std::string folder; };
    const std::vector<Case> cases = {
        {"D:\\Games\\Race\\race.exe", &kGbk, "D:\\Games\\Race\\"},
        {"D:race.exe", &kGbk, "D:"},
        {"race.exe", &kGbk, ""},
        {"", &kGbk, ""},
        {"\\\\server\\share\\", &kGbk, "\\\\server\\share\\"},
        // The last character is 0x95 0x5C: its second byte is no backslash.
        {"D:\\Games\\\x95\x5C", &kGbk, "D:\\Games\\"},
        {"D:\\Games\\\x95\x5C", &kSingleByte, "D:\\Games\\\x95\x5C"},
        {"D:\\a\x95\x5C" "b:c", &kGbk, "D:\\a\x95\x5C" "b:"},
        // A lead byte at the very end has no trail byte to hide.
        {"D:\\a\\\x95", &kGbk, "D:\\a\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(FolderPart(c.path, *c.lead), c.folder) << c.path;
}

// Only a backslash ends the folder here: colons are ignored, so "D:race.exe" has no folder and a
// stream suffix is cut away.
TEST(UpToLastBackslash, ColonsEndNoFolder) {
    struct Case { std::string path; std::string folder; };
    const std::vector<Case> cases = {
        {"C:\\d\\f.exe:stream", "C:\\d\\"},
        {"D:race.exe", ""},
        {"D:\\Games\\\x95\x5C", "D:\\Games\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(UpToLastBackslash(c.path, kGbk), c.folder) << c.path;
}

// Slashes become backslashes and each run of them shrinks to one, a leading double backslash
// included. No lead-byte table is used, so a trail 0x5C counts too.
TEST(NormalisePath, SlashesBecomeSingleBackslashesByteByByte) {
    struct Case { const char* path; const char* normal; };
    const std::vector<Case> cases = {
        {"C:\\WINDOWS\\", "C:\\WINDOWS\\"},
        {"C:\\WINDOWS\\\\", "C:\\WINDOWS\\"},
        {"C:/windows//system32/", "C:\\windows\\system32\\"},
        {"\\\\\\server\\\\x", "\\server\\x"},
        {"C:\\\x95\\\\", "C:\\\x95\\"},  // a trail byte 0x5C still counts here
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(NormalisePath(c.path), c.normal) << c.path;
}

// %s and %d are filled from the values in order and %% gives %. Other sequences stay literal and
// extra values are ignored. Inserted values are not scanned again, and zero bytes in them are
// kept.
TEST(Format, PlaceholdersFilledInOrder) {
    EXPECT_EQ(Format("脚本文件 %s 和 %s 都不存在！", {"a", "b"}), "脚本文件 a 和 b 都不存在！");
    EXPECT_EQ(Format("错误号：%d", {int32_t{-5}}), "错误号：-5");
    EXPECT_EQ(Format("%d%%", {int32_t{0}}), "0%");
    EXPECT_EQ(Format("%x %5d %", {}), "%x %5d %");
    EXPECT_EQ(Format("no placeholders", {"unused"}), "no placeholders");
    // A value that holds format characters is inserted unchanged.
    EXPECT_EQ(Format("[%s]", {"%s%d%%"}), "[%s%d%%]");
    EXPECT_EQ(Format("%s", {std::string_view("a\0b", 3)}), std::string("a\0b", 3));
}

// TryFormat gives nullopt when placeholders outnumber the values or when a value's type does not
// match its placeholder.
TEST(Format, RefusesMissingOrMismatchedValues) {
    EXPECT_EQ(TryFormat("mount %s %s", {"x"}), std::nullopt);
    EXPECT_EQ(TryFormat("%d", {"text"}), std::nullopt);
    EXPECT_EQ(TryFormat("%s", {int32_t{1}}), std::nullopt);
    EXPECT_EQ(TryFormat("mount \"%s\" %%", {"x"}), "mount \"x\" %");
}

}  // namespace
