// One line of a game-configuration script, taken apart.
#pragma once

#include <string>
#include <string_view>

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

}  // namespace qm
