// TDataFile: reader of scrambled container files (scripts, the manager's
// settings). Every read scans the file afresh from offset 0.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "build_config.h"
#include "protect/container_file.h"
#include "protect/container_format.h"

namespace qm {

// The container's format error: a record whose tag is not 274 (or whose
// size or payload cannot be right) stands before the sought entry.
class EInvalidFormat : public std::runtime_error {
public:
    EInvalidFormat() : std::runtime_error("Invalid file format.") {}
};

class TDataFile {
public:
    // Opens (or creates) the container; throws container::FileOpenError.
    explicit TDataFile(const std::string& path, std::string key = QM_SCRAMBLE_KEY);
    virtual ~TDataFile();
    TDataFile(const TDataFile&) = delete;
    TDataFile& operator=(const TDataFile&) = delete;

    bool FindEntry(const std::string& section, const std::string& entry, container::RecordHeader& header);
    // Reads the payload into buffer, at most capacity bytes of it; returns
    // the bytes read or -1 when the entry is missing.
    int32_t ReadBuf(const std::string& section, const std::string& entry, void* buffer, int32_t capacity);
    // Replaces stream by the payload; returns its size, or -1 (stream left
    // untouched) when the entry is missing.
    int32_t ReadStream(const std::string& section, const std::string& entry, std::vector<uint8_t>& stream);
    std::string ReadString(const std::string& section, const std::string& entry, const std::string& def);
    uint8_t ReadBool(const std::string& section, const std::string& entry, uint8_t def);
    void ReadLines(const std::string& section, const std::string& entry, std::vector<std::string>& list);

    virtual void ScrambleBuf(uint8_t* block, int32_t length);
    virtual void UnscrambleBuf(uint8_t* block, int32_t length);

    const std::string& Path() const { return path_; }
    bool ReadOnly() const { return readOnly_; }

private:
    std::unique_ptr<container::File> file_;
    std::string path_;
    std::string key_;
    bool readOnly_ = false;
};

}  // namespace qm
