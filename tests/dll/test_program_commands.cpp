// The program and system commands (run, runwait, regdll, changescreen,
// loadisofile, exitwindows) and the exports RunAndWait and WinExit. Programs
// really start under Wine (a recorder stand-in tells how it was started) and
// COM servers really load; the shutdown request and the display change are
// caught at qmComm.dll's import table and never reach the system.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "import_hook.h"
#include "support.h"

using namespace qmtest;
using Lines = std::vector<std::string>;

namespace {

// Handle of the qmComm.dll this test program imports; every ImportPatch below takes it as the
// module whose import table it rewrites.
HMODULE Library() { return GetModuleHandleA("qmComm.dll"); }

// A copy of the recorder stand-in under the given name.
void PlaceRecorder(const std::string& path) {
    // A failed ASSERT here returns only from this helper, not from the calling test, which goes on
    // and fails later when the record is missing.
    ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\qmtest_recorder.exe").c_str(), path.c_str(), FALSE)) << path;
}

// What a recorder copy wrote once it had ended.
struct Record {
    // Filled from the record's "cmd=", "cwd=" and "show=" lines; a key the recorder did not write
    // leaves its field empty.
    std::string cmd, cwd, show;
};

// The record is a file named after the program plus ".record"; no file or empty text gives
// nullopt. Text is split on CRLF and unknown lines are ignored, so "cmd=a /q\r\ncwd=C:\\x\r\n"
// gives cmd "a /q", cwd "C:\\x" and an empty show.
std::optional<Record> ReadRecord(const std::string& program) {
    std::string text = ReadBytes(program + ".record");
    if (text.empty()) return std::nullopt;
    Record record;
    // A last line without CRLF ends at text.size(); at then moves past the end and the loop stops.
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find("\r\n", at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        // rfind with start 0 only matches at the front, so this is a starts-with test; the substr
        // drops the key and its '='.
        if (line.rfind("cmd=", 0) == 0) record.cmd = line.substr(4);
        if (line.rfind("cwd=", 0) == 0) record.cwd = line.substr(4);
        if (line.rfind("show=", 0) == 0) record.show = line.substr(5);
        // Skips the two bytes of the CRLF.
        at = end + 2;
    }
    return record;
}

// For programs that run on their own: their record, once it appears.
std::optional<Record> AwaitRecord(const std::string& program) {
    // Up to 200 tries 50 ms apart, about ten seconds, before giving up with nullopt.
    for (int i = 0; i < 200; ++i) {
        if (auto record = ReadRecord(program)) return record;
        Sleep(50);
    }
    return std::nullopt;
}

// Goes back to the current directory it found.
class CurrentDirectory {
public:
    // saved_ already holds MAX_PATH bytes when this runs, because member initialisers come before
    // the body; the call returns the length without the terminator, and resize cuts the buffer to
    // it.
    CurrentDirectory() { saved_.resize(GetCurrentDirectoryA(MAX_PATH, saved_.data())); }
    // Runs when the owner goes out of scope, also after an ASSERT has left a test early, so a
    // changed directory never leaks into later tests.
    ~CurrentDirectory() { SetCurrentDirectoryA(saved_.c_str()); }
    const std::string& Saved() const { return saved_; }

private:
    std::string saved_ = std::string(MAX_PATH, '\0');
};

// Unsigned subtraction keeps the result right across the tick counter's wrap: since 0xFFFFFF00 and
// now 0x100 give 0x200 ms.
DWORD Elapsed(DWORD since) { return GetTickCount() - since; }

// ---- RunAndWait -------------------------------------------------------------

class RunAndWaitTest : public ::testing::Test {
protected:
    // Members are built in declaration order, so folder exists before bin and setup are derived
    // from it.
    ScratchFolder folder{"runandwait"};
    std::string bin = folder / "bin";
    std::string setup = bin + "\\setup.exe";
    // Each test gets a fresh bin folder holding a recorder copy named setup.exe.
    void SetUp() override {
        CreateDirectoryA(bin.c_str(), nullptr);
        PlaceRecorder(setup);
    }
};

// The recorder pauses QMTEST_CHILD_DELAY ms, so a call that waited cannot return sooner than that.
TEST_F(RunAndWaitTest, WaitsForTheEndAndStartsInTheProgramsFolder) {
    EnvironmentVariable delay("QMTEST_CHILD_DELAY", "700");
    DWORD start = GetTickCount();
    // 1 means the program was started and waited for.
    ASSERT_EQ(RunAndWait(setup.c_str(), "/s -x"), 1);
    EXPECT_GE(Elapsed(start), 700u);
    // The record is written as the program ends: it is there on return.
    auto record = ReadRecord(setup);
    ASSERT_TRUE(record);
    // The command line is the program path, one blank, then the arguments as given.
    EXPECT_EQ(record->cmd, setup + " /s -x");
    // The folder passed to the start carries a trailing backslash (see the arguments test), yet
    // the recorded working folder has none.
    EXPECT_EQ(record->cwd, bin);
    // Show state 1 without STARTF_USESHOWWINDOW: the program picks its own.
    EXPECT_EQ(record->show, "-");
}

TEST_F(RunAndWaitTest, CommandLineForms) {
    // The blank in this folder name is what makes quoting matter for the second case.
    std::string blankFolder = folder / "with blank";
    CreateDirectoryA(blankFolder.c_str(), nullptr);
    std::string blankSetup = blankFolder + "\\setup.exe";
    PlaceRecorder(blankSetup);
    // What the system would start for the unquoted form of blankSetup.
    std::string decoy = folder / "with.exe";
    // Its record would show that the unquoted command line had been started instead.
    PlaceRecorder(decoy);

    struct Case {
        std::string program, arguments, startedProgram, cmd, cwd;
    } cases[] = {
        // Empty arguments: the program path alone, the blank trimmed away.
        {setup, "", setup, setup, bin},
        // An existing program under a folder with a blank is quoted.
        {blankSetup, "/q", blankSetup, "\"" + blankSetup + "\" /q", blankFolder},
        // A program written with its switches in one field stays unquoted.
        {setup + " -x", "/q", setup, setup + " -x /q", bin},
    };
    // The old record is deleted first so a record left by an earlier case cannot pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.program);
        DeleteFileA((c.startedProgram + ".record").c_str());
        ASSERT_EQ(RunAndWait(c.program.c_str(), c.arguments.c_str()), 1);
        auto record = ReadRecord(c.startedProgram);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->cmd, c.cmd);
        EXPECT_EQ(record->cwd, c.cwd);
    }
    // No record from the decoy proves every path with a blank was passed quoted.
    EXPECT_FALSE(Exists(decoy + ".record"));
}

