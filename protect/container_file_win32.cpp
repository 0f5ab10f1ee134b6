/*
 * Provides the container's file layer on Windows. OpenFile tries read-write access first, creating
 * a missing file without sharing, and falls back to read-only on an existing file before raising
 * FileOpenError with the system error code. The handle goes into a Win32File, whose reads loop
 * until the count is met. SameName compares through the system's case-insensitive string
 * comparison.
 */
#include "frame/handles_win32.h"
#include "frame/win32.h"
#include "protect/container_file.h"

namespace qm::container {
namespace {

class Win32File final : public File {
public:
    explicit Win32File(UniqueHandle handle) : handle_(std::move(handle)) {}

    int32_t Read(void* buffer, int32_t count) override {
        int32_t total = 0;
        // ReadFile may return fewer bytes than asked for; the loop stops at end of file (got is 0)
        // or on failure, and returns what it has.
        while (total < count) {
            DWORD got = 0;
            if (!ReadFile(handle_.get(), static_cast<char*>(buffer) + total, static_cast<DWORD>(count - total), &got,
                          nullptr) ||
                got == 0)
                break;
            total += static_cast<int32_t>(got);
        }
        return total;
    }
    bool SeekTo(int64_t offset) override { return Seek(offset, FILE_BEGIN); }
    bool SeekBy(int64_t delta) override { return Seek(delta, FILE_CURRENT); }

private:
    // SetFilePointer rather than SetFilePointerEx: the Windows 9x family
    // lacks the latter.
    bool Seek(int64_t distance, DWORD method) {
        LONG high = static_cast<LONG>(distance >> 32);
        // A valid position whose low 32 bits are all ones also returns INVALID_SET_FILE_POINTER,
        // so the last error is cleared first and only a set error counts as failure.
        SetLastError(NO_ERROR);
        DWORD low = SetFilePointer(handle_.get(), static_cast<LONG>(distance & 0xFFFFFFFF), &high, method);
        return !(low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR);
    }

    UniqueHandle handle_;
};

UniqueHandle Open(const std::string& path, DWORD access, DWORD share, DWORD disposition) {
    return UniqueHandle(
        CreateFileA(path.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool Exists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

std::unique_ptr<File> OpenFile(const std::string& path, bool& readOnly) {
    constexpr DWORD kShareBoth = FILE_SHARE_READ | FILE_SHARE_WRITE;
    UniqueHandle handle = Exists(path) ? Open(path, GENERIC_READ | GENERIC_WRITE, kShareBoth, OPEN_EXISTING)
                                       : Open(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
    readOnly = false;
    if (!handle) {
        readOnly = true;
        handle = Open(path, GENERIC_READ, kShareBoth, OPEN_EXISTING);
        // GetLastError here reports the failure of the read-only attempt, not that of the first
        // open.
        if (!handle) throw FileOpenError(path, GetLastError());
    }
    return std::make_unique<Win32File>(std::move(handle));
}

bool SameName(std::string_view a, std::string_view b) {
    // An empty view may carry a null pointer, which CompareStringA refuses.
    const char* pa = a.empty() ? "" : a.data();
    const char* pb = b.empty() ? "" : b.data();
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, pa, static_cast<int>(a.size()), pb,
                          static_cast<int>(b.size())) == CSTR_EQUAL;
}

}  // namespace qm::container
