// MsgBox and SelectDirectory as the platform sees them: the
// message box, the beep, the folder browser, the shell allocator, OLE and
// the error mode are caught at qmComm.dll's import table, so nothing is
// shown and every argument can be read. The dialogs themselves, on a real
// display, are tested by test_dialogs_live.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "import_hook.h"
#include "support.h"

#include <shlobj.h>

using namespace qmtest;

namespace {

// Import patches are placed in this module, and the message box must name it as hInstance.
HMODULE Library() { return GetModuleHandleA("qmComm.dll"); }

// Patched calls from both fixtures append to this ordered log, which each SetUp clears.
std::vector<std::string> g_trace;

// ---------------------------------------------------------------- MsgBox

MSGBOXPARAMSA g_box{};
// cbSize as the library filled it in; the test expects 40.
UINT g_boxSize = 0;
int g_boxAnswer = IDOK;
// Set when the icon named by lpszIcon loads from the box's hInstance.
bool g_boxIconLoads = false;

// This replaces MessageBeep and logs its argument, so the tests can check both the beep type and
// that the beep comes before the box.
BOOL WINAPI RecordMessageBeep(UINT type) {
    g_trace.push_back("beep " + std::to_string(type));
    return TRUE;
}

// The whole parameter block is copied, but the text and caption stay the caller's pointers, so the
// tests compare them by identity.
int WINAPI RecordMessageBoxIndirectA(const MSGBOXPARAMSA* params) {
    g_trace.push_back("box");
    g_boxSize = params->cbSize;
    g_box = *params;
    // The icon that the box would show, from the module it names.
    g_boxIconLoads = false;
    if (params->lpszIcon) {
        // lpszIcon carries a small resource number, 1 to 4 in kStyles. The icon is loaded at 32×32
        // only to prove it exists and is destroyed at once.
        HICON icon = static_cast<HICON>(LoadImageA(params->hInstance, params->lpszIcon, IMAGE_ICON, 32, 32, 0));
        g_boxIconLoads = icon != nullptr;
        if (icon) DestroyIcon(icon);
    }
    return g_boxAnswer;
}

// The two user32 imports of qmComm.dll are replaced for the fixture's lifetime. The members are
// built before SetUp and put back when the fixture is destroyed.
class MsgBoxCalls : public ::testing::Test {
protected:
    ImportPatch beep{Library(), "user32.dll", "MessageBeep", reinterpret_cast<void*>(RecordMessageBeep)};
    ImportPatch box{Library(), "user32.dll", "MessageBoxIndirectA", reinterpret_cast<void*>(RecordMessageBoxIndirectA)};

