// The library's boundary: its export and import tables, its code page, and
// a load and unload that leave no trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support.h"

#include <tlhelp32.h>

using namespace qmtest;

namespace {

// Grows with each command family and service that lands.
const std::vector<std::string> kExpectedExports = {
    "DecryptBuf",
    "DelDirectory",
    "EncryptBuf",
    "GetDirSize",
    "GetDiskID2K",
    "GetDiskID9x",
    "GetFileMD5",
    "GetIP",
    "GetIPList",
    "GetMacAddress",
    "GetPort",
    "GetStringMD5",
    "GetgbIP",
    "IsCryptScript",
    "MsgBox",
    "RunAndWait",
    "RunGameCfg",
    "SelectDirectory",
    "WinExit",
};

// Turns a relative virtual address into a pointer into the mapped image. A module handle is the
// image's base address, so image offsets add to it directly. Nothing checks bounds, so the rva
// must lie inside the image.
template <typename T>
const T* At(HMODULE module, DWORD rva) {
    return reinterpret_cast<const T*>(reinterpret_cast<const BYTE*>(module) + rva);
}

// Follows e_lfanew from the DOS header at offset 0 to the NT headers. It always reads them with
// the 32-bit layout, so the data directories it yields are right only for a 32-bit image.
const IMAGE_NT_HEADERS32* Headers(HMODULE module) {
    auto dos = At<IMAGE_DOS_HEADER>(module, 0);
    return At<IMAGE_NT_HEADERS32>(module, dos->e_lfanew);
}

// Walks the name pointer table: NumberOfNames rvas, each pointing to a null-terminated name.
// Exports reachable only by ordinal have no name and never appear. The sort makes the comparison
// independent of table order; kExpectedExports is in byte order, which is why GetgbIP follows
// GetStringMD5.
std::vector<std::string> ExportNames(HMODULE module) {
    const auto& dir = Headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    auto exports = At<IMAGE_EXPORT_DIRECTORY>(module, dir.VirtualAddress);
    auto names = At<DWORD>(module, exports->AddressOfNames);
    std::vector<std::string> result;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) result.emplace_back(At<char>(module, names[i]));
    std::sort(result.begin(), result.end());
    return result;
}

// Import descriptors run until one whose Name is zero, the table's terminator. Names are
// lowercased so the set lookups match whatever case the linker wrote.
std::vector<std::string> ImportedLibraries(HMODULE module) {
    const auto& dir = Headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<std::string> result;
    for (auto desc = At<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); desc->Name; ++desc) {
        std::string name = At<char>(module, desc->Name);
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        result.push_back(name);
    }
    return result;
}

// The import lookup entries of one library: a name or a number each.
std::vector<const IMAGE_THUNK_DATA32*> ImportEntries(HMODULE module, const std::string& library) {
    const auto& dir = Headers(module)->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    std::vector<const IMAGE_THUNK_DATA32*> result;
    for (auto desc = At<IMAGE_IMPORT_DESCRIPTOR>(module, dir.VirtualAddress); desc->Name; ++desc) {
        if (lstrcmpiA(At<char>(module, desc->Name), library.c_str()) != 0) continue;
        // After loading, FirstThunk entries are overwritten with resolved addresses, so the
        // unbound lookup table in OriginalFirstThunk is preferred. FirstThunk is used only when
        // there is no lookup table. Each thunk list ends at a zero entry. A library named by two
        // descriptors contributes the entries of both.
        DWORD thunks = desc->OriginalFirstThunk ? desc->OriginalFirstThunk : desc->FirstThunk;
        for (auto thunk = At<IMAGE_THUNK_DATA32>(module, thunks); thunk->u1.AddressOfData; ++thunk)
            result.push_back(thunk);
    }
    return result;
}

// Names of the functions imported by name from one library.
std::vector<std::string> ImportedFunctions(HMODULE module, const std::string& library) {
    std::vector<std::string> result;
    for (const IMAGE_THUNK_DATA32* entry : ImportEntries(module, library))
        if (!(entry->u1.Ordinal & IMAGE_ORDINAL_FLAG32))
            result.emplace_back(At<IMAGE_IMPORT_BY_NAME>(module, entry->u1.AddressOfData)->Name);
    return result;
}

