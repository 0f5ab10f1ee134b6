// The companion commands (updatefile, createlnk, installgame) and the
// stand-ins of the companion components (Ostrel.dll, Pellaro.dll,
// Vantrel.exe). Scripts run through RunGameCfg with the suite folder set to
// a scratch folder; the stand-ins and the doubles of tests/dll/doubles
// record every call they receive, byte for byte, in the file named by
// QM_COMPANION_RECORD. A folder on the library search path (SetDllDirectory)
// plays the place where the system finds a library by its bare name.
#include <gtest/gtest.h>

#include <objidl.h>
#include <shlobj.h>

#include <cstring>
#include <string>
#include <vector>

#include "build_config.h"
#include "protect/container_format.h"
#include "support.h"

using namespace qmtest;
using Lines = std::vector<std::string>;
// One recorded call: the entry's name, the module that answered, the
// arguments.
using Call = std::vector<std::string>;

namespace {

// Splits the record into calls: each field is a decimal length, a colon and that many bytes, and a
// newline where a field would start ends the call, so "4:Race0:\n" gives one call {"Race", ""}.
// Since the length decides, a field may itself hold newlines or colons. A field without its colon
// adds a failure and drops the unfinished call.
std::vector<Call> ReadCalls(const std::string& file) {
    std::string bytes = ReadBytes(file);
    std::vector<Call> calls;
    Call call;
    for (size_t at = 0; at < bytes.size();) {
        if (bytes[at] == '\n') {
            calls.push_back(std::move(call));
            call.clear();
            ++at;
            continue;
        }
        size_t colon = bytes.find(':', at);
        if (colon == std::string::npos) {
            ADD_FAILURE() << "broken record in " << file;
            break;
        }
        // std::stoul throws if the length text holds no digits, which ends the test with an
        // exception.
        size_t length = std::stoul(bytes.substr(at, colon - at));
        call.push_back(bytes.substr(colon + 1, length));
        at = colon + 1 + length;
    }
    return calls;
}

struct Entry {
    std::string section, name, payload;
};

// A container file's bytes, scrambled under the build's key.
std::string Container(const std::vector<Entry>& entries) {
    // Each entry becomes its fixed-size header, scrambled over kHeaderSize bytes, followed by its
    // payload scrambled on its own, both under QM_SCRAMBLE_KEY; entries follow one another with
    // nothing between.
    std::string image;
    for (const Entry& e : entries) {
        auto raw = qm::container::EncodeHeader(e.section, e.name, static_cast<int32_t>(e.payload.size()));
        qm::container::ApplyKeystream(raw.data(), qm::container::kHeaderSize, QM_SCRAMBLE_KEY);
        std::string payload = e.payload;
        qm::container::ApplyKeystream(reinterpret_cast<uint8_t*>(payload.data()),
                                      static_cast<int32_t>(payload.size()), QM_SCRAMBLE_KEY);
        image.append(raw.begin(), raw.end());
        image += payload;
    }
    return image;
}

// Built names a file built beside the tests; StandIn names one in their companions subfolder.
std::string Built(const std::string& name) { return ProgramFolder() + "\\" + name; }
std::string StandIn(const std::string& name) { return ProgramFolder() + "\\companions\\" + name; }

// The desktop window handle as a decimal 32-bit number, the form in which the record holds the
// window argument.
std::string DesktopWindow() {
    return std::to_string(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(GetDesktopWindow())));
}

// True while the library is still mapped in this process; each command is expected to free it
// again.
bool Loaded(const char* library) { return GetModuleHandleA(library) != nullptr; }

DWORD SizeOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // A missing file gives 0xFFFFFFFF, so it cannot pass a check for size 0; only the low 32 bits
    // of a size are returned.
    if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0xFFFFFFFF;
    return data.nFileSizeLow;
}

// A scratch folder with a suite folder (with its Data folder) that every
// script selects first, a folder on the library search path, and the
// record of the companions' calls.
class Companions : public ::testing::Test {
protected:
    // Members initialise in declaration order, so the paths built from folder come after it; the
    // variable points the companions' recording at calls.rec for the fixture's life.
    ScratchFolder folder{"companions"};
    std::string suite = folder / "suite";
    std::string searched = folder / "searched";
    std::string recordFile = folder / "calls.rec";
    EnvironmentVariable record{"QM_COMPANION_RECORD", recordFile};