    void SetUp() override {
        // A patch that did not take would let a real box appear, so the test stops here.
        ASSERT_TRUE(beep.Took());
        ASSERT_TRUE(box.Took());
        g_trace.clear();
        g_box = {};
        g_boxSize = 0;
        g_boxAnswer = IDOK;
    }
};

struct StyleCase {
    UINT style;
    int icon;       // 0: no icon of our own
    UINT boxStyle;  // what MessageBoxIndirectA receives
    // The value that MessageBeep receives, which is always the icon bits of the style.
    UINT beep;
};

// Style to icon, with bit 16 upwards kept: the caller's flags
// stay (mask 0xFFFFFF0F), only the icon bits give way to MB_USERICON.
const StyleCase kStyles[] = {
    {0x24, 2, 0x84, 0x20},  // MB_YESNO | MB_ICONQUESTION
    {MB_ICONEXCLAMATION | MB_TOPMOST, 3, MB_USERICON | MB_TOPMOST, 0x30},
    {MB_ICONHAND | MB_OKCANCEL, 1, MB_USERICON | MB_OKCANCEL, 0x10},
    {MB_ICONASTERISK, 4, MB_USERICON, 0x40},
    {MB_ICONHAND | MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_SYSTEMMODAL, 1,
     MB_USERICON | MB_ABORTRETRYIGNORE | MB_DEFBUTTON3 | MB_SYSTEMMODAL, 0x10},
    {MB_ICONASTERISK | MB_RETRYCANCEL | MB_SETFOREGROUND | MB_RIGHT | MB_RTLREADING, 4,
     MB_USERICON | MB_RETRYCANCEL | MB_SETFOREGROUND | MB_RIGHT | MB_RTLREADING, 0x40},
    {MB_ICONQUESTION | MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_TASKMODAL | MB_DEFAULT_DESKTOP_ONLY | MB_SERVICE_NOTIFICATION,
     2, MB_USERICON | MB_YESNOCANCEL | MB_DEFBUTTON2 | MB_TASKMODAL | MB_DEFAULT_DESKTOP_ONLY | MB_SERVICE_NOTIFICATION,
     0x20},
    {MB_ICONEXCLAMATION | MB_HELP | MB_NOFOCUS, 3, MB_USERICON | MB_HELP | MB_NOFOCUS, 0x30},
    // No icon of our own: the style passes as it is, the beep is the icon bits.
    {0, 0, 0, 0},
    {MB_YESNO | MB_TOPMOST, 0, MB_YESNO | MB_TOPMOST, 0},
    {0x50, 0, 0x50, 0x50},
    {0x60 | MB_OKCANCEL, 0, 0x60 | MB_OKCANCEL, 0x60},
    {0x70 | MB_TOPMOST, 0, 0x70 | MB_TOPMOST, 0x70},
    {0x80, 0, 0x80, 0x80},
    {0x90 | MB_RETRYCANCEL, 0, 0x90 | MB_RETRYCANCEL, 0x90},
    {0xA0, 0, 0xA0, 0xA0},
    {0xB0 | MB_DEFBUTTON2 | MB_YESNO, 0, 0xB0 | MB_DEFBUTTON2 | MB_YESNO, 0xB0},
    {0xC0, 0, 0xC0, 0xC0},
    {0xD0 | MB_SETFOREGROUND, 0, 0xD0 | MB_SETFOREGROUND, 0xD0},
    {0xE0, 0, 0xE0, 0xE0},
    {0xF0 | MB_RIGHT, 0, 0xF0 | MB_RIGHT, 0xF0},
};

// With an own icon, for example style 0x24: 0x24 & 0xFFFFFF0F = 0x04, OR MB_USERICON 0x80 gives
// 0x84, with icon 2 and beep 0x20. Without one, for example 0x50, the style passes as 0x50 and the
// beep is 0x50.
TEST_F(MsgBoxCalls, FillsTheParametersFieldByFieldForEachStyle) {
    const char text[] = "请确认";
    const char caption[] = "标题";
    HWND owner = reinterpret_cast<HWND>(0x1234);
    for (const StyleCase& c : kStyles) {
        SCOPED_TRACE("style 0x" + std::to_string(c.style));
        g_trace.clear();
        EXPECT_EQ(MsgBox(owner, text, caption, c.style), IDOK);
        ASSERT_EQ(g_trace, (std::vector<std::string>{"beep " + std::to_string(c.beep), "box"}));
        // The structure size field must hold 40.
        EXPECT_EQ(g_boxSize, 40u);
        EXPECT_EQ(g_box.hwndOwner, owner);
        EXPECT_EQ(g_box.hInstance, Library());
        // The text and caption pointers are passed through, not copied.
        EXPECT_EQ(g_box.lpszText, text);
        EXPECT_EQ(g_box.lpszCaption, caption);
        EXPECT_EQ(g_box.dwStyle, c.boxStyle);
        // The icon is compared as an integer resource id; 0 means no icon of the library's own.
        EXPECT_EQ(reinterpret_cast<UINT_PTR>(g_box.lpszIcon), static_cast<UINT_PTR>(c.icon));
        EXPECT_EQ(g_box.dwContextHelpId, 0u);
        EXPECT_EQ(g_box.lpfnMsgBoxCallback, nullptr);
        EXPECT_EQ(g_box.dwLanguageId, 0u);
        // Only cases with an own icon name one to load.
        if (c.icon) {
            EXPECT_TRUE(g_boxIconLoads) << "icon " << c.icon << " does not load from the library";
        }
    }
}

TEST_F(MsgBoxCalls, TopmostIsKeptWithAnOwnIcon) {
    MsgBox(nullptr, "", nullptr, MB_ICONEXCLAMATION | MB_TOPMOST);
    EXPECT_EQ(g_box.dwStyle & MB_TOPMOST, static_cast<DWORD>(MB_TOPMOST));
    EXPECT_EQ(g_box.dwStyle & MB_ICONMASK, static_cast<DWORD>(MB_USERICON));
}

// MsgBox returns the box's answer unchanged, including 0, and passes a null owner and caption as
// null.
TEST_F(MsgBoxCalls, ReturnsWhatTheBoxReturnsAndPassesANullCaption) {
    g_boxAnswer = IDNO;
    EXPECT_EQ(MsgBox(nullptr, "x", nullptr, 0x24), IDNO);
    EXPECT_EQ(g_box.hwndOwner, nullptr);
    EXPECT_EQ(g_box.lpszCaption, nullptr);
    g_boxAnswer = IDYES;
    EXPECT_EQ(MsgBox(nullptr, "x", nullptr, 0x24), IDYES);
    // The platform could not show it.
    g_boxAnswer = 0;
    EXPECT_EQ(MsgBox(nullptr, "x", "y", MB_OK), 0);
}

// ------------------------------------------------------- SelectDirectory

// The shell's task allocator, counted: every block SelectDirectory takes
// and gives back, and its references.
class CountingMalloc final : public IMalloc {
public:
    // The wrapped allocator gets no AddRef here; the fixture owns it and releases it.
    explicit CountingMalloc(IMalloc* real) : real_(real) {}
    // Only IUnknown and IMalloc resolve, both to this object, and each success counts one
    // reference.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IMalloc) {
            *out = this;
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The count only goes up and down and the object never deletes itself. The fixture deletes it,
    // and TearDown expects the count back at 1.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references; }
    ULONG STDMETHODCALLTYPE Release() override { return --references; }
    // Each block is logged with its requested size, even when the real allocator returns null.
    void* STDMETHODCALLTYPE Alloc(SIZE_T size) override {
        void* block = real_->Alloc(size);
        allocated.push_back({block, size});
        return block;
    }
    // Realloc is forwarded without logging, since no test follows resized blocks.
    void* STDMETHODCALLTYPE Realloc(void* block, SIZE_T size) override { return real_->Realloc(block, size); }
    // Frees are logged before forwarding, so Freed can check that a block went back exactly once.
    void STDMETHODCALLTYPE Free(void* block) override {
        freed.push_back(block);
        real_->Free(block);
    }
    SIZE_T STDMETHODCALLTYPE GetSize(void* block) override { return real_->GetSize(block); }
    int STDMETHODCALLTYPE DidAlloc(void* block) override { return real_->DidAlloc(block); }
    void STDMETHODCALLTYPE HeapMinimize() override { real_->HeapMinimize(); }

