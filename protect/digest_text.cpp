#include "protect/digest_text.h"

namespace qm {

void FormatDigestText(const std::uint8_t digest[Md5::kDigestSize], char text[kDigestTextSize]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < Md5::kDigestSize; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 15];
    }
    text[2 * Md5::kDigestSize] = '\0';
}

const char* FinishIntoThreadText(Md5& md5) {
    // One buffer per thread: callers on several threads never see each
    // other's digests, and the library keeps no lock.
    thread_local char text[kDigestTextSize];
    std::uint8_t digest[Md5::kDigestSize];
    md5.Finish(digest);
    FormatDigestText(digest, text);
    return text;
}

const char* ShortStringDigestText(const unsigned char* text) {
    Md5 md5;
    if (text != nullptr) md5.Update({text + 1, text[0]});
    return FinishIntoThreadText(md5);
}

}  // namespace qm