// Counts the entries with the ordinal flag set; ImportsOnlyWhatWindows95AndNt4Export expects zero
// for every library.
size_t ImportedByOrdinal(HMODULE module, const std::string& library) {
    auto entries = ImportEntries(module, library);
    return std::count_if(entries.begin(), entries.end(),
                         [](const IMAGE_THUNK_DATA32* entry) { return entry->u1.Ordinal & IMAGE_ORDINAL_FLAG32; });
}

// A thread snapshot lists the threads of every process, so each entry is filtered by this
// process's id. LoadAndUnloadLeaveNoTrace compares the count across load and unload.
int ThreadsOfThisProcess() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL ok = Thread32First(snapshot, &entry); ok; ok = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}

std::set<std::string> FolderListing(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    // A folder that cannot be listed yields an empty set.
    if (find == INVALID_HANDLE_VALUE) return names;
    // Each entry is recorded as "name:size", so a file whose size changes counts as a difference,
    // not only added or removed names. Only the low 32 bits of the size are used.
    do names.insert(std::string(data.cFileName) + ":" + std::to_string(data.nFileSizeLow));
    while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCSTR, LPCSTR, WORD language, LONG_PTR list) {
    // lParam carries the vector's address; returning TRUE lets the enumeration continue through
    // every language.
    reinterpret_cast<std::vector<WORD>*>(list)->push_back(language);
    return TRUE;
}

}  // namespace

TEST(Exports, ExactlyTheDocumentedNamesUndecorated) {
    // GetModuleHandleA does not load anything, so this finds the DLL only because the test program
    // already has it loaded under that name.
    HMODULE module = GetModuleHandleA("qmComm.dll");
    ASSERT_NE(module, nullptr);
    // Exact equality fails on any extra export, a missing one, or a decorated form such as a
    // leading underscore or an @ suffix.
    EXPECT_EQ(ExportNames(module), kExpectedExports);
}

TEST(Exports, ImportsOnlySystemLibraries) {
    const std::set<std::string> system = {"kernel32.dll", "user32.dll", "advapi32.dll", "gdi32.dll",
                                          "shell32.dll",  "ole32.dll",  "oleaut32.dll", "wsock32.dll",
                                          "ws2_32.dll",   "msvcrt.dll", "version.dll"};
    HMODULE module = GetModuleHandleA("qmComm.dll");
    ASSERT_NE(module, nullptr);
    for (const std::string& name : ImportedLibraries(module)) EXPECT_TRUE(system.count(name)) << name;
}

// "library function" pairs of tests/dll/old_windows_imports.txt, the
// library in lower case.
std::set<std::pair<std::string, std::string>> OldWindowsImports() {
    std::set<std::pair<std::string, std::string>> allowed;
    std::string text = ReadBytes(QMTEST_OLD_WINDOWS_IMPORTS);
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        start = end + 1;
        // Everything from '#' on is dropped. The first two words are taken, extra words are
        // ignored, and lines with fewer than two words are skipped. For example, "KERNEL32.DLL
        // CreateFileA # note" yields ("kernel32.dll", "CreateFileA"). A final line without a
        // newline is still read, because end falls back to text.size().
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        std::string library, function;
        if (!(words >> library >> function)) continue;
        // Only the library is lowercased, matching ImportedLibraries; function names keep their
        // case, as import names are compared by exact name.
        std::transform(library.begin(), library.end(), library.begin(),
                       [](unsigned char c) { return std::tolower(c); });
        allowed.emplace(library, function);
    }
    return allowed;
}