// With only a file name the system searches for it; the current directory is set to bin so the
// search finds the recorder there.
TEST_F(RunAndWaitTest, BareNameIsSearchedForAndStartsInTheCurrentDirectory) {
    CurrentDirectory keep;
    // keep puts the original directory back when the test ends.
    ASSERT_TRUE(SetCurrentDirectoryA(bin.c_str()));
    ASSERT_EQ(RunAndWait("setup.exe", "/q"), 1);
    auto record = ReadRecord(setup);
    ASSERT_TRUE(record);
    // The bare name is passed as written, not expanded to a full path.
    EXPECT_EQ(record->cmd, "setup.exe /q");
    EXPECT_EQ(record->cwd, bin);
}

TEST_F(RunAndWaitTest, PathOver255BytesIsCutOnTheCommandLineOnly) {
    // The first 255 bytes name setup.exe through "." and "x\.." detours;
    // what follows leads the full path, and so the working folder, elsewhere.
    CreateDirectoryA((bin + "\\x").c_str(), nullptr);
    // Pads the path to exactly 255 bytes: the even remainder is filled with two-byte ".\" steps,
    // and an odd remainder first takes one five-byte "x\..\" step. With a 40-byte prefix room is
    // 206, so 103 steps; with 41 it is 205, so one detour and 100 steps.
    std::string program255 = bin + "\\";
    size_t room = 255 - program255.size() - std::strlen("setup.exe");
    if (room % 2) {
        program255 += "x\\..\\";
        room -= 5;
    }
    for (; room; room -= 2) program255 += ".\\";
    program255 += "setup.exe";
    ASSERT_EQ(program255.size(), 255u);
    // Taken before the cases run; the second case expects the program to start here.
    char current[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, current);
    struct Case {
        std::string tail, cwd;
    } cases[] = {
        // 258 bytes: the full path is the folder bin, so its parent is the
        // working folder.
        {"\\..", folder.Path()},
        // Too long for the full-path buffer: no working folder of its own,
        // the program starts in ours.
        {"\\..\\..\\..\\x", current},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tail);
        DeleteFileA((setup + ".record").c_str());
        // The program argument is longer than 255 bytes, but the command line keeps only
        // program255, so the recorder setup.exe is what starts.
        ASSERT_EQ(RunAndWait((program255 + c.tail).c_str(), "/q"), 1);
        auto record = ReadRecord(setup);
        ASSERT_TRUE(record);
        // Only the first 255 bytes reach the command line, whatever tail was added.
        EXPECT_EQ(record->cmd, program255 + " /q");
        EXPECT_EQ(record->cwd, c.cwd);
    }
}

// A start that fails returns 0 and leaves the system's reason as the last error.
TEST_F(RunAndWaitTest, FailedStartReturnsZeroAndTheReason) {
    // A text file with an .exe name, which the system refuses as a program.
    WriteBytes(folder / "broken.exe", "this is no program");
    struct Case {
        std::string program;
        DWORD error;
    } cases[] = {
        {folder / "missing.exe", ERROR_FILE_NOT_FOUND},
        {folder / "broken.exe", ERROR_BAD_EXE_FORMAT},
    };
    for (const Case& c : cases) {
        // Cleared first so a stale error from earlier calls cannot match.
        SetLastError(0);
        EXPECT_EQ(RunAndWait(c.program.c_str(), "/q"), 0) << c.program;
        EXPECT_EQ(GetLastError(), c.error) << c.program;
    }
}

// ---- RunAndWait's system calls ------------------------------------------------
// CreateProcessA, WaitForSingleObject, Sleep and CloseHandle are recorded at
// qmComm.dll's import table. The recorded trace names the handles of the
// started program: "wait process 500", "sleep 100", "close thread".

struct StartCall {
    // Pointer arguments are kept only as null or not, since the test only checks which ones were
    // passed.
    bool applicationNameNull;
    // Copied to a string because CreateProcessA may write into the buffer; "<null>" marks a null
    // pointer.
    std::string commandLine;
    bool processAttributesNull, threadAttributesNull;
    BOOL inheritHandles;
    DWORD creationFlags;
    bool environmentNull;
    // nullopt when the caller passed no folder.
    std::optional<std::string> folder;
    STARTUPINFOA startup;
    // The process record as it was before the real call filled it, to check the caller zero-filled
    // it.
    PROCESS_INFORMATION informationOnEntry;
};

// State shared between the hook functions and the tests; the fixture resets it in SetUp and some
// tests reset it again per case.
struct ProcessCalls {
    std::vector<StartCall> starts;
    std::vector<std::string> trace;
    // The real start's handles, so HandleName can tell the waited and closed handles apart.
    PROCESS_INFORMATION started{};
    // Not 0 makes the hook fail the start with this error without starting anything.
    DWORD startError = 0;          // not 0: the start fails with this last error
    std::vector<DWORD> waitAnswers;  // in turn; WAIT_OBJECT_0 once they run out
};
// Globals, because the hooks are plain WINAPI functions with no context; the patch pointers let
// each hook reach the function it replaced.
ProcessCalls g_calls;
ImportPatch* g_createPatch = nullptr;
ImportPatch* g_waitPatch = nullptr;
ImportPatch* g_closePatch = nullptr;

