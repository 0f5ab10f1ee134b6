// Text helpers on arbitrary bytes: line splitting, number reading, folder
// part, path normalising, log-line formatting and volume roots.
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"
#include "script/volume_root.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace qm;
using namespace qm::fuzz;

const LeadBytes kGbk = MakeLeadBytes({{0x81, 0xFE}});
const LeadBytes kSingleByte{};

void CheckSplitLines(std::string_view input) {
    const auto lines = SplitLines(input);
    std::string joined;
    for (size_t i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(lines[i].find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos);
        if (i > 0) joined += '\n';
        joined += lines[i];
    }
    FUZZ_CHECK(joined.size() <= input.size());

    // The same text with every line end spelt LF and a final one dropped.
    const std::string_view text = input.substr(0, input.find('\0'));
    std::string expected;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            expected += '\n';
            if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else {
            expected += text[i];
        }
    }
    if (!expected.empty() && expected.back() == '\n') expected.pop_back();
    FUZZ_CHECK(joined == expected);
    FUZZ_CHECK(lines.empty() == text.empty());
}

int DigitIn(char c, int base) {
    int v = 99;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    return v < base ? v : -1;
}

// Reads the number through std::from_chars after taking the sign and base
// prefix off by hand.
std::optional<int32_t> ModelParseInt(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    if (text.starts_with('$') || text.starts_with('x') || text.starts_with('X')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty()) return std::nullopt;
    for (char c : text)
        if (DigitIn(c, base) < 0) return std::nullopt;
    uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude, base);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;  // too large
    if (negative ? magnitude > (uint64_t{1} << 31) : magnitude > INT32_MAX) return std::nullopt;
    return static_cast<int32_t>(negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude));
}

void CheckParseInt(std::string_view text) {
    const std::optional<int32_t> value = ParseInt(text);
    FUZZ_CHECK(value == ModelParseInt(text));
    FUZZ_CHECK(ToIntDef(text, 12345) == value.value_or(12345));
    if (value) FUZZ_CHECK(ParseInt(std::to_string(*value)) == value);
}

void CheckFolderPart(std::string_view path) {
    const std::string single = FolderPart(path, kSingleByte);
    const size_t last = path.find_last_of("\\:");
    FUZZ_CHECK(single == path.substr(0, last == std::string_view::npos ? 0 : last + 1));

    // A trail byte is never a separator, so the cut can only come earlier.
    const std::string gbk = FolderPart(path, kGbk);
    FUZZ_CHECK(single.starts_with(gbk));
    FUZZ_CHECK(gbk.empty() || gbk.back() == '\\' || gbk.back() == ':');
    // The cut follows the last separator that starts a character.
    size_t cut = 0;
    for (size_t i = 0; i < path.size(); ++i) {
        if (kGbk[static_cast<unsigned char>(path[i])] && i + 1 < path.size()) ++i;
        else if (path[i] == '\\' || path[i] == ':') cut = i + 1;
    }
    FUZZ_CHECK(gbk.size() == cut);
}

void CheckNormalisePath(std::string_view path) {
    const std::string once = NormalisePath(path);
    FUZZ_CHECK(NormalisePath(once) == once);
    FUZZ_CHECK(once.size() <= path.size());
    FUZZ_CHECK(once.find('/') == std::string::npos && once.find("\\\\") == std::string::npos);
}

void CheckFormat(std::string_view format) {
    // The argument lives in a block of exactly its size, so a read past it
    // is caught.
    static constexpr char kWord[] = "ARG";
    const auto block = std::make_unique<char[]>(3);
    std::memcpy(block.get(), kWord, 3);
    const std::string_view argument(block.get(), 3);

    std::optional<std::string> expected = std::string();
    bool used = false;
    for (size_t i = 0; i < format.size(); ++i) {
        const char next = i + 1 < format.size() ? format[i + 1] : '\0';
        if (format[i] != '%' || i + 1 == format.size() || (next != '%' && next != 's' && next != 'd')) {
            expected->push_back(format[i]);
        } else if (next == '%') {
            expected->push_back('%');
            ++i;
        } else if (next == 'd' || used) {
            expected.reset();
            break;
        } else {
            expected->append(argument);
            used = true;
            ++i;
        }
    }
    const std::optional<std::string> result = TryFormat(format, {argument});
    FUZZ_CHECK(result == expected);
    FUZZ_CHECK(Format(format, {argument}) == expected.value_or(std::string(format)));
}

// Which separator is used, and a separator added at the end, change
// nothing; nor does a lead byte table when no lead byte stands in the path.
void CheckVolumeRoot(std::string_view path) {
    const bool root = IsVolumeRoot(path, kSingleByte);
    std::string swapped(path);
    for (char& c : swapped) c = c == '/' ? '\\' : c == '\\' ? '/' : c;
    FUZZ_CHECK(IsVolumeRoot(swapped, kSingleByte) == root);
    FUZZ_CHECK(IsVolumeRoot(std::string(path) + "\\", kSingleByte) == root);
    bool anyLead = false;
    for (char c : path) anyLead = anyLead || kGbk[static_cast<unsigned char>(c)];
    const bool gbkRoot = IsVolumeRoot(path, kGbk);
    if (!anyLead) FUZZ_CHECK(gbkRoot == root);

    // "\\?\" or "\\.\" (either slash) is dropped; "UNC" behind it stands
    // for the leading "\\" of a share; a drive ("C:", "C:\...") stays; any
    // other device name has no plain form.
    auto separator = [](char c) { return c == '\\' || c == '/'; };
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    std::optional<std::string> expected = std::string(path);
    if (path.size() >= 4 && separator(path[0]) && separator(path[1]) && (path[2] == '?' || path[2] == '.') &&
        separator(path[3])) {
        const std::string_view rest = path.substr(4);
        const bool share = rest.size() >= 4 && SameAsciiNoCase(rest.substr(0, 3), "UNC") && separator(rest[3]);
        const bool drive = rest.size() >= 2 && letter(rest[0]) && rest[1] == ':' &&
                           (rest.size() == 2 || separator(rest[2]));
        if (share)
            expected = "\\\\" + std::string(rest.substr(4));
        else if (drive)
            expected = std::string(rest);
        else
            expected = std::nullopt;
    }
    FUZZ_CHECK(WithoutDevicePrefix(path) == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = AsText(data, size);
    CheckSplitLines(input);
    CheckParseInt(input);
    CheckFolderPart(input);
    CheckNormalisePath(input);
    CheckFormat(input);
    CheckVolumeRoot(input);
    return 0;
}
