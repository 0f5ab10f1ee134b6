/*
 * Takes a script line apart into its kind, command word and argument, and provides the
 * argument-cutting helpers that the runner's handlers and the checker share. ParseScriptLine
 * copies what ParseScriptLineView finds and lowers the word.
 */
#include "script/script_line.h"

#include <algorithm>

#include "base/text.h"

namespace qm {

ScriptLineView ParseScriptLineView(std::string_view line) {
    ScriptLineView parsed;
    const std::string_view t = parsed.trimmed = TrimView(line);
    // Length is counted after trimming, so "run a", at five bytes, is skipped rather than judged.
    if (t.size() < 6 || t[0] == ';' || t[0] == ':') return parsed;
    size_t blank = t.find(' ');
    if (blank == std::string_view::npos) {
        parsed.kind = ScriptLine::Illegal;
        return parsed;
    }
    parsed.kind = ScriptLine::Command;
    parsed.word = TrimView(t.substr(0, blank));
    parsed.argument = TrimView(t.substr(blank + 1));
    return parsed;
}

ScriptLine ParseScriptLine(std::string_view line) {
    const ScriptLineView view = ParseScriptLineView(line);
    ScriptLine parsed;
    parsed.kind = view.kind;
    parsed.trimmed = view.trimmed;
    // The word is lowered here so that FindCommandWord can compare exactly.
    parsed.word = AsciiLower(view.word);
    parsed.argument = view.argument;
    return parsed;
}

int FindCommandWord(std::string_view word) {
    for (std::size_t i = 0; i < kCommandWords.size(); ++i)
        if (kCommandWords[i] == word) return static_cast<int>(i);
    return -1;
}

int FindCommandWordNoCase(std::string_view word) {
    for (std::size_t i = 0; i < kCommandWords.size(); ++i)
        if (kCommandWords[i].size() == word.size() && SameAsciiNoCase(kCommandWords[i], word))
            return static_cast<int>(i);
    return -1;
}

std::optional<CommaPair> SplitAtFirstComma(std::string_view argument) {
    size_t comma = argument.find(',');
    if (comma == std::string_view::npos) return std::nullopt;
    return CommaPair{Trim(argument.substr(0, comma)), Trim(argument.substr(comma + 1))};
}

std::vector<std::string> ShortcutFields(std::string_view argument) {
    std::string broken(argument);
    // Commas become line breaks so SplitLines cuts the fields; "a.lnk , b.exe , -x" gives "a.lnk",
    // "b.exe" and "-x".
    std::replace(broken.begin(), broken.end(), ',', '\n');
    std::vector<std::string> fields = SplitLines(broken);
    for (std::string& field : fields) field = Trim(field);
    return fields;
}

}  // namespace qm