    struct Block {
        void* at;
        SIZE_T size;
    };
    std::vector<Block> allocated;
    std::vector<void*> freed;
    ULONG references = 1;  // the test's own

private:
    IMalloc* real_;
};

// The fixture and the recorders share this state; SetUp resets it with a fresh value.
struct BrowseState {
    CountingMalloc* allocator = nullptr;
    // Makes SHGetMalloc fail with E_FAIL and a null allocator.
    bool mallocFails = false;
    // Makes SHGetMalloc succeed but hand back null, the second way of having no allocator.
    bool mallocGivesNone = false;
    // Makes the path lookup fail after writing junk into the buffer.
    bool pathFails = false;
    LPITEMIDLIST answer = nullptr;  // what the dialog returns
    // Seen when the dialog was called.
    int browses = 0;
    // A copy of the browse structure as SelectDirectory filled it in.
    BROWSEINFOA info{};
    std::string title;
    std::string rootPath;  // pidlRoot's file-system path, or "" for none
    // The process error mode at the moment the dialog would open.
    UINT errorMode = 0;
    // Whether this thread's OLE apartment existed while the dialog was called.
    bool oleOn = false;
    // What the selection callback did when given BFFM_INITIALIZED.
    bool runCallback = false;
    // -1 until the callback runs.
    int callbackResult = -1;
    std::string callbackData;
};
// Each recorder reaches its replaced function through these pointers, which SetUp points at the
// fixture's patches.
BrowseState g_browse;
ImportPatch* g_pathPatch = nullptr;
ImportPatch* g_oleInitPatch = nullptr;
ImportPatch* g_oleUninitPatch = nullptr;
ImportPatch* g_errorModePatch = nullptr;

// Each handout adds a reference, so SelectDirectory must Release it; TearDown checks that the
// count is back to 1.
HRESULT WINAPI RecordSHGetMalloc(IMalloc** out) {
    g_trace.push_back("SHGetMalloc");
    if (g_browse.mallocFails) {
        *out = nullptr;
        return E_FAIL;
    }
    if (g_browse.mallocGivesNone) {
        *out = nullptr;
        return S_OK;
    }
    g_browse.allocator->AddRef();
    *out = g_browse.allocator;
    return S_OK;
}

// The mode is read by setting 0 and restoring the old value. This call goes through the test's own
// import, not the patched one, so it never shows in the trace.
UINT CurrentErrorMode() {
    UINT mode = SetErrorMode(0);
    SetErrorMode(mode);
    return mode;
}

bool OleIsOn() {
    // S_FALSE: this thread's apartment was already there.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A successful probe is undone at once, so checking never leaves OLE on. Any result other than
    // S_FALSE, including a failure, counts as off.
    if (SUCCEEDED(hr)) CoUninitialize();
    return hr == S_FALSE;
}

// A message-only window that the fake dialog hands to the callback in place of the real dialog
// window.
HWND g_selectionWindow = nullptr;
std::vector<std::pair<WPARAM, std::string>> g_selections;  // BFFM_SETSELECTIONA received

// This replaces SHBrowseForFolderA. It records what SelectDirectory passed and the thread state at
// that moment, then returns g_browse.answer, where null means cancel.
LPITEMIDLIST WINAPI RecordSHBrowseForFolderA(LPBROWSEINFOA info) {
    g_trace.push_back("browse");
    ++g_browse.browses;
    g_browse.info = *info;
    g_browse.title = info->lpszTitle ? info->lpszTitle : "<null>";
    g_browse.rootPath.clear();
    if (info->pidlRoot) {
        char path[MAX_PATH] = "";
        // Called from the test module, not through qmComm.dll's patched import, so it adds no
        // "path" entry to the trace.
        SHGetPathFromIDListA(info->pidlRoot, path);
        g_browse.rootPath = path[0] ? path : "<not a file-system path>";
    }
    g_browse.errorMode = CurrentErrorMode();
    g_browse.oleOn = OleIsOn();
    if (g_browse.runCallback && info->lpfn) {
        // This plays the dialog's first notification, so the selection the callback sends can be
        // observed.
        g_browse.callbackResult = info->lpfn(g_selectionWindow, BFFM_INITIALIZED, 0, info->lParam);
        // The callback data is read as the string SelectDirectory stored for it.
        if (info->lParam) g_browse.callbackData = reinterpret_cast<const char*>(info->lParam);
    }
    return g_browse.answer;
}

BOOL WINAPI RecordSHGetPathFromIDListA(LPCITEMIDLIST list, LPSTR path) {
    g_trace.push_back("path");
    if (g_browse.pathFails) {
        // Junk plus FALSE lets the tests see whether the buffer content is used after a failed
        // lookup.
        std::strcpy(path, "garbage");
        return FALSE;
    }
    // Otherwise the real lookup runs, through the address the patch saved.
    return g_pathPatch->Original<decltype(&SHGetPathFromIDListA)>()(list, path);
}

HRESULT WINAPI RecordOleInitialize(LPVOID reserved) {
    g_trace.push_back(reserved ? "OleInitialize(reserved)" : "OleInitialize");
    // The call is logged, then forwarded, so OLE really starts for the dialog.
    return g_oleInitPatch->Original<decltype(&OleInitialize)>()(reserved);
}

void WINAPI RecordOleUninitialize() {
    g_trace.push_back("OleUninitialize");
    g_oleUninitPatch->Original<decltype(&OleUninitialize)>()();
}

UINT WINAPI RecordSetErrorMode(UINT mode) {
    // Logged in decimal, so restoring the fixture's mode 0x8002 shows as "SetErrorMode 32770".
    g_trace.push_back("SetErrorMode " + std::to_string(mode));
    return g_errorModePatch->Original<decltype(&SetErrorMode)>()(mode);
}

// Stands in for the dialog window: records the selection messages.
LRESULT CALLBACK SelectionWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // Records the "select" flag and the path text, so a test can see both what was sent and how
    // often.
    if (message == BFFM_SETSELECTIONA) {
        g_selections.push_back({wparam, lparam ? reinterpret_cast<const char*>(lparam) : "<null>"});
        return 0;
    }
    return DefWindowProcA(window, message, wparam, lparam);
}

