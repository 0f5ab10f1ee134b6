// Registry commands of the script language: importreg imports a registry
// file named in the script, writereg the registry lines that follow its own
// line. Neither touches the registry itself: the text, its macros expanded
// with doubled backslashes, goes through a temporary file to the system's
// registry editor.
#include <string>
#include <string_view>
#include <vector>

#include "frame/handles_win32.h"
#include "frame/platform_win32.h"
#include "frame/win32.h"
#include "include/qmComm.h"
#include "script/commands_win32.h"
#include "script/script_line.h"

namespace qm {
namespace {

// A registry text as the editor reads it: CR LF after every line.
std::string RegistryText(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

// 1..65535, the numbers a temporary name can carry. Seeded once from the
// clock: reseeding at every draw would draw the same number again within
// one clock tick.
DWORD g_randomState = 0;
UINT DrawUniqueNumber() {
    if (!g_randomState) g_randomState = (GetTickCount() ^ (GetCurrentProcessId() << 16)) | 1;
    g_randomState = g_randomState * 1103515245u + 12345u;
    return (g_randomState >> 16) % 0xFFFF + 1;
}

// Folder, "qmg", the number in hexadecimal, ".tmp": the system's own form
// of a temporary file name.
std::string TemporaryName(const std::string& folder, UINT unique) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string digits;
    for (; unique; unique >>= 4) digits.insert(digits.begin(), kHex[unique & 0xF]);
    return folder + "qmg" + digits + ".tmp";
}

// Writes text to a new file in the temporary folder; name receives the
// file's name. The file is created only where none exists: a clash moves on
// to the next number, so no file of anyone else's is ever replaced.
bool WriteTemporaryFile(const std::string& text, std::string& name) {
    char buffer[MAX_PATH] = {};
    DWORD length = GetTempPathA(MAX_PATH, buffer);
    std::string folder(buffer, length < MAX_PATH ? length : 0);
    UINT start = DrawUniqueNumber();
    UniqueHandle file;
    for (UINT i = 0; i < 0xFFFF && !file; ++i) {
        name = TemporaryName(folder, (start - 1 + i) % 0xFFFF + 1);
        file.reset(CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file && GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    if (!file) return false;
    DWORD written = 0;
    if (WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
        written == text.size())
        return true;
    // The file is our own: do not leave a half-written one behind.
    file.reset();
    DeleteFileA(name.c_str());
    return false;
}

// Lets the registry editor import the file silently and waits for its end.
// False when it could not be started; the last error then says why.
bool RunRegistryEditor(const std::string& file) {
    std::string arguments = "/s \"" + file + "\"";
    return RunAndWait("Regedit.exe", arguments.c_str()) != 0;
}

}  // namespace

void ImportRegCommand(ScriptRun& run, const std::string& argument) {
    run.Log("正在导入注册表...");
    if (!FileExists(argument)) {
        run.LogF("注册表文件 %s 不存在！", {argument});
        return;
    }
    std::string content;
    if (!ReadFileBytes(argument, content)) {
        run.LogF("加载注册表文件 %s 失败！", {argument});
        return;
    }
    // The file brings its own header line; only its macros change.
    std::string text = ExpandMacrosDoubled(RegistryText(SplitLines(content)), run.Values(), SystemLeadBytes());
    std::string temporary;
    if (!WriteTemporaryFile(text, temporary)) {
        run.LogF("保存成临时文件 %s 时出错！", {temporary});
        return;
    }
    if (RunRegistryEditor(temporary))
        run.LogF("成功执行 Regedit 导入注册表文件 %s", {argument});
    else
        run.LogF("执行 Regedit 失败，错误号：%d", {static_cast<int32_t>(GetLastError())});
    DeleteFileA(temporary.c_str());
}

void WriteRegCommand(ScriptRun& run, const std::string&) {
    // The block: the raw lines up to the first that is exactly "}", or to
    // the end of the script. They are never executed as commands.
    const MacroValues values = run.Values();
    std::vector<std::string> lines = {"REGEDIT4", ""};
    while (run.next < run.lines.size()) {
        const std::string_view line = run.lines[run.next++];
        if (ClosesRegistryBlock(line)) break;
        lines.push_back(ExpandMacrosDoubled(line, values, SystemLeadBytes()));
    }
    run.Log("正在导入注册表...");
    std::string temporary;
    if (!WriteTemporaryFile(RegistryText(lines), temporary)) {
        run.LogF("保存成临时文件 %s 时出错！", {temporary});
        return;
    }
    if (RunRegistryEditor(temporary))
        run.Log("成功执行 Regedit 导入注册表内容");
    else
        run.LogF("执行 Regedit 失败，错误号：%d", {static_cast<int32_t>(GetLastError())});
    DeleteFileA(temporary.c_str());
}

}  // namespace qm
