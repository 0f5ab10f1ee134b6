// Pellaro.dll, a stand-in for the suite's shortcut library. CreateShortcut
// saves a shell link (a .lnk file) through the shell's own IShellLinkA and
// IPersistFile.
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>

#include <string>

#include "companions/call_record_win32.h"

namespace {

std::string Text(const char* text) { return text ? text : ""; }

// A name whose last part has no extension gets ".lnk". A bare name is put
// on the user's desktop, where a game's shortcut belongs.
std::string LinkFile(std::string name) {
    // Where the last part begins; a trail byte 92 of a double-byte
    // character is no backslash.
    size_t lastPart = 0;
    for (size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < name.size())
            ++i;
        else if (c == '\\' || c == '/' || c == ':')
            lastPart = i + 1;
    }
    if (name.find('.', lastPart) == std::string::npos) name += ".lnk";
    if (lastPart > 0) return name;
    char desktop[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_DESKTOPDIRECTORY, nullptr, SHGFP_TYPE_CURRENT, desktop))) return name;
    return std::string(desktop) + "\\" + name;
}

std::wstring Wide(const std::string& text) {
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(length - 1, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), length);
    return wide;
}

bool SaveLink(const std::string& file, const char* target, const char* arguments, const char* folder,
              const char* icon) {
    IShellLinkA* link = nullptr;
    if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link))))
        return false;
    HRESULT result = link->SetPath(target);
    if (SUCCEEDED(result)) result = link->SetArguments(arguments);
    if (SUCCEEDED(result)) result = link->SetWorkingDirectory(folder);
    if (SUCCEEDED(result) && *icon) result = link->SetIconLocation(icon, 0);
    IPersistFile* persist = nullptr;
    if (SUCCEEDED(result)) result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist));
    if (SUCCEEDED(result)) {
        result = persist->Save(Wide(file).c_str(), TRUE);
        persist->Release();
    }
    link->Release();
    return SUCCEEDED(result);
}

}  // namespace

// shortcut: the link file's name; target, arguments and working folder of
// the program it starts; icon: the file whose first icon it shows.
extern "C" __declspec(dllexport) BOOL __stdcall CreateShortcut(const char* shortcut, const char* target,
                                                               const char* arguments, const char* folder,
                                                               const char* icon) {
    qmcompanion::RecordCall({"CreateShortcut", qmcompanion::OwnModulePath(), Text(shortcut), Text(target),
                             Text(arguments), Text(folder), Text(icon)});
    try {
        std::string file = LinkFile(Text(shortcut));
        // The caller's thread may have COM set up already, in another model:
        // then it is used as it is, and left so.
        HRESULT com = CoInitialize(nullptr);
        bool saved = SaveLink(file, target ? target : "", arguments ? arguments : "", folder ? folder : "",
                              icon ? icon : "");
        if (SUCCEEDED(com)) CoUninitialize();
        return saved;
    } catch (...) {
        return FALSE;
    }
}