// The null checks keep a zeroed started record from naming a null handle "process".
std::string HandleName(HANDLE handle) {
    if (handle && handle == g_calls.started.hProcess) return "process";
    if (handle && handle == g_calls.started.hThread) return "thread";
    return "other";
}

BOOL WINAPI RecordCreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                 LPSECURITY_ATTRIBUTES threadAttributes, BOOL inherit, DWORD flags, LPVOID environment,
                                 LPCSTR folder, LPSTARTUPINFOA startup, LPPROCESS_INFORMATION information) {
    // Value-initialised, so fields the hook skips for null pointers stay zero.
    StartCall call{};
    call.applicationNameNull = application == nullptr;
    call.commandLine = commandLine ? commandLine : "<null>";
    call.processAttributesNull = processAttributes == nullptr;
    call.threadAttributesNull = threadAttributes == nullptr;
    call.inheritHandles = inherit;
    call.creationFlags = flags;
    call.environmentNull = environment == nullptr;
    if (folder) call.folder = folder;
    // Copied by value only when the pointer is given.
    if (startup) call.startup = *startup;
    if (information) call.informationOnEntry = *information;
    g_calls.starts.push_back(call);
    g_calls.trace.push_back("create");
    // The failing path returns FALSE before anything is started, with the last error set as a real
    // refusal would leave it.
    if (g_calls.startError) {
        SetLastError(g_calls.startError);
        return FALSE;
    }
    // Forwards to the original CreateProcessA so the program really starts.
    BOOL done = g_createPatch->Original<decltype(&CreateProcessA)>()(
        application, commandLine, processAttributes, threadAttributes, inherit, flags, environment, folder, startup,
        information);
    // Kept so later waits and closes can be named process or thread.
    if (done) g_calls.started = *information;
    return done;
}

// A time-out is answered at once. Any other answer comes after the program
// has really ended, so that no test leaves it running.
DWORD WINAPI RecordWaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    // The event is pushed before counting, so the first wait is turn 1 and takes waitAnswers[0].
    g_calls.trace.push_back("wait " + HandleName(handle) + " " + std::to_string(milliseconds));
    // With answers {WAIT_TIMEOUT, WAIT_FAILED}, turn 1 returns the time-out at once, turn 2 waits
    // for the real end and returns WAIT_FAILED, and a turn 3 would get WAIT_OBJECT_0.
    size_t turn = std::count_if(g_calls.trace.begin(), g_calls.trace.end(),
                                [](const std::string& event) { return event.rfind("wait ", 0) == 0; });
    DWORD answer = turn <= g_calls.waitAnswers.size() ? g_calls.waitAnswers[turn - 1] : WAIT_OBJECT_0;
    if (answer == WAIT_TIMEOUT) return WAIT_TIMEOUT;
    // Waits without limit on the real handle, whatever time-out the caller passed, so the program
    // has ended before the answer is given.
    g_waitPatch->Original<decltype(&WaitForSingleObject)>()(handle, INFINITE);
    return answer;
}

// Recorded only: the test need not wait for the pause.
VOID WINAPI RecordSleep(DWORD milliseconds) { g_calls.trace.push_back("sleep " + std::to_string(milliseconds)); }

// Recorded, then forwarded so the handles are really released.
BOOL WINAPI RecordCloseHandle(HANDLE handle) {
    g_calls.trace.push_back("close " + HandleName(handle));
    return g_closePatch->Original<decltype(&CloseHandle)>()(handle);
}

class RunAndWaitCalls : public RunAndWaitTest {
protected:
    // The patches are members, in place from the fixture's construction until its destruction, and
    // touch only qmComm.dll's imports, so the test's own system calls stay real.
    ImportPatch createPatch{Library(), "kernel32.dll", "CreateProcessA", reinterpret_cast<void*>(RecordCreateProcessA)};
    ImportPatch waitPatch{Library(), "kernel32.dll", "WaitForSingleObject",
                          reinterpret_cast<void*>(RecordWaitForSingleObject)};
    ImportPatch sleepPatch{Library(), "kernel32.dll", "Sleep", reinterpret_cast<void*>(RecordSleep)};
    ImportPatch closePatch{Library(), "kernel32.dll", "CloseHandle", reinterpret_cast<void*>(RecordCloseHandle)};

    void SetUp() override {
        RunAndWaitTest::SetUp();
        // Took() reports whether the import entry was found and replaced; without it the recording
        // would be empty.
        ASSERT_TRUE(createPatch.Took());
        ASSERT_TRUE(waitPatch.Took());
        ASSERT_TRUE(sleepPatch.Took());
        ASSERT_TRUE(closePatch.Took());
        // The hooks reach the originals through these pointers, so they are published before any
        // call to the library.
        g_createPatch = &createPatch;
        g_waitPatch = &waitPatch;
        g_closePatch = &closePatch;
        // Clears anything recorded by an earlier test.
        g_calls = ProcessCalls{};
    }

    // The trace with its closing calls in name order: which handle is
    // closed first is free.
    static std::vector<std::string> Trace() {
        // Sorting from the first close to the end puts "close process" before "close thread"; it
        // relies on the closes coming last in the trace.
        std::vector<std::string> trace = g_calls.trace;
        auto closes = std::find_if(trace.begin(), trace.end(),
                                   [](const std::string& event) { return event.rfind("close ", 0) == 0; });
        std::sort(closes, trace.end());
        return trace;
    }
};

