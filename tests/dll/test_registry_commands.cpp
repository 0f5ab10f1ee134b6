// importreg and writereg through RunGameCfg. With Wine's own regedit the
// import lands in the prefix's HKCU and is read back; a stand-in
// "Regedit.exe" in the current directory (found before the system's)
// instead keeps the exact temporary file and command line it was handed.
// The temporary folder is a scratch folder of the test's own (TMP).
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "import_hook.h"
#include "support.h"

using namespace qmtest;
using Lines = std::vector<std::string>;

namespace {

// Key under HKCU that each imported text writes to. SetUp and TearDown both delete it, so values
// from one test cannot show up in the next.
const char kKey[] = "Software\\qmtest\\registry";

// Returns the REG_SZ value stored under kKey. It returns nullopt when the value is missing, has
// another type, or does not fit the 1024-byte buffer, because RegGetValueA then fails.
std::optional<std::string> ReadValue(const char* name) {
    char value[1024] = {};
    DWORD size = sizeof value;
    if (RegGetValueA(HKEY_CURRENT_USER, kKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return std::nullopt;
    return std::string(value);
}

// Names of the entries in folder, without "." and "..". The set is empty when the folder is empty,
// missing or cannot be listed. The tests use it to prove the temporary folder was left empty.
std::set<std::string> Listing(const std::string& folder) {
    std::set<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        std::string name = data.cFileName;
        if (name != "." && name != "..") names.insert(name);
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return names;
}

// Points TMP at a scratch folder of the test's own, so that every temporary file the commands make
// can be inspected.
class Registry : public ::testing::Test {
protected:
    ScratchFolder folder{"registry"};
    ScratchFolder temp{"registry-temp"};
    std::string savedTmp;

    void SetUp() override {
        char buffer[MAX_PATH] = {};
        // GetEnvironmentVariableA returns the number of characters copied, or 0 when TMP is unset.
        // Assigning that count leaves savedTmp empty in the unset case.
        savedTmp.assign(buffer, GetEnvironmentVariableA("TMP", buffer, MAX_PATH));
        SetEnvironmentVariableA("TMP", temp.Path().c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
    }
    void TearDown() override {
        // An empty saved value stands for an unset TMP. Passing nullptr removes the variable
        // instead of setting it to an empty string.
        SetEnvironmentVariableA("TMP", savedTmp.empty() ? nullptr : savedTmp.c_str());
        RegDeleteTreeA(HKEY_CURRENT_USER, kKey);
    }
};

// The doubled backslash before bin is escaping in the registry text, so the imported value has a
// single backslash there.
TEST_F(Registry, WriteRegImportsTheBlockWithDoubledBackslashes) {
    // 0x95 0x5C is one GBK character whose second byte is a backslash's:
    // doubling it would break the character and add a backslash.
    const std::string gamePath = "D:\\Games\\\x95\x5C\\Race";
    Lines body = ScriptBody(folder.Path(), "set gamepath = " + gamePath + "\r\n" +
                                               "writereg begin\r\n"
                                               "[HKEY_CURRENT_USER\\Software\\qmtest\\registry]\r\n"
                                               "\"Game\"=\"%GamePath%\\\\bin\"\r\n"
                                               "\"Exe\"=\"%gameexe%\"\r\n"
                                               "}\r\n"
                                               "sleep 0\r\n");
    // The sleep line shows that the block ended at the closing brace and that the script went on
    // after it.
    EXPECT_EQ(body, (Lines{"设置了新的变量 gamepath = " + gamePath, "正在导入注册表...", "成功执行 Regedit 导入注册表内容",
                           "暂停 0 毫秒..."}));
    EXPECT_EQ(ReadValue("Game"), gamePath + "\\bin");
    // %gameexe% expands to game.exe in the script's folder.
    EXPECT_EQ(ReadValue("Exe"), folder / "game.exe");
    EXPECT_EQ(Listing(temp.Path()), std::set<std::string>{}) << "temporary file left behind";
}

TEST_F(Registry, ImportRegImportsAFileNamedWithSingleBackslashes) {
    WriteBytes(folder / "race.reg",
               "REGEDIT4\r\n\r\n"
               "[HKEY_CURRENT_USER\\Software\\qmtest\\registry]\r\n"
               "\"Windows\"=\"%WinDir%\"\r\n"
               "\"Game\"=\"%GAMEPATH%\\\\bin\"\r\n");
    // %GamePath% expands to the script's folder, and the success message names the resolved file
    // path.
    EXPECT_EQ(ScriptBody(folder.Path(), "importreg %GamePath%\\race.reg\r\n"),
              (Lines{"正在导入注册表...", "成功执行 Regedit 导入注册表文件 " + folder / "race.reg"}));
    char windows[MAX_PATH] = {};
    GetWindowsDirectoryA(windows, MAX_PATH);
    // %WinDir% inside the file itself is expanded before the import.
    EXPECT_EQ(ReadValue("Windows"), std::string(windows));
    // The upper-case %GAMEPATH% matches too, so macro names are matched without regard to case.
    EXPECT_EQ(ReadValue("Game"), folder / "bin");
    EXPECT_EQ(Listing(temp.Path()), std::set<std::string>{});
}

TEST_F(Registry, ImportRegFileMissingOrUnreadable) {
    // A directory with a .reg name is reported as not existing, the same as a missing file, and
    // not as a failed load.
    CreateDirectoryA((folder / "folder.reg").c_str(), nullptr);
    WriteBytes(folder / "locked.reg", "REGEDIT4\r\n");
    // Opened without sharing: the command cannot read it.
    HANDLE locked = CreateFileA((folder / "locked.reg").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    Lines body = ScriptBody(folder.Path(), "importreg %GamePath%\\missing.reg\r\n"
                                           "importreg %GamePath%\\folder.reg\r\n"
                                           "importreg %GamePath%\\locked.reg\r\n"
                                           "sleep 0\r\n");
    // The handle is closed only after the script has run, so the share-none lock covers every
    // importreg.
    CloseHandle(locked);
    // Each failing importreg still prints the importing line first, and the script continues to
    // the sleep.
    EXPECT_EQ(body, (Lines{"正在导入注册表...", "注册表文件 " + folder / "missing.reg" + " 不存在！",
                           "正在导入注册表...", "注册表文件 " + folder / "folder.reg" + " 不存在！",
                           "正在导入注册表...", "加载注册表文件 " + folder / "locked.reg" + " 失败！",
                           "暂停 0 毫秒..."}));
    EXPECT_EQ(Listing(temp.Path()), std::set<std::string>{});
}

// ---- with a stand-in registry editor --------------------------------------------

class RegistryText : public Registry {
protected:
    std::string kept = folder / "kept.reg";
    std::string editor = folder / "Regedit.exe";
    // The string is presized to MAX_PATH so that GetCurrentDirectoryA can write into data(). SetUp
    // then shrinks it to the length returned.
    std::string savedDirectory = std::string(MAX_PATH, '\0');

    void SetUp() override {
        Registry::SetUp();
        savedDirectory.resize(GetCurrentDirectoryA(MAX_PATH, savedDirectory.data()));
        ASSERT_TRUE(SetCurrentDirectoryA(folder.Path().c_str()));
        SetEnvironmentVariableA("QMTEST_COPY_ARG", kept.c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableA("QMTEST_COPY_ARG", nullptr);
        SetCurrentDirectoryA(savedDirectory.c_str());
        // Teardown runs in the reverse order of SetUp, so the base class restores TMP and deletes
        // the key last.
        Registry::TearDown();
    }
    void PlaceEditor() {
        // The recorder program is copied under the editor's name. It leaves its command line in
        // Regedit.exe.record.
        ASSERT_TRUE(CopyFileA((ProgramFolder() + "\\qmtest_recorder.exe").c_str(), editor.c_str(), FALSE));
    }

    // The editor's command line, checked against the form
    // Regedit.exe /s "<temp>\qmg<hex>.tmp"; returns the file's name.
    std::string EditorFileName() {
        // The quoted name runs up to the first quote followed by CR LF. For example,
        // "cmd=Regedit.exe /s \"T\\qmg1A.tmp\"\r\n" gives T\qmg1A.tmp.
        const std::string record = ReadBytes(editor + ".record"), start = "cmd=Regedit.exe /s \"";
        size_t close = record.find("\"\r\n");
        EXPECT_TRUE(record.rfind(start, 0) == 0 && close != std::string::npos) << record;
        // A malformed record yields an empty name. The caller's check then fails instead of the
        // substr reading past the data.
        if (record.rfind(start, 0) != 0 || close == std::string::npos) return {};
        std::string name = record.substr(start.size(), close - start.size());
        EXPECT_EQ(name.rfind(temp.Path() + "\\qmg", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".tmp") << name;
        return name;
    }
};

TEST_F(RegistryText, BlocksAndFilesBecomeTheseRegistryTexts) {
    PlaceEditor();
    // The cases expect the scratch folder to be C:\qmtest\registry. %GamePath% must appear with
    // every backslash doubled in the text the editor receives, even inside a key line.
    const std::string doubled = "C:\\\\qmtest\\\\registry";
    struct Case {
        const char* what;
        std::string script;
        Lines body;
        std::string text;
    } cases[] = {
        {"block lines are raw: comments, blanks, braces that do not close, macros in key lines",
         "writereg begin\r\n"
         "[HKEY_CURRENT_USER\\Software\\%GamePath%]\r\n"
         "; comment\r\n"
         "\r\n"
         "  run x.exe, 1  \r\n"
         "} \r\n"
         " }\r\n"
         "}\r\n"
         "sleep 0\r\n",
         {"正在导入注册表...", "成功执行 Regedit 导入注册表内容", "暂停 0 毫秒..."},
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\" + doubled + "]\r\n; comment\r\n\r\n  run x.exe, 1  \r\n} \r\n }\r\n"},
        {"empty block", "writereg begin\r\n}\r\nsleep 0\r\n",
         {"正在导入注册表...", "成功执行 Regedit 导入注册表内容", "暂停 0 毫秒..."}, "REGEDIT4\r\n\r\n"},
        {"unclosed block: the rest of the script", "writereg begin\r\n\"A\"=\"1\"\r\nsleep 0\r\n",
         {"正在导入注册表...", "成功执行 Regedit 导入注册表内容"}, "REGEDIT4\r\n\r\n\"A\"=\"1\"\r\nsleep 0\r\n"},
        {"a file's own lines, every line end made CR LF, cut at a zero byte",
         "importreg %GamePath%\\mixed.reg\r\n",
         {"正在导入注册表...", "成功执行 Regedit 导入注册表文件 " + folder / "mixed.reg"},
         "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\x]\r\n\"P\"=\"" + doubled + "\"\r\n"},
    };
    // The file mixes LF and lone CR line ends and holds a zero byte. The "Q" line after that zero
    // byte must not reach the editor.
    WriteBytes(folder / "mixed.reg",
               std::string("REGEDIT4\n\n[HKEY_CURRENT_USER\\x]\r\"P\"=\"%GamePath%\"") + '\0' + "\"Q\"=\"1\"\r\n");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record and the copy are removed before each case, so each case reads only what its
        // own run produced.
        DeleteFileA((editor + ".record").c_str());
        DeleteFileA(kept.c_str());
        EXPECT_EQ(ScriptBody(folder.Path(), c.script), c.body);
        EXPECT_EQ(ReadBytes(kept), c.text);
        std::string name = EditorFileName();
        // The file named on the editor's command line must be deleted once the editor has
        // returned.
        EXPECT_FALSE(name.empty() || Exists(name)) << "temporary file left behind: " << name;
        EXPECT_EQ(Listing(temp.Path()), std::set<std::string>{});
    }
}

TEST_F(RegistryText, WriteRegWithoutArgumentIsNoCommandAndItsBlockRuns) {
    PlaceEditor();
    // A bare writereg is reported as an illegal command. The lines after it then run as ordinary
    // commands, and the lone "}" prints nothing.
    EXPECT_EQ(ScriptBody(folder.Path(), "writereg\r\nsleep 0\r\n}\r\n"),
              (Lines{"非法的命令：writereg", "暂停 0 毫秒..."}));
    EXPECT_FALSE(Exists(editor + ".record"));
}

TEST_F(RegistryText, EditorThatCannotStartAndTemporaryFileThatCannotBeWritten) {
    // Starting a file that is not a program fails with ERROR_BAD_EXE_FORMAT (193). Both writereg
    // and importreg report that number.
    WriteBytes(editor, "this is no program");
    WriteBytes(folder / "race.reg", "REGEDIT4\r\n");
    EXPECT_EQ(ScriptBody(folder.Path(), "writereg begin\r\n}\r\nimportreg %GamePath%\\race.reg\r\n"),
              (Lines{"正在导入注册表...", "执行 Regedit 失败，错误号：193", "正在导入注册表...",
                     "执行 Regedit 失败，错误号：193"}));
    // The temporary file is removed even when the editor could not be started.
    EXPECT_EQ(Listing(temp.Path()), std::set<std::string>{}) << "temporary file left behind";

    // A temporary folder that does not exist.
    SetEnvironmentVariableA("TMP", (folder / "gone").c_str());
    // With TMP pointing at a folder that does not exist, the temporary file cannot be created for
    // either command.
    Lines body = ScriptBody(folder.Path(), "writereg begin\r\n}\r\nimportreg %GamePath%\\race.reg\r\n");
    ASSERT_EQ(body.size(), 4u);
    for (size_t i : {1u, 3u}) {
        const std::string start = "保存成临时文件 " + folder / "gone" + "\\qmg", end = ".tmp 时出错！";
        EXPECT_EQ(body[i].rfind(start, 0), 0u) << ToUtf8(body[i]);
        EXPECT_EQ(body[i].substr(body[i].size() - std::min(body[i].size(), end.size())), end) << ToUtf8(body[i]);
    }
}

// The temporary file is created through qmComm.dll's CreateFileA; this
// stand-in makes the first name asked for in the temporary folder a file of
// someone else's just before the library's own call reaches the system.
struct TempCreation {
    std::string folder;
    std::string taken;  // the name made before the library's call
    // Disposition of each intercepted call into the temporary folder, in call order.
    std::vector<DWORD> dispositions;
};
TempCreation g_creation;
ImportPatch* g_createPatch = nullptr;

HANDLE WINAPI ClashingCreateFileA(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES security,
                                  DWORD disposition, DWORD flags, HANDLE templateFile) {
    // The hook reaches the system through the original pointer that the patch saved.
    auto real = g_createPatch->Original<decltype(&CreateFileA)>();
    if (std::string(name).rfind(g_creation.folder + "\\", 0) == 0) {
        g_creation.dispositions.push_back(disposition);
        // Only the first matching name is pre-created. Later calls pass straight through, so a
        // retry with a new name can succeed.
        if (g_creation.taken.empty()) {
            g_creation.taken = name;
            // This creates the file before the library's call, so a CREATE_NEW request for the
            // same name then fails because the file exists.
            HANDLE other = real(name, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
            DWORD written = 0;
            WriteFile(other, "someone else's", 14, &written, nullptr);
            CloseHandle(other);
        }
    }
    // The library's own arguments are passed unchanged, so its disposition decides whether the
    // pre-made file would be replaced.
    return real(name, access, share, security, disposition, flags, templateFile);
}

TEST_F(RegistryText, TemporaryFileNeverReplacesAnExistingOne) {
    PlaceEditor();
    // g_creation is global and outlives each test, so it is reset here.
    g_creation = TempCreation{temp.Path(), "", {}};
    ImportPatch patch(GetModuleHandleA("qmComm.dll"), "kernel32.dll", "CreateFileA",
                      reinterpret_cast<void*>(ClashingCreateFileA));
    // The pointer must be set before the script runs, because the hook dereferences it on every
    // call.
    g_createPatch = &patch;
    ASSERT_TRUE(patch.Took());
    EXPECT_EQ(ScriptBody(folder.Path(), "writereg begin\r\n}\r\n"),
              (Lines{"正在导入注册表...", "成功执行 Regedit 导入注册表内容"}));
    ASSERT_FALSE(g_creation.taken.empty()) << "no file was made in the temporary folder";
    // The intact content shows that the library neither truncated nor overwrote the pre-made file.
    EXPECT_EQ(ReadBytes(g_creation.taken), "someone else's");
    // The editor got a name of its own, and that file is gone again.
    EXPECT_EQ(ReadBytes(kept), "REGEDIT4\r\n\r\n");
    std::string name = EditorFileName();
    EXPECT_NE(name, g_creation.taken);
    EXPECT_FALSE(Exists(name));
    // Only the pre-made file remains; the library deleted its own file.
    EXPECT_EQ(Listing(temp.Path()), std::set<std::string>{g_creation.taken.substr(temp.Path().size() + 1)});
    // The first CREATE_NEW failed on the taken name, and a second CREATE_NEW with a fresh name
    // succeeded.
    EXPECT_EQ(g_creation.dispositions, (std::vector<DWORD>{CREATE_NEW, CREATE_NEW}));
}

}  // namespace
