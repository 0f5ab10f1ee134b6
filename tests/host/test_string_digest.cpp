// The digest text behind GetStringMD5.
#include <gtest/gtest.h>

#include <string>

#include "crypto_oracles.h"
#include "protect/digest_text.h"

namespace {

// A length byte is put in front of the bytes to form the short string the function reads; the char
// cast wraps above 255, so cases stay within 255 bytes. The hex text ends at its terminating zero
// inside a kDigestTextSize buffer.
std::string DigestOf(const std::string& bytes) {
    std::string shortString(1, char(bytes.size()));
    shortString += bytes;
    char text[qm::kDigestTextSize];
    qm::ShortStringDigestText(reinterpret_cast<const unsigned char*>(shortString.data()), text);
    return text;
}

std::string Md5Hex(const std::string& bytes) {
    return oracle::Hex(oracle::Md5Digest(oracle::Bytes(bytes.begin(), bytes.end())));
}

}  // namespace

TEST(StringDigest, DigestsExactlyTheLengthBytesZerosIncluded) {
    std::string all255(255, '\0');
    // i * 7 keeps only its low byte, giving 255 varied bytes, the longest length one byte can
    // give.
    for (std::size_t i = 0; i < all255.size(); ++i) all255[i] = char(i * 7);
    const std::string cases[] = {
        "",
        "abc",
        std::string("a\0b\0", 4),
        all255,
    };
    for (const auto& bytes : cases) EXPECT_EQ(DigestOf(bytes), Md5Hex(bytes)) << "length " << bytes.size();
    EXPECT_EQ(DigestOf(""), "d41d8cd98f00b204e9800998ecf8427e");
    // Bytes past the length byte are not read: "abc" counted as 1 byte.
    const unsigned char oneOfThree[] = {1, 'a', 'b', 'c'};
    char text[qm::kDigestTextSize];
    qm::ShortStringDigestText(oneOfThree, text);
    EXPECT_EQ(std::string(text), Md5Hex("a"));
}

// A null pointer counts as length zero, so the text is the standard MD5 of no bytes.
TEST(StringDigest, NullReadsAsEmpty) {
    char text[qm::kDigestTextSize];
    qm::ShortStringDigestText(nullptr, text);
    EXPECT_STREQ(text, "d41d8cd98f00b204e9800998ecf8427e");
}