// Each turn is one 500 ms wait on the process followed by a 100 ms sleep; the loop ends on the
// first answer that is not a time-out.
TEST_F(RunAndWaitCalls, PollsHalfASecondThenSleepsATenthWhileTheWaitTimesOut) {
    struct Case {
        const char* name;
        std::vector<DWORD> answers;
        int turns;
    } cases[] = {
        {"ended at once", {WAIT_OBJECT_0}, 1},
        {"two time-outs", {WAIT_TIMEOUT, WAIT_TIMEOUT, WAIT_OBJECT_0}, 3},
        // A failed wait ends the loop as well, after its sleep.
        {"failed wait", {WAIT_TIMEOUT, WAIT_FAILED}, 2},
        {"abandoned", {WAIT_ABANDONED}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reset per case so each case counts its own waits from turn 1.
        g_calls = ProcessCalls{};
        g_calls.waitAnswers = c.answers;
        // Every case returns 1, even the failed and abandoned waits.
        ASSERT_EQ(RunAndWait(setup.c_str(), "/q"), 1);
        std::vector<std::string> expected = {"create"};
        for (int turn = 0; turn < c.turns; ++turn) {
            expected.push_back("wait process 500");
            expected.push_back("sleep 100");
        }
        expected.push_back("close process");
        expected.push_back("close thread");
        EXPECT_EQ(Trace(), expected);
    }
}

TEST_F(RunAndWaitCalls, StartsWithTheDocumentedCreateProcessArguments) {
    ASSERT_EQ(RunAndWait(setup.c_str(), "/s -x"), 1);
    // One start only: the call does not retry.
    ASSERT_EQ(g_calls.starts.size(), 1u);
    const StartCall& call = g_calls.starts[0];
    EXPECT_TRUE(call.applicationNameNull);
    EXPECT_EQ(call.commandLine, setup + " /s -x");
    EXPECT_TRUE(call.processAttributesNull);
    EXPECT_TRUE(call.threadAttributesNull);
    EXPECT_EQ(call.inheritHandles, TRUE);
    // Any other flag would change how the program starts.
    EXPECT_EQ(call.creationFlags, 0x04000000u);  // CREATE_DEFAULT_ERROR_MODE alone
    EXPECT_TRUE(call.environmentNull);
    // Unlike the recorded working folder, the folder passed here ends with a backslash.
    EXPECT_EQ(call.folder, bin + "\\");

    // 68 is the size of STARTUPINFOA in a 32-bit process.
    EXPECT_EQ(call.startup.cb, 68u);
    // With dwFlags 0, STARTF_USESHOWWINDOW is not set and the program ignores wShowWindow, which
    // is why the recorder reports "-".
    EXPECT_EQ(call.startup.dwFlags, 0u);
    EXPECT_EQ(call.startup.wShowWindow, SW_SHOWNORMAL);
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = 68;
    startup.wShowWindow = SW_SHOWNORMAL;
    // The record was zero-filled before the copy, so padding compares equal and any other set
    // field shows up as a difference.
    EXPECT_EQ(std::memcmp(&call.startup, &startup, sizeof startup), 0) << "other start-up fields are set";
    PROCESS_INFORMATION zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(std::memcmp(&call.informationOnEntry, &zero, sizeof zero), 0) << "process record not zero-filled";
}

TEST_F(RunAndWaitCalls, FailedStartWaitsForNothingAndKeepsTheSystemsReason) {
    // ERROR_CANCELLED is the 1223 the script line below reports.
    g_calls.startError = ERROR_CANCELLED;
    SetLastError(0);
    EXPECT_EQ(RunAndWait(setup.c_str(), "/q"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANCELLED));
    // Only the start is recorded: no wait, no sleep and no close follow a failed start.
    EXPECT_EQ(Trace(), (std::vector<std::string>{"create"}));
    // The runwait command goes through the same failing hook and logs the error number.
    EXPECT_EQ(ScriptBody(folder.Path(), "runwait " + setup + ", /q\r\n"),
              (Lines{"正在运行程序并等待其结束...", "运行 " + setup + " 失败，错误号：1223"}));
}

// ---- run, runwait, loadisofile -------------------------------------------------

class ProgramScript : public ::testing::Test {
protected:
    ScratchFolder folder{"programs"};
    // Not a program at all: the system refuses to start it.
    std::string broken = folder / "broken.exe";
    // Rewritten for every test from a fresh scratch folder.
    void SetUp() override { WriteBytes(broken, "this is no program"); }
};

TEST_F(ProgramScript, RunStartsWithTheShowStateAndDoesNotWait) {
    std::string maximised = folder / "max.exe", fallback = folder / "fallback.exe", noComma = folder / "nocomma.exe";
    for (const std::string& program : {maximised, fallback, noComma}) PlaceRecorder(program);
    // Long enough that none of the programs has written its record when the script returns.
    EnvironmentVariable delay("QMTEST_CHILD_DELAY", "2000");

    // The text after the comma is the show state; "abc" falls back to 5, a line with no comma
    // starts nothing, and the blank before a comma is trimmed from the command.
    Lines body = ScriptBody(folder.Path(), "run " + maximised + " c:\\a.txt, 3\r\n" +
                                               "run " + fallback + ", abc\r\n" +
                                               "run " + noComma + "\r\n" +
                                               "run " + broken + " , 1\r\n");
    // The comma-less line adds no log line at all.
    EXPECT_EQ(body, (Lines{"成功运行 " + maximised + " c:\\a.txt", "成功运行 " + fallback,
                           // WinExec's own result: 11, not the last error 193.
                           "运行 " + broken + " 失败，错误号：11"}));
    // The programs pause before they record: the run did not wait for them.
    EXPECT_FALSE(ReadRecord(maximised));

    auto record = AwaitRecord(maximised);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cmd, maximised + " c:\\a.txt");
    // 3 is SW_SHOWMAXIMIZED, as written in the script.
    EXPECT_EQ(record->show, "3");
    record = AwaitRecord(fallback);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cmd, fallback);
    // The fallback show state is 5, SW_SHOW.
    EXPECT_EQ(record->show, "5");
    // Started after the other two, it would have ended by now.
    EXPECT_FALSE(Exists(noComma + ".record"));
}

