// qmrun as a user meets it: exit status, and the log printed as UTF-8 when
// its output is not a console (a pipe or a file, also a Unix terminal
// under Wine).
#include <gtest/gtest.h>

#include <string>

#include "support.h"

using namespace qmtest;

namespace {

struct Result {
    DWORD exitCode = 0xFFFFFFFF;
    std::string output;
};

Result RunTool(const std::string& arguments, const std::string& outputFile) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = CreateFileA(outputFile.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    Result result;
    if (out == INVALID_HANDLE_VALUE) return result;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION process{};
    std::string command = "\"";  // appended piece by piece: GCC 12 misreads "lit" + string&&
    command += ProgramFolder() + "\\qmrun.exe\" " + arguments;
    if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        WaitForSingleObject(process.hProcess, 60000);
        GetExitCodeProcess(process.hProcess, &result.exitCode);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    CloseHandle(out);
    result.output = ReadBytes(outputFile);
    return result;
}

TEST(Qmrun, PrintsTheLogAsUtf8AndTellsTheOutcome) {
    ScratchFolder folder("qmrun");
    WriteBytes(folder / "cfg.txt", "set gameexe = 赛车.exe\r\n");
    Result ran = RunTool("--game-dir " + folder.Path() + "\\ --game-exe x.exe --vcd \"vcd %s\" " + (folder / "cfg.txt"),
                         folder / "out.txt");
    EXPECT_EQ(ran.exitCode, 0u);
    // The same text as the log's GBK bytes, in UTF-8.
    EXPECT_EQ(ran.output.rfind(ToUtf8("铭泽脚本执行器2.1\n"), 0), 0u) << ran.output;
    EXPECT_NE(ran.output.find(ToUtf8("用户变量 %GamePath%      = " + folder.Path() + "\n")), std::string::npos);
    EXPECT_NE(ran.output.find(ToUtf8("虚拟光驱加载命令: \nvcd %s\n\n")), std::string::npos);
    EXPECT_NE(ran.output.find(ToUtf8("设置了新的变量 gameexe = 赛车.exe\n脚本执行完毕！\n")), std::string::npos);

    Result missing = RunTool("nothing-here.txt", folder / "out.txt");
    EXPECT_EQ(missing.exitCode, 1u);
    EXPECT_EQ(missing.output, ToUtf8("铭泽脚本执行器2.1\n脚本文件 nothing-here.txt 和 nothing-here.txt 都不存在！\n"));

    WriteBytes(folder / "tiny.txt", "abc");  // too short to be run
    EXPECT_EQ(RunTool(folder / "tiny.txt", folder / "out.txt").exitCode, 1u);

    for (const char* bad : {"", "--game-dir", "--frobnicate x a.txt", "a.txt b.txt"}) {
        Result usage = RunTool(bad, folder / "out.txt");
        EXPECT_EQ(usage.exitCode, 2u) << bad;
        EXPECT_NE(usage.output.find("usage: qmrun"), std::string::npos) << bad;
    }
}

}  // namespace
