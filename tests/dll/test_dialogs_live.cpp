// MsgBox and SelectDirectory with real windows on a real display (Xvfb,
// started by dialogs_live.sh). A watcher thread finds each dialog, takes a
// screenshot of it into build/win32/screenshots, checks what it shows and
// closes it with a key press, as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "resources/png_writer.h"
#include "support.h"

#include <commctrl.h>

using namespace qmtest;

namespace {

HMODULE Library() { return GetModuleHandleA("qmComm.dll"); }

bool OnADisplay() {
    const char* live = std::getenv("QM_LIVE_DISPLAY");
    return live && std::string(live) == "1";
}

std::string ScreenshotFolder() {
    std::string folder = ProgramFolder() + "\\..\\screenshots";
    CreateDirectoryA(folder.c_str(), nullptr);
    return folder;
}

// Pixels of a screen rectangle, top row first, as RGB.
struct Capture {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

Capture CaptureRect(HDC source, int left, int top, int width, int height) {
    Capture capture;
    capture.width = width;
    capture.height = height;
    HDC memory = CreateCompatibleDC(source);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, source, left, top, SRCCOPY);
    GdiFlush();
    auto bgra = static_cast<const uint8_t*>(bits);
    capture.rgb.resize(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        capture.rgb[i * 3] = bgra[i * 4 + 2];
        capture.rgb[i * 3 + 1] = bgra[i * 4 + 1];
        capture.rgb[i * 3 + 2] = bgra[i * 4];
    }
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    return capture;
}

Capture CaptureScreen(const RECT& r) {
    HDC screen = GetDC(nullptr);
    Capture capture = CaptureRect(screen, r.left, r.top, r.right - r.left, r.bottom - r.top);
    ReleaseDC(nullptr, screen);
    return capture;
}

bool SavePng(const Capture& capture, const std::string& path) {
    std::string png = qmpng::Encode(capture.width, capture.height, 3, capture.rgb);
    WriteBytes(path, png);
    return ReadBytes(path) == png;
}

// Icon id of the library drawn 32 x 32 on a face of the given colour, as
// the message box's icon control draws it.
Capture DrawLibraryIcon(int id, const uint8_t face[3]) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 32);
    HGDIOBJ old = SelectObject(memory, bitmap);
    HBRUSH brush = CreateSolidBrush(RGB(face[0], face[1], face[2]));
    RECT all{0, 0, 32, 32};
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    HICON icon = LoadIconA(Library(), MAKEINTRESOURCEA(id));
    DrawIconEx(memory, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
    Capture capture = CaptureRect(memory, 0, 0, 32, 32);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return capture;
}

// Pixels of a and b that differ clearly.
int Differences(const Capture& a, const Capture& b) {
    int count = 0;
    for (size_t i = 0; i + 2 < a.rgb.size() && i + 2 < b.rgb.size(); i += 3) {
        int d = std::max({std::abs(a.rgb[i] - b.rgb[i]), std::abs(a.rgb[i + 1] - b.rgb[i + 1]),
                          std::abs(a.rgb[i + 2] - b.rgb[i + 2])});
        count += d > 24;
    }
    return count;
}

std::string ClassOf(HWND window) {
    char name[64] = "";
    GetClassNameA(window, name, sizeof name);
    return name;
}

struct FindDialog {
    HWND found = nullptr;
    static BOOL CALLBACK Visit(HWND window, LPARAM self) {
        if (ClassOf(window) == "#32770" && IsWindowVisible(window)) {
            reinterpret_cast<FindDialog*>(self)->found = window;
            return FALSE;
        }
        return TRUE;
    }
};

// The visible dialog that thread shows, once it is there.
HWND AwaitDialog(DWORD thread) {
    for (int i = 0; i < 400; ++i) {
        FindDialog find;
        EnumThreadWindows(thread, FindDialog::Visit, reinterpret_cast<LPARAM>(&find));
        if (find.found) return find.found;
        Sleep(50);
    }
    return nullptr;
}

struct FindChild {
    std::function<bool(HWND)> match;
    HWND found = nullptr;
    static BOOL CALLBACK Visit(HWND window, LPARAM self) {
        auto find = reinterpret_cast<FindChild*>(self);
        if (find->match(window)) {
            find->found = window;
            return FALSE;
        }
        return TRUE;
    }
};

HWND Child(HWND parent, std::function<bool(HWND)> match) {
    FindChild find{std::move(match)};
    EnumChildWindows(parent, FindChild::Visit, reinterpret_cast<LPARAM>(&find));
    return find.found;
}

