/*
 * Tests how one script line is split into its kind, a lower-cased command word and a trimmed
 * argument, and how command words map to numbers. Lines shorter than six bytes after trimming are
 * skipped, and so are lines starting with ";" or ":". A line with no space after its first word is
 * illegal. The word ends at the first space, so a tab stays inside it, as in "set\tx".
 */
#include <gtest/gtest.h>

#include "script/script_line.h"

using namespace qm;

namespace {

TEST(ParseScriptLine, SkipsIllegalAndCommands) {
    struct Case { std::string line; ScriptLine::Kind kind; std::string word, argument; };
    const std::vector<Case> cases = {
        {"run a", ScriptLine::Skip, "", ""},
        {"  run a  \t", ScriptLine::Skip, "", ""},
        {"\xC4\xE3\xBA\xC3" "a", ScriptLine::Skip, "", ""},  // two double-byte characters and one byte
        {"; copy a,b", ScriptLine::Skip, "", ""},
        {":label x", ScriptLine::Skip, "", ""},
        {"exitwindows", ScriptLine::Illegal, "", ""},
        {"set\tfoo=1", ScriptLine::Illegal, "", ""},
        {"run ab", ScriptLine::Command, "run", "ab"},
        {"COPY a,b", ScriptLine::Command, "copy", "a,b"},
        {"\tCoPy   a , b \r", ScriptLine::Command, "copy", "a , b"},
        {"set\tx = y z", ScriptLine::Command, "set\tx", "= y z"},
        {"SLEEP \xC4\xE3", ScriptLine::Command, "sleep", "\xC4\xE3"},
    };
    // Kind, word and argument are checked together; Skip and Illegal lines leave word and argument
    // empty, and "  run a  \t" trims to five bytes, so it is skipped like "run a".
    for (const Case& c : cases) {
        ScriptLine parsed = ParseScriptLine(c.line);
        EXPECT_EQ(parsed.kind, c.kind) << c.line;
        EXPECT_EQ(parsed.word, c.word) << c.line;
        EXPECT_EQ(parsed.argument, c.argument) << c.line;
    }
    EXPECT_EQ(ParseScriptLine("  frobnicate   x \t").trimmed, "frobnicate   x");
}

}  // namespace

TEST(FindCommandWord, NumbersInDocumentedOrderAndRejectsTheRest) {
    EXPECT_EQ(FindCommandWord("set"), 0);
    EXPECT_EQ(FindCommandWord("copy"), 3);
    EXPECT_EQ(FindCommandWord("deldir"), 10);
    EXPECT_EQ(FindCommandWord("sleep"), 17);
    // The word arrives already made small; anything else is no command.
    for (const char* word : {"", "Set", "se", "sets", "run ", "createlnk2"})
        EXPECT_EQ(FindCommandWord(word), -1) << word;
}