    void SetUp() override {
        CreateDirectoryA(suite.c_str(), nullptr);
        CreateDirectoryA((suite + "\\Data").c_str(), nullptr);
        CreateDirectoryA(searched.c_str(), nullptr);
        // Makes searched the folder where a library named without a path is found; TearDown
        // restores the default search.
        ASSERT_TRUE(SetDllDirectoryA(searched.c_str()));
    }
    void TearDown() override { SetDllDirectoryA(nullptr); }

    static void Place(const std::string& from, const std::string& to) {
        // Overwrites an existing target, since fail-if-exists is FALSE.
        ASSERT_TRUE(CopyFileA(from.c_str(), to.c_str(), FALSE)) << from << " -> " << to;
    }

    // The log lines of the script that follow its first line, which sets
    // the suite folder.
    Lines Run(const std::string& script) {
        // Deleted first so Calls returns only what this run recorded.
        DeleteFileA(recordFile.c_str());
        Lines body = ScriptBody(folder.Path(), "set quorindelpath = " + suite + "\r\n" + script);
        // The first log line must confirm the suite folder; it is stripped so callers compare only
        // the lines of their own commands.
        if (body.empty() || body.front() != "设置了新的变量 quorindelpath = " + suite) {
            ADD_FAILURE() << "the suite folder was not set";
            return body;
        }
        body.erase(body.begin());
        return body;
    }
    std::vector<Call> Calls() const { return ReadCalls(recordFile); }
};

// ---- updatefile ---------------------------------------------------------------

const std::string kStarted = "正在执行文件对比更新,本地:a,远程:b";
const std::string kOstrelError = "加载Ostrel.dll时出错！";
const std::string kRepaired = "成功完成文件对比工作！";
const std::string kRepairFailed = "文件对比时出现了错误！详细信息：";

class UpdateFile : public Companions {
protected:
    // Every UpdateFile test gets a result of 1 unless a case sets its own.
    EnvironmentVariable repaired{"QMTEST_COMPANION_RESULT", "1"};
};

TEST_F(UpdateFile, WithoutACommaLogsTheFormatLineAndLoadsNothing) {
    Place(Built("qmtest_ostrel.dll"), suite + "\\Ostrel.dll");
    EXPECT_EQ(Run("updatefile D:\\Games\\Race\r\n"), Lines{"文件对比更新的语句格式不对D:\\Games\\Race"});
    // No record at all means Ostrel.dll was never called.
    EXPECT_TRUE(Calls().empty());
}

TEST_F(UpdateFile, CallsGameRepairWithTheSettingsOfTheContainer) {
    Place(Built("qmtest_ostrel.dll"), suite + "\\Ostrel.dll");
    // The password holds a space, a comma and non-ASCII text, which must reach the call intact and
    // never appear in the log.
    const std::string password = "s3cret 词,";
    WriteBytes(suite + "\\Data\\Corvath.dat", Container({
                                                  {"Main", "FixSvrIP", std::string("10.0.0.1\0", 9)},
                                                  {"Main", "FixUser", std::string("玩家一\0", 7)},
                                                  {"Main", "FixPass", password + '\0'},
                                                  {"Main", "bBackUpdate", "\x01"},
                                              }));
    // The spaces before and around the first comma are trimmed, as the expected line shows.
    Lines lines = Run("updatefile  D:\\Games\\Race , \\\\server\\games\\Race,v2\r\n");
    // Later commas stay in the remote text.
    EXPECT_EQ(lines, (Lines{"正在执行文件对比更新,本地:D:\\Games\\Race,远程:\\\\server\\games\\Race,v2", kRepaired}));
    for (const std::string& line : CollectedLines())
        EXPECT_EQ(line.find("s3cret"), std::string::npos) << "the password was logged: " << ToUtf8(line);

    std::vector<Call> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    // Thirteen fields: entry name, answering module, then eleven arguments; the last, the flag, is
    // compared separately below.
    ASSERT_EQ(calls[0].size(), 13u);
    // Window, label, local, remote, the four numbers 0, 0, 1, 0, then user and password, the last
    // two taken from the container.
    Call expected{"GameRepair", suite + "\\Ostrel.dll", DesktopWindow(), "自定义更新", "D:\\Games\\Race",
                  "\\\\server\\games\\Race,v2", "0", "0", "1", "0", "玩家一", password};
    EXPECT_EQ(Call(calls[0].begin(), calls[0].end() - 1), expected);
    // Only the low byte of the flag is defined.
    EXPECT_EQ(std::stoul(calls[0][12]) & 0xFF, 1u);
    EXPECT_FALSE(Loaded("Ostrel.dll"));
}

