// Checks a game-configuration script without running it: what the runner
// will do with each line, and the traps a script author falls into. Built
// on the runner's own line parsing, macro expansion and argument splitting,
// so the report cannot tell a different story from the run.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.h"
#include "build_config.h"

namespace qm {

struct ScriptCheckSettings {
    // Values of the nine macros, in the order of kMacroNames; a macro
    // without one expands to a placeholder such as "<GamePath>".
    std::array<std::optional<std::string>, 9> values;
    // Lead bytes of the code page the script is written in.
    LeadBytes lead{};
};

struct ScriptCheckReport {
    std::vector<std::string> lines;  // ANSI text, as the script's own bytes
    int warnings = 0;
    bool readable = true;
    // 0 clean, 1 with warnings, 2 when the script could not be read.
    int ExitStatus() const { return !readable ? 2 : warnings > 0 ? 1 : 0; }
};

// The script's lines, as the runner executes them.
ScriptCheckReport CheckScriptLines(const std::vector<std::string>& lines, const ScriptCheckSettings& settings);

// A plain script file's bytes: outside the size bounds the runner does
// nothing at all, otherwise its lines are checked.
ScriptCheckReport CheckPlainScript(std::string_view bytes, const ScriptCheckSettings& settings);

// Reads the file as the runner does (a container by its kind mark, entry
// "Scripts" of section "Main"; plain text otherwise) and checks it. Reads
// only: nothing is created or written.
ScriptCheckReport CheckScriptFile(const std::string& path, const ScriptCheckSettings& settings,
                                  const std::string& key = QM_SCRAMBLE_KEY);

}  // namespace qm
