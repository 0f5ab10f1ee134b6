#include "protect/DataFile.h"

#include <algorithm>
#include <string_view>

#include "base/text.h"
#include "base/wipe.h"

namespace qm {

TDataFile::TDataFile(const std::string& path, std::string key) : path_(path) {
    file_ = container::OpenFile(path, readOnly_);
    key_ = std::move(key);
}

TDataFile::~TDataFile() = default;

bool TDataFile::FindEntry(const std::string& section, const std::string& entry, container::RecordHeader& header) {
    using namespace container;
    if (!file_->SeekTo(0)) return false;
    for (;;) {
        RawHeader raw;
        if (file_->Read(raw.data(), kHeaderSize) < static_cast<int32_t>(kHeaderSize)) return false;
        UnscrambleBuf(raw.data(), kHeaderSize);
        header = DecodeHeader(raw);
        // A negative size would send the scan backwards, possibly forever.
        if (header.tag != kRecordTag || header.payloadSize < 0) throw EInvalidFormat();
        // "$test" is the callers' probe for any entry of a section; only the
        // exact spelling is one.
        if (SameName(header.section, section) && (entry == "$test" || SameName(header.entry, entry))) return true;
        // Past the end is allowed: the next header read comes back short.
        if (!file_->SeekBy(header.payloadSize)) return false;
    }
}

int32_t TDataFile::ReadBuf(const std::string& section, const std::string& entry, void* buffer, int32_t capacity) {
    container::RecordHeader header;
    if (!FindEntry(section, entry, header)) return -1;
    const int32_t wanted = std::clamp(header.payloadSize, 0, std::max(capacity, 0));
    const int32_t got = file_->Read(buffer, wanted);
    // Unscramble only what came from the file, never stale buffer bytes.
    UnscrambleBuf(static_cast<uint8_t*>(buffer), got);
    return got;
}

int32_t TDataFile::ReadStream(const std::string& section, const std::string& entry, std::vector<uint8_t>& stream) {
    container::RecordHeader header;
    if (!FindEntry(section, entry, header)) return -1;
    // Read in pieces so that a size field far beyond the file's real length
    // costs no huge allocation before the shortfall shows.
    constexpr std::size_t kPiece = 64 * 1024;
    const std::size_t size = static_cast<std::size_t>(header.payloadSize);
    std::vector<uint8_t> block;
    while (block.size() < size) {
        const std::size_t start = block.size();
        const std::size_t piece = std::min(size - start, kPiece);
        block.resize(start + piece);
        // A payload cut short is never delivered in part.
        if (file_->Read(block.data() + start, static_cast<int32_t>(piece)) != static_cast<int32_t>(piece))
            throw EInvalidFormat();
    }
    UnscrambleBuf(block.data(), header.payloadSize);
    stream = std::move(block);
    return header.payloadSize;
}

std::string TDataFile::ReadString(const std::string& section, const std::string& entry, const std::string& def) {
    std::vector<uint8_t> payload;
    if (ReadStream(section, entry, payload) < 0) return def;
    auto end = std::find(payload.begin(), payload.end(), uint8_t{0});
    std::string text(payload.begin(), end);
    // Settings entries hold passwords: the scratch copy does not outlive the read.
    Wipe(payload.data(), payload.size(), 0);
    return text;
}

uint8_t TDataFile::ReadBool(const std::string& section, const std::string& entry, uint8_t def) {
    uint8_t buffer[1024];
    if (ReadBuf(section, entry, buffer, static_cast<int32_t>(sizeof buffer)) < 1) return def;
    return buffer[0];
}

void TDataFile::ReadLines(const std::string& section, const std::string& entry, std::vector<std::string>& list) {
    list.clear();
    std::vector<uint8_t> payload;
    if (ReadStream(section, entry, payload) < 0) return;
    std::string_view text(reinterpret_cast<const char*>(payload.data()), payload.size());
    for (std::string& line : SplitLines(text)) list.push_back(std::move(line));
}

void TDataFile::ScrambleBuf(uint8_t* block, int32_t length) { UnscrambleBuf(block, length); }

void TDataFile::UnscrambleBuf(uint8_t* block, int32_t length) { container::ApplyKeystream(block, length, key_); }

}  // namespace qm
