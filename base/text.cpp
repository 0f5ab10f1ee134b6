/*
 * Implements byte-level text helpers: trimming, ASCII case folding, line splitting, whole-number
 * parsing, cutting paths at separators and a small printf-like formatter. Every function works on
 * the bytes of a std::string_view and makes no platform call. Double-byte awareness comes only
 * from the LeadBytes table the caller passes in. SplitLines copies the views that SplitLineViews
 * returns, and Trim copies TrimView's result, so each pair gives the same text. TryFormat and
 * FormatInto share one formatter and differ only in what they return when it fails; Format goes
 * through FormatInto.
 */
#include "base/text.h"

#include <limits>

namespace qm {

LeadBytes MakeLeadBytes(std::initializer_list<std::pair<uint8_t, uint8_t>> ranges) {
    LeadBytes lead{};
    for (auto [first, last] : ranges)
        for (unsigned b = first; b <= last; ++b) lead[b] = true;
    return lead;
}

static bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 32; }

std::string_view TrimView(std::string_view text) {
    // begin and end close in from both sides, so an all-blank text such as " \t" leaves begin
    // equal to end and gives an empty view.
    size_t begin = 0, end = text.size();
    while (begin < end && IsBlankOrControl(text[begin])) ++begin;
    while (end > begin && IsBlankOrControl(text[end - 1])) --end;
    return text.substr(begin, end - begin);
}

std::string Trim(std::string_view text) { return std::string(TrimView(text)); }

// Adding 32 takes 'A' (65) to 'a' (97); bytes above 127, trail bytes included, stay as they are.
static char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

std::string AsciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

bool SameAsciiNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

std::vector<std::string> SplitLines(std::string_view text) {
    const std::vector<std::string_view> views = SplitLineViews(text);
    return std::vector<std::string>(views.begin(), views.end());
}

std::vector<std::string_view> SplitLineViews(std::string_view text) {
    // Everything from the first zero byte on is dropped; with no zero byte, find gives npos and
    // substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string_view> lines;
    size_t start = 0;
    // A break as the very last byte leaves start equal to the size, so the loop ends without
    // adding an empty line.
    while (start < text.size()) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            lines.emplace_back(text.substr(start));
            break;
        }
        lines.emplace_back(text.substr(start, end - start));
        start = end + 1;
        // A CR directly followed by LF counts as one break, while LF CR counts as two: "a\n\rb"
        // gives "a", "" and "b".
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
    return lines;
}

static int DigitValue(char c, int base) {
    int v = -1;
    if (c >= '0' && c <= '9') v = c - '0';
    else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
    // A hex letter in base 10 gives a value of at least the base and is refused, so 'a' is no
    // decimal digit.
    return v < base ? v : -1;
}

std::optional<int32_t> ParseInt(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // The sign must come before the prefix: "-$10" gives -16, but "$-10" fails because '-' is no
    // digit.
    if (!text.empty() && (text[0] == '$' || text[0] == 'x' || text[0] == 'X')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    // A lone sign or prefix, such as "-" or "0x", leaves nothing to read and is no number.
    if (text.empty()) return std::nullopt;
    // Accumulate the magnitude; the negative range is one larger.
    const int64_t limit = negative ? int64_t{1} << 31 : std::numeric_limits<int32_t>::max();
    int64_t value = 0;
    for (char c : text) {
        int digit = DigitValue(c, base);
        if (digit < 0) return std::nullopt;
        value = value * base + digit;
        // Testing after every digit keeps value far inside int64, since it can grow at most
        // sixteenfold past limit before the test.
        if (value > limit) return std::nullopt;
    }
    // Negating at most 2147483648 gives exactly INT32_MIN, so the cast loses nothing.
    return static_cast<int32_t>(negative ? -value : value);
}

int32_t ToIntDef(std::string_view text, int32_t def) { return ParseInt(text).value_or(def); }

namespace {

// Everything up to and including the last backslash, or colon too.
std::string UpToLastSeparator(std::string_view path, const LeadBytes& lead, bool colonSeparates) {
    size_t cut = 0;  // length of the folder part
    for (size_t i = 0; i < path.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(path[i]);
        // A lead byte that is the last byte has no trail, so it is looked at as an ordinary byte.
        if (lead[c] && i + 1 < path.size()) {
            ++i;  // the trail byte is part of the character, never a separator
            continue;
        }
        // cut is one past the separator, so the separator stays in the result, and no separator
        // gives an empty string. For "C:\\d\\f.exe:s", FolderPart gives "C:\\d\\f.exe:" and
        // UpToLastBackslash gives "C:\\d\\".
        if (c == '\\' || (colonSeparates && c == ':')) cut = i + 1;
    }
    return std::string(path.substr(0, cut));
}

}  // namespace

std::string FolderPart(std::string_view path, const LeadBytes& lead) { return UpToLastSeparator(path, lead, true); }

std::string UpToLastBackslash(std::string_view path, const LeadBytes& lead) {
    return UpToLastSeparator(path, lead, false);
}

std::string NormalisePath(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        // The conversion comes first, so a '/' next to a backslash is collapsed as well: "a/\\b"
        // gives "a\\b".
        if (c == '/') c = '\\';
        if (c == '\\' && !out.empty() && out.back() == '\\') continue;
        out.push_back(c);
    }
    return out;
}

namespace {

// False when the format asks for more values, or other kinds, than given.
bool AppendFormatted(std::string& out, std::string_view format, std::initializer_list<FormatArg> args) {
    // next walks the arguments in order, and arguments left over are never looked at.
    auto next = args.begin();
    for (size_t i = 0; i < format.size(); ++i) {
        char c = format[i];
        // A '%' as the last byte has no kind after it and is copied as it is.
        if (c != '%' || i + 1 >= format.size()) {
            out.push_back(c);
            continue;
        }
        char kind = format[i + 1];
        if (kind == '%') {
            out.push_back('%');
            ++i;
        } else if (kind == 's' || kind == 'd') {
            if (next == args.end()) return false;
            if (kind == 's') {
                // get_if gives null when the argument holds the other alternative, so a number
                // given for "%s" fails the whole format.
                const auto* text = std::get_if<std::string_view>(&*next);
                if (!text) return false;
                out.append(*text);
            } else {
                const auto* number = std::get_if<int32_t>(&*next);
                if (!number) return false;
                out.append(std::to_string(*number));
            }
            ++next;
            ++i;
        } else {
            // For an unknown kind only the '%' is copied here; the next pass copies the kind byte,
            // so "%x" stays "%x".
            out.push_back(c);
        }
    }
    return true;
}

}  // namespace

std::optional<std::string> TryFormat(std::string_view format, std::initializer_list<FormatArg> args) {
    std::string out;
    // The 64 extra bytes leave room for the values, so most lines need no further allocation.
    out.reserve(format.size() + 64);
    if (!AppendFormatted(out, format, args)) return std::nullopt;
    return out;
}

std::string Format(std::string_view format, std::initializer_list<FormatArg> args) {
    std::string out;
    FormatInto(out, format, args);
    return out;
}

void FormatInto(std::string& out, std::string_view format, std::initializer_list<FormatArg> args) {
    // clear keeps out's capacity, so repeated calls reuse the same storage.
    out.clear();
    // On a mismatch, whatever was appended is replaced by the bare format, so the caller still
    // gets a line.
    if (!AppendFormatted(out, format, args)) out.assign(format);
}

}  // namespace qm
