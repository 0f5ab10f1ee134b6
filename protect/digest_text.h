// The digest text of GetFileMD5 and GetStringMD5: 32 lower-case hexadecimal
// digits, high half of each byte first.
#pragma once

#include <cstdint>

#include "protect/md5.h"

namespace qm {

constexpr std::size_t kDigestTextSize = 2 * Md5::kDigestSize + 1;  // with the zero byte

void FormatDigestText(const std::uint8_t digest[Md5::kDigestSize], char text[kDigestTextSize]);

// Finishes the computation into text.
void FinishDigestText(Md5& md5, char text[kDigestTextSize]);

// The digest text of a short string's bytes (one length byte, then the
// bytes; null reads as empty).
void ShortStringDigestText(const unsigned char* shortString, char text[kDigestTextSize]);

}  // namespace qm
