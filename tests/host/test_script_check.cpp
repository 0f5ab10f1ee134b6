// The script checker: one small script per trap, a clean one, the size
// bounds, a container and files that cannot be read; each compared with
// the whole report and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "build_config.h"
#include "protect/container_format.h"
#include "script/script_check.h"

namespace {

using namespace qm;
namespace fs = std::filesystem;

// Each pair sets one slot of the macro values by index; the cases use index 0 for the game path.
// Slots left unset are shown in reports as placeholders such as "<WinDir>". Lead bytes 0x81 to
// 0xFE make the checker treat the byte after a lead byte as the second half of one character.
ScriptCheckSettings Settings(std::initializer_list<std::pair<int, std::string>> values = {}) {
    ScriptCheckSettings settings;
    settings.lead = MakeLeadBytes({{0x81, 0xFE}});
    for (const auto& [index, value] : values) settings.values[static_cast<size_t>(index)] = value;
    return settings;
}

// Every line gets a trailing "\n", so the expected texts end with a newline after the summary
// line, and an empty report would join to "".
std::string Joined(const ScriptCheckReport& report) {
    std::string text;
    for (const std::string& line : report.lines) text += line + "\n";
    return text;
}

std::string Header(const std::string& script) { return "plain script of " + std::to_string(script.size()) + " bytes\n"; }

// One script with the report expected after the header line and its exit status; settings default
// to no macro values.
struct Case {
    const char* name;
    std::string script;
    std::string report;  // without the header line
    int status;
    ScriptCheckSettings settings = Settings();
};

TEST(ScriptCheck, ReportsEachLineAndEachTrap) {
    // GamePath preset to D:\Games\Race, so reports show the expanded path where the other cases
    // show "<GamePath>" or an earlier set line's value.
    const ScriptCheckSettings race = Settings({{0, R"(D:\Games\Race)"}});
    const std::vector<Case> cases = {
        {"clean",
         "; Race setup\r\n"
         "set gamepath = D:\\Games\\Race\r\n"
         "copy %GamePath%\\cfg\\race.ini , %windir%\\race.ini\r\n"
         "attrib %GamePath%\\race.ini,$21\r\n"
         "\r\n"
         "run a\r\n"
         "RUNWAIT %GamePath%\\setup.exe /s\n"
         "createlnk %Desktop%\\Race, %GamePath%\\race.exe, -window\n"
         "updatefile %GamePath%,\\\\server\\games\\Race\n"
         "loadisofile 50% of %GameExe%",
         R"(line 1: comment
line 2: set gamepath = "D:\Games\Race"
line 3: copy "D:\Games\Race\cfg\race.ini" to "<WinDir>\race.ini"
line 4: attrib "D:\Games\Race\race.ini" to attributes 33
line 5: blank
line 6: skipped, shorter than six bytes: run a
line 7: runwait D:\Games\Race\setup.exe /s
line 8: createlnk "<Desktop>\Race" to "D:\Games\Race\race.exe" with arguments "-window"
line 9: updatefile local "D:\Games\Race" from remote "\\server\games\Race"
line 10: loadisofile 50% of <GameExe>
10 lines, 0 warnings
)",
         0},
        {"registry block",
         "writereg x\n[HKEY_CURRENT_USER\\Software\\Race]\n\"Path\"=\"%GamePath%\"\n}\nsleep 10\n",
         R"(line 1: writereg: registry block of lines 2 to 3
line 2: registry data: [HKEY_CURRENT_USER\Software\Race]
line 3: registry data: "Path"="D:\\Games\\Race"
line 4: end of registry block
line 5: sleep 10
5 lines, 0 warnings
)",
         0, race},
        {"unknown set variable", "set gamedir = D:\\Race\n",
         R"(line 1: set gamedir = "D:\Race"
line 1: warning: unknown set variable "gamedir": the runner changes nothing (it knows virtualcdcmd, gamepath, gameexe and quorindelpath)
1 line, 1 warning
)",
         1},
        {"set with an unknown macro", "set gamepath = %GameDir%\\Race\n",
         R"(line 1: set gamepath = "%GameDir%\Race"
line 1: warning: "%GameDir%" is not one of the nine macros: it stays in the text as it is
1 line, 1 warning
)",
         1},
        {"set without equals", "set gamepath D:\\Race\n",
         R"(line 1: illegal command: set gamepath D:\Race
line 1: warning: set without "=": the runner logs the line as an illegal command
1 line, 1 warning
)",
         1},
        {"copy without comma", "copy a.txt b.txt\n",
         R"(line 1: copy a.txt b.txt
line 1: warning: copy without a comma between its two names: the runner does nothing
1 line, 1 warning
)",
         1},
        {"updatefile without comma", "updatefile D:\\Race \\\\srv\\Race\n",
         R"(line 1: updatefile D:\Race \\srv\Race
line 1: warning: updatefile without a comma between its two names: the runner does nothing
1 line, 1 warning
)",
         1},
        {"attrib without comma", "attrib race.ini 1\n",
         R"(line 1: attrib "race.ini 1" to attributes 128
line 1: warning: attrib without a comma: the whole argument names the file and its attributes become 128 (normal)
1 line, 1 warning
)",
         1},
        {"createlnk with one field", "createlnk Race.lnk,\n",
         R"(line 1: createlnk Race.lnk,
line 1: warning: createlnk needs at least a shortcut and a target, separated by a comma: the runner creates nothing
1 line, 1 warning
)",
         1},
        {"writereg without its end", "writereg x\n[HKEY_CURRENT_USER\\Race]\n }\ndeldir %GamePath%\\old\n",
         R"(line 1: writereg: registry block of lines 2 to 4
line 1: warning: the registry block has no closing line "}": every line after this one is registry data, none is run as a command
line 2: registry data: [HKEY_CURRENT_USER\Race]
line 3: registry data:  }
line 3: warning: this line does not close the block: only a line of exactly "}", without blanks, does
line 4: registry data: deldir D:\\Games\\Race\old
4 lines, 2 warnings
)",
         1, race},
        {"unknown macros", "copy %GameDir%\\a.ini,%WinDir%\\%TEMP_DIR%\n",
         R"(line 1: copy "%GameDir%\a.ini" to "<WinDir>\%TEMP_DIR%"
line 1: warning: "%GameDir%" is not one of the nine macros: it stays in the text as it is
line 1: warning: "%TEMP_DIR%" is not one of the nine macros: it stays in the text as it is
1 line, 2 warnings
)",
         1},
        {"deldir of a root", "deldir %GamePath%\ndeldir \\\\?\\D:\\\ndelfile D:\\Games\\*.*\ndelfile D:\\*.*\n",
         R"(line 1: deldir "D:\"
line 1: warning: deldir of a drive or share root "D:\"
line 2: deldir "\\?\D:\"
line 2: warning: deldir of a drive or share root "\\?\D:\"
line 3: delfile "D:\Games\*.*"
line 4: delfile "D:\*.*"
line 4: warning: delfile of every matching file in the root of a drive "D:\*.*"
4 lines, 3 warnings
)",
         1, Settings({{0, R"(D:\)"}})},
        {"deldir emptied by a macro", "set gamepath =\ndeldir %GamePath%\ndelfile %GamePath%\\save\\*.*\n",
         R"(line 1: set gamepath = ""
line 2: deldir ""
line 2: warning: %GamePath% is empty here, so the path is ""
line 2: warning: deldir with an argument that is empty after expansion
line 3: delfile "\save\*.*"
line 3: warning: %GamePath% is empty here, so the path is "\save\*.*"
3 lines, 3 warnings
)",
         1, race},
        {"deldir of a name too short", "deldir ab\ndeldir ab\\\ndeldir abc\ndeldir a\x95\\\n",
         "line 1: deldir \"ab\"\n"
         "line 1: warning: deldir of a name of one or two characters \"ab\": the runner deletes nothing\n"
         "line 2: deldir \"ab\\\"\n"
         "line 2: warning: deldir of a name of one or two characters \"ab\\\": the runner deletes nothing\n"
         "line 3: deldir \"abc\"\n"
         "line 4: deldir \"a\x95\\\"\n"
         "4 lines, 2 warnings\n",
         1},
        {"exitwindows before more commands", "exitwindows 2\n; done\nsleep 10\nexitwindows 1\n\n",
         R"(line 1: exitwindows 2
line 1: warning: once the shutdown or restart starts the runner stops: the lines after this one do not run
line 2: comment
line 3: sleep 10
line 4: exitwindows 1
line 5: blank
5 lines, 1 warning
)",
         1},
        {"illegal commands", "exitwindows\nfrobnicate x\n",
         R"(line 1: illegal command: exitwindows
line 1: warning: no blank after the command word: the runner logs the line as an illegal command
line 2: illegal command: frobnicate x
line 2: warning: unknown command word "frobnicate": the runner logs the line as an illegal command
2 lines, 2 warnings
)",
         1},
        {"zero byte", std::string("sleep 10\n\0sleep 20\n", 19),
         R"(warning: the script ends at its first zero byte: the runner reads nothing after it
line 1: sleep 10
1 line, 1 warning
)",
         1},
    };
    // The whole joined report is compared, so an extra, missing or reordered line fails the case.
    // The status follows the cases: 0 with no warnings, 1 with any.
    for (const Case& c : cases) {
        ScriptCheckReport report = CheckPlainScript(c.script, c.settings);
        EXPECT_EQ(Joined(report), Header(c.script) + c.report) << c.name;
        EXPECT_EQ(report.ExitStatus(), c.status) << c.name;
    }
}

