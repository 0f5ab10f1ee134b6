#include <gtest/gtest.h>

#include "script/macros.h"

using namespace qm;

namespace {

const LeadBytes kGbk = MakeLeadBytes({{0x81, 0xFE}});

MacroValues Values() {
    return {"D:\\Games\\Race", "D:\\Games\\Race\\race.exe", "C:\\WINDOWS", "C:\\WINDOWS\\system32", "C:\\Temp",
            "C:\\Quorindel", "C:\\Desk", "C:\\Docs", "C:\\Start"};
}

TEST(ExpandMacros, EveryMacroWithoutRegardToCase) {
    struct Case { const char* text; const char* expanded; };
    const std::vector<Case> cases = {
        {"%GamePath%\\bin", "D:\\Games\\Race\\bin"},
        {"%gamepath%|%GAMEEXE%", "D:\\Games\\Race|D:\\Games\\Race\\race.exe"},
        {"%WinDir%%SysDir%", "C:\\WINDOWSC:\\WINDOWS\\system32"},
        {"%TempDir% %QuorindelPath% %Desktop% %MyDoc% %StartMenu%", "C:\\Temp C:\\Quorindel C:\\Desk C:\\Docs C:\\Start"},
        {"%Foo% % %% %WinDir", "%Foo% % %% %WinDir"},
        {"%%WinDir%%", "%C:\\WINDOWS%"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ExpandMacros(c.text, Values()), c.expanded) << c.text;
}

TEST(ExpandMacros, PassesRunInOrderOverThePreviousResult) {
    MacroValues v = Values();
    v.gamePath = "[%WinDir%|%GamePath%|%GameExe%]";
    v.winDir = "<%SysDir%|%GamePath%>";
    // GamePath's value is not scanned again for GamePath, but for every
    // later macro; WinDir's value gets SysDir expanded, not GamePath.
    EXPECT_EQ(ExpandMacros("%GamePath%", v),
              "[<C:\\WINDOWS\\system32|%GamePath%>|%GamePath%|D:\\Games\\Race\\race.exe]");
}

TEST(ExpandMacrosDoubled, BackslashesOfValuesDoubledNeverTrailBytes) {
    MacroValues v = Values();
    EXPECT_EQ(ExpandMacrosDoubled("\"%gamepath%\\\\bin\"", v, kGbk), "\"D:\\\\Games\\\\Race\\\\bin\"");
    // Text outside the values keeps its backslashes as they are.
    EXPECT_EQ(ExpandMacrosDoubled("[HKEY_CURRENT_USER\\%WinDir%]", v, kGbk),
              "[HKEY_CURRENT_USER\\C:\\\\WINDOWS]");
    v.gamePath = "D:\\\x95\x5C\\x";  // 0x95 0x5C is one character
    EXPECT_EQ(ExpandMacrosDoubled("%GamePath%", v, kGbk), "D:\\\\\x95\x5C\\\\x");
    EXPECT_EQ(ExpandMacrosDoubled("%GamePath%", v, LeadBytes{}), "D:\\\\\x95\\\\\\\\x");
}

TEST(ExpandMacrosDoubled, NoMatchStartsInsideADoubleByteCharacter) {
    // "\x81%" is one character in a double-byte code page, so the "%" that
    // follows the lead byte does not open a macro name.
    EXPECT_EQ(ExpandMacrosDoubled("\x81%WinDir%", Values(), kGbk), "\x81%WinDir%");
    EXPECT_EQ(ExpandMacrosDoubled("\x81%WinDir%", Values(), LeadBytes{}), "\x81" "C:\\\\WINDOWS");
}

}  // namespace