TEST(Exports, ImportsOnlyWhatWindows95AndNt4Export) {
    const auto allowed = OldWindowsImports();
    // A list that was not found or was read short would make every import fail. The message names
    // the path that was read.
    ASSERT_GT(allowed.size(), 50u) << QMTEST_OLD_WINDOWS_IMPORTS;
    HMODULE module = GetModuleHandleA("qmComm.dll");
    ASSERT_NE(module, nullptr);
    size_t checked = 0;
    for (const std::string& library : ImportedLibraries(module)) {
        // Imports by number cannot be checked against names.
        EXPECT_EQ(ImportedByOrdinal(module, library), 0u) << library;
        for (const std::string& function : ImportedFunctions(module, library)) {
            EXPECT_TRUE(allowed.count({library, function})) << library << " " << function;
            ++checked;
        }
    }
    // Guards against a table walk that finds nothing and so passes with no check made.
    EXPECT_GT(checked, 50u);
    // A name on the list that this system's library lacks is a slip of the
    // list's own.
    for (const auto& [library, function] : allowed) {
        HMODULE system = LoadLibraryA(library.c_str());
        // A library that fails to load counts as a missing function, through the null fallback.
        EXPECT_NE(system ? GetProcAddress(system, function.c_str()) : nullptr, nullptr) << library << " " << function;
    }
}

TEST(Exports, SocketsFromWsock32AndNoIpHelperImport) {
    // Windows 95 without the Winsock 2 update has no ws2_32.dll, and the IP
    // helper is missing on Windows 95 and NT 4: importing either would keep
    // the DLL from loading there. wsock32 has served Winsock 1.1 throughout.
    const std::set<std::string> winsock11 = {
        "accept", "bind", "closesocket", "connect", "getpeername", "getsockname", "getsockopt", "htonl", "htons",
        "inet_addr", "inet_ntoa", "ioctlsocket", "listen", "ntohl", "ntohs", "recv", "recvfrom", "select", "send",
        "sendto", "setsockopt", "shutdown", "socket", "gethostbyaddr", "gethostbyname", "gethostname",
        "getprotobyname", "getprotobynumber", "getservbyname", "getservbyport", "WSAStartup", "WSACleanup",
        "WSASetLastError", "WSAGetLastError", "WSAIsBlocking", "WSAUnhookBlockingHook", "WSASetBlockingHook",
        "WSACancelBlockingCall", "WSAAsyncGetServByName", "WSAAsyncGetServByPort", "WSAAsyncGetProtoByName",
        "WSAAsyncGetProtoByNumber", "WSAAsyncGetHostByName", "WSAAsyncGetHostByAddr", "WSACancelAsyncRequest",
        "WSAAsyncSelect", "__WSAFDIsSet"};
    HMODULE module = GetModuleHandleA("qmComm.dll");
    ASSERT_NE(module, nullptr);
    for (const std::string& name : ImportedLibraries(module)) {
        EXPECT_NE(name, "ws2_32.dll");
        EXPECT_NE(name, "iphlpapi.dll");
    }
    std::vector<std::string> wsock32 = ImportedFunctions(module, "wsock32.dll");
    // These five must be present, and every wsock32 import must come from the Winsock 1.1 set
    // above. Together this pins the socket code to wsock32.
    for (const char* used : {"WSAStartup", "WSACleanup", "gethostname", "gethostbyname", "inet_ntoa"})
        EXPECT_NE(std::find(wsock32.begin(), wsock32.end(), used), wsock32.end()) << used;
    for (const std::string& name : wsock32) EXPECT_TRUE(winsock11.count(name)) << name;
}

TEST(Exports, CarriesTheDriverResourceInChinesePrc) {
    HMODULE module = GetModuleHandleA("qmComm.dll");
    ASSERT_NE(module, nullptr);
    std::vector<WORD> languages;
    // Collects every language in which the "EXE"/"VXDFILE" resource exists; exactly one entry is
    // expected.
    EnumResourceLanguagesA(module, "EXE", "VXDFILE", CollectLanguage, reinterpret_cast<LONG_PTR>(&languages));
    EXPECT_EQ(languages, std::vector<WORD>{2052});
    // Resource names compare without regard to case.
    HRSRC found = FindResourceExA(module, "EXE", "VxdFile", 2052);
    ASSERT_NE(found, nullptr);
    // A zero size would mean the entry exists with no data.
    EXPECT_GT(SizeofResource(module, found), 0u);
}