// The bounds are inclusive, 5 to 65536 bytes. Sizes 4 and 65537 give no lines and one warning,
// while 5 and 65536 are checked normally.
TEST(ScriptCheck, PlainScriptsOutsideTheSizeBoundsAreNotRun) {
    for (size_t size : {size_t{4}, size_t{65537}}) {
        ScriptCheckReport report = CheckPlainScript(std::string(size, ';'), Settings());
        EXPECT_EQ(Joined(report), "plain script of " + std::to_string(size) +
                                      " bytes\nwarning: the runner runs only plain scripts of 5 to 65536 bytes: it "
                                      "does nothing, and says nothing\n0 lines, 1 warning\n");
        EXPECT_EQ(report.ExitStatus(), 1);
    }
    for (size_t size : {size_t{5}, size_t{65536}}) {
        ScriptCheckReport report = CheckPlainScript(std::string(size, ';'), Settings());
        EXPECT_EQ(report.ExitStatus(), 0) << size;
        // A text of only semicolons is a single comment line; at(1) is the line after the header
        // and throws if the report is shorter.
        EXPECT_EQ(report.lines.at(1), "line 1: comment");
    }
}

// Gives each test a fresh directory under /tmp and removes it, with all its contents, afterwards.
class ScriptCheckFile : public testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the XXXXXX part in place, so the buffer must be writable. A null result
        // stops SetUp, and the test does not run.
        char pattern[] = "/tmp/qm_check_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Writes the bytes in binary mode, so CR LF pairs and zero bytes reach the file unchanged. The
    // temporary stream closes at the end of the statement, so the file is complete before the
    // returned path is used.
    std::string Write(const std::string& name, const std::string& bytes) const {
        std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    // A container of one record, scrambled as the reader expects.
    std::string Container(const std::string& entry, const std::string& payload, int32_t tag = 274) const {
        using namespace qm::container;
        // Header for section "Main" and the given entry, with the payload's length. Its first four
        // bytes are then replaced by tag in little-endian order; the default 274 (0x112) becomes
        // 0x12, 0x01, 0x00, 0x00.
        RawHeader header = EncodeHeader("Main", entry, static_cast<int32_t>(payload.size()));
        for (int i = 0; i < 4; ++i) header[i] = static_cast<uint8_t>(static_cast<uint32_t>(tag) >> (8 * i));
        // Header and body are scrambled by separate calls with the same key and then joined header
        // first, so each keystream starts at the beginning of its own part.
        ApplyKeystream(header.data(), kHeaderSize, QM_SCRAMBLE_KEY);
        std::string body = payload;
        ApplyKeystream(reinterpret_cast<uint8_t*>(body.data()), static_cast<int32_t>(body.size()), QM_SCRAMBLE_KEY);
        return std::string(header.begin(), header.end()) + body;
    }

    fs::path dir_;
};

