// The digest text of GetFileMD5 and GetStringMD5: 32 lower-case hexadecimal
// digits, high half of each byte first.
#pragma once

#include <cstdint>

#include "protect/md5.h"

namespace qm {

constexpr std::size_t kDigestTextSize = 2 * Md5::kDigestSize + 1;  // with the zero byte

void FormatDigestText(const std::uint8_t digest[Md5::kDigestSize], char text[kDigestTextSize]);

// Finishes the computation into this thread's text buffer. The text stays
// valid until the same thread asks for another digest text.
const char* FinishIntoThreadText(Md5& md5);

// The digest text of a short string's bytes (one length byte, then the
// bytes; null reads as empty), in this thread's buffer. Never null.
const char* ShortStringDigestText(const unsigned char* text);

}  // namespace qm
