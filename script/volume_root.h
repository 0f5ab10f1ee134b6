// Whether a path names the root of a whole volume: a drive root or the root
// of a network share. Tree deletion refuses such paths in every spelling.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace qm {

// The path without a leading "\\?\" or "\\.\" (either slash): "\\?\C:\x"
// becomes "C:\x" and "\\?\UNC\srv\share" becomes "\\srv\share". Full-path
// resolution passes such names through unresolved. Nothing for any other
// name in those namespaces ("\\?\Volume{...}\", "\\.\GLOBALROOT\..."): it may
// name a whole volume in a form no path rule can see.
std::optional<std::string> WithoutDevicePrefix(std::string_view path);

// True when a full path has a stream part ("C:\:$I30:$INDEX_ALLOCATION" is
// the root folder itself): a colon anywhere but after a drive letter.
bool HasStreamPart(std::string_view fullPath);

// True for a resolved full path that is a drive root ("C:\", "C:") or the
// root of a share or server ("\\srv\share\", "\\srv", "\\"). Backslash and
// slash both separate; a trail byte 0x5C of a double-byte character does not.
bool IsVolumeRoot(std::string_view fullPath, const LeadBytes& lead);

// True when the tree delete refuses a path by its length alone: with a
// trailing backslash added (unless it ends in one) it is under four bytes,
// so "C:", "C:\", "ab" and "ab\" are refused before any full-path check.
bool IsTooShortForTreeDelete(std::string_view path, const LeadBytes& lead);

}  // namespace qm
