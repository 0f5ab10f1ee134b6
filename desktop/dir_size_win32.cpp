// GetDirSize: the bytes held by the entries a pattern finds, and by
// everything below those of them that are plain folders.
#include <cstdint>
#include <string>

#include "frame/handles_win32.h"
#include "frame/platform_win32.h"
#include "frame/win32.h"
#include "include/qmComm.h"

namespace qm {

namespace {

// Only a folder whose attribute word is exactly "directory" is entered: a
// read-only, hidden, system or archived folder, and any link, adds just its
// own reported size. So do folders whose names begin with a dot.
bool IsEnteredFolder(const WIN32_FIND_DATAA& entry) {
    return entry.dwFileAttributes == FILE_ATTRIBUTE_DIRECTORY && entry.cFileName[0] != '.';
}

// Unsigned arithmetic: a sum past the signed range wraps instead of being
// undefined.
uint64_t DirSize(const std::string& pattern, const LeadBytes& lead) {
    uint64_t total = 0;
    WIN32_FIND_DATAA entry;
    FindHandle find(FindFirstFileA(pattern.c_str(), &entry));
    if (!find) return 0;
    const std::string folder = FolderPart(pattern, lead);
    do {
        total += (uint64_t{entry.nFileSizeHigh} << 32) | entry.nFileSizeLow;
        if (IsEnteredFolder(entry)) total += DirSize(folder + entry.cFileName + "\\*.*", lead);
    } while (FindNextFileA(find.get(), &entry));
    return total;
}

}  // namespace

}  // namespace qm

extern "C" long long __stdcall GetDirSize(const char* pattern) {
    try {
        return static_cast<long long>(qm::DirSize(pattern ? pattern : "", qm::SystemLeadBytes()));
    } catch (...) {
        return 0;
    }
}
