// The platform side of the container reader: the file it reads and the
// section/entry name comparison. One implementation per platform.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace qm::container {

// A seekable file held open by a reader.
class File {
public:
    virtual ~File() = default;
    // Reads up to count bytes at the current position; returns the number
    // read (0 at the end of the file or on a read error).
    virtual int32_t Read(void* buffer, int32_t count) = 0;
    // Absolute and relative seeks; false when the platform refuses.
    virtual bool SeekTo(int64_t offset) = 0;
    virtual bool SeekBy(int64_t delta) = 0;
};

// Raised when the container cannot be opened even for reading.
class FileOpenError : public std::runtime_error {
public:
    FileOpenError(const std::string& path, uint32_t systemError);
    uint32_t SystemError() const { return systemError_; }

private:
    uint32_t systemError_;
};

// Opens an existing file for reading and writing (sharing both), or creates
// a missing one; falls back to read-only access to an existing file. Sets
// readOnly accordingly. Throws FileOpenError when nothing works.
std::unique_ptr<File> OpenFile(const std::string& path, bool& readOnly);

// Section and entry names compare without regard to case, as the system's
// ANSI text comparison under the user's locale does it.
bool SameName(std::string_view a, std::string_view b);

}  // namespace qm::container