TEST_F(UpdateFile, LooksForOstrelByItsBareNameThenInTheSuiteFolder) {
    struct Case {
        const char* where;
        bool onSearchPath, inSuite;
        std::string calledFrom;  // empty: not loaded
    } cases[] = {
        {"nowhere", false, false, ""},
        {"suite folder only", false, true, suite},
        {"search path only", true, false, searched},
        {"both: the bare name wins", true, true, searched},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        // Both copies are removed at the start of each case so none carries over from the case
        // before.
        DeleteFileA((searched + "\\Ostrel.dll").c_str());
        DeleteFileA((suite + "\\Ostrel.dll").c_str());
        if (c.onSearchPath) Place(Built("qmtest_ostrel.dll"), searched + "\\Ostrel.dll");
        if (c.inSuite) Place(Built("qmtest_ostrel.dll"), suite + "\\Ostrel.dll");
        Lines lines = Run("updatefile a, b\r\n");
        std::vector<Call> calls = Calls();
        if (c.calledFrom.empty()) {
            EXPECT_EQ(lines, (Lines{kStarted, kOstrelError}));
            EXPECT_TRUE(calls.empty());
        } else {
            EXPECT_EQ(lines, (Lines{kStarted, kRepaired}));
            ASSERT_EQ(calls.size(), 1u);
            // Field 1 names the module that answered, showing which copy was loaded.
            EXPECT_EQ(calls[0][1], c.calledFrom + "\\Ostrel.dll");
        }
        EXPECT_FALSE(Loaded("Ostrel.dll"));
    }
}

TEST_F(UpdateFile, ALibraryWithoutOneOfTheEntriesIsNotCalled) {
    // Each build lacks one of the two entries; then neither is called and the load error is
    // logged.
    for (const char* library : {"qmtest_ostrel_without_repair.dll", "qmtest_ostrel_without_error.dll"}) {
        SCOPED_TRACE(library);
        Place(Built(library), suite + "\\Ostrel.dll");
        EXPECT_EQ(Run("updatefile a, b\r\n"), (Lines{kStarted, kOstrelError}));
        EXPECT_TRUE(Calls().empty());
        EXPECT_FALSE(Loaded("Ostrel.dll"));
    }
}

TEST_F(UpdateFile, ReadsTheSettingsContainerOrReportsIt) {
    Place(Built("qmtest_ostrel.dll"), suite + "\\Ostrel.dll");
    const std::string container = suite + "\\Data\\Corvath.dat";
    const std::string notLoaded = "加载配置文件" + container + "时出错！";

    // In an existing Data folder a missing container is created empty, and
    // the update runs without user name and password.
    Lines lines = Run("updatefile a, b\r\n");
    EXPECT_EQ(lines, (Lines{kStarted, kRepaired}));
    // Size 0 is only reported for an existing empty file, so the container was created.
    EXPECT_EQ(SizeOf(container), 0u);
    std::vector<Call> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    ASSERT_EQ(calls[0].size(), 13u);
    EXPECT_EQ(calls[0][10], "");
    EXPECT_EQ(calls[0][11], "");
    // Without bBackUpdate the low byte of the flag is 0.
    EXPECT_EQ(std::stoul(calls[0][12]) & 0xFF, 0u);

    // A file that is no container fails the reads.
    WriteBytes(container, std::string(100, 'x'));
    // A hundred bytes of x are no container, so reading the settings fails before Ostrel.dll is
    // called.
    EXPECT_EQ(Run("updatefile a, b\r\n"), (Lines{kStarted, notLoaded}));
    EXPECT_TRUE(Calls().empty());
    EXPECT_FALSE(Loaded("Ostrel.dll"));

    // Without the Data folder the reader cannot even be made.
    RemoveTree(suite + "\\Data");
    EXPECT_EQ(Run("updatefile a, b\r\n"), (Lines{kStarted, notLoaded}));
    EXPECT_TRUE(Calls().empty());
    // The failed read does not create the Data folder again.
    EXPECT_FALSE(Exists(suite + "\\Data"));
    EXPECT_FALSE(Loaded("Ostrel.dll"));
}

