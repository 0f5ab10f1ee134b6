// RunGameCfg: locates and loads a game-configuration script, establishes
// and reports the built-in variables, then executes the script line by
// line, reporting every step through the caller's log callback.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "frame/handles_win32.h"
#include "frame/platform_win32.h"
#include "frame/win32.h"
#include "include/qmComm.h"
#include "protect/DataFile.h"
#include "protect/container_kind_win32.h"
#include "script/ScriptRun_win32.h"
#include "script/commands_win32.h"
#include "script/script_line.h"

namespace qm {

ScriptGlobals g_script;

namespace {
// One run at a time per process: a second thread's run waits until the
// first has ended. The same thread may start a run from inside its log
// callback; that nested run goes ahead.
RecursiveLock g_runLock;
}  // namespace

void ScriptRun::Log(std::string_view line) const {
    if (!g_script.log) return;
    logLine.assign(line);  // the callback needs a terminated copy
    g_script.log(logLine.c_str());
}

void ScriptRun::LogF(std::string_view format, std::initializer_list<FormatArg> args) const {
    if (!g_script.log) return;
    FormatInto(logLine, format, args);
    g_script.log(logLine.c_str());
}

MacroValues ScriptRun::Values() const {
    return {gamePath, gameExe, g_script.winDir, g_script.sysDir, g_script.tempDir,
            g_script.suiteDir, g_script.desktop, g_script.myDoc, g_script.startMenu};
}

namespace {

// ---- the commands the runner carries out itself ----------------------------

struct SetVariable {
    std::string_view name;
    std::string* (*target)(ScriptRun&);
};

const std::array<SetVariable, 4> kSetVariables{{
    {kSetVariableNames[0], [](ScriptRun&) { return &g_script.virtualCdCmd; }},
    {kSetVariableNames[1], [](ScriptRun& run) { return &run.gamePath; }},
    {kSetVariableNames[2], [](ScriptRun& run) { return &run.gameExe; }},
    {kSetVariableNames[3], [](ScriptRun&) { return &g_script.suiteDir; }},
}};

void SetCommand(ScriptRun& run, std::string_view argument, std::string_view trimmedLine) {
    size_t equals = argument.find('=');
    if (equals == std::string_view::npos) {
        run.LogF("非法的命令：%s", {trimmedLine});
        return;
    }
    const std::string_view name = TrimView(argument.substr(0, equals));
    const std::string_view value = TrimView(argument.substr(equals + 1));
    for (const SetVariable& variable : kSetVariables) {
        if (SameAsciiNoCase(name, variable.name)) {
            *variable.target(run) = value;
            run.LogF("设置了新的变量 %s = %s", {name, value});
            return;
        }
    }
    run.LogF("不支持的 Set 变量：%s", {name});
}

void SleepCommand(ScriptRun& run, const std::string& argument) {
    run.LogF("暂停 %s 毫秒...", {argument});
    // A negative count would be an endless wait for the system: no wait.
    int32_t milliseconds = ToIntDef(argument, 0);
    if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

// ---- dispatch ---------------------------------------------------------------

// The handlers in the order of kCommandWords; null: carried out by the
// runner itself.
const std::array<CommandHandler, kCommandWords.size()> kHandlers{
    nullptr,          ImportRegCommand, LoadIsoFileCommand,  CopyCommand,       RegDllCommand,
    ChangeScreenCommand, DelFileCommand, CreateDirCommand,   RunCommand,        RunWaitCommand,
    DelDirCommand,    AttribCommand,    ExitWindowsCommand,  WriteRegCommand,   UpdateFileCommand,
    InstallGameCommand, CreateLnkCommand, SleepCommand};

// Views into the script and the run's reused buffers: a common line costs
// no allocation.
void ExecuteLine(ScriptRun& run, std::string_view line) {
    const ScriptLineView parsed = ParseScriptLineView(line);
    if (parsed.kind == ScriptLine::Skip) return;
    int number = parsed.kind == ScriptLine::Command ? FindCommandWordNoCase(parsed.word) : -1;
    if (number < 0) {
        run.LogF("非法的命令：%s", {parsed.trimmed});
        return;
    }
    ExpandMacrosInto(run.argument, parsed.argument, run.Values());
    if (CommandHandler handler = kHandlers[static_cast<size_t>(number)])
        handler(run, run.argument);
    else
        SetCommand(run, run.argument, parsed.trimmed);
}

// ---- locating and loading the script ---------------------------------------

enum class Load { Loaded, Failed, Silent };

// The script's bytes into run.script, its lines into run.lines.
Load LoadScript(const std::string& path, ScriptRun& run) {
    if (IsContainerFile(path)) {
        try {
            TDataFile container(path);
            std::vector<uint8_t> payload;
            if (container.ReadStream("Main", "Scripts", payload) >= 0) run.script.assign(payload.begin(), payload.end());
        } catch (...) {
            return Load::Failed;
        }
        run.lines = SplitLineViews(run.script);
        return Load::Loaded;
    }
    // The size as the folder's directory entry holds it (FindFirstFile is
    // there on every Windows, GetFileAttributesEx not on the first 9x).
    WIN32_FIND_DATAA entry{};
    if (!FindHandle(FindFirstFileA(path.c_str(), &entry))) return Load::Failed;
    uint64_t size = (uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow;
    if (size < kMinScriptSize || size > kMaxScriptSize) return Load::Silent;
    if (!ReadFileBytes(path, run.script)) return Load::Failed;
    run.lines = SplitLineViews(run.script);
    return Load::Loaded;
}

// ---- built-in variables ----------------------------------------------------

// A system folder without its trailing backslash: append one, collapse
// doubled backslashes, drop the last character.
std::string FolderWithoutBackslash(UINT (*query)(char*, UINT)) {
    char buffer[MAX_PATH] = {};
    UINT length = query(buffer, MAX_PATH);
    if (length >= MAX_PATH) length = 0;
    std::string folder = NormalisePath(std::string(buffer, length) + '\\');
    folder.pop_back();
    return folder;
}

UINT QueryWindowsDir(char* buffer, UINT size) { return GetWindowsDirectoryA(buffer, size); }
UINT QuerySystemDir(char* buffer, UINT size) { return GetSystemDirectoryA(buffer, size); }
UINT QueryTempDir(char* buffer, UINT size) { return GetTempPathA(size, buffer); }

std::string SuiteFolder() {
    std::string folder = FolderPart(ModuleFileName(ThisModule()), SystemLeadBytes());
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    return folder;
}

// A value of the user's shell-folder key, as stored; empty when the key or
// the value is missing or the value is not text.
std::string ShellFolder(const char* value) {
    RegKey key;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                      KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return {};
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key.get(), value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ) return {};
    std::string data(size, '\0');
    if (RegQueryValueExA(key.get(), value, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return {};
    data.resize(std::min<size_t>(size, data.size()));
    return data.substr(0, data.find('\0'));
}

void EstablishVariables(const std::string& virtualCdCmd) {
    g_script.winDir = FolderWithoutBackslash(QueryWindowsDir);
    g_script.sysDir = FolderWithoutBackslash(QuerySystemDir);
    g_script.tempDir = FolderWithoutBackslash(QueryTempDir);
    g_script.virtualCdCmd = virtualCdCmd;
    g_script.suiteDir = SuiteFolder();
    g_script.desktop = ShellFolder("Desktop");
    g_script.myDoc = ShellFolder("Personal");
    g_script.startMenu = ShellFolder("Start Menu");
}

void ReportVariables(const ScriptRun& run) {
    run.Log("系统变量 %WinDir%        = " + g_script.winDir);
    run.Log("系统变量 %SysDir%        = " + g_script.sysDir);
    run.Log("系统变量 %TempDir%       = " + g_script.tempDir);
    run.Log("系统变量 %Desktop%       = " + g_script.desktop);
    run.Log("系统变量 %MyDoc%         = " + g_script.myDoc);
    run.Log("系统变量 %StartMenu%     = " + g_script.startMenu);
    run.Log("用户变量 %GamePath%      = " + run.gamePath);
    run.Log("用户变量 %GameExe%       = " + run.gameExe);
    run.Log("用户变量 %QuorindelPath% = " + g_script.suiteDir);
    run.Log("虚拟光驱加载命令: ");
    run.Log(g_script.virtualCdCmd);
    run.Log("");
}

std::string TextArg(const char* text) { return text ? text : ""; }

void Run(const std::string& gameDir, const std::string& gameExe, const std::string& scriptFile,
         const std::string& virtualCdCmd) {
    ScriptRun run;
    run.gamePath = gameDir.empty() ? gameDir : gameDir.substr(0, gameDir.size() - 1);
    run.gameExe = gameExe;
    run.Log("铭泽脚本执行器2.1");

    std::string scriptPath = scriptFile;
    if (!FileExists(scriptPath)) {
        scriptPath = FolderPart(gameExe, SystemLeadBytes()) + scriptFile;
        if (!FileExists(scriptPath)) {
            run.LogF("脚本文件 %s 和 %s 都不存在！", {scriptFile, scriptPath});
            return;
        }
    }
    switch (LoadScript(scriptPath, run)) {
    case Load::Loaded: break;
    case Load::Silent: return;
    case Load::Failed: run.Log("加载脚本文件失败！"); return;
    }

    EstablishVariables(virtualCdCmd);
    ReportVariables(run);
    run.Log("开始脚本的执行");
    while (run.next < run.lines.size() && !run.stopped) {
        ExecuteLine(run, run.lines[run.next++]);
    }
    run.Log("脚本执行完毕！");
}

}  // namespace
}  // namespace qm

extern "C" void __stdcall RunGameCfg(const char* gameDir, const char* gameExe, const char* scriptFile,
                                     const char* virtualCdCmd, qm::LogCallback log) {
    qm::RecursiveLock::Held held(qm::g_runLock);
    qm::g_script.log = log;
    try {
        qm::Run(qm::TextArg(gameDir), qm::TextArg(gameExe), qm::TextArg(scriptFile), qm::TextArg(virtualCdCmd));
    } catch (...) {
        // Exhausted memory and the like end the run here; nothing leaves
        // the library.
    }
}