// An item list from the desktop folder's parser, in the shell allocator.
LPITEMIDLIST ItemList(const std::wstring& name) {
    IShellFolder* desktop = nullptr;
    if (FAILED(SHGetDesktopFolder(&desktop))) return nullptr;
    LPITEMIDLIST list = nullptr;
    std::wstring copy = name;
    // ParseDisplayName takes a non-const buffer, hence the copy. A failed parse yields null, and a
    // successful list comes from the shell allocator.
    if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, copy.data(), nullptr, &list, nullptr))) list = nullptr;
    desktop->Release();
    return list;
}

// A 260-byte path buffer: the text, then a pattern to its end.
struct PathBuffer {
    char bytes[MAX_PATH];
    // The 0xA5 pattern fills all 260 bytes, then the text and its zero are copied in. Text must be
    // shorter than 260 bytes.
    explicit PathBuffer(const std::string& text) {
        std::memset(bytes, 0xA5, sizeof bytes);
        std::memcpy(bytes, text.c_str(), text.size() + 1);
    }
    // All 260 bytes are returned, so any write past the terminator shows up in a comparison.
    std::string Bytes() const { return std::string(bytes, sizeof bytes); }
};

// Six imports of qmComm.dll are replaced for each test, and this test's calls go through the real
// functions otherwise.
class SelectDirectoryCalls : public ::testing::Test {
protected:
    ScratchFolder folder{"dialogs"};
    IMalloc* realMalloc = nullptr;
    CountingMalloc* allocator = nullptr;
    ImportPatch mallocPatch{Library(), "shell32.dll", "SHGetMalloc", reinterpret_cast<void*>(RecordSHGetMalloc)};
    ImportPatch browsePatch{Library(), "shell32.dll", "SHBrowseForFolderA",
                            reinterpret_cast<void*>(RecordSHBrowseForFolderA)};
    ImportPatch pathPatch{Library(), "shell32.dll", "SHGetPathFromIDListA",
                          reinterpret_cast<void*>(RecordSHGetPathFromIDListA)};
    ImportPatch oleInitPatch{Library(), "ole32.dll", "OleInitialize", reinterpret_cast<void*>(RecordOleInitialize)};
    ImportPatch oleUninitPatch{Library(), "ole32.dll", "OleUninitialize",
                               reinterpret_cast<void*>(RecordOleUninitialize)};
    ImportPatch errorModePatch{Library(), "kernel32.dll", "SetErrorMode", reinterpret_cast<void*>(RecordSetErrorMode)};
    UINT modeBefore = 0;

