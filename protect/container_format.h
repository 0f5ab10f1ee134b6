// Record layout and keystream of the scrambled container file.
//
// A container is a run of records from offset 0: an 80-byte header, then
// the payload. Header and payload are scrambled as separate blocks by XOR
// with a keystream that restarts at 0 for every block: position 0 is the
// byte 0, position p >= 1 is key[(p - 1) % key.size()].
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm::container {

inline constexpr int32_t kRecordTag = 274;
inline constexpr std::size_t kHeaderSize = 80;
inline constexpr std::size_t kNameSize = 36;
inline constexpr std::size_t kSectionOffset = 4;
inline constexpr std::size_t kEntryOffset = 40;
inline constexpr std::size_t kSizeOffset = 76;

using RawHeader = std::array<uint8_t, kHeaderSize>;

// XORs block[0..length) with the keystream; an empty key or a length of 0
// or less leaves the block as it is. Its own inverse.
void ApplyKeystream(uint8_t* block, int32_t length, std::string_view key);

struct RecordHeader {
    int32_t tag = 0;
    std::string section;  // up to the first zero byte, at most 36 bytes
    std::string entry;
    int32_t payloadSize = 0;
};

// Reads the fields of an unscrambled header.
RecordHeader DecodeHeader(const RawHeader& raw);

// Lays out an unscrambled header with tag 274. Names longer than 36 bytes
// are a caller's error (std::invalid_argument); a 36-byte name fills its
// field without a terminator.
RawHeader EncodeHeader(std::string_view section, std::string_view entry, int32_t payloadSize);

// True when the first bytes of a file are the container's kind mark: 0x12,
// then 0x01 XOR the key's first character.
bool HasKindMark(const uint8_t* bytes, std::size_t count, std::string_view key);

}  // namespace qm::container
