// GetFileMD5. The file is read through read-only mappings, one view at a
// time, never copied: a file larger than the free address space of a 32-bit
// process, or larger than 4 GiB, still gets its true digest.
#include <algorithm>
#include <cstdint>
#include <string>

#include "frame/fault_guard_win32.h"
#include "frame/handles_win32.h"
#include "frame/thread_text_win32.h"
#include "frame/win32.h"
#include "include/qmComm.h"
#include "protect/digest_text.h"
#include "protect/md5.h"

namespace {

struct ViewTraits {
    using type = const void*;
    static const void* Invalid() { return nullptr; }
    static void Close(const void* view) { ::UnmapViewOfFile(view); }
};
using MappedView = qm::Unique<ViewTraits>;

// A multiple of the allocation granularity (64 KiB on every Windows), so
// every view starts at a valid offset; small enough to find room even in a
// crowded 32-bit address space.
constexpr std::uint64_t kViewSize = std::uint64_t(64) << 20;
static_assert(kViewSize % (64 * 1024) == 0);

// Feeds the whole content of the file; false when it cannot be read whole.
// GetFileSize rather than GetFileSizeEx, which Windows 9x lacks.
bool FeedFile(const std::string& path, qm::Md5& md5) {
    qm::UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return false;
    DWORD high = 0;
    SetLastError(NO_ERROR);
    const DWORD low = GetFileSize(file.get(), &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return false;
    const std::uint64_t size = std::uint64_t(high) << 32 | low;
    // An empty file cannot be mapped, and there is nothing to feed.
    if (size == 0) return true;

    // Sized as measured: a writer that grows the file meanwhile does not
    // change what is digested; one that shrank it makes the mapping fail.
    qm::UniqueKernelHandle mapping(CreateFileMappingA(file.get(), nullptr, PAGE_READONLY, high, low, nullptr));
    if (!mapping) return false;
    for (std::uint64_t offset = 0; offset < size; offset += kViewSize) {
        const SIZE_T length = SIZE_T(std::min(kViewSize, size - offset));
        MappedView view(MapViewOfFile(mapping.get(), FILE_MAP_READ, DWORD(offset >> 32), DWORD(offset), length));
        if (!view) return false;
        // A page that cannot be read (a network file truncated by another
        // machine, removed media, a disk error) raises an in-page error
        // right here, inside the library: it counts as an unreadable file.
        const auto* bytes = static_cast<const std::uint8_t*>(view.get());
        if (!qm::Guarded([&] { md5.Update({bytes, length}); })) return false;
    }
    return true;
}

}  // namespace

extern "C" const char* __stdcall GetFileMD5(const unsigned char* path) {
    // Any failure shows as the digest of empty input, a file that could be
    // read only in part included.
    qm::Md5 md5;
    try {
        if (path != nullptr && !FeedFile(std::string(reinterpret_cast<const char*>(path) + 1, path[0]), md5))
            md5 = qm::Md5{};
    } catch (...) {
        md5 = qm::Md5{};
    }
    char* digest = qm::ThreadText();
    if (!digest) return "";
    qm::FinishDigestText(md5, digest);
    return digest;
}
