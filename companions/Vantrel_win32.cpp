// Vantrel.exe, a stand-in for the suite's game installer. It notes how it
// was started (its arguments and working folder) at the end of Vantrel.log
// beside itself, and exits with 0.
#include <windows.h>

#include <string>

#include "companions/call_record_win32.h"

namespace {

// The command line without the program's own name.
std::string Arguments(const char* commandLine) {
    const char* p = commandLine;
    if (*p == '"') {
        for (++p; *p && *p != '"'; ++p) {}
        if (*p) ++p;
    } else {
        while (*p && *p != ' ' && *p != '\t') ++p;
    }
    while (*p == ' ' || *p == '\t') ++p;
    return p;
}

std::string CurrentFolder() {
    char folder[MAX_PATH] = {};
    DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    return std::string(folder, length < sizeof folder ? length : 0);
}

}  // namespace

int main() {
    const char* commandLine = GetCommandLineA();
    std::string folder = CurrentFolder();
    std::string self = qmcompanion::OwnModulePath();
    qmcompanion::RecordCall({"Vantrel", self, commandLine, folder});

    std::string log = self.substr(0, self.find_last_of('\\') + 1) + "Vantrel.log";
    std::string entry = "arguments=" + Arguments(commandLine) + "\r\nfolder=" + folder + "\r\n";
    HANDLE file = CreateFileA(log.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        SetFilePointer(file, 0, nullptr, FILE_END);
        DWORD written = 0;
        WriteFile(file, entry.data(), static_cast<DWORD>(entry.size()), &written, nullptr);
        CloseHandle(file);
    }
    return 0;
}