TEST_F(UpdateFile, ReportsTheOutcomeWithTheTextOfGetDLLError) {
    Place(Built("qmtest_ostrel.dll"), suite + "\\Ostrel.dll");
    struct Case {
        const char* result;
        const char* error;  // null: GetDLLError writes nothing
        std::string line;
    } cases[] = {
        {"1", nullptr, kRepaired},
        // The boolean is the low byte of the result.
        {"0x102", nullptr, kRepaired},
        {"0x100", nullptr, kRepairFailed},
        {"0", "远程服务器没有响应", kRepairFailed + "远程服务器没有响应"},
        // A text without its zero byte ends with the buffer.
        {"0", "<full>", kRepairFailed + std::string(256, 'x')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result + std::string(" ") + (c.error ? c.error : "-"));
        // The result is scoped to the case; the error text is set directly and deleted after the
        // run, a null value removing it, so the first cases run with none.
        EnvironmentVariable result("QMTEST_COMPANION_RESULT", c.result);
        SetEnvironmentVariableA("QMTEST_DLL_ERROR", c.error);
        Lines lines = Run("updatefile a, b\r\n");
        SetEnvironmentVariableA("QMTEST_DLL_ERROR", nullptr);
        EXPECT_EQ(lines, (Lines{kStarted, c.line}));
        std::vector<Call> calls = Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0][0], "GameRepair");
        // A success calls only GameRepair; a failure also calls GetDLLError, whose buffer arrives
        // as 256 zero bytes.
        if (c.line == kRepaired) {
            EXPECT_EQ(calls.size(), 1u) << "GetDLLError called after a success";
        } else {
            // Called right after GameRepair, with 256 zero bytes.
            ASSERT_EQ(calls.size(), 2u);
            EXPECT_EQ(calls[1][0], "GetDLLError");
            EXPECT_EQ(calls[1][2], std::string(256, '\0'));
        }
        EXPECT_FALSE(Loaded("Ostrel.dll"));
    }
}

TEST_F(UpdateFile, BringsALocalFolderUpToDateThroughTheStandIn) {
    Place(StandIn("Ostrel.dll"), suite + "\\Ostrel.dll");
    std::string remote = folder / "remote", local = folder / "local";
    CreateDirectoryA(remote.c_str(), nullptr);
    CreateDirectoryA((remote + "\\存档").c_str(), nullptr);
    WriteBytes(remote + "\\race.ini", "[race]\r\nlaps=3\r\n");
    WriteBytes(remote + "\\存档\\slot1.sav", "slot one");
    // Two updates in one script: into local from remote, then from a folder that does not exist,
    // which fails with the reason the library gives.
    Lines lines = Run("updatefile " + local + ", " + remote + "\r\nupdatefile " + local + ", " + folder / "gone" + "\r\n");
    EXPECT_EQ(lines, (Lines{"正在执行文件对比更新,本地:" + local + ",远程:" + remote, kRepaired,
                            "正在执行文件对比更新,本地:" + local + ",远程:" + folder / "gone",
                            kRepairFailed + "远程文件夹不存在：" + folder / "gone"}));
    // Both files arrive, including the one under the non-ASCII subfolder.
    EXPECT_EQ(ReadBytes(local + "\\race.ini"), "[race]\r\nlaps=3\r\n");
    EXPECT_EQ(ReadBytes(local + "\\存档\\slot1.sav"), "slot one");
    EXPECT_FALSE(Loaded("Ostrel.dll"));
}

// ---- the Ostrel.dll stand-in ----------------------------------------------------

using GameRepairProc = DWORD(__stdcall*)(HWND, const char*, const char*, const char*, DWORD, DWORD, DWORD, DWORD,
                                         const char*, const char*, DWORD);
using GetDllErrorProc = DWORD(__stdcall*)(char*);

class OstrelStandIn : public ::testing::Test {
protected:
    ScratchFolder folder{"ostrel"};
    std::string remote = folder / "remote";
    std::string local = folder / "local";
    HMODULE library = nullptr;
    GameRepairProc gameRepair = nullptr;
    GetDllErrorProc getDllError = nullptr;