    void SetUp() override {
        ASSERT_TRUE(mallocPatch.Took());
        ASSERT_TRUE(browsePatch.Took());
        ASSERT_TRUE(pathPatch.Took());
        ASSERT_TRUE(oleInitPatch.Took());
        ASSERT_TRUE(oleUninitPatch.Took());
        ASSERT_TRUE(errorModePatch.Took());
        // The forwarding recorders are static functions, so they reach the originals through these
        // globals.
        g_pathPatch = &pathPatch;
        g_oleInitPatch = &oleInitPatch;
        g_oleUninitPatch = &oleUninitPatch;
        g_errorModePatch = &errorModePatch;
        // The test module's own import gives the real shell allocator; the patch only affects
        // qmComm.dll.
        ASSERT_EQ(SHGetMalloc(&realMalloc), S_OK);
        allocator = new CountingMalloc(realMalloc);
        g_browse = {};
        g_browse.allocator = allocator;
        g_trace.clear();
        g_selections.clear();
        // A mode of the caller's own, which the call must give back.
        modeBefore = SEM_NOGPFAULTERRORBOX | SEM_NOOPENFILEERRORBOX;
        SetErrorMode(modeBefore);
        // OLE must start off, so an apartment seen during the dialog is one SelectDirectory
        // opened.
        ASSERT_FALSE(OleIsOn());

        // A plain folder, a non-ASCII folder and a file for the path cases. An already existing
        // folder makes the call fail harmlessly.
        CreateDirectoryA((folder / "chosen").c_str(), nullptr);
        CreateDirectoryA((folder / "存档").c_str(), nullptr);
        WriteBytes(folder / "file.txt", "x");

        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = SelectionWindowProc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "qmtest_selection";
        // The result is not checked, so a class registered by an earlier test is reused.
        RegisterClassA(&windowClass);
        g_selectionWindow = CreateWindowExA(0, "qmtest_selection", "", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                            GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(g_selectionWindow, nullptr);
    }

    void TearDown() override {
        // Every reference SelectDirectory took was given back.
        EXPECT_EQ(allocator->references, 1u);
        EXPECT_EQ(CurrentErrorMode(), modeBefore);
        EXPECT_FALSE(OleIsOn());
        DestroyWindow(g_selectionWindow);
        delete allocator;
        realMalloc->Release();
        // Later tests start from error mode 0 rather than the fixture's mode.
        SetErrorMode(0);
    }

    bool Freed(void* block) const {
        // Exactly one free: none, or a block given back twice, both fail.
        return std::count(allocator->freed.begin(), allocator->freed.end(), block) == 1;
    }
    // The display-name buffer: the one block SelectDirectory allocated.
    void* DisplayBuffer() const { return allocator->allocated.empty() ? nullptr : allocator->allocated[0].at; }
};

TEST_F(SelectDirectoryCalls, FillsTheBrowseParameters) {
    PathBuffer path("");
    HWND owner = g_selectionWindow;
    // A null answer means the dialog was cancelled, and SelectDirectory returns 0.
    EXPECT_EQ(SelectDirectory(owner, "请选择游戏目录", nullptr, path.bytes), 0);
    ASSERT_EQ(g_browse.browses, 1);
    EXPECT_EQ(g_browse.info.hwndOwner, owner);
    EXPECT_EQ(g_browse.info.pidlRoot, nullptr);
    EXPECT_EQ(g_browse.title, "请选择游戏目录");
    EXPECT_EQ(g_browse.info.ulFlags, 0x41u);
    EXPECT_EQ(g_browse.info.lpfn, nullptr);
    EXPECT_EQ(g_browse.info.lParam, 0);
    EXPECT_EQ(g_browse.info.iImage, 0);
    // The display-name buffer: 260 bytes from the shell allocator, given back.
    ASSERT_EQ(allocator->allocated.size(), 1u);
    EXPECT_EQ(allocator->allocated[0].size, 260u);
    EXPECT_EQ(static_cast<void*>(g_browse.info.pszDisplayName), DisplayBuffer());
    EXPECT_TRUE(Freed(DisplayBuffer()));
}

TEST_F(SelectDirectoryCalls, ErrorModeAndOleAreOnForTheDialogAndPutBack) {
    PathBuffer path("");
    SelectDirectory(nullptr, nullptr, nullptr, path.bytes);
    EXPECT_EQ(g_browse.errorMode, static_cast<UINT>(SEM_FAILCRITICALERRORS));
    EXPECT_TRUE(g_browse.oleOn);
    // The order shows the mode switched to 1 and OLE started just around the browse call, then
    // both undone in reverse order.
    EXPECT_EQ(g_trace, (std::vector<std::string>{"SHGetMalloc", "SetErrorMode 1", "OleInitialize", "browse",
                                                 "OleUninitialize", "SetErrorMode " + std::to_string(modeBefore)}));
    EXPECT_EQ(g_browse.title, "<null>");
}

TEST_F(SelectDirectoryCalls, RootIsParsedFromUtf16) {
    PathBuffer path("");
    SelectDirectory(nullptr, nullptr, L"C:\\qmtest\\dialogs\\存档", path.bytes);
    // The UTF-16 root must resolve to the same folder that the test module sees through its narrow
    // path.
    EXPECT_EQ(g_browse.rootPath, folder / "存档");
    // The root's item list goes back to the shell allocator.
    ASSERT_NE(g_browse.info.pidlRoot, nullptr);
    EXPECT_TRUE(Freed(const_cast<LPITEMIDLIST>(g_browse.info.pidlRoot)));
}

TEST_F(SelectDirectoryCalls, RootThatCannotBeParsedMeansTheDesktop) {
    PathBuffer path("");
    for (const wchar_t* root :
         {L"C:\\qmtest\\dialogs\\no such folder", L"C:\\qmtest\\dialogs\\file.txt\\below", L"\x01<>|"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(root)));
        // The platform's own parser refuses it.
        EXPECT_EQ(ItemList(root), nullptr);
        g_browse.browses = 0;
        EXPECT_EQ(SelectDirectory(nullptr, nullptr, root, path.bytes), 0);
        EXPECT_EQ(g_browse.browses, 1);
        EXPECT_EQ(g_browse.info.pidlRoot, nullptr);
    }
}

