// showlnk: prints what a shell link (.lnk file) holds, read back through
// the shell's IShellLinkA, so that the demo can show the shortcut that its
// createlnk line made.
//
//   showlnk FILE.lnk
//
// Lines are written through the console's wide-character output in a
// Windows console, as UTF-8 otherwise. Exit status 1 when the link cannot
// be read.
#include "frame/console_win32.h"

#include <objidl.h>
#include <shlobj.h>

#include <cstdio>
#include <string>

namespace {

void Print(const std::string& line) { qm::PrintLine(qm::WidenText(line.c_str())); }

bool Show(IShellLinkA* link, const std::string& file) {
    IPersistFile* persist = nullptr;
    if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) return false;
    HRESULT loaded = persist->Load(qm::WidenText(file.c_str()).c_str(), STGM_READ);
    persist->Release();
    if (FAILED(loaded)) return false;
    char text[MAX_PATH] = {};
    int icon = 0;
    if (SUCCEEDED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) Print(std::string("target:    ") + text);
    text[0] = '\0';
    if (SUCCEEDED(link->GetArguments(text, MAX_PATH))) Print(std::string("arguments: ") + text);
    text[0] = '\0';
    if (SUCCEEDED(link->GetWorkingDirectory(text, MAX_PATH))) Print(std::string("folder:    ") + text);
    text[0] = '\0';
    if (SUCCEEDED(link->GetIconLocation(text, MAX_PATH, &icon)))
        Print(std::string("icon:      ") + text + "," + std::to_string(icon));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fputs("usage: showlnk FILE.lnk\n", stderr);
        return 2;
    }
    HRESULT com = CoInitialize(nullptr);
    IShellLinkA* link = nullptr;
    bool shown = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&link)))) {
        shown = Show(link, argv[1]);
        link->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    if (!shown) std::fprintf(stderr, "showlnk: cannot read %s\n", argv[1]);
    return shown ? 0 : 1;
}