    void SetUp() override {
        CreateDirectoryA(remote.c_str(), nullptr);
        // Loads the companion Ostrel.dll by its full path, and both entries must be found before
        // any test runs.
        library = LoadLibraryA(StandIn("Ostrel.dll").c_str());
        ASSERT_NE(library, nullptr);
        gameRepair = reinterpret_cast<GameRepairProc>(reinterpret_cast<void*>(GetProcAddress(library, "GameRepair")));
        getDllError = reinterpret_cast<GetDllErrorProc>(reinterpret_cast<void*>(GetProcAddress(library, "GetDLLError")));
        ASSERT_TRUE(gameRepair && getDllError);
    }
    void TearDown() override {
        if (library) FreeLibrary(library);
    }

    // Success is a nonzero low byte of the result, the same rule the updatefile cases above expect
    // of the command.
    bool Repair(const std::string& to, const std::string& from) {
        return (gameRepair(GetDesktopWindow(), "自定义更新", to.c_str(), from.c_str(), 0, 0, 1, 0, "", "", 0) & 0xFF) != 0;
    }
    // What GetDLLError writes into a 256-byte buffer that has 0xCC bytes
    // beyond it; the bytes beyond must stay.
    std::string ErrorText() {
        // 300 bytes of 0xCC: GetDLLError may write only the first 256, and the 44 after them must
        // still hold 0xCC.
        char buffer[300];
        std::memset(buffer, 0xCC, sizeof buffer);
        getDllError(buffer);
        EXPECT_EQ(std::string(buffer + 256, 44), std::string(44, '\xCC')) << "written past the buffer";
        // The text ends at the first zero byte within the 256; without one the result is empty and
        // a failure is added.
        const char* end = static_cast<const char*>(std::memchr(buffer, 0, 256));
        EXPECT_NE(end, nullptr) << "no zero byte in the buffer";
        return end ? std::string(static_cast<const char*>(buffer), end) : std::string();
    }
};

void SetOldTime(const std::string& path) {
    // Opens for attribute writes only, to set the last write time to a fixed value that a later
    // rewrite would replace.
    HANDLE file = CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    FILETIME old{0xD53E8000, 0x01BF53EB};  // 2000-01-01
    SetFileTime(file, nullptr, nullptr, &old);
    CloseHandle(file);
}

uint64_t WriteTime(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    // Joins the two halves of the last write time, so the fixed value reads back as
    // 0x01BF53EBD53E8000.
    return uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32 | data.ftLastWriteTime.dwLowDateTime;
}

TEST_F(OstrelStandIn, CopiesWhatIsMissingOrDifferentAndKeepsTheRest) {
    CreateDirectoryA(local.c_str(), nullptr);
    CreateDirectoryA((remote + "\\sub").c_str(), nullptr);
    CreateDirectoryA((remote + "\\sub\\deep").c_str(), nullptr);
    // Each file's remote and local content decide whether it must be copied; same.txt alone is
    // left as it is.
    struct File {
        const char* name;
        const char* remote;
        const char* local;  // null: missing locally
        bool copied;
    } files[] = {
        {"missing.txt", "alpha", nullptr, true},
        {"same.txt", "unchanged", "unchanged", false},
        {"size.txt", "12345", "123", true},
        {"digest.txt", "abcd", "abcx", true},  // same size, other content
        {"empty.txt", "", nullptr, true},
        {"sub\\deep\\b.txt", "beta", nullptr, true},
    };
    for (const File& f : files) {
        WriteBytes(remote + "\\" + f.name, f.remote);
        if (f.local) {
            WriteBytes(local + "\\" + f.name, f.local);
            SetOldTime(local + "\\" + f.name);
        }
    }
    // A file only on the local side, which the update must keep.
    WriteBytes(local + "\\extra.txt", "only here");

    ASSERT_TRUE(Repair(local, remote)) << ToUtf8(ErrorText());
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(ReadBytes(local + "\\" + f.name), f.remote);
        if (f.local && !f.copied) {
            // The unchanged file keeps its old write time, so it was not written again.
            EXPECT_EQ(WriteTime(local + "\\" + f.name), 0x01BF53EBD53E8000u) << "copied again";
        }
    }
    EXPECT_EQ(ReadBytes(local + "\\extra.txt"), "only here");
}