TEST_F(ProgramScript, RunWaitWaitsAndReportsAFailedStart) {
    std::string setup = folder / "setup.exe", plain = folder / "plain.exe", missing = folder / "missing.exe";
    PlaceRecorder(setup);
    PlaceRecorder(plain);
    EnvironmentVariable delay("QMTEST_CHILD_DELAY", "600");

    DWORD start = GetTickCount();
    // Unlike run, runwait starts a line with no comma too, with no arguments; the arguments are
    // trimmed at both ends but the double blank inside stays.
    Lines body = ScriptBody(folder.Path(), "runwait " + setup + " , /s  -x \r\n" +
                                               "runwait " + plain + "\r\n" +
                                               "runwait " + missing + ", /s\r\n");
    // Two programs pausing 600 ms each, run one after the other, take at least 1200 ms.
    EXPECT_GE(Elapsed(start), 1200u);
    EXPECT_EQ(body, (Lines{"正在运行程序并等待其结束...", "正在运行程序并等待其结束...",
                           "正在运行程序并等待其结束...", "运行 " + missing + " 失败，错误号：2"}));
    auto record = ReadRecord(setup);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cmd, setup + " /s  -x");
    // The working folder is the program's own folder, here the script folder.
    EXPECT_EQ(record->cwd, folder.Path());
    record = ReadRecord(plain);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->cmd, plain);
}

// The third argument to ScriptBody is the program template: "%s" takes the image path and "%%"
// becomes one '%'.
TEST_F(ProgramScript, LoadIsoFileFillsTheTemplateWithTheOwnFormatter) {
    std::string daemon = folder / "daemon.exe", never = folder / "never.exe";
    PlaceRecorder(daemon);
    PlaceRecorder(never);
    const std::string image = "D:\\镜像\\race.iso";
    struct Case {
        std::string vcd;
        Lines body;
        std::string cmd;  // empty: nothing is started
    } cases[] = {
        {daemon + " -mount 0,\"%s\"", {"成功执行DAEMON Tools加载虚拟光驱文件 " + image},
         daemon + " -mount 0,\"" + image + "\""},
        {daemon + " -unmount 0 100%%", {"成功执行DAEMON Tools加载虚拟光驱文件 " + image}, daemon + " -unmount 0 100%"},
        // Placeholders the one text cannot fill end the command unread.
        {never + " %s %s", {"执行DAEMON Tools失败，错误号：87"}, ""},
        {never + " %d", {"执行DAEMON Tools失败，错误号：87"}, ""},
        // The last error (193), not WinExec's result (11).
        {broken + " %s", {"执行DAEMON Tools失败，错误号：193"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vcd);
        // Deleted so each case sees only its own start.
        DeleteFileA((daemon + ".record").c_str());
        Lines expected = {"正在加载虚拟光驱..."};
        expected.insert(expected.end(), c.body.begin(), c.body.end());
        EXPECT_EQ(ScriptBody(folder.Path(), "loadisofile " + image + "\r\n", c.vcd), expected);
        // Cases that start nothing have no record to wait for.
        if (c.cmd.empty()) continue;
        auto record = AwaitRecord(daemon);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->cmd, c.cmd);
        EXPECT_EQ(record->show, "0");  // hidden
    }
    // No case ever started the program behind the bad templates.
    EXPECT_FALSE(Exists(never + ".record"));
}

// ---- regdll -------------------------------------------------------------------

class RegDll : public ::testing::Test {
protected:
    ScratchFolder folder{"regdll"};
    std::string servers = folder / "servers";
    // Declared after folder, so it is destroyed before it and the directory goes back before the
    // scratch folder is cleaned up.
    CurrentDirectory keep;

