// The file and directory commands through scripts run by RunGameCfg, and the
// exports DelDirectory and GetDirSize, on the real (Wine) file system. Trees
// that only the Unix side can make (links, a read-only folder, a sparse
// 5 GiB file, the drive Q: and the share \\qmfiles\share) come from
// files_fixture.sh, which CTest runs first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "import_hook.h"
#include "process_usage.h"
#include "support.h"

#include <shellapi.h>

using namespace qmtest;
using Lines = std::vector<std::string>;

namespace {

const std::string kFixture = "C:\\qmtest\\files-fixture";

#define ASSERT_FIXTURE()                                                                                   \
    ASSERT_TRUE(Exists(kFixture + "\\links")) << "made by files_fixture.sh: run this test through ctest"

// Runs a script of these lines from a folder of its own and returns the
// lines between "开始脚本的执行" and the end line.
Lines ScriptBody(const std::string& script) {
    ScratchFolder scripts("files-script");
    return qmtest::ScriptBody(scripts.Path(), script);
}

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

void WriteWithAttributes(const std::string& path, DWORD attributes) {
    WriteBytes(path, "data");
    SetFileAttributesA(path.c_str(), attributes);
}

// Makes the current directory another one for the life of the object.
class CurrentDirectory {
public:
    explicit CurrentDirectory(const std::string& path) {
        char buffer[MAX_PATH * 2] = {};
        GetCurrentDirectoryA(sizeof buffer, buffer);
        saved_ = buffer;
        changed_ = SetCurrentDirectoryA(path.c_str()) != FALSE;
    }
    ~CurrentDirectory() { SetCurrentDirectoryA(saved_.c_str()); }
    bool Changed() const { return changed_; }

private:
    std::string saved_;
    bool changed_ = false;
};

int __stdcall FaultingFileOperation(SHFILEOPSTRUCTA*) {
    *static_cast<volatile int*>(nullptr) = 1;
    return 0;
}

// ---- copy ---------------------------------------------------------------

TEST(Copy, ReportsTheShellOperationsOwnOutcome) {
    ScratchFolder folder("files-copy");
    const std::string a = folder / "a.txt";
    WriteBytes(a, "abc");
    const std::string missing = folder / "missing.txt";

    // The shell's own number for a missing source, as the shell answers it.
    std::string from = missing + '\0', to = (folder / "x.txt") + '\0';
    SHFILEOPSTRUCTA operation{};
    operation.wFunc = FO_COPY;
    operation.pFrom = from.c_str();
    operation.pTo = to.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
    const int missingCode = SHFileOperationA(&operation);
    ASSERT_NE(missingCode, 0);

    struct Case { std::string line; Lines output; };
    const std::vector<Case> cases = {
        {"copy " + a, {"正在复制..."}},
        // Everything after the first comma, trimmed, is the destination.
        {"copy  " + a + " ,  " + (folder / "b.txt, c") + " ",
         {"正在复制...", "成功复制" + a + "到" + (folder / "b.txt, c")}},
        {"copy " + missing + "," + (folder / "y.txt"),
         {"正在复制...", "复制" + missing + "到" + (folder / "y.txt") + "失败，错误号：" + std::to_string(missingCode)}},
    };
    for (const Case& c : cases) EXPECT_EQ(ScriptBody(c.line + "\r\n"), c.output) << c.line;
    EXPECT_EQ(ReadBytes(folder / "b.txt, c"), "abc");
    EXPECT_FALSE(Exists(folder / "y.txt"));
}

// What the shell's file operation was handed, read during the call.
struct RecordedOperation {
    HWND owner;
    UINT function;
    std::string from, to, title;
    FILEOP_FLAGS flags;
    BOOL aborted;
    void* mappings;
};
RecordedOperation g_operation;
decltype(&SHFileOperationA) g_realFileOperation = nullptr;

// A double-zero-terminated name list, both zeros included.
std::string NameList(const char* list) {
    size_t length = 0;
    while (list[length] || list[length + 1]) ++length;
    return std::string(list, length + 2);
}

int __stdcall RecordingFileOperation(SHFILEOPSTRUCTA* operation) {
    g_operation = {operation->hwnd,           operation->wFunc, NameList(operation->pFrom),
                   NameList(operation->pTo),  operation->lpszProgressTitle ? operation->lpszProgressTitle : "(null)",
                   operation->fFlags,         operation->fAnyOperationsAborted,
                   operation->hNameMappings};
    return g_realFileOperation(operation);
}

TEST(Copy, HandsTheShellOneSilentUnconfirmedCopy) {
    ScratchFolder folder("files-copy-record");
    WriteBytes(folder / "a.txt", "abc");
    ImportPatch patch(GetModuleHandleA("qmComm.dll"), "shell32.dll", "SHFileOperationA",
                      reinterpret_cast<void*>(&RecordingFileOperation));
    ASSERT_TRUE(patch.Took());
    g_realFileOperation = patch.Original<decltype(&SHFileOperationA)>();
    g_operation = {};

    const std::string a = folder / "a.txt", b = folder / "b.txt";
    EXPECT_EQ(ScriptBody("copy " + a + " , " + b + "\r\n"), (Lines{"正在复制...", "成功复制" + a + "到" + b}));
    EXPECT_EQ(g_operation.owner, nullptr);
    EXPECT_EQ(g_operation.function, UINT{FO_COPY});
    EXPECT_EQ(g_operation.from, a + std::string(2, '\0'));
    EXPECT_EQ(g_operation.to, b + std::string(2, '\0'));
    EXPECT_EQ(g_operation.flags, FILEOP_FLAGS{0x14});
    EXPECT_EQ(g_operation.title, "正在复制" + a + "到" + b + "，请稍等...");
    EXPECT_EQ(g_operation.aborted, FALSE);
    EXPECT_EQ(g_operation.mappings, nullptr);
    EXPECT_EQ(ReadBytes(b), "abc");
}

TEST(Copy, AFaultInsideTheShellIsAFailureWithNumberZero) {
    ScratchFolder folder("files-copy-fault");
    ImportPatch patch(GetModuleHandleA("qmComm.dll"), "shell32.dll", "SHFileOperationA",
                      reinterpret_cast<void*>(&FaultingFileOperation));
    ASSERT_TRUE(patch.Took());
    // The run goes on after the fault.
    EXPECT_EQ(ScriptBody("copy a.txt, b.txt\r\ncreatedir " + (folder / "after") + "\r\n"),
              (Lines{"正在复制...", "复制a.txt到b.txt失败，错误号：0", "成功建立目录 " + (folder / "after")}));
}

// ---- delfile ------------------------------------------------------------

TEST(DelFile, DeletesEveryFileOfItsFolderButNoFolderAndCountsWhatWent) {
    ScratchFolder folder("files-delfile");
    WriteBytes(folder / "plain.txt", "p");
    WriteWithAttributes(folder / "ro.txt", FILE_ATTRIBUTE_READONLY);
    WriteWithAttributes(folder / "hidden.txt", FILE_ATTRIBUTE_HIDDEN);
    WriteWithAttributes(folder / "system.txt", FILE_ATTRIBUTE_SYSTEM);
    WriteWithAttributes(folder / "all.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    WriteBytes(folder / "open.txt", "o");
    ASSERT_TRUE(CreateDirectoryA((folder / "sub").c_str(), nullptr));
    WriteBytes(folder / "sub\\inner.txt", "i");

    HANDLE open = CreateFileA((folder / "open.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(open, INVALID_HANDLE_VALUE);
    Lines body = ScriptBody("delfile " + (folder / "*.*") + "\r\n");
    CloseHandle(open);

    EXPECT_EQ(body, (Lines{"正在删除文件" + (folder / "*.*") + "...", "共删除5个文件"}));
    for (const char* gone : {"plain.txt", "ro.txt", "hidden.txt", "system.txt", "all.txt"})
        EXPECT_FALSE(Exists(folder / gone)) << gone;
    EXPECT_TRUE(Exists(folder / "open.txt"));
    EXPECT_EQ(ReadBytes(folder / "sub\\inner.txt"), "i");
}

TEST(DelFile, PatternsRelativeMissingAndDoubleByte) {
    ScratchFolder folder("files-delfile-patterns");
    for (const char* name : {"a.tmp", "b.tmp", "c.txt", "a誠b.txt", "a誠c.dat"}) WriteBytes(folder / name, "x");
    CurrentDirectory here(folder.Path());
    ASSERT_TRUE(here.Changed());

    struct Case { std::string pattern; int count; };
    const std::vector<Case> cases = {
        {"*.tmp", 2},                          // the current directory
        {folder / "none*.*", 0},
        {folder / "no-such-folder\\*.*", 0},
        // "誠" is 0x95 0x5C: the folder part ends before it, not inside it.
        {folder / "a誠*.txt", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ScriptBody("delfile " + c.pattern),
                  (Lines{"正在删除文件" + c.pattern + "...", "共删除" + std::to_string(c.count) + "个文件"}))
            << c.pattern;
    EXPECT_FALSE(Exists(folder / "a.tmp"));
    EXPECT_FALSE(Exists(folder / "a誠b.txt"));
    EXPECT_TRUE(Exists(folder / "a誠c.dat"));
    EXPECT_TRUE(Exists(folder / "c.txt"));
}

// ---- createdir, attrib --------------------------------------------------

TEST(CreateDir, CreatesTheLastLevelOnly) {
    ScratchFolder folder("files-createdir");
    const std::string made = folder / "新目录", orphan = folder / "missing\\child";
    EXPECT_EQ(ScriptBody("createdir " + made + "\r\ncreatedir " + made + "\r\ncreatedir " + orphan + "\r\n"),
              (Lines{"成功建立目录 " + made, "建立目录 " + made + " 失败，错误号：183",
                     "建立目录 " + orphan + " 失败，错误号：3"}));
    EXPECT_EQ(Attributes(made) & FILE_ATTRIBUTE_DIRECTORY, DWORD{FILE_ATTRIBUTE_DIRECTORY});
    EXPECT_FALSE(Exists(folder / "missing"));
}

TEST(Attrib, SetsTheGivenBitsOrNormal) {
    ScratchFolder folder("files-attrib");
    const std::string file = folder / "f.txt";
    const DWORD kLow = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
    struct Case { std::string suffix; DWORD start, low; };
    const std::vector<Case> cases = {
        {"", kLow, 0},
        {", 3", 0, 3},
        {" ,$21 ", 0, 1},
        {", 0x4", 0, 4},
        {", x1y", kLow, 0},   // not a number: normal
        {",", kLow, 0},
    };
    for (const Case& c : cases) {
        WriteWithAttributes(file, FILE_ATTRIBUTE_NORMAL);
        SetFileAttributesA(file.c_str(), c.start ? c.start : FILE_ATTRIBUTE_NORMAL);
        EXPECT_EQ(ScriptBody("attrib " + file + c.suffix), (Lines{"正在设置文件" + file + "的属性..."})) << c.suffix;
        EXPECT_EQ(Attributes(file) & kLow, c.low) << c.suffix;
    }
    SetFileAttributesA(file.c_str(), FILE_ATTRIBUTE_NORMAL);

    const std::string missing = folder / "missing.txt";
    EXPECT_EQ(ScriptBody("attrib " + missing + ", 1"),
              (Lines{"正在设置文件" + missing + "的属性...", "设置文件" + missing + "的属性失败，错误号：2"}));
}

// ---- deldir and DelDirectory --------------------------------------------

// What the folder callback saw: each path, how many entries that folder
// held at that moment, and which of the watched folders still existed.
struct Visit { std::string path; size_t entries; std::vector<std::string> present; };
std::vector<Visit> g_visits;
std::vector<std::string> g_watched;

size_t EntryCount(const std::string& folder) {
    size_t count = 0;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "*.*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do count += std::string(data.cFileName) != "." && std::string(data.cFileName) != "..";
    while (FindNextFileA(find, &data));
    FindClose(find);
    return count;
}

void __stdcall RecordFolder(const char* path) {
    Visit visit{path, EntryCount(path), {}};
    for (const std::string& folder : g_watched)
        if (Exists(folder)) visit.present.push_back(folder);
    g_visits.push_back(visit);
}

TEST(DelDir, EmptiesAndRemovesATreeWithEveryKindOfFile) {
    ScratchFolder folder("files-deldir");
    const std::string tree = folder / "tree";
    CreateDirectoryA(tree.c_str(), nullptr);
    CreateDirectoryA((tree + "\\sub").c_str(), nullptr);
    WriteWithAttributes(tree + "\\ro.txt", FILE_ATTRIBUTE_READONLY);
    WriteWithAttributes(tree + "\\sub\\hs.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM);
    CreateDirectoryA((folder / "abc").c_str(), nullptr);
    CreateDirectoryA((folder / "ab").c_str(), nullptr);
    WriteBytes(folder / "ab\\keep.txt", "k");
    CurrentDirectory here(folder.Path());
    ASSERT_TRUE(here.Changed());

    EXPECT_EQ(ScriptBody("deldir " + tree + "\r\ndeldir abc\r\ndeldir ab\r\n"),
              (Lines{"正在删除整个目录" + tree + "...", "完成目录删除工作", "正在删除整个目录abc...",
                     "完成目录删除工作", "正在删除整个目录ab...", "完成目录删除工作"}));
    EXPECT_FALSE(Exists(tree));
    EXPECT_FALSE(Exists(folder / "abc"));
    EXPECT_EQ(ReadBytes(folder / "ab\\keep.txt"), "k");
}

TEST(DelDirectory, CallbackSeesEachFolderBeforeItsContentsWithOrWithoutBackslash) {
    ScratchFolder folder("files-deldirectory");
    for (const std::string& given : {folder / "t", folder / "t\\"}) {
        const std::string t = folder / "t\\";
        const std::vector<std::string> folders = {t, t + "a\\", t + "a\\b\\", t + "d\\"};
        for (const std::string& f : folders) CreateDirectoryA(f.c_str(), nullptr);
        for (const char* file : {"g.txt", "a\\f.txt", "a\\b\\c.txt", "d\\e.txt"}) WriteBytes(t + file, "x");
        std::vector<size_t> startEntries;
        for (const std::string& f : folders) startEntries.push_back(EntryCount(f));

        g_visits.clear();
        g_watched = folders;
        DelDirectory(given.c_str(), RecordFolder);
        EXPECT_FALSE(Exists(t)) << given;

        ASSERT_EQ(g_visits.size(), folders.size()) << given;
        EXPECT_EQ(g_visits[0].path, t);
        for (size_t i = 0; i < folders.size(); ++i) {
            auto visit = std::find_if(g_visits.begin(), g_visits.end(),
                                      [&](const Visit& v) { return v.path == folders[i]; });
            ASSERT_NE(visit, g_visits.end()) << folders[i];
            // Nothing inside had been touched yet.
            EXPECT_EQ(visit->entries, startEntries[i]) << folders[i];
            // A folder seen earlier is an ancestor, or it is gone already:
            // a subfolder goes completely before its parent's next entry.
            for (auto earlier = g_visits.begin(); earlier != visit; ++earlier) {
                bool ancestor = folders[i].compare(0, earlier->path.size(), earlier->path) == 0;
                bool present = std::count(visit->present.begin(), visit->present.end(), earlier->path) > 0;
                EXPECT_EQ(present, ancestor) << earlier->path << " at " << folders[i];
            }
        }
    }
    g_watched.clear();
}

TEST(DelDirectory, MissingFolderShortNamesAndNull) {
    ScratchFolder folder("files-deldirectory-missing");
    g_visits.clear();
    DelDirectory((folder / "none").c_str(), RecordFolder);
    ASSERT_EQ(g_visits.size(), 1u);
    EXPECT_EQ(g_visits[0].path, folder / "none\\");

    CurrentDirectory here(folder.Path());
    ASSERT_TRUE(here.Changed());
    CreateDirectoryA("ab", nullptr);
    g_visits.clear();
    for (const char* path : {"ab", "ab\\", "", "\\"}) DelDirectory(path, RecordFolder);
    DelDirectory(nullptr, RecordFolder);
    DelDirectory((folder / "none").c_str(), nullptr);
    EXPECT_TRUE(g_visits.empty());
    EXPECT_TRUE(Exists(folder / "ab"));
}

TEST(DelDirectory, NameEndingInTheBackslashByteOfADoubleByteCharacter) {
    // "誠" is 0x95 0x5C: taken byte by byte the name would already end in a
    // backslash and the folder would be searched as "...誠*.*".
    ScratchFolder folder("files-deldirectory-dbcs");
    const std::string tree = folder / "目录誠";
    CreateDirectoryA(tree.c_str(), nullptr);
    CreateDirectoryA((tree + "\\子誠").c_str(), nullptr);
    WriteBytes(tree + "\\a.txt", "a");
    WriteBytes(tree + "\\子誠\\b.txt", "b");
    WriteBytes(folder / "目录誠keep.txt", "k");
    g_visits.clear();
    DelDirectory(tree.c_str(), RecordFolder);
    EXPECT_FALSE(Exists(tree));
    EXPECT_TRUE(Exists(folder / "目录誠keep.txt"));
    ASSERT_EQ(g_visits.size(), 2u);
    EXPECT_EQ(g_visits[0].path, tree + "\\");
    EXPECT_EQ(g_visits[1].path, tree + "\\子誠\\");
}

TEST(DelDirectory, RefusesDriveAndShareRootsInEverySpelling) {
    ASSERT_FIXTURE();
    const std::vector<std::string> markers = {"Q:\\marker.txt", "Q:\\sub\\inner.txt", "\\\\qmfiles\\share\\marker.txt",
                                              "\\\\qmfiles\\share\\sub\\inner.txt"};
    for (const std::string& marker : markers) ASSERT_TRUE(Exists(marker)) << marker;
    {
        // Relative and rooted names then resolve on Q:, never on a real drive.
        CurrentDirectory onQ("Q:\\sub");
        ASSERT_TRUE(onQ.Changed());
        g_visits.clear();
        for (const char* root : {"Q:\\", "Q:", "Q:\\\\", "Q:/", "Q:\\.\\", "Q:\\sub\\..", "q:\\sub\\..\\.\\",
                                 "\\\\?\\Q:\\", "\\\\.\\Q:\\", "//?/Q:/", "\\..", "..\\.", "\\.\\",
                                 "\\\\qmfiles\\share", "\\\\qmfiles\\share\\", "//qmfiles/share/",
                                 "\\\\qmfiles\\share\\sub\\..\\", "\\\\?\\UNC\\qmfiles\\share\\", "\\\\qmfiles\\",
                                 // Names of whole volumes that no path rule can see through, and
                                 // the root folder named by its index stream.
                                 "\\\\?\\Volume{00000000-0000-0000-0000-000000000043}\\",
                                 "\\\\.\\GLOBALROOT\\Device\\HarddiskVolume1\\", "Q:\\:$I30:$INDEX_ALLOCATION",
                                 "\\:$I30:$INDEX_ALLOCATION"})
            DelDirectory(root, RecordFolder);
        EXPECT_TRUE(g_visits.empty());
        EXPECT_EQ(ScriptBody("deldir Q:\\\r\ndeldir Q:/\r\n"),
                  (Lines{"正在删除整个目录Q:\\...", "完成目录删除工作", "正在删除整个目录Q:/...", "完成目录删除工作"}));
    }
    for (const std::string& marker : markers) EXPECT_TRUE(Exists(marker)) << marker;

    // One level below a root is an ordinary folder.
    DelDirectory("Q:\\sub", nullptr);
    DelDirectory("\\\\?\\UNC\\qmfiles\\share\\sub\\", nullptr);
    EXPECT_FALSE(Exists("Q:\\sub"));
    EXPECT_FALSE(Exists("\\\\qmfiles\\share\\sub"));
    EXPECT_TRUE(Exists("Q:\\marker.txt"));
    EXPECT_TRUE(Exists("\\\\qmfiles\\share\\marker.txt"));
}

// True when the platform opens a link itself rather than what it points to:
// only then can a link be removed without touching its target. Wine
// resolves Unix symbolic links on every open.
bool PlatformOpensLinksThemselves(const std::string& link) {
    HANDLE handle = CreateFileA(link.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    BY_HANDLE_FILE_INFORMATION info{};
    bool own = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle(handle, &info) &&
               (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    return own;
}

TEST(DelDirectory, NeverFollowsALink) {
    ASSERT_FIXTURE();
    const std::string links = kFixture + "\\links";
    const std::string toFull = links + "\\tree\\to-full", toEmpty = links + "\\tree\\sub\\to-empty";
    ASSERT_EQ(Attributes(toFull), DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT});
    const bool linksRemovable = PlatformOpensLinksThemselves(toFull);

    DelDirectory((links + "\\tree").c_str(), nullptr);
    DelDirectory((links + "\\named-link\\").c_str(), nullptr);

    // Behind the links everything stays, the empty folder included.
    EXPECT_EQ(ReadBytes(links + "\\outside-full\\precious.txt"), "precious\n");
    EXPECT_EQ(ReadBytes(links + "\\outside-full\\deep\\more.txt"), "more\n");
    EXPECT_EQ(Attributes(links + "\\outside-empty"), DWORD{FILE_ATTRIBUTE_DIRECTORY});
    // The tree's own files are gone.
    EXPECT_FALSE(Exists(links + "\\tree\\plain.txt"));
    EXPECT_FALSE(Exists(links + "\\tree\\sub\\x.txt"));
    if (linksRemovable) {
        EXPECT_FALSE(Exists(links + "\\tree"));
        EXPECT_FALSE(Exists(links + "\\named-link"));
    } else {
        // The links stay, and so do the folders that hold them.
        EXPECT_EQ(Attributes(toFull), DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT});
        EXPECT_EQ(Attributes(toEmpty), DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT});
        EXPECT_TRUE(Exists(links + "\\named-link"));
    }
}

// ---- DelDirectory where Windows answers otherwise than Wine --------------
//
// Wine opens a Unix link as its target and knows no volume mounted in a
// folder, so DelDirectory's branches for both are reached by letting
// qmComm.dll's imports answer as Windows does.

bool SamePath(const std::string& a, const std::string& b) {
    auto trimmed = [](std::string s) {
        while (s.size() > 3 && s.back() == '\\') s.pop_back();
        return s;
    };
    return lstrcmpiA(trimmed(a).c_str(), trimmed(b).c_str()) == 0;
}

// A plain folder that qmComm.dll is told is a folder link (a junction): its
// directory entry and attributes carry the reparse bit, a handle opened on
// it with FILE_FLAG_OPEN_REPARSE_POINT is the link's own, and removing it
// takes the link away while what lies behind it stays (its content is moved
// to target, out of the tree).
struct LinkAsWindows {
    std::string link, target;
    HANDLE ownHandle = INVALID_HANDLE_VALUE;
    std::vector<std::string> removedLinks;
    std::vector<std::pair<HANDLE, std::string>> searches;  // find handle, folder
    ImportPatch* patches[6] = {};
};
LinkAsWindows g_asWindows;

template <typename F>
F OriginalOf(int index) {
    return g_asWindows.patches[index]->Original<F>();
}

void MarkLinkEntry(const std::string& folder, WIN32_FIND_DATAA* data) {
    if (SamePath(folder + data->cFileName, g_asWindows.link)) data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
}

HANDLE WINAPI CreateFileAsWindows(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE model) {
    HANDLE handle = OriginalOf<decltype(&CreateFileA)>(0)(name, access, share, security, disposition, flags, model);
    if ((flags & FILE_FLAG_OPEN_REPARSE_POINT) && SamePath(name, g_asWindows.link)) g_asWindows.ownHandle = handle;
    return handle;
}

BOOL WINAPI FileInformationAsWindows(HANDLE handle, LPBY_HANDLE_FILE_INFORMATION info) {
    BOOL ok = OriginalOf<decltype(&GetFileInformationByHandle)>(1)(handle, info);
    if (ok && handle == g_asWindows.ownHandle) info->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return ok;
}

DWORD WINAPI AttributesAsWindows(LPCSTR name) {
    DWORD attributes = OriginalOf<decltype(&GetFileAttributesA)>(2)(name);
    if (attributes != INVALID_FILE_ATTRIBUTES && SamePath(name, g_asWindows.link))
        attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
    return attributes;
}

HANDLE WINAPI FindFirstAsWindows(LPCSTR pattern, LPWIN32_FIND_DATAA data) {
    HANDLE find = OriginalOf<decltype(&FindFirstFileA)>(3)(pattern, data);
    if (find == INVALID_HANDLE_VALUE) return find;
    std::string folder = pattern;
    folder.erase(folder.find_last_of('\\') + 1);
    g_asWindows.searches.emplace_back(find, folder);
    MarkLinkEntry(folder, data);
    return find;
}

BOOL WINAPI FindNextAsWindows(HANDLE find, LPWIN32_FIND_DATAA data) {
    BOOL ok = OriginalOf<decltype(&FindNextFileA)>(4)(find, data);
    for (const auto& [handle, folder] : g_asWindows.searches)
        if (ok && handle == find) MarkLinkEntry(folder, data);
    return ok;
}

BOOL WINAPI RemoveDirectoryAsWindows(LPCSTR name) {
    if (!SamePath(name, g_asWindows.link)) return OriginalOf<decltype(&RemoveDirectoryA)>(5)(name);
    g_asWindows.removedLinks.push_back(name);
    return MoveFileA(name, g_asWindows.target.c_str());
}

TEST(DelDirectoryAsWindows, AFolderLinkIsRemovedNeverEntered) {
    ScratchFolder folder("files-link-as-windows");
    const std::string tree = folder / "tree", link = tree + "\\link", target = folder / "target";
    struct Case {
        const char* given;  // what DelDirectory is called with
        std::vector<std::string> visits;
        bool treeGone;
    } cases[] = {
        {"tree", {tree + "\\", link + "\\"}, true},
        {"link\\", {link + "\\"}, false},
    };
    HMODULE library = GetModuleHandleA("qmComm.dll");
    ImportPatch create{library, "kernel32.dll", "CreateFileA", reinterpret_cast<void*>(CreateFileAsWindows)};
    ImportPatch info{library, "kernel32.dll", "GetFileInformationByHandle",
                     reinterpret_cast<void*>(FileInformationAsWindows)};
    ImportPatch attributes{library, "kernel32.dll", "GetFileAttributesA", reinterpret_cast<void*>(AttributesAsWindows)};
    ImportPatch findFirst{library, "kernel32.dll", "FindFirstFileA", reinterpret_cast<void*>(FindFirstAsWindows)};
    ImportPatch findNext{library, "kernel32.dll", "FindNextFileA", reinterpret_cast<void*>(FindNextAsWindows)};
    ImportPatch remove{library, "kernel32.dll", "RemoveDirectoryA", reinterpret_cast<void*>(RemoveDirectoryAsWindows)};
    ImportPatch* patches[] = {&create, &info, &attributes, &findFirst, &findNext, &remove};
    for (int i = 0; i < 6; ++i) {
        ASSERT_TRUE(patches[i]->Took()) << i;
        g_asWindows.patches[i] = patches[i];
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        CreateDirectoryA(tree.c_str(), nullptr);
        CreateDirectoryA(link.c_str(), nullptr);
        CreateDirectoryA((link + "\\deep").c_str(), nullptr);
        WriteBytes(tree + "\\plain.txt", "plain");
        WriteBytes(link + "\\behind.txt", "behind");
        WriteBytes(link + "\\deep\\more.txt", "more");
        g_asWindows.link = link;
        g_asWindows.target = target;
        g_asWindows.ownHandle = INVALID_HANDLE_VALUE;
        g_asWindows.removedLinks.clear();
        g_asWindows.searches.clear();
        g_visits.clear();
        g_watched.clear();

        const std::string given = std::string(c.given) == "tree" ? tree : link + "\\";
        DelDirectory(given.c_str(), RecordFolder);

        std::vector<std::string> visited;
        for (const Visit& v : g_visits) visited.push_back(v.path);
        EXPECT_EQ(visited, c.visits);
        // Removed once, under its name without the backslash that would
        // stand for the target; what lay behind it is whole.
        EXPECT_EQ(g_asWindows.removedLinks, std::vector<std::string>{link});
        EXPECT_EQ(ReadBytes(target + "\\behind.txt"), "behind");
        EXPECT_EQ(ReadBytes(target + "\\deep\\more.txt"), "more");
        EXPECT_FALSE(Exists(link));
        EXPECT_EQ(Exists(tree), !c.treeGone);
        RemoveTree(target);
        RemoveTree(tree);
    }
}

// GetVolumePathNameA as Windows answers it when a volume is mounted in the
// folder mountPoint; looked up at run time, so GetProcAddress hands it out.
// The Windows 9x family has no such function.
std::string g_mountPoint;
int g_volumeQueries = 0;
ImportPatch* g_procPatch = nullptr;

BOOL WINAPI VolumePathAsWindows(LPCSTR path, LPSTR volume, DWORD size) {
    ++g_volumeQueries;
    const std::string mounted = g_mountPoint + "\\";
    const std::string given = path;
    std::string answer = "C:\\";
    if (given.size() >= mounted.size() &&
        lstrcmpiA(given.substr(0, mounted.size()).c_str(), mounted.c_str()) == 0)
        answer = mounted;
    if (answer.size() >= size) return FALSE;
    std::memcpy(volume, answer.c_str(), answer.size() + 1);
    return TRUE;
}

FARPROC WINAPI ProcAddressAsWindows(HMODULE module, LPCSTR name) {
    if (HIWORD(reinterpret_cast<ULONG_PTR>(name)) && std::strcmp(name, "GetVolumePathNameA") == 0)
        return NinexFamily() ? nullptr : reinterpret_cast<FARPROC>(reinterpret_cast<void*>(VolumePathAsWindows));
    return g_procPatch->Original<decltype(&GetProcAddress)>()(module, name);
}

TEST(DelDirectoryAsWindows, AFolderWithAVolumeMountedInItIsRefusedOnTheNtFamily) {
    ScratchFolder folder("files-mount-as-windows");
    const std::string mounted = folder / "mounted";
    ImportPatch proc{GetModuleHandleA("qmComm.dll"), "kernel32.dll", "GetProcAddress",
                     reinterpret_cast<void*>(ProcAddressAsWindows)};
    ASSERT_TRUE(proc.Took());
    g_procPatch = &proc;
    g_mountPoint = mounted;
    // On the NT family the folder is a volume's root and stays; a folder
    // below it is an ordinary one. Windows 9x cannot tell, and has no
    // volumes mounted in folders: there it is an ordinary folder too.
    const bool nt = !NinexFamily();
    for (const std::string& given : {mounted, mounted + "\\"}) {
        SCOPED_TRACE(given);
        CreateDirectoryA(mounted.c_str(), nullptr);
        CreateDirectoryA((mounted + "\\sub").c_str(), nullptr);
        WriteBytes(mounted + "\\on-volume.txt", "v");
        WriteBytes(mounted + "\\sub\\below.txt", "b");
        g_volumeQueries = 0;
        g_visits.clear();
        g_watched.clear();

        DelDirectory(given.c_str(), RecordFolder);
        EXPECT_EQ(g_volumeQueries > 0, nt);
        EXPECT_EQ(g_visits.empty(), nt);
        EXPECT_EQ(Exists(mounted + "\\on-volume.txt"), nt);

        DelDirectory((mounted + "\\sub").c_str(), nullptr);
        EXPECT_FALSE(Exists(mounted + "\\sub"));
        RemoveTree(mounted);
    }
}

// ---- GetDirSize ---------------------------------------------------------

TEST(GetDirSize, CountsPlainFoldersDownwardsAndMasksTheTopLevelOnly) {
    ScratchFolder folder("files-dirsize");
    const std::string f = folder.Path();
    auto file = [&](const std::string& name, size_t size) { WriteBytes(f + "\\" + name, std::string(size, 'z')); };
    for (const char* sub : {"sub", "sub\\deeper", ".cache", "hidden", "tool.exe", "誠"})
        CreateDirectoryA((f + "\\" + sub).c_str(), nullptr);
    SetFileAttributesA((f + "\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
    file("a.bin", 10);
    file("b.exe", 200);
    file("sub\\c.bin", 3000);
    file("sub\\deeper\\d.bin", 40000);
    file(".cache\\e.bin", 500000);   // not entered: name begins with a dot
    file("hidden\\f.bin", 7);        // not entered: attribute word is not 16
    file("tool.exe\\g.bin", 60);
    file("誠\\h.bin", 800);
    const long long all = 10 + 200 + 3000 + 40000 + 60 + 800;

    struct Case { std::string pattern; long long size; };
    const std::vector<Case> cases = {
        {f + "\\*.*", all},
        {f, all},                          // the folder entry itself, entered
        {f + "\\*.exe", 200 + 60},         // and the whole of folder tool.exe
        {f + "\\", 0},
        {f + "\\none\\*.*", 0},
        {"", 0},
        // A name whose last byte is a trail 0x5C: its folder part is f\,
        // so the folder is searched as f\誠\*.*.
        {f + "\\誠", 800},
    };
    for (const Case& c : cases) EXPECT_EQ(GetDirSize(c.pattern.c_str()), c.size) << ToUtf8(c.pattern);
    EXPECT_EQ(GetDirSize(nullptr), 0);
}

// A tree of many folders, so that helper threads join the search: 4
// folders of 6 subfolders of 2 more, a file of its own size in each, and
// content that must not count in a hidden folder and a dot folder. The
// 0x5C trail byte of "誠" sits in the middle of a quarter of the paths.
long long MakeLargeTree(const std::string& top) {
    long long total = 0;
    int serial = 0;
    auto file = [&](const std::string& path) {
        const size_t size = 100 + 37 * size_t(serial++);
        WriteBytes(path, std::string(size, 'q'));
        total += static_cast<long long>(size);
    };
    for (int a = 0; a < 4; ++a) {
        const std::string first = top + "\\" + (a == 2 ? "誠" : "top" + std::to_string(a));
        CreateDirectoryA(first.c_str(), nullptr);
        file(first + "\\f.bin");
        for (int b = 0; b < 6; ++b) {
            const std::string second = first + "\\mid" + std::to_string(b);
            CreateDirectoryA(second.c_str(), nullptr);
            file(second + "\\f.bin");
            for (int c = 0; c < 2; ++c) {
                const std::string third = second + "\\leaf" + std::to_string(c);
                CreateDirectoryA(third.c_str(), nullptr);
                file(third + "\\f.bin");
            }
        }
        for (const char* skipped : {"\\hidden", "\\.dot"}) {
            CreateDirectoryA((first + skipped).c_str(), nullptr);
            WriteBytes(first + skipped + "\\x.bin", std::string(999, 'x'));
        }
        SetFileAttributesA((first + "\\hidden").c_str(), FILE_ATTRIBUTE_HIDDEN);
    }
    return total;
}

struct DirSizeCall {
    const std::string* pattern;
    long long total = -1;
};

DWORD WINAPI CallDirSize(void* parameter) {
    auto* call = static_cast<DirSizeCall*>(parameter);
    call->total = GetDirSize(call->pattern->c_str());
    return 0;
}

TEST(GetDirSize, LargeTreeGivesTheSameTotalFromSeveralThreadsAndLeavesNoHandle) {
    ScratchFolder folder("files-dirsize-large");
    const long long expected = MakeLargeTree(folder.Path());
    const std::string pattern = folder.Path() + "\\*.*";
    GetDirSize(pattern.c_str());  // what the system sets up once
    const DWORD handlesBefore = HandleCount();

    EXPECT_EQ(GetDirSize(pattern.c_str()), expected);
    EXPECT_EQ(GetDirSize(folder.Path().c_str()), expected);
    DirSizeCall calls[4];
    HANDLE threads[4];
    for (int i = 0; i < 4; ++i) {
        calls[i].pattern = &pattern;
        threads[i] = CreateThread(nullptr, 0, &CallDirSize, &calls[i], 0, nullptr);
        ASSERT_NE(threads[i], nullptr);
    }
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (HANDLE t : threads) CloseHandle(t);
    for (const DirSizeCall& c : calls) EXPECT_EQ(c.total, expected);

    // Helpers leave on their own after the total is in; give them a moment.
    DWORD handlesAfter = HandleCount();
    for (int i = 0; i < 100 && handlesAfter > handlesBefore; ++i) {
        Sleep(50);
        handlesAfter = HandleCount();
    }
    EXPECT_EQ(handlesAfter, handlesBefore);
}

// A host may free the library as soon as the call returns, while helper
// threads are still starting or on their way out: they keep it loaded until
// they have left, and then it goes. In every other round the call is made
// holding the loader's lock (as from a DllMain), so no helper can start
// before the call has returned and the library has been freed; the call
// must not wait for them either.
TEST(GetDirSize, LibraryFreedRightAfterASearchGoesOnceItsHelpersHaveLeft) {
    using LockLoader = LONG(WINAPI*)(ULONG, ULONG*, ULONG_PTR*);
    using UnlockLoader = LONG(WINAPI*)(ULONG, ULONG_PTR);
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    const auto lockLoader =
        reinterpret_cast<LockLoader>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrLockLoaderLock")));
    const auto unlockLoader =
        reinterpret_cast<UnlockLoader>(reinterpret_cast<void*>(GetProcAddress(ntdll, "LdrUnlockLoaderLock")));
    ASSERT_TRUE(lockLoader && unlockLoader);

    ScratchFolder folder("files-dirsize-free"), library("files-dirsize-library");
    for (int i = 0; i < 12; ++i) {
        CreateDirectoryA((folder / ("d" + std::to_string(i))).c_str(), nullptr);
        WriteBytes(folder / ("d" + std::to_string(i) + "\\f.bin"), std::string(10 + i, 'q'));
    }
    const long long expected = 12 * 10 + 66;
    const std::string copy = library / "qmFreed.dll";
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\qmComm.dll").c_str(), copy.c_str(), FALSE));
    for (int round = 0; round < 10; ++round) {
        ULONG_PTR cookie = 0;
        const bool locked = round % 2 == 1;
        if (locked) ASSERT_EQ(lockLoader(0, nullptr, &cookie), 0);
        HMODULE module = LoadLibraryA(copy.c_str());
        ASSERT_NE(module, nullptr);
        const auto dirSize = reinterpret_cast<decltype(&GetDirSize)>(
            reinterpret_cast<void*>(GetProcAddress(module, "GetDirSize")));
        ASSERT_NE(dirSize, nullptr);
        EXPECT_EQ(dirSize((folder.Path() + "\\*.*").c_str()), expected);
        ASSERT_TRUE(FreeLibrary(module));
        // Its helpers have not started yet: they still hold the library.
        const bool heldByHelpers = GetModuleHandleA(copy.c_str()) != nullptr;
        if (locked) unlockLoader(0, cookie);
        if (locked) EXPECT_TRUE(heldByHelpers) << "round " << round << ": freed under helpers yet to start";
        bool gone = false;
        for (int i = 0; i < 200 && !gone; ++i) {
            gone = GetModuleHandleA(copy.c_str()) == nullptr;
            if (!gone) Sleep(25);
        }
        ASSERT_TRUE(gone) << "round " << round << ": the library stayed loaded";
    }
}

TEST(GetDirSize, ReadOnlyFolderAndLinksAreNotEnteredAndBigFilesCountWhole) {
    ASSERT_FIXTURE();
    const std::string size = kFixture + "\\size";
    ASSERT_EQ(Attributes(size + "\\ro"), DWORD{FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY});
    // big.bin, 5 GiB; ro\ and the link add their own sizes (0) only.
    EXPECT_EQ(GetDirSize((size + "\\*.*").c_str()), 5LL << 30);
    EXPECT_EQ(GetDirSize((size + "\\ro").c_str()), 0);
    EXPECT_EQ(GetDirSize((size + "\\ro\\*.*").c_str()), 1000);
}

}  // namespace
