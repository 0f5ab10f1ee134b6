// qmrun: runs a game-configuration script through qmComm.dll (the one in
// this program's folder) and prints every log line readably: through the
// console's wide-character output in a Windows console, as UTF-8 otherwise
// (a pipe, a file, or a Unix terminal under Wine).
//
//   qmrun [--game-dir D] [--game-exe E] [--vcd CMD] SCRIPT
//
// The game folder is passed as given: the library drops its last
// character, so end it with a backslash. Exit status 0 when the script ran
// to its end line, 1 when it could not be found or loaded, 2 on bad usage.
#include <cstdio>
#include <cstring>
#include <string>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "include/qmComm.h"

namespace {

bool g_finished = false;

std::wstring Widen(const char* text, UINT codePage) {
    int length = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(length - 1, L'\0');
    MultiByteToWideChar(codePage, 0, text, -1, wide.data(), length);
    return wide;
}

void Print(const std::wstring& line) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0, written = 0;
    std::wstring text = line + L"\n";
    if (GetConsoleMode(out, &mode)) {
        WriteConsoleW(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
        return;
    }
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(bytes, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr, nullptr);
    WriteFile(out, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

void __stdcall OnLogLine(const char* line) {
    // The end line, "脚本执行完毕！", tells that the script was loaded and run.
    if (std::strcmp(line, "脚本执行完毕！") == 0) g_finished = true;
    Print(Widen(line, CP_ACP));
}

int Usage() {
    std::fputs("usage: qmrun [--game-dir DIR\\] [--game-exe EXE] [--vcd COMMAND] SCRIPT\n", stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string gameDir, gameExe, vcd, script;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        std::string* option = arg == "--game-dir" ? &gameDir
                              : arg == "--game-exe" ? &gameExe
                              : arg == "--vcd"      ? &vcd
                                                    : nullptr;
        if (option) {
            if (++i >= argc) return Usage();
            *option = argv[i];
        } else if (arg.size() > 1 && arg[0] == '-') {
            return Usage();
        } else if (script.empty()) {
            script = arg;
        } else {
            return Usage();
        }
    }
    if (script.empty()) return Usage();
    RunGameCfg(gameDir.c_str(), gameExe.c_str(), script.c_str(), vcd.c_str(), OnLogLine);
    return g_finished ? 0 : 1;
}
