// Calls WinExit in a process of its own, so that a test can let it see
// another Windows version (Wine's AppDefaults key names the program). The
// shutdown request is patched to a recorder before the call, and the
// privilege calls are counted on their way to the system. Usage:
//   qmtest_winexit_probe <output file> <flags>
// writes "platform=<id> result=<r> flags=<f> open=<n> adjust=<a,...>" there.
// Exits with 3, calling nothing, when the patch did not take.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "import_hook.h"
#include "include/qmComm.h"

namespace {

std::string g_flags = "-";
int g_opens = 0;
std::string g_adjusts;
qmtest::ImportPatch* g_openPatch = nullptr;
qmtest::ImportPatch* g_adjustPatch = nullptr;

BOOL WINAPI FakeExitWindowsEx(UINT flags, DWORD) {
    g_flags = std::to_string(flags);
    return TRUE;
}

BOOL WINAPI CountOpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
    ++g_opens;
    return g_openPatch->Original<decltype(&OpenProcessToken)>()(process, access, token);
}

BOOL WINAPI CountAdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES wanted, DWORD length,
                                       PTOKEN_PRIVILEGES previous, PDWORD previousLength) {
    if (!g_adjusts.empty()) g_adjusts += ',';
    g_adjusts += std::to_string(wanted->Privileges[0].Attributes);
    return g_adjustPatch->Original<decltype(&AdjustTokenPrivileges)>()(token, disableAll, wanted, length, previous,
                                                                        previousLength);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    HMODULE library = GetModuleHandleA("qmComm.dll");
    qmtest::ImportPatch exitPatch(library, "user32.dll", "ExitWindowsEx", reinterpret_cast<void*>(FakeExitWindowsEx));
    qmtest::ImportPatch openPatch(library, "advapi32.dll", "OpenProcessToken",
                                  reinterpret_cast<void*>(CountOpenProcessToken));
    qmtest::ImportPatch adjustPatch(library, "advapi32.dll", "AdjustTokenPrivileges",
                                    reinterpret_cast<void*>(CountAdjustTokenPrivileges));
    g_openPatch = &openPatch;
    g_adjustPatch = &adjustPatch;
    if (!exitPatch.Took() || !openPatch.Took() || !adjustPatch.Took()) return 3;

    int result = WinExit(static_cast<unsigned int>(std::strtoul(argv[2], nullptr, 10)));

    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    GetVersionExA(&version);
    std::string report = "platform=" + std::to_string(version.dwPlatformId) + " result=" + std::to_string(result) +
                         " flags=" + g_flags + " open=" + std::to_string(g_opens) + " adjust=" + g_adjusts;
    HANDLE file = CreateFileA(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, report.data(), static_cast<DWORD>(report.size()), &written, nullptr);
    CloseHandle(file);
    return 0;
}
