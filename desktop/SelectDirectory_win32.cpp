// SelectDirectory: the shell's folder browser, limited to file-system
// folders and opened on the caller's folder when that folder exists.
#include <cstring>
#include <string>

#include "frame/win32.h"
#include "include/qmComm.h"

#include <shlobj.h>

namespace qm {

namespace {

// A COM interface pointer, released when the owner goes.
template <typename T>
class ComRef {
public:
    ComRef() = default;
    ~ComRef() {
        if (p_) p_->Release();
    }
    ComRef(const ComRef&) = delete;
    ComRef& operator=(const ComRef&) = delete;
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T** put() { return &p_; }

private:
    T* p_ = nullptr;
};

// A block of the shell's task allocator, freed through it.
class ShellBlock {
public:
    ShellBlock(IMalloc* allocator, void* block) : allocator_(allocator), block_(block) {}
    ~ShellBlock() {
        if (block_) allocator_->Free(block_);
    }
    ShellBlock(const ShellBlock&) = delete;
    ShellBlock& operator=(const ShellBlock&) = delete;
    void* get() const { return block_; }

private:
    IMalloc* allocator_;
    void* block_;
};

// The process error mode, put back when the object goes.
class ErrorMode {
public:
    explicit ErrorMode(UINT mode) : previous_(SetErrorMode(mode)) {}
    ~ErrorMode() { SetErrorMode(previous_); }
    ErrorMode(const ErrorMode&) = delete;
    ErrorMode& operator=(const ErrorMode&) = delete;

private:
    UINT previous_;
};

// OLE on the calling thread for the object's life. The uninitialisation
// does not depend on what the initialisation answered.
class OleSession {
public:
    OleSession() { OleInitialize(nullptr); }
    ~OleSession() { OleUninitialize(); }
    OleSession(const OleSession&) = delete;
    OleSession& operator=(const OleSession&) = delete;
};

bool IsFolder(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Selects the initial folder (the callback data, its path text) once the
// dialog is up.
int CALLBACK SelectInitialFolder(HWND dialog, UINT message, LPARAM, LPARAM data) {
    if (message == BFFM_INITIALIZED && data) SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
}

bool SelectDirectory(HWND owner, const char* title, const wchar_t* root, char* path) {
    // 1. The caller's path, when it names a folder, is selected at first.
    std::string initial;
    const bool preselect = IsFolder(path);
    if (preselect) initial = path;

    // 2. and 3. The shell's allocator and the display-name buffer.
    ComRef<IMalloc> allocator;
    if (FAILED(SHGetMalloc(allocator.put())) || !allocator.get()) return false;
    ShellBlock displayName(allocator.get(), allocator->Alloc(MAX_PATH));

    // 4. The tree's root, parsed by the desktop folder; none (the desktop)
    // when it cannot be parsed. Its item list comes from the same allocator.
    ComRef<IShellFolder> desktop;
    LPITEMIDLIST rootList = nullptr;
    if (root && SUCCEEDED(SHGetDesktopFolder(desktop.put())) && desktop.get()) {
        std::wstring name(root);
        if (FAILED(desktop->ParseDisplayName(owner, nullptr, name.data(), nullptr, &rootList, nullptr)))
            rootList = nullptr;
    }
    ShellBlock rootBlock(allocator.get(), rootList);

    // 5. The browse parameters.
    BROWSEINFOA info{};
    info.hwndOwner = owner;
    info.pidlRoot = rootList;
    info.pszDisplayName = static_cast<char*>(displayName.get());
    info.lpszTitle = title;
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    if (preselect) {
        info.lpfn = SelectInitialFolder;
        info.lParam = reinterpret_cast<LPARAM>(initial.c_str());
    }

    // 6. and 7. The dialog, with critical-error boxes off and OLE on; both
    // are undone whatever the dialog does.
    LPITEMIDLIST chosen = nullptr;
    {
        ErrorMode errorMode(SEM_FAILCRITICALERRORS);
        OleSession ole;
        chosen = SHBrowseForFolderA(&info);
    }
    if (!chosen) return false;

    // 8. The chosen folder's path. A folder without one (it cannot be, with
    // BIF_RETURNONLYFSDIRS, but the shell decides) leaves the caller's path
    // as it was.
    ShellBlock chosenBlock(allocator.get(), chosen);
    char* buffer = static_cast<char*>(displayName.get());
    if (!buffer || !SHGetPathFromIDListA(chosen, buffer)) return false;
    std::memcpy(path, buffer, std::strlen(buffer) + 1);
    return true;
}

}  // namespace

}  // namespace qm

extern "C" unsigned char __stdcall SelectDirectory(void* owner, const char* title, const wchar_t* root, char* path) {
    if (!path) return 0;
    try {
        return qm::SelectDirectory(static_cast<HWND>(owner), title, root, path) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}