TEST_F(OstrelStandIn, FailsWithAReasonOfAtMost255Bytes) {
    WriteBytes(remote + "\\race.ini", "new");
    // A local file held open without sharing cannot be replaced.
    CreateDirectoryA(local.c_str(), nullptr);
    WriteBytes(local + "\\race.ini", "old");
    // Share mode 0 keeps the file open exclusively until CloseHandle, so copying over it fails.
    HANDLE held = CreateFileA((local + "\\race.ini").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(Repair(local, remote));
    // rfind with start 0 tests for a prefix; the error number after it is whatever the system
    // reports.
    EXPECT_EQ(ErrorText().rfind("无法复制文件 " + remote + "\\race.ini 到 " + local + "\\race.ini，错误号：", 0), 0u)
        << ToUtf8(ErrorText());
    CloseHandle(held);

    // A local path whose parent folders do not exist gives the folder error.
    EXPECT_FALSE(Repair(folder / "no\\such\\local", remote));
    EXPECT_EQ(ErrorText().rfind("无法创建本地文件夹 " + folder / "no\\such\\local", 0), 0u) << ToUtf8(ErrorText());

    // A reason longer than the buffer is cut before 256 bytes, between
    // two characters.
    std::string gone = folder / "gone";
    // Sixty more path parts push the reason well past 255 bytes.
    for (int i = 0; i < 60; ++i) gone += "\\文件夹";
    const std::string full = "远程文件夹不存在：" + gone;
    EXPECT_FALSE(Repair(local, gone));
    std::string text = ErrorText();
    size_t boundary = 0;
    // Walks full one character at a time, two bytes for a DBCS lead byte of the active code page
    // and one otherwise, stopping before a character that would pass 255; with 254 bytes taken and
    // a lead byte next, 256 > 255 leaves the boundary at 254.
    while (boundary + (IsDBCSLeadByte(static_cast<BYTE>(full[boundary])) ? 2 : 1) <= 255)
        boundary += IsDBCSLeadByte(static_cast<BYTE>(full[boundary])) ? 2 : 1;
    EXPECT_EQ(text, full.substr(0, boundary));
}

// ---- createlnk ------------------------------------------------------------------

const std::string kCreating = "正在创建快捷方式...";
const std::string kPellaroError = "加载Pellaro.dll时出错！";

class CreateLnk : public Companions {};

TEST_F(CreateLnk, CutsItsFieldsAndPassesFive) {
    // Pellaro.dll goes only on the search path, where the command finds it.
    Place(Built("qmtest_pellaro.dll"), searched + "\\Pellaro.dll");
    EnvironmentVariable created("QMTEST_COMPANION_RESULT", "1");
    const std::string target = "D:\\Games\\Race\\race.exe";
    // Each case is the text after createlnk and the five arguments expected in the call: name,
    // target, arguments, the target's folder up to its last backslash or colon, and the target
    // again.
    struct Case {
        std::string argument;
        Call call;  // empty: the format line, no call
    } cases[] = {
        {"Race", {}},
        // One comma at the very end adds no field; two do.
        {"Race,", {}},
        {"Race,,", {"Race", "", "", "", ""}},
        {"Race, " + target, {"Race", target, "", "D:\\Games\\Race\\", target}},
        {"赛车 , " + target + " , -window -fast , x", {"赛车", target, "-window -fast", "D:\\Games\\Race\\", target}},
        {"Race, C:race.exe", {"Race", "C:race.exe", "", "C:", "C:race.exe"}},
        // The second byte of "乗" is a 92, and no backslash.
        {"Race, D:\\游戏\\乗", {"Race", "D:\\游戏\\乗", "", "D:\\游戏\\", "D:\\游戏\\乗"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.argument));
        Lines lines = Run("createlnk " + c.argument + "\r\n");
        std::vector<Call> calls = Calls();
        if (c.call.empty()) {
            EXPECT_EQ(lines, (Lines{kCreating, "创建快捷方式的语句格式不对 CreateLnk " + c.argument}));
            EXPECT_TRUE(calls.empty());
        } else {
            EXPECT_EQ(lines, (Lines{kCreating, "成功创建快捷方式:" + c.call[0]}));
            ASSERT_EQ(calls.size(), 1u);
            // Fields 0 and 1, entry name and module, are skipped.
            EXPECT_EQ(Call(calls[0].begin() + 2, calls[0].end()), c.call);
        }
        EXPECT_FALSE(Loaded("Pellaro.dll"));
    }
}

TEST_F(CreateLnk, AFalseResultOrAFaultIsAFailure) {
    Place(Built("qmtest_pellaro.dll"), searched + "\\Pellaro.dll");
    const std::string failed = "创建快捷方式 Race 失败！";
    struct Case {
        const char* result;
        bool fault;
        std::string line;
    } cases[] = {
        {"0", false, failed},
        {"0x100", false, failed},
        {"0x201", false, "成功创建快捷方式:Race"},
        {"1", true, failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result + std::string(c.fault ? " fault" : ""));
        EnvironmentVariable result("QMTEST_COMPANION_RESULT", c.result);
        // Set only for the fault case and removed after the run.
        SetEnvironmentVariableA("QMTEST_COMPANION_FAULT", c.fault ? "1" : nullptr);
        // The sleep after createlnk shows by its own log line that the script goes on.
        Lines lines = Run("createlnk Race, D:\\race.exe\r\nsleep 0\r\n");
        SetEnvironmentVariableA("QMTEST_COMPANION_FAULT", nullptr);
        // The run goes on after a fault.
        EXPECT_EQ(lines, (Lines{kCreating, c.line, "暂停 0 毫秒..."}));
        // A fault still leaves exactly one recorded call.
        EXPECT_EQ(Calls().size(), 1u);
        EXPECT_FALSE(Loaded("Pellaro.dll"));
    }
}

TEST_F(CreateLnk, LoadsPellaroByItsBareNameOnly) {
    // A copy in the suite folder is ignored, and a build without CreateShortcut is treated as no
    // library at all.
    struct Case {
        const char* what;
        std::string library, place;
    } cases[] = {
        {"nowhere", "", ""},
        {"in the suite folder only", Built("qmtest_pellaro.dll"), suite + "\\Pellaro.dll"},
        {"without CreateShortcut", Built("qmtest_pellaro_without_entry.dll"), searched + "\\Pellaro.dll"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.library.empty()) Place(c.library, c.place);
        EXPECT_EQ(Run("createlnk Race, D:\\race.exe\r\n"), (Lines{kCreating, kPellaroError}));
        EXPECT_TRUE(Calls().empty());
        EXPECT_FALSE(Loaded("Pellaro.dll"));
        // The copy is removed so the next case starts without it.
        if (!c.place.empty()) DeleteFileA(c.place.c_str());
    }
}

// What a saved shell link holds, read back through the shell.
struct Link {
    std::string path, arguments, folder;
};

// Opens the link through the shell's IShellLinkA and IPersistFile and reads its raw path,
// arguments and working folder; any step that fails leaves its field empty.
Link ReadLink(const std::string& file) {
    Link link;
    // CoInitialize gives S_FALSE when COM is already set up, which still counts as success and
    // still needs the CoUninitialize at the end.
    HRESULT com = CoInitialize(nullptr);
    IShellLinkA* shellLink = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                   reinterpret_cast<void**>(&shellLink)))) {
        IPersistFile* persist = nullptr;
        if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)))) {
            wchar_t wide[MAX_PATH] = {};
            // IPersistFile::Load takes a wide path, converted from the ANSI code page the test
            // paths use.
            MultiByteToWideChar(CP_ACP, 0, file.c_str(), -1, wide, MAX_PATH);
            if (SUCCEEDED(persist->Load(wide, STGM_READ))) {
                char text[MAX_PATH] = {};
                // SLGP_RAWPATH returns the path as stored, without expanding environment strings.
                if (SUCCEEDED(shellLink->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) link.path = text;
                text[0] = '\0';
                if (SUCCEEDED(shellLink->GetArguments(text, MAX_PATH))) link.arguments = text;
                text[0] = '\0';
                if (SUCCEEDED(shellLink->GetWorkingDirectory(text, MAX_PATH))) link.folder = text;
            } else {
                ADD_FAILURE() << "cannot load " << ToUtf8(file);
            }
            persist->Release();
        }
        shellLink->Release();
    }
    if (SUCCEEDED(com)) CoUninitialize();
    return link;
}

