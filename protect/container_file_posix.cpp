// Native file layer: lets the reader and the tools run (and be tested) off
// Windows with the same opening rules.
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "protect/container_file.h"
#include "base/text.h"

namespace qm::container {
namespace {

class PosixFile final : public File {
public:
    explicit PosixFile(int fd) : fd_(fd) {}
    ~PosixFile() override { ::close(fd_); }
    PosixFile(const PosixFile&) = delete;
    PosixFile& operator=(const PosixFile&) = delete;

    int32_t Read(void* buffer, int32_t count) override {
        int32_t total = 0;
        // read() may stop short of count before the end of the file.
        while (total < count) {
            ssize_t got = ::read(fd_, static_cast<char*>(buffer) + total, static_cast<size_t>(count - total));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            total += static_cast<int32_t>(got);
        }
        return total;
    }
    bool SeekTo(int64_t offset) override { return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) != -1; }
    bool SeekBy(int64_t delta) override { return ::lseek(fd_, static_cast<off_t>(delta), SEEK_CUR) != -1; }

private:
    int fd_;
};

// A folder opens for reading here but not on Windows: refuse it alike.
int OpenRegular(const std::string& path, int flags, mode_t mode = 0) {
    int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

}  // namespace

std::unique_ptr<File> OpenFile(const std::string& path, bool& readOnly) {
    struct stat info {};
    const bool exists = ::stat(path.c_str(), &info) == 0;
    int fd = exists ? OpenRegular(path, O_RDWR) : OpenRegular(path, O_RDWR | O_CREAT | O_EXCL, 0666);
    readOnly = false;
    if (fd < 0) {
        readOnly = true;
        fd = OpenRegular(path, O_RDONLY);
        if (fd < 0) throw FileOpenError(path, static_cast<uint32_t>(errno));
    }
    return std::make_unique<PosixFile>(fd);
}

bool SameName(std::string_view a, std::string_view b) { return SameAsciiNoCase(a, b); }

}  // namespace qm::container
