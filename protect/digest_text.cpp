/*
 * Turns an MD5 computation into its 33-byte text form. ShortStringDigestText hashes the bytes that
 * follow a length prefix, FinishDigestText finishes any Md5, and FormatDigestText writes two hex
 * digits per byte.
 */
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

void FinishDigestText(Md5& md5, char text[kDigestTextSize]) {
    std::uint8_t digest[Md5::kDigestSize];
    md5.Finish(digest);
    FormatDigestText(digest, text);
}

void ShortStringDigestText(const unsigned char* shortString, char text[kDigestTextSize]) {
    Md5 md5;
    // The bytes {3, 'a', 'b', 'c'} hash "abc"; a zero length byte hashes nothing, as null does.
    if (shortString != nullptr) md5.Update({shortString + 1, shortString[0]});
    FinishDigestText(md5, text);
}

}  // namespace qm