TEST_F(CreateLnk, TheStandInSavesARealShellLink) {
    Place(StandIn("Pellaro.dll"), searched + "\\Pellaro.dll");
    std::string game = folder / "游戏";
    CreateDirectoryA(game.c_str(), nullptr);
    const std::string target = game + "\\race.exe";
    // A real executable as the target, so the link points at an existing file.
    Place(Built("qmtest_recorder.exe"), target);
    struct Case {
        std::string shortcut, file, arguments;
    } cases[] = {
        // Without an extension the name gets ".lnk"; with one it is kept.
        {folder / "赛车", folder / "赛车.lnk", "-window"},
        {folder / "Race.lnk", folder / "Race.lnk", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ToUtf8(c.shortcut));
        std::string line = "createlnk " + c.shortcut + ", " + target + (c.arguments.empty() ? "" : ", " + c.arguments);
        EXPECT_EQ(Run(line + "\r\n"), (Lines{kCreating, "成功创建快捷方式:" + c.shortcut}));
        Link link = ReadLink(c.file);
        EXPECT_EQ(link.path, target);
        EXPECT_EQ(link.arguments, c.arguments);
        // The working folder is the target's folder with its trailing backslash.
        EXPECT_EQ(link.folder, game + "\\");
    }
    // A name that already ends in .lnk gets no second extension.
    EXPECT_FALSE(Exists(folder / "Race.lnk.lnk"));
    // A link that cannot be saved is a failure.
    std::string nowhere = folder / "missing\\Race";
    // The folder of this link does not exist, so saving fails and the failure line is logged.
    EXPECT_EQ(Run("createlnk " + nowhere + ", " + target + "\r\n"),
              (Lines{kCreating, "创建快捷方式 " + nowhere + " 失败！"}));
    EXPECT_FALSE(Loaded("Pellaro.dll"));
}