TEST(Exports, LoadAndUnloadLeaveNoTrace) {
    ScratchFolder folder("lifecycle");
    std::string copy = folder / "qmComm.dll";
    // The copy gives the load its own path, so it maps a fresh image rather than bumping the count
    // on the one already loaded. The listing is taken after the copy, so any file the DLL writes
    // beside itself shows up as a difference.
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\qmComm.dll").c_str(), copy.c_str(), FALSE));
    auto before = FolderListing(folder.Path());
    int threadsBefore = ThreadsOfThisProcess();

    HMODULE module = LoadLibraryA(copy.c_str());
    ASSERT_NE(module, nullptr);
    // A load that starts a thread, for example from the entry point, changes the count here. An
    // unload that leaves one running changes it below.
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
    EXPECT_NE(GetProcAddress(module, "RunGameCfg"), nullptr);
    ASSERT_TRUE(FreeLibrary(module));

    // Null by full path means the copy was actually unmapped, not just dereferenced.
    EXPECT_EQ(GetModuleHandleA(copy.c_str()), nullptr);
    EXPECT_EQ(FolderListing(folder.Path()), before);
    EXPECT_EQ(ThreadsOfThisProcess(), threadsBefore);
}

TEST(Families, TheRunSeesTheWindowsVersionItIsNamedFor) {
    // Set by cmake/wine-run-as; a run by hand sees the prefix's default.
    char named[16] = {};
    // GetEnvironmentVariableA returns zero when the variable is unset. A value too long for the
    // 16-byte buffer returns nonzero but leaves named empty, so it matches no entry and the assert
    // below fails.
    if (!GetEnvironmentVariableA("QM_WINDOWS_VERSION", named, sizeof named)) GTEST_SKIP() << "not a family run";
    struct Expected {
        const char* name;
        DWORD platform, major, minor;
    };
    // Without a compatibility manifest, Windows 10 answers as Windows 8.
    const Expected table[] = {{"win98", VER_PLATFORM_WIN32_WINDOWS, 4, 10},
                              {"winxp", VER_PLATFORM_WIN32_NT, 5, 1},
                              {"win10", VER_PLATFORM_WIN32_NT, 6, 2}};
    const Expected* expected = nullptr;
    for (const Expected& entry : table)
        if (std::string(named) == entry.name) expected = &entry;
    ASSERT_NE(expected, nullptr) << named;
    OSVERSIONINFOA version{};
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(&version));
    EXPECT_EQ(version.dwPlatformId, expected->platform);
    EXPECT_EQ(version.dwMajorVersion, expected->major);
    EXPECT_EQ(version.dwMinorVersion, expected->minor);
    // NinexFamily must agree with the platform the run reports: true exactly for the Windows 95
    // family.
    EXPECT_EQ(NinexFamily(), expected->platform == VER_PLATFORM_WIN32_WINDOWS);
}

TEST(CodePage, SystemCodePageIs936AndChineseNamesRoundTrip) {
    // The checks below depend on narrow file-API strings being this code page.
    ASSERT_EQ(GetACP(), 936u);
    ScratchFolder folder("codepage");
    const std::string name = folder / "游戏设置.txt";
    WriteBytes(name, "abc");
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder / "*.txt").c_str(), &data);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    FindClose(find);
    // Finding the file by wildcard and getting the same bytes back shows the name survived the
    // conversion to and from the file system's wide names.
    EXPECT_EQ(std::string(data.cFileName), "游戏设置.txt");
    EXPECT_EQ(ReadBytes(name), "abc");
}

TEST(CodePage, MessagesAreGbkBytes) {
    // The script path does not exist; the test expects the header line to be printed first anyway.
    std::vector<std::string> lines = RunScript("", "", "C:\\qmtest\\no-such-script.txt");
    ASSERT_FALSE(lines.empty());
    // "铭泽脚本执行器2.1" in code page 936.
    EXPECT_EQ(lines[0], "\xC3\xFA\xD4\xF3\xBD\xC5\xB1\xBE\xD6\xB4\xD0\xD0\xC6\xF7"
                        "2.1");
}
