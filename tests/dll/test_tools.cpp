// qmrun and qmpack as a user meets them: exit status, and the log printed
// as UTF-8 when its output is not a console (a pipe or a file, also a Unix
// terminal under Wine).
#include <gtest/gtest.h>

#include <string>

#include "support.h"

using namespace qmtest;

namespace {

struct Result {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
};

// Runs the tool from ProgramFolder() with stdout and stderr both sent to outputFile, so the tool
// sees a file rather than a console. It waits for the tool, takes its exit status and then reads
// the file back. CREATE_ALWAYS empties the file on every call, so the runs in one test can share a
// single output file.
Result RunTool(const std::string& arguments, const std::string& outputFile, const char* tool = "qmrun.exe") {
    // bInheritHandle is TRUE here, and CreateProcessA below passes TRUE for inheriting handles.
    // Both are needed for the child to write into this file through its standard handles.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    Result result;
    // When the output file cannot be created, nothing is run: the exit status keeps 0xFFFFFFFF and
    // the output stays empty, which fails every status check.
    if (out == INVALID_HANDLE_VALUE) return result;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    std::string command = "\"";  // appended piece by piece: GCC 12 misreads "lit" + string&&
    // The tool's path is quoted so that a folder holding spaces stays one argument, for example
    // "C:\x y\qmrun.exe" --check a.txt.
    command += ProgramFolder() + "\\" + tool + "\" " + arguments;
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        // After the 60-second wait runs out, GetExitCodeProcess reports STILL_ACTIVE (259), so a
        // hung tool fails the status checks instead of stalling the test.
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    // The parent's handle is closed before the file is read back; the output holds what the child
    // wrote by its exit or by the timeout.
    CloseHandle(out);
    result.output = ReadBytes(outputFile);
    return result;
}

TEST(Qmrun, PrintsTheLogAsUtf8AndTellsTheOutcome) {
    ScratchFolder folder("qmrun");
    WriteBytes(folder / "cfg.txt", "set gameexe = 赛车.exe\r\n");
    // The game folder is passed with a trailing backslash, yet the check at 54 expects %GamePath%
    // without it.
    Result ran = RunTool("--game-dir " + folder.Path() + "\\ --game-exe x.exe --vcd \"vcd %s\" " + (folder / "cfg.txt"),
                         folder / "out.txt");
    EXPECT_EQ(ran.exitCode, 0u);
    // The same text as the log's GBK bytes, in UTF-8.
    EXPECT_EQ(ran.output.rfind(ToUtf8("铭泽脚本执行器2.1\n"), 0), 0u) << ran.output;
    EXPECT_NE(ran.output.find(ToUtf8("用户变量 %GamePath%      = " + folder.Path() + "\n")), std::string::npos);
    EXPECT_NE(ran.output.find(ToUtf8("虚拟光驱加载命令: \nvcd %s\n\n")), std::string::npos);
    EXPECT_NE(ran.output.find(ToUtf8("设置了新的变量 gameexe = 赛车.exe\n脚本执行完毕！\n")), std::string::npos);

    // A script that does not exist exits with 1, and the message at 60 names the file twice.
    Result missing = RunTool("nothing-here.txt", folder / "out.txt");
    EXPECT_EQ(missing.exitCode, 1u);
    EXPECT_EQ(missing.output, ToUtf8("铭泽脚本执行器2.1\n脚本文件 nothing-here.txt 和 nothing-here.txt 都不存在！\n"));

    WriteBytes(folder / "tiny.txt", "abc");  // too short to be run
    EXPECT_EQ(RunTool(folder / "tiny.txt", folder / "out.txt").exitCode, 1u);

    // Each of these exits with 2 and prints the usage text: no arguments, an option without its
    // value, an unknown option, and two scripts.
    for (const char* bad : {"", "--game-dir", "--frobnicate x a.txt", "a.txt b.txt"}) {
        Result usage = RunTool(bad, folder / "out.txt");
        EXPECT_EQ(usage.exitCode, 2u) << bad;
        EXPECT_NE(usage.output.find("usage: qmrun"), std::string::npos) << bad;
    }
}

TEST(Qmrun, ChecksScriptsWithoutRunningThem) {
    ScratchFolder folder("qmrun-check");
    const std::string game = folder / "赛车";
    CreateDirectoryA(game.c_str(), nullptr);
    WriteBytes(game + "\\race.ini", "x");
    const std::string script =
        "; 赛车\r\n"
        "copy %GamePath%\\赛车.ini, %WinDir%\\a.ini\r\n"
        "deldir %GamePath%\r\n"
        "writereg x\r\n"
        "[HKEY_CURRENT_USER\\Software\\Race]\r\n";
    WriteBytes(folder / "setup.txt", script);

    // Found beside the game program, as the runner looks for it; the folder
    // that deldir names is left alone.
    Result checked = RunTool("--check --game-exe " + (folder / "race.exe") + " --set gamepath=" + game + " setup.txt",
                             folder / "out.txt");
    // Only "setup.txt" is named, and it is found in the folder of the --game-exe program. The one
    // warning in the report makes the exit status 1.
    EXPECT_EQ(checked.exitCode, 1u);
    // %GamePath% takes the value from --set, %WinDir% is shown as <WinDir>, and the registry block
    // runs to the end of the script.
    EXPECT_EQ(checked.output, ToUtf8("script " + (folder / "setup.txt") + "\n" +
                                     "plain script of " + std::to_string(script.size()) + " bytes\n"
                                     "line 1: comment\n"
                                     "line 2: copy \"" + game + "\\赛车.ini\" to \"<WinDir>\\a.ini\"\n"
                                     "line 3: deldir \"" + game + "\"\n"
                                     "line 4: writereg: registry block of lines 5 to 5\n"
                                     "line 4: warning: the registry block has no closing line \"}\": every line "
                                     "after this one is registry data, none is run as a command\n"
                                     "line 5: registry data: [HKEY_CURRENT_USER\\Software\\Race]\n"
                                     "5 lines, 1 warning\n"));
    // --check only reports the script: deldir removed nothing.
    EXPECT_TRUE(Exists(game + "\\race.ini"));

    // A container written by qmpack, checked clean.
    WriteBytes(folder / "lines.txt", "sleep 10\r\nset GameExe = 赛车.exe\r\n");
    Result packed = RunTool("create " + (folder / "setup.dat") + " -s Main -f Scripts=" + (folder / "lines.txt"),
                            folder / "out.txt", "qmpack.exe");
    // ASSERT stops the test here, so the container check never reads a file that qmpack failed to
    // write.
    ASSERT_EQ(packed.exitCode, 0u) << packed.output;
    Result container = RunTool("--check " + (folder / "setup.dat"), folder / "out.txt");
    EXPECT_EQ(container.exitCode, 0u);
    EXPECT_EQ(container.output, ToUtf8("script " + (folder / "setup.dat") +
                                       "\ncontainer script\nline 1: sleep 10\n"
                                       "line 2: set GameExe = \"赛车.exe\"\n2 lines, 0 warnings\n"));

    Result missing = RunTool("--check " + (folder / "none.txt"), folder / "out.txt");
    EXPECT_EQ(missing.exitCode, 2u);
    EXPECT_EQ(missing.output, "script " + (folder / "none.txt") + "\ncannot open " + (folder / "none.txt") + "\n");

    // Each is a usage error with status 2: a --set for Path, --set without --check, and --set with
    // no value.
    for (const char* bad : {"--check --set Path=x setup.txt", "--set GamePath=x setup.txt", "--check --set"}) {
        Result usage = RunTool(bad, folder / "out.txt");
        EXPECT_EQ(usage.exitCode, 2u) << bad;
        EXPECT_NE(usage.output.find("usage: qmrun"), std::string::npos) << bad;
    }
}

}  // namespace