TEST_F(SelectDirectoryCalls, ExistingFolderIsSelectedByTheCallback) {
    const std::string start = folder / "存档";
    PathBuffer path(start);
    g_browse.runCallback = true;
    // An existing folder already in the buffer sets a callback. On BFFM_INITIALIZED it sends
    // BFFM_SETSELECTIONA with wparam 1 and the copied path.
    SelectDirectory(nullptr, nullptr, nullptr, path.bytes);
    ASSERT_NE(g_browse.info.lpfn, nullptr);
    EXPECT_NE(g_browse.info.lParam, 0);
    EXPECT_NE(reinterpret_cast<const char*>(g_browse.info.lParam), path.bytes) << "not the library's own copy";
    EXPECT_EQ(g_browse.callbackData, start);
    EXPECT_EQ(g_browse.callbackResult, 0);
    ASSERT_EQ(g_selections.size(), 1u);
    EXPECT_EQ(g_selections[0].first, 1u);
    EXPECT_EQ(g_selections[0].second, start);
}

TEST_F(SelectDirectoryCalls, CallbackSendsNothingForOtherMessagesOrWithoutData) {
    PathBuffer path(folder / "chosen");
    SelectDirectory(nullptr, nullptr, nullptr, path.bytes);
    BFFCALLBACK callback = g_browse.info.lpfn;
    ASSERT_NE(callback, nullptr);
    // Other notifications, and BFFM_INITIALIZED with no data, return 0 and send no selection.
    EXPECT_EQ(callback(g_selectionWindow, BFFM_SELCHANGED, 0, g_browse.info.lParam), 0);
    EXPECT_EQ(callback(g_selectionWindow, BFFM_VALIDATEFAILEDA, 0, g_browse.info.lParam), 0);
    EXPECT_EQ(callback(g_selectionWindow, BFFM_INITIALIZED, 0, 0), 0);
    EXPECT_TRUE(g_selections.empty());
}

