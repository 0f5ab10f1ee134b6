// Text handling shared by the script runner, the container reader and the
// tools. ANSI bytes in the system code page throughout; nothing here knows
// the platform, so double-byte facts come in as a LeadBytes table.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qm {

// lead[b] is true when byte b starts a double-byte character in the ANSI
// code page (all false for single-byte code pages).
using LeadBytes = std::array<bool, 256>;

// Lead bytes of a code page given as inclusive ranges, as GetCPInfo reports
// them; code page 936 is {0x81, 0xFE}.
LeadBytes MakeLeadBytes(std::initializer_list<std::pair<uint8_t, uint8_t>> ranges);

// Removes bytes 0..32 from both ends.
std::string Trim(std::string_view text);
std::string_view TrimView(std::string_view text);

// ASCII capitals made small; other bytes unchanged.
std::string AsciiLower(std::string_view text);
bool SameAsciiNoCase(std::string_view a, std::string_view b);

// Cuts text into lines: it ends at its first zero byte; CR LF, a lone CR and
// a lone LF each end a line (LF CR is two ends); a final break adds no empty
// line.
std::vector<std::string> SplitLines(std::string_view text);
// The same lines as views into text.
std::vector<std::string_view> SplitLineViews(std::string_view text);

// A signed 32-bit whole number: optional sign, then decimal digits, or hex
// digits behind "$", "x" or "0x" (either case). Nothing else may stand in
// the text; an empty text or a value outside the signed 32-bit range is no
// number.
std::optional<int32_t> ParseInt(std::string_view text);
int32_t ToIntDef(std::string_view text, int32_t def);

// Everything up to and including the last backslash or colon; a byte 92
// that is the second byte of a double-byte character is no backslash.
std::string FolderPart(std::string_view path, const LeadBytes& lead);

// The same up to the last backslash only: a colon of a full path's stream
// name ("C:\\d\\f.exe:s") ends no folder.
std::string UpToLastBackslash(std::string_view path, const LeadBytes& lead);

// Turns every "/" into a backslash and collapses every run of backslashes
// to one, byte by byte.
std::string NormalisePath(std::string_view path);

// Log-line formatting: "%s" takes a text, "%d" a signed 32-bit number, "%%"
// gives one "%"; every other byte is copied. Returns nothing when the format
// asks for more values than given or for another kind than the one given.
// Values beyond the placeholders are ignored.
using FormatArg = std::variant<std::string_view, int32_t>;
std::optional<std::string> TryFormat(std::string_view format, std::initializer_list<FormatArg> args);

// For the library's own format texts, whose placeholders are known to match.
std::string Format(std::string_view format, std::initializer_list<FormatArg> args);
// The same into out, whose storage is kept from call to call (the runner
// formats a log line per script line). No argument may view out itself.
void FormatInto(std::string& out, std::string_view format, std::initializer_list<FormatArg> args);

}  // namespace qm
