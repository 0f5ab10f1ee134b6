#include "script/volume_root.h"

#include <vector>

namespace qm {

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The non-empty pieces between separators, stepping over double-byte
// characters whole.
std::vector<std::string_view> Components(std::string_view path, const LeadBytes& lead) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && lead[static_cast<unsigned char>(path[i])] && i + 1 < path.size()) {
            ++i;
            continue;
        }
        if (i == path.size() || IsSeparator(path[i])) {
            if (i > start) pieces.push_back(path.substr(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

}  // namespace

std::optional<std::string> WithoutDevicePrefix(std::string_view path) {
    bool device = path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
                  (path[2] == '?' || path[2] == '.') && IsSeparator(path[3]);
    if (!device) return std::string(path);
    std::string_view rest = path.substr(4);
    if (rest.size() >= 4 && SameAsciiNoCase(rest.substr(0, 3), "UNC") && IsSeparator(rest[3]))
        return "\\\\" + std::string(rest.substr(4));
    if (rest.size() >= 2 && IsDriveLetter(rest[0]) && rest[1] == ':' && (rest.size() == 2 || IsSeparator(rest[2])))
        return std::string(rest);
    return std::nullopt;
}

bool HasStreamPart(std::string_view fullPath) {
    // A colon is never the second byte of a double-byte character.
    size_t colon = fullPath.find(':');
    if (colon == std::string_view::npos) return false;
    bool driveColon = colon == 1 && IsDriveLetter(fullPath[0]);
    return !driveColon || fullPath.find(':', colon + 1) != std::string_view::npos;
}

bool IsVolumeRoot(std::string_view fullPath, const LeadBytes& lead) {
    if (fullPath.size() >= 2 && IsDriveLetter(fullPath[0]) && fullPath[1] == ':')
        return Components(fullPath.substr(2), lead).empty();
    if (fullPath.size() >= 2 && IsSeparator(fullPath[0]) && IsSeparator(fullPath[1]))
        return Components(fullPath, lead).size() <= 2;  // server and share
    // A rooted path without a drive ("\"), or nothing at all: the current
    // drive's root, or nothing that can be told apart from it.
    return Components(fullPath, lead).empty();
}

bool IsTooShortForTreeDelete(std::string_view path, const LeadBytes& lead) {
    // A trail byte 0x5C of a double-byte character ends a name, not a folder.
    bool endsWithBackslash = !path.empty() && path.back() == '\\' && FolderPart(path, lead).size() == path.size();
    return path.size() + (endsWithBackslash ? 0 : 1) < 4;
}

}  // namespace qm
