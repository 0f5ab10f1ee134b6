// Program and system commands of the script language: run, runwait, regdll,
// changescreen, loadisofile and exitwindows; and the two exports they share
// with the suite's programs, RunAndWait and WinExit.
#include <optional>
#include <string>
#include <string_view>

#include "frame/fault_guard_win32.h"
#include "frame/handles_win32.h"
#include "frame/platform_win32.h"
#include "frame/win32.h"
#include "include/qmComm.h"
#include "script/commands_win32.h"

namespace qm {
namespace {

// The command line takes at most this much of a program path.
constexpr size_t kMaxProgramBytes = 255;

// The folder of the program's full path. A full path that does not fit the
// buffer gives none, and the program then starts in our current directory.
std::string WorkingFolder(const std::string& program) {
    char full[MAX_PATH] = {};
    char* name = nullptr;
    DWORD length = GetFullPathNameA(program.c_str(), MAX_PATH, full, &name);
    if (length == 0 || length >= MAX_PATH) return {};
    return UpToLastBackslash(std::string_view(full, length), SystemLeadBytes());
}

std::string ProgramCommandLine(const std::string& program, const std::string& arguments) {
    std::string head = program.substr(0, kMaxProgramBytes);
    // Unquoted, "C:\Program Files\x.exe" would let the system start
    // "C:\Program.exe". Only a text that names an existing file is quoted:
    // scripts also write a program and its switches in one field.
    if (program.size() <= kMaxProgramBytes && program.find_first_of(" \t") != std::string::npos &&
        FileExists(program))
        head = '"' + program + '"';
    return Trim(head + ' ' + arguments);
}

// Starts the program and waits for its end. False when it did not start;
// error then holds the system's reason.
bool StartAndWait(const std::string& program, const std::string& arguments, DWORD& error) {
    // No STARTF_USESHOWWINDOW: the program chooses its own window state.
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.wShowWindow = SW_SHOWNORMAL;
    PROCESS_INFORMATION started{};
    std::string folder = WorkingFolder(program);
    std::string commandLine = ProgramCommandLine(program, arguments);
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_DEFAULT_ERROR_MODE, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &started)) {
        error = GetLastError();
        return false;
    }
    UniqueKernelHandle process(started.hProcess), thread(started.hThread);
    DWORD waited;
    do {
        waited = WaitForSingleObject(process.get(), 500);
        Sleep(100);
    } while (waited == WAIT_TIMEOUT);
    return true;
}

bool IsNtPlatform() {
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    return GetVersionExA(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT;
}

// Enables (SE_PRIVILEGE_ENABLED) or disables (0) the shutdown privilege of
// this process. Its outcome does not change what WinExit does next.
void SetShutdownPrivilege(DWORD attributes) {
    UniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, token.put())) return;
    TOKEN_PRIVILEGES wanted{};
    wanted.PrivilegeCount = 1;
    if (!LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &wanted.Privileges[0].Luid)) return;
    wanted.Privileges[0].Attributes = attributes;
    TOKEN_PRIVILEGES previous{};
    DWORD previousLength = sizeof previous;
    AdjustTokenPrivileges(token.get(), FALSE, &wanted, sizeof previous, &previous, &previousLength);
}

// Puts the process's current directory back when it goes.
class CurrentDirectoryKeeper {
public:
    CurrentDirectoryKeeper() {
        DWORD size = GetCurrentDirectoryA(0, nullptr);
        saved_.resize(size);
        DWORD length = size ? GetCurrentDirectoryA(size, saved_.data()) : 0;
        saved_.resize(length < size ? length : 0);
    }
    ~CurrentDirectoryKeeper() {
        if (!saved_.empty()) SetCurrentDirectoryA(saved_.c_str());
    }
    CurrentDirectoryKeeper(const CurrentDirectoryKeeper&) = delete;
    CurrentDirectoryKeeper& operator=(const CurrentDirectoryKeeper&) = delete;

private:
    std::string saved_;
};

}  // namespace

void RunCommand(ScriptRun& run, const std::string& argument) {
    size_t comma = argument.find(',');
    if (comma == std::string::npos) return;  // the show state is required
    std::string commandLine = Trim(std::string_view(argument).substr(0, comma));
    int32_t show = ToIntDef(Trim(std::string_view(argument).substr(comma + 1)), SW_SHOW);
    UINT result = WinExec(commandLine.c_str(), static_cast<UINT>(show));
    if (result > 31)
        run.LogF("成功运行 %s", {commandLine});
    else
        run.LogF("运行 %s 失败，错误号：%d", {commandLine, static_cast<int32_t>(result)});
}

void RunWaitCommand(ScriptRun& run, const std::string& argument) {
    std::string program = argument;
    std::string arguments;
    size_t comma = argument.find(',');
    if (comma != std::string::npos) {
        program = Trim(std::string_view(argument).substr(0, comma));
        arguments = Trim(std::string_view(argument).substr(comma + 1));
    }
    run.Log("正在运行程序并等待其结束...");
    if (!RunAndWait(program.c_str(), arguments.c_str()))
        run.LogF("运行 %s 失败，错误号：%d", {program, static_cast<int32_t>(GetLastError())});
}