    void SetUp() override {
        CreateDirectoryA(servers.c_str(), nullptr);
        for (const char* name : {"qmtest_com_server.dll", "qmtest_com_server_faulting.dll",
                                 "qmtest_com_server_without_entry.dll"})
            ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\" + name).c_str(), (servers + "\\" + name).c_str(), FALSE));
        // The bare-name case below expects this folder to stay current during the call.
        ASSERT_TRUE(SetCurrentDirectoryA(folder.Path().c_str()));
        // Deleted before and after so a value from another run cannot pass.
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\qmtest\\regdll");
    }
    void TearDown() override { RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\qmtest\\regdll"); }

    // Where the stand-in server was when its DllRegisterServer ran; empty
    // when it did not run.
    static std::string RegisteredIn() {
        char value[MAX_PATH] = {};
        DWORD size = sizeof value;
        if (RegGetValueA(HKEY_CURRENT_USER, "Software\\qmtest\\regdll", "Registered", RRF_RT_REG_SZ, nullptr, value,
                         &size) != ERROR_SUCCESS)
            return {};
        // Deleted after reading so the next case starts with no value.
        RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\qmtest\\regdll");
        return value;
    }
};

TEST_F(RegDll, LoadsCallsFreesAndRestoresTheCurrentDirectory) {
    struct Case {
        std::string library;
        std::string line;          // after "正在注册DLL..."; empty: none
        std::string registeredIn;  // current directory during the call
    } cases[] = {
        {servers + "\\qmtest_com_server.dll", "成功注册DLL：" + servers + "\\qmtest_com_server.dll", servers},
        // No folder part: the current directory stays; the system finds
        // the library beside the test program.
        {"qmtest_com_server.dll", "成功注册DLL：qmtest_com_server.dll", folder.Path()},
        {servers + "\\qmtest_com_server_without_entry.dll",
         "该DLL不能注册：" + servers + "\\qmtest_com_server_without_entry.dll", ""},
        // A fault inside the server ends the command without its line.
        {servers + "\\qmtest_com_server_faulting.dll", "", ""},
        {servers + "\\missing.dll", "加载DLL失败：" + servers + "\\missing.dll", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        Lines expected = {"正在注册DLL..."};
        if (!c.line.empty()) expected.push_back(c.line);
        // The sleep line shows the script went on after the command, even after a fault in the
        // server.
        expected.push_back("暂停 0 毫秒...");  // the run goes on
        EXPECT_EQ(ScriptBody(folder.Path(), "regdll " + c.library + "\r\nsleep 0\r\n"), expected);
        EXPECT_EQ(RegisteredIn(), c.registeredIn);
        char current[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, current);
        // The current directory is back to folder after every case, whatever the command changed.
        EXPECT_EQ(std::string(current), folder.Path());
        // find_last_of gives npos for a name without a backslash, and npos + 1 is 0, so the whole
        // string is kept.
        std::string name = c.library.substr(c.library.find_last_of('\\') + 1);
        // Null handle means the command freed the library after the call.
        EXPECT_EQ(GetModuleHandleA(name.c_str()), nullptr) << "still loaded";
    }
}

// ---- changescreen -------------------------------------------------------------

struct DisplayCall {
    DEVMODEA mode;
    DWORD flags;
};
// Filled by the fake below; the fixture clears it in SetUp and tests clear it per case.
std::vector<DisplayCall> g_displayCalls;
LONG g_displayResult = DISP_CHANGE_SUCCESSFUL;

LONG WINAPI FakeChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    // The record is copied by value, so later changes by the caller do not alter it.
    g_displayCalls.push_back({*mode, flags});
    // Last error 1234 shows up in the log line, proving the line reports the last error and not
    // the returned code.
    if (g_displayResult != DISP_CHANGE_SUCCESSFUL) SetLastError(1234);
    return g_displayResult;
}

class ChangeScreen : public ::testing::Test {
protected:
    ScratchFolder folder{"changescreen"};
    ImportPatch patch{Library(), "user32.dll", "ChangeDisplaySettingsA",
                      reinterpret_cast<void*>(FakeChangeDisplaySettingsA)};

    void SetUp() override {
        // Without the patch the display would really change.
        ASSERT_TRUE(patch.Took()) << "the display would really change";
        g_displayCalls.clear();
        g_displayResult = DISP_CHANGE_SUCCESSFUL;
    }

    static DEVMODEA Mode(DWORD width, DWORD height, DWORD bits, DWORD frequency) {
        DEVMODEA mode;
        std::memset(&mode, 0, sizeof mode);
        // The record is zeroed first, so a byte-for-byte comparison sees any extra field the
        // command sets.
        mode.dmSize = 156;
        // 0x5C0000 is DM_BITSPERPEL, DM_PELSWIDTH, DM_PELSHEIGHT and DM_DISPLAYFREQUENCY together.
        mode.dmFields = 0x5C0000;
        mode.dmPelsWidth = width;
        mode.dmPelsHeight = height;
        mode.dmBitsPerPel = bits;
        mode.dmDisplayFrequency = frequency;
        return mode;
    }
};

// Empty or unreadable fields take 1024, 768, 16 and 75 in turn.
TEST_F(ChangeScreen, FillsTheModeRecordFromFourFields) {
    struct Case {
        std::string argument;
        DEVMODEA mode;
        std::string line;
    } cases[] = {
        {"800,600,32,60", Mode(800, 600, 32, 60), "成功改变分辨率为 800x600x32,60"},
        {",,,", Mode(1024, 768, 16, 75), "成功改变分辨率为 1024x768x16,75"},
        // Each field trimmed and read alone; the fourth is all the rest.
        {"640 , abc ,$20, 70,5", Mode(640, 768, 32, 75), "成功改变分辨率为 640x768x32,75"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        g_displayCalls.clear();
        EXPECT_EQ(ScriptBody(folder.Path(), "changescreen " + c.argument + "\r\n"),
                  (Lines{"正在修改分辨率...", c.line}));
        ASSERT_EQ(g_displayCalls.size(), 1u);
        // CDS_UPDATEREGISTRY alone: the mode is also saved.
        EXPECT_EQ(g_displayCalls[0].flags, static_cast<DWORD>(CDS_UPDATEREGISTRY));
        // Byte for byte: no field beyond the four and the mask is set.
        EXPECT_EQ(std::memcmp(&g_displayCalls[0].mode, &c.mode, sizeof c.mode), 0);
    }
}

TEST_F(ChangeScreen, TooFewFieldsChangeNothingAndARefusalLogsTheLastError) {
    // Three fields: nothing is called and only the first line is logged.
    EXPECT_EQ(ScriptBody(folder.Path(), "changescreen 800,600,16\r\n"), (Lines{"正在修改分辨率..."}));
    EXPECT_TRUE(g_displayCalls.empty());

    // Any result other than success counts as a refusal.
    g_displayResult = DISP_CHANGE_BADMODE;
    EXPECT_EQ(ScriptBody(folder.Path(), "changescreen 800,600,32,60\r\n"),
              (Lines{"正在修改分辨率...", "修改分辨率失败，错误号：1234"}));
    EXPECT_EQ(g_displayCalls.size(), 1u);
}

// ---- exitwindows and WinExit --------------------------------------------------

struct ShutdownLog {
    // One entry per ExitWindowsEx call.
    std::vector<UINT> exitFlags;
    std::vector<DWORD> reserved;
    std::vector<DWORD> tokenAccess;
    // SE_PRIVILEGE_ENABLED when the privilege is turned on, 0 when it is turned off.
    std::vector<DWORD> privilegeAttributes;  // per AdjustTokenPrivileges call
    std::vector<HANDLE> tokens;              // opened
    // Starts true and is ANDed with every adjustment, so one wrong or failed call keeps it false.
    bool adjustArgumentsRight = true;
    // What the fake ExitWindowsEx returns; FALSE makes it a refusal.
    BOOL exitResult = TRUE;
};
ShutdownLog g_shutdown;
ImportPatch* g_openTokenPatch = nullptr;
ImportPatch* g_adjustPatch = nullptr;

BOOL WINAPI FakeExitWindowsEx(UINT flags, DWORD reserved) {
    g_shutdown.exitFlags.push_back(flags);
    g_shutdown.reserved.push_back(reserved);
    // The 1314 in the refusal test's log line is this error's value.
    if (!g_shutdown.exitResult) SetLastError(ERROR_PRIVILEGE_NOT_HELD);
    return g_shutdown.exitResult;
}

BOOL WINAPI RecordOpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
    g_shutdown.tokenAccess.push_back(access);
    // Forwarded so a real token is opened and can be adjusted and closed.
    BOOL opened = g_openTokenPatch->Original<decltype(&OpenProcessToken)>()(process, access, token);
    // Only tokens that really opened are kept, to compare against the closed handles.
    if (opened) g_shutdown.tokens.push_back(*token);
    return opened;
}

// Checks the record against the shutdown privilege's identifier, then lets
// the system carry it out on the test's own token.
BOOL WINAPI RecordAdjustTokenPrivileges(HANDLE token, BOOL disableAll, PTOKEN_PRIVILEGES wanted, DWORD length,
                                        PTOKEN_PRIVILEGES previous, PDWORD previousLength) {
    LUID shutdown{};
    // Looked up with the real function, not through the patch, which covers only qmComm.dll's
    // imports.
    LookupPrivilegeValueA(nullptr, "SeShutdownPrivilege", &shutdown);
    // 16 is the size of a TOKEN_PRIVILEGES with one entry; the previous state buffer and its
    // length must be given as well.
    bool right = !disableAll && wanted->PrivilegeCount == 1 && wanted->Privileges[0].Luid.LowPart == shutdown.LowPart &&
                 wanted->Privileges[0].Luid.HighPart == shutdown.HighPart && length == 16 && previous &&
                 previousLength && *previousLength == 16;
    g_shutdown.adjustArgumentsRight = g_shutdown.adjustArgumentsRight && right;
    g_shutdown.privilegeAttributes.push_back(wanted->Privileges[0].Attributes);
    // The real call works on the test process's own token, so the enable and disable really
    // happen.
    BOOL done = g_adjustPatch->Original<decltype(&AdjustTokenPrivileges)>()(token, disableAll, wanted, length, previous,
                                                                             previousLength);
    g_shutdown.adjustArgumentsRight = g_shutdown.adjustArgumentsRight && done;
    return done;
}

class Shutdown : public ::testing::Test {
protected:
    ScratchFolder folder{"shutdown"};
    ImportPatch exitPatch{Library(), "user32.dll", "ExitWindowsEx", reinterpret_cast<void*>(FakeExitWindowsEx)};
    ImportPatch openPatch{Library(), "advapi32.dll", "OpenProcessToken",
                          reinterpret_cast<void*>(RecordOpenProcessToken)};
    ImportPatch adjustPatch{Library(), "advapi32.dll", "AdjustTokenPrivileges",
                            reinterpret_cast<void*>(RecordAdjustTokenPrivileges)};

