// One line of a game-configuration script, taken apart.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct ScriptLine {
    enum Kind { Skip, Illegal, Command };
    Kind kind = Skip;
    std::string trimmed;   // the line without bytes 0..32 at its ends
    std::string word;      // command word, ASCII capitals made small
    std::string argument;  // text after the first blank, trimmed, not expanded
};

// Lines shorter than six bytes and comments (";" or ":" first) are skipped;
// a line without a blank is illegal; otherwise the command word is what
// stands before the first blank (a tab does not separate it).
ScriptLine ParseScriptLine(std::string_view line);

// The same parts as views into the line, the word as written: the runner
// takes every line apart this way without copying it.
struct ScriptLineView {
    ScriptLine::Kind kind = ScriptLine::Skip;
    std::string_view trimmed, word, argument;
};
ScriptLineView ParseScriptLineView(std::string_view line);

// The command words in their documented order; a word's position is the
// number of its command.
inline constexpr std::array<std::string_view, 18> kCommandWords{
    "set",     "importreg", "loadisofile", "copy",        "regdll",     "changescreen",
    "delfile", "createdir", "run",         "runwait",     "deldir",     "attrib",
    "exitwindows", "writereg", "updatefile", "installgame", "createlnk", "sleep"};

// The number of a command word (already made small), or -1.
int FindCommandWord(std::string_view word);
// The same for a word in any ASCII case.
int FindCommandWordNoCase(std::string_view word);

// The variables "set" may change, compared without regard to ASCII case.
inline constexpr std::array<std::string_view, 4> kSetVariableNames{"virtualcdcmd", "gamepath", "gameexe",
                                                                   "quorindelpath"};

// A script file outside these sizes is not run at all, and nothing is said.
inline constexpr std::size_t kMinScriptSize = 5;
inline constexpr std::size_t kMaxScriptSize = 65536;

// How commands cut their argument text. The runner's handlers and the
// script checker share these, so the checker reports what the runner does.

// The text before the first comma and the text after it, each trimmed;
// later commas belong to the second. Nothing when there is no comma
// (copy and updatefile then do nothing, attrib takes the whole argument as
// the file).
struct CommaPair {
    std::string first, second;
};
std::optional<CommaPair> SplitAtFirstComma(std::string_view argument);

// The fields of createlnk (shortcut, target, arguments): cut at every
// comma as lines are cut, so a comma at the very end adds no empty field;
// each field trimmed.
std::vector<std::string> ShortcutFields(std::string_view argument);

// A writereg block ends at the first line that is exactly "}", untrimmed.
inline bool ClosesRegistryBlock(std::string_view line) { return line == "}"; }

}  // namespace qm