// Makes the dialog the active window and lets it paint itself (caption
// included) before a screenshot.
void BringForward(HWND dialog) {
    SetForegroundWindow(dialog);
    Sleep(300);
    // With no window manager on the display, Wine can leave the caption of
    // the active folder browser drawn as inactive: draw it as it is.
    if (GetForegroundWindow() == dialog) SendMessageA(dialog, WM_NCACTIVATE, TRUE, 0);
    RedrawWindow(dialog, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    Sleep(200);
}

// A key pressed and let go, through the system's input queue.
void PressKey(HWND dialog, WORD key) {
    SetForegroundWindow(dialog);
    Sleep(200);
    INPUT input[2]{};
    input[0].type = INPUT_KEYBOARD;
    input[0].ki.wVk = key;
    input[1] = input[0];
    input[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, input, sizeof(INPUT));
}

bool AwaitClosed(HWND dialog) {
    for (int i = 0; i < 100; ++i) {
        if (!IsWindow(dialog)) return true;
        Sleep(50);
    }
    return false;
}

// Runs act on the dialog that the calling thread is about to show, from a
// thread of its own; what act finds is read once the dialog is closed.
class DialogWatcher {
public:
    explicit DialogWatcher(std::function<void(HWND)> act)
        : worker_([act = std::move(act), thread = GetCurrentThreadId(), this] {
              HWND dialog = AwaitDialog(thread);
              if (!dialog) {
                  problems.push_back("no dialog appeared");
                  return;
              }
              Sleep(500);  // painted
              act(dialog);
          }) {}
    ~DialogWatcher() { Join(); }
    void Join() {
        if (worker_.joinable()) worker_.join();
    }
    std::vector<std::string> problems;

private:
    std::thread worker_;
};

struct BoxCase {
    int icon;
    const char* name;
    const char* text;
    UINT style;
    WORD key;
    int answer;
};

const BoxCase kBoxes[] = {
    {1, "stop", "无法读取脚本文件 D:\\Games\\Race\\cfg.txt。\n请检查游戏目录后重试。", MB_RETRYCANCEL | MB_ICONHAND, 'R',
     IDRETRY},
    {2, "question", "确定要删除这个游戏的存档吗？", MB_YESNO | MB_ICONQUESTION, 'N', IDNO},
    {3, "warning", "磁盘空间不足，安装可能无法完成。", MB_OKCANCEL | MB_ICONEXCLAMATION | MB_TOPMOST, VK_ESCAPE,
     IDCANCEL},
    {4, "information", "游戏设置已完成，可以开始游戏了。", MB_OK | MB_ICONASTERISK, VK_RETURN, IDOK},
};

class LiveMsgBox : public ::testing::TestWithParam<BoxCase> {
protected:
    void SetUp() override {
        if (!OnADisplay()) GTEST_SKIP() << "needs the display of dialogs_live.sh";
    }
};

TEST_P(LiveMsgBox, ShowsOurIconAndClosesOnAKey) {
    const BoxCase& c = GetParam();
    const std::string shot = ScreenshotFolder() + "\\msgbox-" + std::to_string(c.icon) + "-" + c.name + ".png";
    DeleteFileA(shot.c_str());
    int bestIcon = 0, bestDifferences = -1, ownDifferences = -1;
    bool topmost = false, closedByKey = false, saved = false;

    DialogWatcher watcher([&](HWND box) {
        BringForward(box);
        RECT frame;
        GetWindowRect(box, &frame);
        saved = SavePng(CaptureScreen(frame), shot);
        topmost = (GetWindowLongA(box, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;

        // The icon control: which of the library's icons does it show?
        HWND iconControl = Child(box, [](HWND w) {
            return ClassOf(w) == "Static" && (GetWindowLongA(w, GWL_STYLE) & SS_TYPEMASK) == SS_ICON;
        });
        if (!iconControl) {
            watcher.problems.push_back("no icon control");
        } else {
            RECT r;
            GetWindowRect(iconControl, &r);
            Capture shown = CaptureScreen({r.left, r.top, r.left + 32, r.top + 32});
            for (int id = 1; id <= 4; ++id) {
                int d = Differences(shown, DrawLibraryIcon(id, shown.At(0, 0)));
                if (id == c.icon) ownDifferences = d;
                if (bestDifferences < 0 || d < bestDifferences) bestDifferences = d, bestIcon = id;
            }
        }

        PressKey(box, c.key);
        closedByKey = AwaitClosed(box);
        if (!closedByKey) {
            // Not to hang the test run: close it by its button.
            PostMessageA(box, WM_COMMAND, c.answer, 0);
            AwaitClosed(box);
        }
    });
    int answer = MsgBox(nullptr, c.text, "游戏设置", c.style);
    watcher.Join();

    EXPECT_TRUE(watcher.problems.empty()) << testing::PrintToString(watcher.problems);
    EXPECT_TRUE(closedByKey) << "the key press did not close the box";
    EXPECT_EQ(answer, c.answer);
    EXPECT_TRUE(saved) << shot;
    EXPECT_EQ(bestIcon, c.icon) << "the box shows another icon";
    EXPECT_LE(ownDifferences, 8) << "the box's icon is not the library's icon " << c.icon;
    // Wine's message box leaves MB_TOPMOST out (its own MessageBoxA too), so
    // that the flag reaches the platform is checked at the import table
    // (test_dialogs); where the platform honours it, the box is topmost.
    if (topmost) {
        EXPECT_NE(c.style & MB_TOPMOST, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Icons, LiveMsgBox, ::testing::ValuesIn(kBoxes),
                         [](const testing::TestParamInfo<BoxCase>& info) { return std::string(info.param.name); });

// The text of the folder tree's selected item, and of its top item.
std::string TreeItemText(HWND tree, UINT which) {
    auto item = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, which, 0));
    if (!item) return "<none>";
    char text[MAX_PATH] = "";
    TVITEMA query{};
    query.mask = TVIF_TEXT;
    query.hItem = item;
    query.pszText = text;
    query.cchTextMax = sizeof text;
    SendMessageA(tree, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&query));
    return text;
}

class LiveSelectDirectory : public ::testing::Test {
protected:
    ScratchFolder folder{"dialogs-live"};
    std::string initial;

    void SetUp() override {
        if (!OnADisplay()) GTEST_SKIP() << "needs the display of dialogs_live.sh";
        CreateDirectoryA((folder / "存档").c_str(), nullptr);
        CreateDirectoryA((folder / "存档\\2024").c_str(), nullptr);
        CreateDirectoryA((folder / "工具").c_str(), nullptr);
        initial = folder / "存档";
    }

    struct Seen {
        std::string selected, top;
        bool saved = false, closedByKey = false;
        std::vector<std::string> problems;
    };

    // Shows the folder browser, waits for the selection to settle, takes a
    // screenshot and presses key.
    unsigned char Browse(const wchar_t* root, char* path, const std::string& shotName, WORD key, Seen& seen) {
        const std::string shot = ScreenshotFolder() + "\\" + shotName;
        DeleteFileA(shot.c_str());
        DialogWatcher watcher([&](HWND dialog) {
            HWND tree = Child(dialog, [](HWND w) { return ClassOf(w) == "SysTreeView32"; });
            if (!tree) {
                seen.problems.push_back("no folder tree");
            } else {
                // The tree fills and expands to the selection at its own pace;
                // on a loaded machine that takes seconds.
                for (int i = 0; i < 600 && TreeItemText(tree, TVGN_CARET) != "存档"; ++i) Sleep(50);
                seen.selected = TreeItemText(tree, TVGN_CARET);
                seen.top = TreeItemText(tree, TVGN_ROOT);
            }
            BringForward(dialog);
            RECT frame;
            GetWindowRect(dialog, &frame);
            seen.saved = SavePng(CaptureScreen(frame), shot);
            PressKey(dialog, key);
            seen.closedByKey = AwaitClosed(dialog);
            if (!seen.closedByKey) {
                PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
                AwaitClosed(dialog);
            }
        });
        unsigned char result = SelectDirectory(nullptr, "请选择游戏的存档目录：", root, path);
        watcher.Join();
        seen.problems.insert(seen.problems.end(), watcher.problems.begin(), watcher.problems.end());
        return result;
    }
};

TEST_F(LiveSelectDirectory, OpensOnTheInitialFolderAndReturnsItWhenConfirmed) {
    char path[MAX_PATH];
    Seen seen;
    unsigned char result = 0;
    // Wine's browser now and then drops a selection that arrives while it
    // is still filling the tree (seen on a loaded machine: it stays on the
    // desktop). A second try tells that apart from a selection never sent.
    for (int attempt = 0; attempt < 2; ++attempt) {
        std::strcpy(path, initial.c_str());
        seen = Seen{};
        result = Browse(nullptr, path, "selectdirectory.png", VK_RETURN, seen);
        if (ToUtf8(seen.selected) == ToUtf8("存档")) break;
    }
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(seen.problems.empty()) << testing::PrintToString(seen.problems);
    EXPECT_EQ(ToUtf8(seen.selected), ToUtf8("存档"));
    EXPECT_TRUE(seen.closedByKey);
    EXPECT_TRUE(seen.saved);
    EXPECT_EQ(ToUtf8(path), ToUtf8(initial));
}

TEST_F(LiveSelectDirectory, TreeStartsAtTheRootGivenInUtf16) {
    char path[MAX_PATH];
    std::strcpy(path, initial.c_str());
    Seen seen;
    EXPECT_EQ(Browse(L"C:\\qmtest\\dialogs-live", path, "selectdirectory-root.png", VK_RETURN, seen), 1);
    EXPECT_TRUE(seen.problems.empty()) << testing::PrintToString(seen.problems);
    EXPECT_EQ(seen.top, "dialogs-live");
    EXPECT_EQ(ToUtf8(seen.selected), ToUtf8("存档"));
    EXPECT_TRUE(seen.closedByKey);
    EXPECT_EQ(ToUtf8(path), ToUtf8(initial));
}

TEST_F(LiveSelectDirectory, EscapeCancelsAndLeavesThePath) {
    char path[MAX_PATH];
    std::memset(path, 0x5A, sizeof path);
    std::strcpy(path, initial.c_str());
    const std::string before(path, sizeof path);
    Seen seen;
    EXPECT_EQ(Browse(nullptr, path, "selectdirectory-cancel.png", VK_ESCAPE, seen), 0);
    EXPECT_TRUE(seen.closedByKey);
    EXPECT_EQ(std::string(path, sizeof path), before);
}

}  // namespace