void RegDllCommand(ScriptRun& run, const std::string& argument) {
    run.Log("正在注册DLL...");
    enum class Outcome { NotLoaded, NoEntry, Registered, Faulted } outcome = Outcome::Faulted;
    {
        // Declared outside the guard, so that a fault in the server still
        // frees the library and then restores the current directory.
        CurrentDirectoryKeeper keeper;
        Module library;
        const std::string folder = FolderPart(argument, SystemLeadBytes());
        Guarded([&] {
            // Servers load their own dependencies from beside themselves.
            SetCurrentDirectoryA(folder.c_str());
            library.reset(LoadLibraryA(argument.c_str()));
            if (!library) {
                outcome = Outcome::NotLoaded;
                return;
            }
            FARPROC entry = GetProcAddress(library.get(), "DllRegisterServer");
            if (!entry) {
                outcome = Outcome::NoEntry;
                return;
            }
            // Its result is not examined: the registration is done once it returns.
            reinterpret_cast<HRESULT(__stdcall*)()>(reinterpret_cast<void*>(entry))();
            outcome = Outcome::Registered;
        });
        if (outcome == Outcome::NotLoaded) run.LogF("加载DLL失败：%s", {argument});
        if (outcome == Outcome::NoEntry) run.LogF("该DLL不能注册：%s", {argument});
        // The server's unload runs its own code too: guarded as well. After a
        // fault there the module is left as it is rather than freed twice.
        if (!Guarded([&] { library.reset(); })) library.release();
    }
    if (outcome == Outcome::Registered) run.LogF("成功注册DLL：%s", {argument});
}

void ChangeScreenCommand(ScriptRun& run, const std::string& argument) {
    run.Log("正在修改分辨率...");
    // Width, height, bits per pixel, frequency: the last field is all that
    // follows the third comma.
    std::string_view text = argument;
    size_t first = text.find(',');
    if (first == std::string_view::npos) return;
    size_t second = text.find(',', first + 1);
    if (second == std::string_view::npos) return;
    size_t third = text.find(',', second + 1);
    if (third == std::string_view::npos) return;
    int32_t width = ToIntDef(Trim(text.substr(0, first)), 1024);
    int32_t height = ToIntDef(Trim(text.substr(first + 1, second - first - 1)), 768);
    int32_t bits = ToIntDef(Trim(text.substr(second + 1, third - second - 1)), 16);
    int32_t frequency = ToIntDef(Trim(text.substr(third + 1)), 75);

    DEVMODEA mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    mode.dmBitsPerPel = static_cast<DWORD>(bits);
    mode.dmPelsWidth = static_cast<DWORD>(width);
    mode.dmPelsHeight = static_cast<DWORD>(height);
    mode.dmDisplayFrequency = static_cast<DWORD>(frequency);
    if (ChangeDisplaySettingsA(&mode, CDS_UPDATEREGISTRY) == DISP_CHANGE_SUCCESSFUL)
        run.LogF("成功改变分辨率为 %dx%dx%d,%d", {width, height, bits, frequency});
    else
        run.LogF("修改分辨率失败，错误号：%d", {static_cast<int32_t>(GetLastError())});
}

void LoadIsoFileCommand(ScriptRun& run, const std::string& argument) {
    run.Log("正在加载虚拟光驱...");
    // The template comes from the caller or a script: one it cannot fill
    // from the single text ends the command rather than reading further.
    std::optional<std::string> command = TryFormat(g_script.virtualCdCmd, {argument});
    if (!command) {
        SetLastError(ERROR_INVALID_PARAMETER);
        run.LogF("执行DAEMON Tools失败，错误号：%d", {static_cast<int32_t>(ERROR_INVALID_PARAMETER)});
        return;
    }
    if (WinExec(command->c_str(), SW_HIDE) > 31)
        run.LogF("成功执行DAEMON Tools加载虚拟光驱文件 %s", {argument});
    else
        run.LogF("执行DAEMON Tools失败，错误号：%d", {static_cast<int32_t>(GetLastError())});
}

void ExitWindowsCommand(ScriptRun& run, const std::string& argument) {
    run.Log("正在执行关机或重启工作...");
    if (WinExit(static_cast<unsigned int>(ToIntDef(argument, 0)))) {
        run.stopped = true;
        return;
    }
    run.LogF("关机或重启失败，错误号：%d", {static_cast<int32_t>(GetLastError())});
}

}  // namespace qm

extern "C" int __stdcall RunAndWait(const char* program, const char* arguments) {
    DWORD error = ERROR_NOT_ENOUGH_MEMORY;
    bool started = false;
    try {
        started = qm::StartAndWait(program ? program : "", arguments ? arguments : "", error);
    } catch (...) {
        started = false;
    }
    // Set again after every local is gone: the caller reads the reason here.
    if (!started) SetLastError(error);
    return started ? 1 : 0;
}

extern "C" int __stdcall WinExit(unsigned int flags) {
    try {
        // Windows 9x has no privileges to ask for.
        bool nt = qm::IsNtPlatform();
        if (nt) qm::SetShutdownPrivilege(SE_PRIVILEGE_ENABLED);
        if (!ExitWindowsEx(flags, 0)) return 0;  // the privilege stays enabled
        if (nt) qm::SetShutdownPrivilege(0);
        return 1;
    } catch (...) {
        return 0;
    }
}