// ---- installgame ----------------------------------------------------------------

const std::string kInstalling = "正在执行游戏安装工作...";

class InstallGame : public Companions {};

TEST_F(InstallGame, RunsVantrelOfTheCurrentSuiteFolderAndLogsNothingMore) {
    std::string other = folder / "其他套件";
    CreateDirectoryA(other.c_str(), nullptr);
    Place(StandIn("Vantrel.exe"), suite + "\\Vantrel.exe");
    Place(StandIn("Vantrel.exe"), other + "\\Vantrel.exe");
    // %GamePath% becomes the scratch folder in the arguments; after the set, the second
    // installgame runs the copy in the other folder.
    Lines lines = Run("installgame /silent -dir %GamePath%\\赛车\r\nset quorindelpath = " + other +
                      "\r\ninstallgame second\r\n");
    const std::string arguments = "/silent -dir " + folder.Path() + "\\赛车";
    EXPECT_EQ(lines, (Lines{kInstalling, "设置了新的变量 quorindelpath = " + other, kInstalling}));
    // Each call records name, module, full command line (program path, a space, arguments) and
    // working folder, which is the current suite folder.
    EXPECT_EQ(Calls(), (std::vector<Call>{
                           {"Vantrel", suite + "\\Vantrel.exe", suite + "\\Vantrel.exe " + arguments, suite},
                           {"Vantrel", other + "\\Vantrel.exe", other + "\\Vantrel.exe second", other},
                       }));
    // The stand-in's own log beside itself.
    EXPECT_EQ(ReadBytes(suite + "\\Vantrel.log"), "arguments=" + arguments + "\r\nfolder=" + suite + "\r\n");
    EXPECT_EQ(ReadBytes(other + "\\Vantrel.log"), "arguments=second\r\nfolder=" + other + "\r\n");
}

TEST_F(InstallGame, WaitsForTheInstallerAndIgnoresAMissingOne) {
    // The recorder writes its record as it ends, after the pause.
    Place(Built("qmtest_recorder.exe"), suite + "\\Vantrel.exe");
    // The recorder pauses 700 ms and writes its record as it ends, so the record existing right
    // after Run shows the command waited.
    EnvironmentVariable delay("QMTEST_CHILD_DELAY", "700");
    EXPECT_EQ(Run("installgame /silent\r\n"), Lines{kInstalling});
    EXPECT_TRUE(Exists(suite + "\\Vantrel.exe.record")) << "returned before the installer ended";

    DeleteFileA((suite + "\\Vantrel.exe").c_str());
    // With no installer present the command logs the same single line and nothing more.
    EXPECT_EQ(Run("installgame /silent\r\n"), Lines{kInstalling});
}

}  // namespace
