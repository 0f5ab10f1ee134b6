// The script line language: ParseScriptLine on the whole input; macro
// expansion on the input cut at zero bytes into the text and the nine
// values (missing values are empty).
#include <array>
#include <string>
#include <string_view>
#include <vector>

#include "script/macros.h"
#include "script/script_line.h"
#include "base/text.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace qm;
using namespace qm::fuzz;

const LeadBytes kGbk = MakeLeadBytes({{0x81, 0xFE}});
const LeadBytes kSingleByte{};

void CheckParse(std::string_view line) {
    const ScriptLine parsed = ParseScriptLine(line);
    const std::string& t = parsed.trimmed;

    // trimmed is the line with its blank ends cut off, nothing else.
    size_t begin = 0, end = line.size();
    while (begin < end && IsBlank(line[begin])) ++begin;
    while (end > begin && IsBlank(line[end - 1])) --end;
    FUZZ_CHECK(t == line.substr(begin, end - begin));

    const size_t blank = t.find(' ');
    ScriptLine::Kind expected = ScriptLine::Command;
    if (t.size() < 6 || t[0] == ';' || t[0] == ':') expected = ScriptLine::Skip;
    else if (blank == std::string::npos) expected = ScriptLine::Illegal;
    FUZZ_CHECK(parsed.kind == expected);

    if (parsed.kind != ScriptLine::Command) {
        FUZZ_CHECK(parsed.word.empty() && parsed.argument.empty());
        return;
    }
    const std::string& word = parsed.word;
    const std::string& arg = parsed.argument;
    FUZZ_CHECK(!word.empty() && HasTrimmedEnds(word));
    FUZZ_CHECK(!arg.empty() && HasTrimmedEnds(arg));
    FUZZ_CHECK(word.find(' ') == std::string::npos);
    for (char c : word) FUZZ_CHECK(!(c >= 'A' && c <= 'Z'));
    // word: the text before the first blank, minus trailing controls;
    // argument: the rest after that blank, minus leading controls.
    FUZZ_CHECK(word.size() <= blank && SameAsciiNoCase(word, std::string_view(t).substr(0, word.size())));
    FUZZ_CHECK(AllBlank(std::string_view(t).substr(word.size(), blank - word.size())));
    FUZZ_CHECK(arg.size() < t.size() - blank && t.compare(t.size() - arg.size(), arg.size(), arg) == 0);
    FUZZ_CHECK(AllBlank(std::string_view(t).substr(blank + 1, t.size() - blank - 1 - arg.size())));
}

MacroValues ToValues(const std::array<std::string, 9>& v) {
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]};
}

// Each "%" that is the trail byte of a double-byte character, replaced by
// mark.
std::string MarkTrailPercents(std::string_view s, const LeadBytes& lead, char mark) {
    std::string out(s);
    for (size_t i = 0; i + 1 < out.size(); ++i) {
        if (!lead[static_cast<unsigned char>(out[i])]) continue;
        if (out[++i] == '%') out[i] = mark;
    }
    return out;
}

// A value that ends on a character boundary, whatever follows it, and has
// no "%" inside a character.
bool WholeCharacters(std::string_view s, const LeadBytes& lead) {
    for (size_t i = 0; i < s.size(); ++i) {
        if (!lead[static_cast<unsigned char>(s[i])]) continue;
        if (i + 1 == s.size() || s[++i] == '%') return false;
    }
    return true;
}

void Replace(std::string& s, char from, char to) {
    for (char& c : s)
        if (c == from) c = to;
}

void CheckExpansion(std::string_view text, const std::array<std::string, 9>& raw) {
    // A byte found nowhere in the input marks the "%" trail bytes.
    std::array<bool, 256> used{};
    for (unsigned char c : text) used[c] = true;
    for (const std::string& v : raw)
        for (unsigned char c : v) used[c] = true;
    int free = 0;
    while (free < 256 && used[free]) ++free;

    // The same values without backslashes.
    std::array<std::string, 9> plain = raw;
    for (std::string& v : plain) Replace(v, '\\', '/');
    const std::string expanded = ExpandMacros(text, ToValues(plain));
    FUZZ_CHECK(ExpandMacrosDoubled(text, ToValues(plain), kSingleByte) == expanded);
    if (text.find('%') == std::string_view::npos) FUZZ_CHECK(expanded == text);

    // Doubled expansion is plain expansion of the doubled values, except
    // that no macro name starts inside a double-byte character. Values that
    // end inside a character would join the text after them: left out.
    for (const LeadBytes* lead : {&kSingleByte, &kGbk}) {
        bool whole = true;
        std::array<std::string, 9> doubled;
        for (size_t i = 0; i < raw.size(); ++i) {
            whole = whole && WholeCharacters(raw[i], *lead);
            doubled[i] = DoubleBackslashes(raw[i], *lead);
        }
        const std::string result = ExpandMacrosDoubled(text, ToValues(raw), *lead);
        if (!whole || free == 256) continue;
        const char mark = static_cast<char>(free);
        const std::string marked = MarkTrailPercents(text, *lead, mark);
        std::string expected = ExpandMacros(marked, ToValues(doubled));
        Replace(expected, mark, '%');
        FUZZ_CHECK(result == expected);
        if (marked == text) FUZZ_CHECK(ExpandMacrosDoubled(text, ToValues(plain), *lead) == expanded);
    }

    // Without a lead byte table every backslash is doubled.
    for (const std::string& v : raw) {
        size_t backslashes = 0;
        for (char c : v) backslashes += c == '\\';
        FUZZ_CHECK(DoubleBackslashes(v, kSingleByte).size() == v.size() + backslashes);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = AsText(data, size);
    CheckParse(input);

    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        const size_t zero = input.find('\0', start);
        parts.push_back(input.substr(start, zero == std::string_view::npos ? std::string_view::npos : zero - start));
        if (zero == std::string_view::npos) break;
        start = zero + 1;
    }
    std::array<std::string, 9> values;
    for (size_t i = 0; i < values.size() && i + 1 < parts.size(); ++i) values[i] = std::string(parts[i + 1]);
    CheckExpansion(parts[0], values);
    return 0;
}
