// Companion commands of the script language: updatefile, createlnk and
// installgame. They hand their work to the suite's companion components,
// which this library only locates, loads and calls: the repair library
// Ostrel.dll, the shortcut library Pellaro.dll and the installer Vantrel.exe.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/fault_guard_win32.h"
#include "frame/handles_win32.h"
#include "frame/platform_win32.h"
#include "frame/win32.h"
#include "include/qmComm.h"
#include "protect/DataFile.h"
#include "base/wipe.h"
#include "script/commands_win32.h"
#include "script/script_line.h"
#include "base/text.h"

namespace qm {
namespace {

// The companions' entries. Every argument and result is 32 bits wide; a
// boolean result is its low byte.
using GameRepairProc = DWORD(__stdcall*)(HWND window, const char* title, const char* local, const char* remote,
                                         DWORD, DWORD, DWORD, DWORD, const char* user, const char* password,
                                         DWORD backUpdate);
using GetDllErrorProc = DWORD(__stdcall*)(char* text);
using CreateShortcutProc = DWORD(__stdcall*)(const char* shortcut, const char* target, const char* arguments,
                                             const char* folder, const char* icon);

// The text GetDLLError may write, its zero byte included.
constexpr size_t kErrorTextSize = 256;

template <typename Proc>
Proc Entry(HMODULE library, const char* name) {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(library, name)));
}

bool LowByteTrue(DWORD result) { return (result & 0xFF) != 0; }

// A text read from the settings container, overwritten before its memory
// goes. Built in place from the reader's result, so no copy is left behind.
struct SecretText {
    std::string text;
    ~SecretText() { Wipe(text.data(), text.size(), 0); }
};

// What the manager's settings container holds for the repair library.
struct RepairLogin {
    explicit RepairLogin(TDataFile& reader)
        : user{reader.ReadString("Main", "FixUser", "")},
          password{reader.ReadString("Main", "FixPass", "")},
          backUpdate(reader.ReadBool("Main", "bBackUpdate", 0)) {}
    SecretText user;
    SecretText password;
    uint8_t backUpdate;
};

// Frees a companion library; its unload runs the library's own code, so a
// fault there is caught too, and the module is then left as it is.
void FreeGuarded(Module& library) {
    if (!Guarded([&] { library.reset(); })) library.release();
}

}  // namespace

void UpdateFileCommand(ScriptRun& run, const std::string& argument) {
    std::optional<CommaPair> folders = SplitAtFirstComma(argument);
    if (!folders) {
        run.LogF("文件对比更新的语句格式不对%s", {argument});
        return;
    }
    // Later commas belong to the remote text.
    const std::string& local = folders->first;
    const std::string& remote = folders->second;
    run.LogF("正在执行文件对比更新,本地:%s,远程:%s", {local, remote});

    // The system's search order first, then the suite folder.
    Module library(LoadLibraryA("Ostrel.dll"));
    if (!library) library.reset(LoadLibraryA((g_script.suiteDir + "\\Ostrel.dll").c_str()));
    if (!library) {
        run.Log("加载Ostrel.dll时出错！");
        return;
    }
    auto gameRepair = Entry<GameRepairProc>(library.get(), "GameRepair");
    auto getDllError = Entry<GetDllErrorProc>(library.get(), "GetDLLError");
    if (!gameRepair || !getDllError) {
        library.reset();
        run.Log("加载Ostrel.dll时出错！");
        return;
    }

    // A missing container is created empty by the reader: the update then
    // runs without user name and password.
    const std::string containerPath = g_script.suiteDir + "\\Data\\Corvath.dat";
    std::optional<RepairLogin> login;
    try {
        TDataFile reader(containerPath);
        login.emplace(reader);
    } catch (...) {
        library.reset();
        run.LogF("加载配置文件%s时出错！", {containerPath});
        return;
    }

    DWORD repaired = gameRepair(GetDesktopWindow(), "自定义更新", local.c_str(), remote.c_str(), 0, 0, 1, 0,
                                login->user.text.c_str(), login->password.text.c_str(), login->backUpdate);
    login.reset();
    if (LowByteTrue(repaired)) {
        run.Log("成功完成文件对比工作！");
    } else {
        char text[kErrorTextSize] = {};
        getDllError(text);
        // A text that fills the buffer without its zero byte ends there.
        size_t length = std::find(text, text + kErrorTextSize, '\0') - text;
        run.LogF("文件对比时出现了错误！详细信息：%s", {std::string_view(text, length)});
    }
}

void CreateLnkCommand(ScriptRun& run, const std::string& argument) {
    run.Log("正在创建快捷方式...");
    const std::vector<std::string> fields = ShortcutFields(argument);
    if (fields.size() < 2) {
        run.LogF("创建快捷方式的语句格式不对 CreateLnk %s", {argument});
        return;
    }
    const std::string& shortcut = fields[0];
    const std::string& target = fields[1];
    const std::string arguments = fields.size() > 2 ? fields[2] : std::string();
    const std::string folder = FolderPart(target, SystemLeadBytes());

    // By its bare name only: the system's search order decides.
    Module library(LoadLibraryA("Pellaro.dll"));
    auto createShortcut = library ? Entry<CreateShortcutProc>(library.get(), "CreateShortcut") : nullptr;
    if (!createShortcut) {
        FreeGuarded(library);
        run.Log("加载Pellaro.dll时出错！");
        return;
    }
    // A fault inside the library counts as a shortcut not created.
    DWORD created = 0;
    if (!Guarded([&] {
            created = createShortcut(shortcut.c_str(), target.c_str(), arguments.c_str(), folder.c_str(),
                                     target.c_str());
        }))
        created = 0;
    if (LowByteTrue(created))
        run.LogF("成功创建快捷方式:%s", {shortcut});
    else
        run.LogF("创建快捷方式 %s 失败！", {shortcut});
    FreeGuarded(library);
}

void InstallGameCommand(ScriptRun& run, const std::string& argument) {
    run.Log("正在执行游戏安装工作...");
    // The installer's outcome, a failed start included, is not reported.
    RunAndWait((g_script.suiteDir + "\\Vantrel.exe").c_str(), argument.c_str());
}

}  // namespace qm
