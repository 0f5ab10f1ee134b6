// The nine macros of a script line and their expansion.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "base/text.h"

namespace qm {

// The nine macros, in expansion order.
inline constexpr std::array<std::string_view, 9> kMacroNames{
    "%GamePath%", "%GameExe%", "%WinDir%", "%SysDir%", "%TempDir%", "%QuorindelPath%", "%Desktop%", "%MyDoc%",
    "%StartMenu%"};

// Current values of the built-in variables, in expansion order.
struct MacroValues {
    std::string_view gamePath, gameExe, winDir, sysDir, tempDir, suiteDir, desktop, myDoc, startMenu;
};

// Replaces "%GamePath%", "%GameExe%", "%WinDir%", "%SysDir%", "%TempDir%",
// "%QuorindelPath%", "%Desktop%", "%MyDoc%", "%StartMenu%" in that order,
// each pass over the text the previous one produced: every occurrence,
// without regard to case, and the inserted value is not scanned again for
// the same macro (it is for the later ones).
std::string ExpandMacros(std::string_view text, const MacroValues& values);
// The same into out, whose storage is kept from call to call; text must not
// view out itself.
void ExpandMacrosInto(std::string& out, std::string_view text, const MacroValues& values);

// The same, with every backslash of the inserted values doubled, as string
// data in a registry file needs; a trail byte 92 of a double-byte character
// is not a backslash.
std::string ExpandMacrosDoubled(std::string_view text, const MacroValues& values, const LeadBytes& lead);

// Doubles every backslash character of text.
std::string DoubleBackslashes(std::string_view text, const LeadBytes& lead);

}  // namespace qm
