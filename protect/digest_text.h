// The digest text of GetFileMD5 and GetStringMD5: 32 lower-case hexadecimal
// digits, high half of each byte first.
#pragma once

#include <cstdint>

#include "protect/md5.h"

namespace qm {

constexpr std::size_t digest_text_size = 2 * Md5::digest_size + 1;  // with the zero byte

void format_digest_text(const std::uint8_t digest[Md5::digest_size], char text[digest_text_size]);

// Finishes the computation into this thread's text buffer. The text stays
// valid until the same thread asks for another digest text.
const char* finish_into_thread_text(Md5& md5);

}  // namespace qm
