#include "protect/container_format.h"

#include <cstring>
#include <stdexcept>

#include "protect/container_file.h"

namespace qm::container {

void ApplyKeystream(uint8_t* block, int32_t length, std::string_view key) {
    if (key.empty() || length <= 0) return;
    // Position 0 XORs with 0, so the walk through the key starts at 1.
    std::size_t k = 0;
    for (int32_t p = 1; p < length; ++p) {
        block[p] ^= static_cast<uint8_t>(key[k]);
        if (++k == key.size()) k = 0;
    }
}

static int32_t ReadInt32(const uint8_t* bytes) {
    uint32_t value = uint32_t{bytes[0]} | uint32_t{bytes[1]} << 8 | uint32_t{bytes[2]} << 16 | uint32_t{bytes[3]} << 24;
    return static_cast<int32_t>(value);
}

static void WriteInt32(uint8_t* bytes, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A name field ends at its first zero byte or fills all 36 bytes.
static std::string ReadName(const uint8_t* field) {
    const void* zero = std::memchr(field, 0, kNameSize);
    std::size_t length = zero ? static_cast<const uint8_t*>(zero) - field : kNameSize;
    return std::string(reinterpret_cast<const char*>(field), length);
}

RecordHeader DecodeHeader(const RawHeader& raw) {
    RecordHeader header;
    header.tag = ReadInt32(raw.data());
    header.section = ReadName(raw.data() + kSectionOffset);
    header.entry = ReadName(raw.data() + kEntryOffset);
    header.payloadSize = ReadInt32(raw.data() + kSizeOffset);
    return header;
}

static void WriteName(uint8_t* field, std::string_view name, const char* what) {
    if (name.size() > kNameSize)
        throw std::invalid_argument(std::string(what) + " name \"" + std::string(name) + "\" is longer than 36 bytes");
    std::memcpy(field, name.data(), name.size());
}

RawHeader EncodeHeader(std::string_view section, std::string_view entry, int32_t payloadSize) {
    RawHeader raw{};
    WriteInt32(raw.data(), kRecordTag);
    WriteName(raw.data() + kSectionOffset, section, "section");
    WriteName(raw.data() + kEntryOffset, entry, "entry");
    WriteInt32(raw.data() + kSizeOffset, payloadSize);
    return raw;
}

bool HasKindMark(const uint8_t* bytes, std::size_t count, std::string_view key) {
    // The scrambled first two bytes of tag 274 (0x12 0x01); an empty key
    // scrambles nothing.
    const uint8_t second = static_cast<uint8_t>(0x01 ^ (key.empty() ? 0 : static_cast<uint8_t>(key[0])));
    return count >= 2 && bytes[0] == 0x12 && bytes[1] == second;
}

// Both platform file layers raise this error; its one definition lives in
// code that every build compiles.
FileOpenError::FileOpenError(const std::string& path, uint32_t systemError)
    : std::runtime_error("cannot open \"" + path + "\" (system error " + std::to_string(systemError) + ")"),
      systemError_(systemError) {}

}  // namespace qm::container