TEST_F(SelectDirectoryCalls, NothingIsPreselectedForAFileOrAMissingPath) {
    for (const std::string& start : {folder / "file.txt", folder / "missing", std::string()}) {
        SCOPED_TRACE(start);
        PathBuffer path(start);
        // A file, a missing path or an empty string gives no callback and no data.
        SelectDirectory(nullptr, nullptr, nullptr, path.bytes);
        EXPECT_EQ(g_browse.info.lpfn, nullptr);
        EXPECT_EQ(g_browse.info.lParam, 0);
    }
}

TEST_F(SelectDirectoryCalls, CancelLeavesThePathByteForByte) {
    PathBuffer path(folder / "chosen");
    const std::string before = path.Bytes();
    g_browse.answer = nullptr;
    EXPECT_EQ(SelectDirectory(nullptr, "t", L"C:\\qmtest", path.bytes), 0);
    EXPECT_EQ(path.Bytes(), before);
    // No "path" entry means the lookup through qmComm.dll's import never ran after the cancel.
    EXPECT_EQ(std::count(g_trace.begin(), g_trace.end(), "path"), 0);
}

TEST_F(SelectDirectoryCalls, ConfirmedFolderIsCopiedWithItsZero) {
    PathBuffer path(folder / "file.txt");
    const std::string before = path.Bytes();
    g_browse.answer = ItemList(L"C:\\qmtest\\dialogs\\存档");
    ASSERT_NE(g_browse.answer, nullptr);
    // A confirmed folder returns 1 and overwrites the buffer, which held a longer-or-different
    // earlier path.
    EXPECT_EQ(SelectDirectory(nullptr, nullptr, nullptr, path.bytes), 1);
    const std::string chosen = folder / "存档";
    EXPECT_EQ(std::string(path.bytes), chosen);
    // Nothing past the terminating zero is written.
    EXPECT_EQ(path.Bytes().substr(chosen.size() + 1), before.substr(chosen.size() + 1));
    // The returned list and the display-name buffer go back to the allocator.
    EXPECT_TRUE(Freed(g_browse.answer));
    EXPECT_TRUE(Freed(DisplayBuffer()));
}