TEST_F(ScriptCheckFile, ReadsTheScriptAsTheRunnerDoes) {
    // 20 bytes: "sleep 10\r\n" and "copy a b\r\n" are ten bytes each.
    const std::string plain = Write("setup.txt", "sleep 10\r\ncopy a b\r\n");
    ScriptCheckReport report = CheckScriptFile(plain, Settings());
    EXPECT_EQ(Joined(report), "plain script of 20 bytes\nline 1: sleep 10\nline 2: copy a b\n"
                              "line 2: warning: copy without a comma between its two names: the runner does nothing\n"
                              "2 lines, 1 warning\n");
    EXPECT_EQ(report.ExitStatus(), 1);

    // A container script has no size bound: two bytes of text are run.
    const std::string container = Write("setup.dat", Container("Scripts", "set gameexe = race.exe\r\nab\r\n"));
    report = CheckScriptFile(container, Settings());
    EXPECT_EQ(Joined(report), "container script\nline 1: set gameexe = \"race.exe\"\n"
                              "line 2: skipped, shorter than six bytes: ab\n2 lines, 0 warnings\n");
    EXPECT_EQ(report.ExitStatus(), 0);

    // A readable container without the Scripts entry gives a warning and status 1, not the status
    // 2 of a read failure.
    const std::string noScript = Write("other.dat", Container("Settings", "x"));
    report = CheckScriptFile(noScript, Settings());
    EXPECT_EQ(Joined(report), "container script\nwarning: the container holds no script (entry Scripts of section "
                              "Main)\n0 lines, 1 warning\n");
    EXPECT_EQ(report.ExitStatus(), 1);

    const std::string large = Write("large.txt", std::string(70000, ';'));
    // Above the bound the header no longer states the exact size, only that it is more than 65536
    // bytes.
    EXPECT_EQ(CheckScriptFile(large, Settings()).lines.at(0), "plain script of more than 65536 bytes");
}

TEST_F(ScriptCheckFile, UnreadableScriptsGiveStatusTwoAndCreateNothing) {
    // The file is never written, so opening it fails. The exists check afterwards shows that the
    // checker did not create it.
    const std::string missing = (dir_ / "missing.dat").string();
    ScriptCheckReport report = CheckScriptFile(missing, Settings());
    EXPECT_EQ(report.ExitStatus(), 2);
    EXPECT_EQ(Joined(report), "cannot open " + missing + "\n");
    EXPECT_FALSE(fs::exists(missing));

    // A tag other than the default 274 makes the container unreadable. That gives status 2 and a
    // single line with no summary, unlike the status 1 of a readable container that lacks the
    // entry.
    const std::string broken = Write("broken.dat", Container("Scripts", "sleep 10\r\n", 0x10112));
    report = CheckScriptFile(broken, Settings());
    EXPECT_EQ(report.ExitStatus(), 2);
    EXPECT_EQ(Joined(report), "cannot read the container " + broken + ": the runner says it failed to load the script\n");
}

}  // namespace
