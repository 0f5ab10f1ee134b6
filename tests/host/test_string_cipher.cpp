// The string cipher behind EncryptBuf and DecryptBuf. (The exports' handling
// of callers' pointers and buffers is tested on the DLL under Wine.)
#include <gtest/gtest.h>

#include <string>

#include "crypto_oracles.h"
#include "protect/string_cipher.h"

namespace {

// A text without zero bytes, as callers pass it.
std::string RandomText(std::mt19937& rng, std::size_t n) {
    std::string s(n, '\0');
    for (auto& c : s) c = char(1 + rng() % 255);
    return s;
}

}  // namespace

// The whole construction against Crypto++ for every text length from 0 to
// 300 bytes, each under its own pass phrase (empty ones included), and back.
TEST(StringCipher, MatchesCryptoppConstructionAndRoundTrips) {
    std::mt19937 rng(3);
    for (std::size_t n = 0; n <= 300; ++n) {
        const std::string pass = RandomText(rng, rng() % 40);
        const std::string text = RandomText(rng, n);
        const std::string enciphered = qm::EncipherText(pass, text);
        ASSERT_EQ(enciphered, oracle::EncipherText(pass, text)) << "length " << n;
        ASSERT_EQ(qm::DecipherText(pass, enciphered), text) << "length " << n;
    }
}

// Deciphered bytes end before the first zero byte among them.
TEST(StringCipher, DecipheredTextStopsAtItsFirstZeroByte) {
    const std::string enciphered = qm::EncipherText("pass", std::string("ab\0cd\0e", 7));
    EXPECT_EQ(qm::DecipherText("pass", enciphered), "ab");
}

TEST(StringCipher, CharactersBeyondTheLastGroupAreIgnored) {
    const std::string enciphered = qm::EncipherText("pass", "twelve bytes");
    ASSERT_EQ(enciphered.size(), 16u);
    for (const char* tail : {"A", "AB", "A=="})
        EXPECT_EQ(qm::DecipherText("pass", enciphered + tail), "twelve bytes");
    for (const char* shorter : {"", "Q", "QQ", "QQ="}) EXPECT_EQ(qm::DecipherText("pass", shorter), "") << '"' << shorter << '"';
}

// Deciphering never fails for content reasons: a wrong pass phrase gives
// other bytes, and characters outside the alphabet (and '=' in a group's
// first two places) read as 'A' would, each group keeping its place.
TEST(StringCipher, WrongKeyOrForeignTextStillDeciphers) {
    const std::string enciphered = qm::EncipherText("right", "some text here");
    EXPECT_NE(qm::DecipherText("wrong", enciphered), "some text here");
    const std::string foreign = "!!!!\r\n\xff\xfe====abcd";
    const std::string asRead = "AAAAAAAAAA==abcd";
    EXPECT_EQ(qm::DecipherText("pass", foreign), qm::DecipherText("pass", asRead));
    EXPECT_NE(qm::DecipherText("pass", foreign), qm::DecipherText("pass", "AAAAAAAAAAAAabcd"));
}