TEST_F(SelectDirectoryCalls, FolderWithoutAFileSystemPathLeavesThePath) {
    // Mend: SHGetPathFromIDListA failing is not a success with whatever the
    // buffer holds.
    PathBuffer path(folder / "chosen");
    const std::string before = path.Bytes();
    g_browse.answer = ItemList(L"C:\\qmtest\\dialogs\\chosen");
    ASSERT_NE(g_browse.answer, nullptr);
    g_browse.pathFails = true;
    // The failed lookup returns 0 and leaves all 260 bytes as they were, but the returned list is
    // still freed.
    EXPECT_EQ(SelectDirectory(nullptr, nullptr, nullptr, path.bytes), 0);
    EXPECT_EQ(path.Bytes(), before);
    EXPECT_TRUE(Freed(g_browse.answer));
}

TEST_F(SelectDirectoryCalls, NoShellAllocatorMeansNoDialog) {
    // Both kinds of missing allocator must stop before the error mode, OLE or the dialog are
    // touched.
    for (bool fails : {true, false}) {
        g_browse.mallocFails = fails;
        g_browse.mallocGivesNone = !fails;
        g_trace.clear();
        PathBuffer path(folder / "chosen");
        const std::string before = path.Bytes();
        EXPECT_EQ(SelectDirectory(nullptr, "t", L"C:\\qmtest", path.bytes), 0);
        EXPECT_EQ(path.Bytes(), before);
        // SHGetMalloc is the only call logged.
        EXPECT_EQ(g_trace, std::vector<std::string>{"SHGetMalloc"});
    }
    EXPECT_EQ(g_browse.browses, 0);
}

}  // namespace
