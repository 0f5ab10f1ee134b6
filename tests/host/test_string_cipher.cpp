// EncryptBuf and DecryptBuf, called as the DLL's callers call them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "crypto_oracles.h"
#include "protect/portable_exports.h"
#include "protect/string_cipher.h"

namespace {

std::string Encrypt(const char* key, const char* text) {
    std::string dest(4 * (std::strlen(text ? text : "") + 2) / 3 + 1, '\x7f');
    EXPECT_EQ(EncryptBuf(key, text, dest.data()), 1);
    return dest.c_str();
}

std::string Decrypt(const char* key, const char* text) {
    std::string dest(3 * std::strlen(text ? text : "") / 4 + 1, '\x7f');
    EXPECT_EQ(DecryptBuf(key, text, dest.data()), 1);
    return dest.c_str();
}

// A text without zero bytes, so that it passes as a C string.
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
        const std::string enciphered = Encrypt(pass.c_str(), text.c_str());
        ASSERT_EQ(enciphered, oracle::EncipherText(pass, text)) << "length " << n;
        ASSERT_EQ(Decrypt(pass.c_str(), enciphered.c_str()), text) << "length " << n;
    }
}

TEST(StringCipher, NullKeyAndTextCountAsEmpty) {
    EXPECT_EQ(Encrypt(nullptr, "secret"), Encrypt("", "secret"));
    EXPECT_EQ(Encrypt("k", nullptr), "");
    const std::string enciphered = Encrypt("", "secret");
    EXPECT_EQ(Decrypt(nullptr, enciphered.c_str()), "secret");
    EXPECT_EQ(Decrypt("k", nullptr), "");
}

TEST(StringCipher, NullDestFails) {
    EXPECT_EQ(EncryptBuf("k", "text", nullptr), 0);
    EXPECT_EQ(DecryptBuf("k", "dGV4", nullptr), 0);
}

// Callers may encipher or decipher a buffer in place.
TEST(StringCipher, TextAndDestMayBeOneBuffer) {
    char buffer[64] = "in place, please";
    const std::string expected = Encrypt("pass", buffer);
    ASSERT_EQ(EncryptBuf("pass", buffer, buffer), 1);
    EXPECT_EQ(std::string(buffer), expected);
    ASSERT_EQ(DecryptBuf("pass", buffer, buffer), 1);
    EXPECT_STREQ(buffer, "in place, please");
}

// Deciphered bytes reach dest up to the first zero byte, and dest is not
// written past the terminating zero.
TEST(StringCipher, DecipheredTextStopsAtItsFirstZeroByte) {
    const std::string enciphered = qm::EncipherText("pass", std::string("ab\0cd\0e", 7));
    char dest[16];
    std::memset(dest, 0x7f, sizeof dest);
    ASSERT_EQ(DecryptBuf("pass", enciphered.c_str(), dest), 1);
    EXPECT_STREQ(dest, "ab");
    for (std::size_t i = 3; i < sizeof dest; ++i) EXPECT_EQ(dest[i], 0x7f) << "byte " << i;
}

TEST(StringCipher, CharactersBeyondTheLastGroupAreIgnored) {
    const std::string enciphered = Encrypt("pass", "twelve bytes");
    ASSERT_EQ(enciphered.size(), 16u);
    for (const char* tail : {"A", "AB", "A=="}) EXPECT_EQ(Decrypt("pass", (enciphered + tail).c_str()), "twelve bytes");
    for (const char* shorter : {"", "Q", "QQ", "QQ="}) EXPECT_EQ(Decrypt("pass", shorter), "") << '"' << shorter << '"';
}

// Deciphering never fails for content reasons.
TEST(StringCipher, WrongKeyOrForeignTextStillSucceeds) {
    const std::string enciphered = Encrypt("right", "some text here");
    EXPECT_NE(Decrypt("wrong", enciphered.c_str()), "some text here");
    const char* foreign = "!!!!\r\n\xff\xfe====abcd";
    EXPECT_EQ(Decrypt("pass", foreign), Decrypt("pass", foreign));
}
