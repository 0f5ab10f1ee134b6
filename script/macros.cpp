#include "script/macros.h"

#include <array>

namespace qm {
namespace {

struct Macro {
    std::string_view name;
    std::string_view MacroValues::*value;
};

constexpr std::array<Macro, 9> kMacros{{
    {kMacroNames[0], &MacroValues::gamePath},
    {kMacroNames[1], &MacroValues::gameExe},
    {kMacroNames[2], &MacroValues::winDir},
    {kMacroNames[3], &MacroValues::sysDir},
    {kMacroNames[4], &MacroValues::tempDir},
    {kMacroNames[5], &MacroValues::suiteDir},
    {kMacroNames[6], &MacroValues::desktop},
    {kMacroNames[7], &MacroValues::myDoc},
    {kMacroNames[8], &MacroValues::startMenu},
}};

const LeadBytes kNoLeadBytes{};

// Scans character by character: a double-byte character (lead byte and the
// byte after it) is stepped over whole, so no match starts inside one.
std::string ReplaceAllNoCase(std::string_view text, std::string_view name, std::string_view value,
                             const LeadBytes& lead) {
    std::string out;
    size_t pos = 0;
    while (pos < text.size()) {
        if (text.size() - pos >= name.size() && SameAsciiNoCase(text.substr(pos, name.size()), name)) {
            out.append(value);
            pos += name.size();
            continue;
        }
        if (lead[static_cast<unsigned char>(text[pos])] && pos + 1 < text.size()) out.push_back(text[pos++]);
        out.push_back(text[pos++]);
    }
    return out;
}

// Every macro name starts with '%': once a pass leaves none, the later
// passes could change nothing and are skipped.
template <typename ValueOf>
std::string Expand(std::string_view text, const MacroValues& values, const LeadBytes& lead, ValueOf valueOf) {
    std::string current(text);
    for (const Macro& macro : kMacros) {
        if (current.find('%') == std::string::npos) break;
        current = ReplaceAllNoCase(current, macro.name, valueOf(values.*macro.value), lead);
    }
    return current;
}

std::string_view AsIs(std::string_view value) { return value; }

}  // namespace

std::string ExpandMacros(std::string_view text, const MacroValues& values) {
    return Expand(text, values, kNoLeadBytes, AsIs);
}

void ExpandMacrosInto(std::string& out, std::string_view text, const MacroValues& values) {
    if (text.find('%') == std::string_view::npos)
        out.assign(text);  // most lines: nothing to replace, nothing to allocate
    else
        out = ExpandMacros(text, values);
}

std::string DoubleBackslashes(std::string_view text, const LeadBytes& lead) {
    std::string out;
    out.reserve(text.size() + 8);
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        out.push_back(text[i]);
        if (lead[c] && i + 1 < text.size()) {
            out.push_back(text[++i]);  // trail byte, copied as it is
        } else if (c == '\\') {
            out.push_back('\\');
        }
    }
    return out;
}

std::string ExpandMacrosDoubled(std::string_view text, const MacroValues& values, const LeadBytes& lead) {
    return Expand(text, values, lead, [&](std::string_view v) { return DoubleBackslashes(v, lead); });
}

}  // namespace qm
