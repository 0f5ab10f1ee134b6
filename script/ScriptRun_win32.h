// One run of a game-configuration script, as the command handlers see it.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "script/macros.h"
#include "base/text.h"

namespace qm {

using LogCallback = void(__stdcall*)(const char* line);

// Module-wide: the last run's log callback and eight texts. Each run sets
// them afresh; one run at a time per process.
struct ScriptGlobals {
    LogCallback log = nullptr;
    std::string winDir, sysDir, tempDir;
    std::string virtualCdCmd;
    std::string suiteDir;
    std::string desktop, myDoc, startMenu;
};
extern ScriptGlobals g_script;

struct ScriptRun {
    std::string script;                   // the loaded script's bytes
    std::vector<std::string_view> lines;  // its lines, viewing script
    size_t next = 0;        // index of the line to execute next
    std::string gamePath;   // local to the run
    std::string gameExe;
    bool stopped = false;   // a successful exitwindows ends the line loop

    // Sends one line to the log callback, if there is one.
    void Log(std::string_view line) const;
    // Sends a line built from one of the library's own format texts.
    void LogF(std::string_view format, std::initializer_list<FormatArg> args) const;

    // The built-in variables as the macros see them now.
    MacroValues Values() const;

    // Storage reused from line to line: the expanded argument of the
    // current line, and the terminated text of the log line being sent.
    std::string argument;
    mutable std::string logLine;
};

// A command: the run and its argument text (trimmed, macros expanded).
using CommandHandler = void (*)(ScriptRun& run, const std::string& argument);

}  // namespace qm