    void SetUp() override {
        ASSERT_TRUE(exitPatch.Took()) << "Windows would really shut down";
        ASSERT_TRUE(openPatch.Took());
        ASSERT_TRUE(adjustPatch.Took());
        g_openTokenPatch = &openPatch;
        g_adjustPatch = &adjustPatch;
        // A fresh log per test; the patch pointers are set first so the hooks can forward.
        g_shutdown = ShutdownLog{};
    }
};

TEST_F(Shutdown, AcceptedRequestEndsTheScriptAndDropsThePrivilegeAgain) {
    // The accepted request ends the script: the sleep line never shows.
    EXPECT_EQ(ScriptBody(folder.Path(), "exitwindows 6\r\nsleep 0\r\n"), (Lines{"正在执行关机或重启工作..."}));
    EXPECT_EQ(g_shutdown.exitFlags, (std::vector<UINT>{6}));
    EXPECT_EQ(g_shutdown.reserved, (std::vector<DWORD>{0}));
    // Windows 9x has no privileges: its token is never asked.
    const bool nt = !NinexFamily();
    // 0x28 is TOKEN_ADJUST_PRIVILEGES with TOKEN_QUERY; a token is opened once to enable and once
    // to disable.
    EXPECT_EQ(g_shutdown.tokenAccess, nt ? (std::vector<DWORD>{0x28, 0x28}) : std::vector<DWORD>{});
    EXPECT_EQ(g_shutdown.privilegeAttributes,
              nt ? (std::vector<DWORD>{SE_PRIVILEGE_ENABLED, 0}) : std::vector<DWORD>{});
    EXPECT_TRUE(g_shutdown.adjustArgumentsRight);
}

TEST_F(Shutdown, RefusalIsReportedAndTheScriptGoesOn) {
    g_shutdown.exitResult = FALSE;
    // "abc" reads as flags 0, and the refused request lets the script continue to the sleep.
    EXPECT_EQ(ScriptBody(folder.Path(), "exitwindows abc\r\nsleep 0\r\n"),
              (Lines{"正在执行关机或重启工作...", "关机或重启失败，错误号：1314", "暂停 0 毫秒..."}));
    EXPECT_EQ(g_shutdown.exitFlags, (std::vector<UINT>{0}));
    // Enabled for the request and left so after the refusal (NT family).
    EXPECT_EQ(g_shutdown.privilegeAttributes,
              NinexFamily() ? std::vector<DWORD>{} : (std::vector<DWORD>{SE_PRIVILEGE_ENABLED}));
    EXPECT_TRUE(g_shutdown.adjustArgumentsRight);
}

TEST_F(Shutdown, WinExitReturnsWhetherWindowsAccepted) {
    // 1 when ExitWindowsEx accepts the request.
    EXPECT_EQ(WinExit(EWX_REBOOT | EWX_FORCE), 1);
    g_shutdown.exitResult = FALSE;
    SetLastError(0);
    EXPECT_EQ(WinExit(EWX_LOGOFF), 0);
    // The fake's last error reaches the caller unchanged.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PRIVILEGE_NOT_HELD));
    EXPECT_EQ(g_shutdown.exitFlags, (std::vector<UINT>{EWX_REBOOT | EWX_FORCE, EWX_LOGOFF}));
}

// Cleared per case below.
std::vector<std::string> g_lookups;  // "<system>|<name>" per LookupPrivilegeValueA call
std::vector<HANDLE> g_closed;
// Lets the close hook reach the real CloseHandle.
ImportPatch* g_tokenClosePatch = nullptr;

BOOL WINAPI FailLookupPrivilegeValueA(LPCSTR system, LPCSTR name, PLUID) {
    // A null system name is written as "<local>".
    g_lookups.push_back(std::string(system ? system : "<local>") + "|" + (name ? name : "<null>"));
    // Every lookup fails, so no privilege value is ever known.
    SetLastError(ERROR_NO_SUCH_PRIVILEGE);
    return FALSE;
}

BOOL WINAPI RecordTokenClose(HANDLE handle) {
    g_closed.push_back(handle);
    // Forwarded so the tokens are really closed.
    return g_tokenClosePatch->Original<decltype(&CloseHandle)>()(handle);
}

TEST_F(Shutdown, FailedPrivilegeLookupSkipsTheAdjustmentButStillAsksWindows) {
    // Local patches, active only for this test alongside the fixture's.
    ImportPatch lookupPatch{Library(), "advapi32.dll", "LookupPrivilegeValueA",
                            reinterpret_cast<void*>(FailLookupPrivilegeValueA)};
    ImportPatch closePatch{Library(), "kernel32.dll", "CloseHandle", reinterpret_cast<void*>(RecordTokenClose)};
    ASSERT_TRUE(lookupPatch.Took());
    ASSERT_TRUE(closePatch.Took());
    g_tokenClosePatch = &closePatch;
    const std::string lookup = "<local>|SeShutdownPrivilege";
    struct Case {
        BOOL exitResult;
        int result;
        std::vector<std::string> lookups;  // one per privilege step
    } cases[] = {
        // Accepted: the step to disable runs again and fails the same way.
        {TRUE, 1, {lookup, lookup}},
        {FALSE, 0, {lookup}},
    };
    // Windows 9x skips the privilege steps altogether.
    const bool nt = !NinexFamily();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exitResult);
        // No lookups are expected at all on the 9x family.
        const std::vector<std::string> lookups = nt ? c.lookups : std::vector<std::string>{};
        g_shutdown = ShutdownLog{};
        g_shutdown.exitResult = c.exitResult;
        g_lookups.clear();
        g_closed.clear();
        EXPECT_EQ(WinExit(EWX_REBOOT), c.result);
        EXPECT_EQ(g_shutdown.exitFlags, (std::vector<UINT>{EWX_REBOOT}));
        EXPECT_EQ(g_lookups, lookups);
        EXPECT_TRUE(g_shutdown.privilegeAttributes.empty()) << "AdjustTokenPrivileges was called";
        // Each token opened for a step is closed again.
        EXPECT_EQ(g_shutdown.tokens.size(), lookups.size());
        // The tokens are closed in the order opened, and nothing else is closed through
        // CloseHandle during WinExit.
        EXPECT_EQ(g_closed, g_shutdown.tokens);
    }
}

