// The digest text behind GetStringMD5.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "crypto_oracles.h"
#include "protect/digest_text.h"

namespace {

std::string DigestOf(const std::string& bytes) {
    std::string shortString(1, char(bytes.size()));
    shortString += bytes;
    return qm::ShortStringDigestText(reinterpret_cast<const unsigned char*>(shortString.data()));
}

std::string Md5Hex(const std::string& bytes) {
    return oracle::Hex(oracle::Md5Digest(oracle::Bytes(bytes.begin(), bytes.end())));
}

}  // namespace

TEST(StringDigest, DigestsExactlyTheLengthBytesZerosIncluded) {
    std::string all255(255, '\0');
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
    EXPECT_EQ(std::string(qm::ShortStringDigestText(oneOfThree)), Md5Hex("a"));
}

TEST(StringDigest, NullReadsAsEmpty) {
    const char* text = qm::ShortStringDigestText(nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "d41d8cd98f00b204e9800998ecf8427e");
}

// The text stays the caller's until the same thread asks again, whatever
// other threads do meanwhile.
TEST(StringDigest, EachThreadHasItsOwnText) {
    const char* mine = qm::ShortStringDigestText(reinterpret_cast<const unsigned char*>("\x03" "abc"));
    const char* theirs = nullptr;
    std::thread([&] { theirs = qm::ShortStringDigestText(reinterpret_cast<const unsigned char*>("\x01" "a")); }).join();
    EXPECT_NE(mine, theirs);
    EXPECT_STREQ(mine, "900150983cd24fb0d6963f7d28e17f72");
}
