#include "protect/digest_text.h"

namespace qm {

void format_digest_text(const std::uint8_t digest[Md5::digest_size], char text[digest_text_size]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < Md5::digest_size; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 15];
    }
    text[2 * Md5::digest_size] = '\0';
}

const char* finish_into_thread_text(Md5& md5) {
    // One buffer per thread: callers on several threads never see each
    // other's digests, and the library keeps no lock.
    thread_local char text[digest_text_size];
    std::uint8_t digest[Md5::digest_size];
    md5.finish(digest);
    format_digest_text(digest, text);
    return text;
}

}  // namespace qm