// The probe calls WinExit in a process of its own that Wine tells it runs
// on the given Windows version; returns its report.
std::string ProbeWinExit(const std::string& version, const std::string& output) {
    // Wine reads a per-program Windows version from this key, named after the probe's file.
    const std::string key = "Software\\Wine\\AppDefaults\\qmtest_winexit_probe.exe";
    HKEY appDefaults;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &appDefaults,
                        nullptr) != ERROR_SUCCESS)
        return "no AppDefaults key";
    // The size includes the terminating zero, as REG_SZ needs.
    RegSetValueExA(appDefaults, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                   static_cast<DWORD>(version.size() + 1));
    RegCloseKey(appDefaults);

    std::string commandLine = "\"";
    // The program path is quoted in case the program folder has a blank; the output path is the
    // probe's first argument.
    commandLine.append(ProgramFolder()).append("\\qmtest_winexit_probe.exe\" \"").append(output).append("\" 1");
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // Stays 99 when the probe cannot be started.
    DWORD exitCode = 99;
    // CreateProcessA needs a writable command line, which data() gives for a non-const string.
    if (CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                       &process)) {
        // After 60 s without an end the exit code read is STILL_ACTIVE, reported as a failed
        // probe.
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    // Removed so later runs of the probe see Wine's default version.
    RegDeleteKeyA(HKEY_CURRENT_USER, key.c_str());
    if (exitCode != 0) return "probe exit code " + std::to_string(exitCode);
    return ReadBytes(output);
}

TEST(WinExitPlatforms, TheNineXFamilyTouchesNoPrivileges) {
    ScratchFolder folder("winexit-platforms");
    // platform 1 and 2 are the 9x and NT platform identifiers; on NT two tokens are opened and the
    // privilege is enabled (2) and then disabled (0).
    EXPECT_EQ(ProbeWinExit("win98", folder / "win98.txt"), "platform=1 result=1 flags=1 open=0 adjust=");
    EXPECT_EQ(ProbeWinExit("winxp", folder / "winxp.txt"), "platform=2 result=1 flags=1 open=2 adjust=2,0");
}

}  // namespace
