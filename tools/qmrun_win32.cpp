// qmrun: runs a game-configuration script through qmComm.dll (the one in
// this program's folder) and prints every log line readably: through the
// console's wide-character output in a Windows console, as UTF-8 otherwise
// (a pipe, a file, or a Unix terminal under Wine).
//
//   qmrun [--game-dir D] [--game-exe E] [--vcd CMD] SCRIPT
//   qmrun --check [--set NAME=VALUE ...] [--game-dir D] [--game-exe E] SCRIPT
//
// The game folder is passed as given: the library drops its last
// character, so end it with a backslash. Exit status 0 when the script ran
// to its end line, 1 when it could not be found or loaded, 2 on bad usage.
//
// --check reads the script as the library would and, without changing
// anything, prints what the runner will do with each line and the traps it
// sees. Macros take the values of --set (GamePath=D:\Games\Race), of
// --game-dir and --game-exe, or placeholders. Exit status 0 when clean, 1
// with warnings, 2 when the script cannot be read or on bad usage.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "frame/console_win32.h"
#include "frame/platform_win32.h"
#include "frame/win32.h"
#include "include/qmComm.h"
#include "script/macros.h"
#include "script/script_check.h"

namespace {

bool g_finished = false;

void __stdcall OnLogLine(const char* line) {
    // The end line, "脚本执行完毕！", tells that the script was loaded and run.
    if (std::strcmp(line, "脚本执行完毕！") == 0) g_finished = true;
    qm::PrintLine(qm::WidenText(line, CP_ACP));
}

int Usage() {
    std::fputs("usage: qmrun [--game-dir DIR\\] [--game-exe EXE] [--vcd COMMAND] SCRIPT\n"
               "       qmrun --check [--set NAME=VALUE ...] [--game-dir DIR\\] [--game-exe EXE] SCRIPT\n",
               stderr);
    return 2;
}

// "GamePath=D:\Games" or "%GamePath%=D:\Games" into the macro's value;
// false for a name that is none of the nine.
bool SetMacro(const std::string& assignment, qm::ScriptCheckSettings& settings) {
    size_t equals = assignment.find('=');
    if (equals == std::string::npos) return false;
    std::string name = assignment.substr(0, equals);
    if (name.size() < 2 || name.front() != '%') name = "%" + name + "%";
    for (size_t i = 0; i < qm::kMacroNames.size(); ++i) {
        if (qm::SameAsciiNoCase(name, qm::kMacroNames[i])) {
            settings.values[i] = assignment.substr(equals + 1);
            return true;
        }
    }
    return false;
}

// Where the runner looks: the name as given, then beside the game program.
int Check(const std::string& script, const std::string& gameExe, const qm::ScriptCheckSettings& settings) {
    std::string path = script;
    if (!qm::FileExists(path)) {
        std::string beside = qm::FolderPart(gameExe, qm::SystemLeadBytes()) + script;
        if (qm::FileExists(beside)) path = beside;
    }
    qm::PrintLine(qm::WidenText(("script " + path).c_str(), CP_ACP));
    qm::ScriptCheckReport report = qm::CheckScriptFile(path, settings);
    for (const std::string& line : report.lines) qm::PrintLine(qm::WidenText(line.c_str(), CP_ACP));
    return report.ExitStatus();
}

}  // namespace

int main(int argc, char** argv) {
    std::string gameDir, gameExe, vcd, script;
    bool check = false, gameDirGiven = false, gameExeGiven = false;
    qm::ScriptCheckSettings settings;
    std::vector<std::string> assignments;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string* option = arg == "--game-dir" ? &gameDir
                              : arg == "--game-exe" ? &gameExe
                              : arg == "--vcd"      ? &vcd
                              : arg == "--set"      ? &assignments.emplace_back()
                                                    : nullptr;
        if (option) {
            if (++i >= argc) return Usage();
            *option = argv[i];
            gameDirGiven = gameDirGiven || option == &gameDir;
            gameExeGiven = gameExeGiven || option == &gameExe;
        } else if (arg == "--check") {
            check = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage();
        } else if (script.empty()) {
            script = arg;
        } else {
            return Usage();
        }
    }
    if (script.empty() || (!check && !assignments.empty())) return Usage();
    if (check) {
        settings.lead = qm::SystemLeadBytes();
        // As the runner makes them from its arguments; --set comes last.
        if (gameDirGiven) settings.values[0] = gameDir.empty() ? gameDir : gameDir.substr(0, gameDir.size() - 1);
        if (gameExeGiven) settings.values[1] = gameExe;
        for (const std::string& assignment : assignments)
            if (!SetMacro(assignment, settings)) return Usage();
        return Check(script, gameExe, settings);
    }
    RunGameCfg(gameDir.c_str(), gameExe.c_str(), script.c_str(), vcd.c_str(), OnLogLine);
    return g_finished ? 0 : 1;
}
