// The cipher and digest primitives: published vectors, then the same
// functions against OpenSSL and Crypto++ on random input.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "crypto_oracles.h"
#include "protect/base64.h"
#include "protect/cast256.h"
#include "protect/cfb8.h"
#include "protect/digest_text.h"
#include "protect/md5.h"
#include "protect/md5_compress.h"
#include "protect/sha1.h"

using oracle::Bytes;
using oracle::Hex;
using oracle::Unhex;

namespace {

// Runs each protect primitive through fixed test vectors and then through randomized comparisons,
// with every generator seeded by a constant so a failing case repeats on the next run. The oracle
// helpers supply the Crypto++ and OpenSSL results, hex text for readable failure messages, and
// random buffers. The hashes are driven two ways: whole buffers through Sha1Of and Md5TextOf, and
// uneven pieces through FeedInPieces so their internal block buffering is crossed at many offsets.
// Tests share no state; each builds its own cipher, mode or hash object.
Bytes BytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Feeds data to a hash in pieces of random sizes, empty pieces included.
template <typename Hash>
void FeedInPieces(Hash& hash, const Bytes& data, std::mt19937& rng) {
    // Piece sizes run from 0 to 149 bytes, capped by what is left; e.g. 10 bytes with draws 3 and
    // 200 become pieces of 3 and min(50, 7) = 7. Empty data makes no Update call at all, and a
    // draw of 0 makes an empty Update.
    std::size_t at = 0;
    while (at < data.size()) {
        const std::size_t n = std::min<std::size_t>(rng() % 150, data.size() - at);
        hash.Update({data.data() + at, n});
        at += n;
    }
}

Bytes Sha1Of(const Bytes& data) {
    qm::Sha1 sha1;
    sha1.Update(data);
    Bytes digest(qm::Sha1::kDigestSize);
    sha1.Finish(digest.data());
    return digest;
}

std::string Md5TextOf(const Bytes& data) {
    qm::Md5 md5;
    md5.Update(data);
    std::uint8_t digest[qm::Md5::kDigestSize];
    md5.Finish(digest);
    char text[qm::kDigestTextSize];
    qm::FormatDigestText(digest, text);
    // The std::string is built from the char array up to its first zero byte, so FormatDigestText
    // must end its text with one inside kDigestTextSize.
    return text;
}

}  // namespace

// RFC 2612, Appendix B.
TEST(Cast256, Rfc2612Vectors) {
    // Keys of 16, 24 and 32 bytes, each enciphering an all-zero block; the expected blocks are hex
    // text compared with Hex of the result.
    const struct {
        const char* key;
        const char* cipher;
    } cases[] = {
        {"2342bb9efa38542c0af75647f29f615d", "c842a08972b43d20836c91d1b7530f6b"},
        {"2342bb9efa38542cbed0ac83940ac298bac77a7717942863", "1b386c0210dcadcbdd0e41aa08a7a7e8"},
        {"2342bb9efa38542cbed0ac83940ac2988d7c47ce264908461cc1b5137ae6b604", "4f6a2038286897b9c9870136553317fa"},
    };
    for (const auto& c : cases) {
        const qm::Cast256 cipher(Unhex(c.key));
        std::uint8_t block[16] = {};
        // Source and destination are the same buffer, so Encrypt has to cope with in-place use.
        cipher.Encrypt(block, block);
        EXPECT_EQ(Hex(Bytes(block, block + 16)), c.cipher) << "key " << c.key;
    }
}

TEST(Cast256, MatchesCryptoppForEveryKeySize) {
    std::mt19937 rng(2612);
    // Every key length from 128 to 256 bits in 32-bit steps, twenty random keys and blocks each,
    // with Crypto++ as the reference.
    for (std::size_t key_size : {16, 20, 24, 28, 32}) {
        for (int round = 0; round < 20; ++round) {
            const Bytes key = oracle::RandomBytes(rng, key_size);
            const Bytes plain = oracle::RandomBytes(rng, 16);
            Bytes expected(16);
            CryptoPP::CAST256::Encryption(key.data(), key.size()).ProcessBlock(plain.data(), expected.data());

            Bytes ours(16);
            qm::Cast256(key).Encrypt(plain.data(), ours.data());
            ASSERT_EQ(Hex(ours), Hex(expected)) << "key " << Hex(key);
        }
    }
}

TEST(Cast256, RejectsKeysLongerThan256Bits) {
    // 33 bytes, one past 32, must make the constructor throw std::length_error.
    EXPECT_THROW(qm::Cast256(Bytes(33)), std::length_error);
}

TEST(Cfb8, MatchesCryptoppWithOneByteFeedbackAcrossPieces) {
    std::mt19937 rng(380);
    for (std::size_t n = 0; n < 100; n += 7) {
        const Bytes key = oracle::RandomBytes(rng, 20);
        const Bytes iv = oracle::RandomBytes(rng, 16);
        const Bytes plain = oracle::RandomBytes(rng, n);
        const Bytes expected = oracle::Cast256Cfb8Encrypt(key, iv, plain);
        const qm::Cast256 cipher(key);

        // Enciphered in two calls, the second in place: one stream.
        Bytes ours = plain;
        // For n = 7 the split is 2, leaving 5 bytes for the second call; for n = 0 both calls are
        // empty.
        const std::size_t split = n / 3;
        // enc carries its feedback register from the first call into the second, which is what
        // lets the split output equal the one-shot Crypto++ output; dec therefore needs its own
        // object started from the same IV.
        qm::Cfb8 enc(cipher, iv.data());
        enc.Encrypt({plain.data(), split}, {ours.data(), split});
        enc.Encrypt({ours.data() + split, n - split}, {ours.data() + split, n - split});
        ASSERT_EQ(Hex(ours), Hex(expected)) << "length " << n;

        Bytes back(n);
        qm::Cfb8 dec(cipher, iv.data());
        dec.Decrypt(expected, back);
        ASSERT_EQ(Hex(back), Hex(plain)) << "length " << n;
    }
}

// FIPS 180 / RFC 3174.
TEST(Sha1, StandardVectors) {
    EXPECT_EQ(Hex(Sha1Of(BytesOf(""))), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Hex(Sha1Of(BytesOf("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Hex(Sha1Of(BytesOf("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(Hex(Sha1Of(Bytes(1000000, 'a'))), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

TEST(Sha1, MatchesOpenSslFedInPieces) {
    std::mt19937 rng(1801);
    // Lengths grow by 1 to 13 each step up to 699, crossing the 64-byte block boundary at varied
    // offsets.
    for (std::size_t n = 0; n < 700; n += 1 + rng() % 13) {
        const Bytes data = oracle::RandomBytes(rng, n);
        qm::Sha1 sha1;
        FeedInPieces(sha1, data, rng);
        Bytes digest(qm::Sha1::kDigestSize);
        sha1.Finish(digest.data());
        ASSERT_EQ(Hex(digest), Hex(oracle::Sha1Digest(data))) << "length " << n;
    }
}

// RFC 1321, Appendix A.5, as digest text.
TEST(Md5, Rfc1321VectorsAsDigestText) {
    const struct {
        const char* input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) EXPECT_EQ(Md5TextOf(BytesOf(c.input)), c.digest) << '"' << c.input << '"';
}

TEST(Md5, MatchesOpenSslFedInPieces) {
    std::mt19937 rng(1321);
    // Every length around the padding boundaries, then longer inputs.
    std::vector<std::size_t> lengths;
    // Every length from 0 to 200 includes 55 and 56 bytes, where MD5 padding goes from one final
    // block to two, and the same points in the later blocks.
    for (std::size_t n = 0; n <= 200; ++n) lengths.push_back(n);
    for (int i = 0; i < 30; ++i) lengths.push_back(rng() % 20000);
    for (std::size_t n : lengths) {
        const Bytes data = oracle::RandomBytes(rng, n);
        qm::Md5 md5;
        FeedInPieces(md5, data, rng);
        Bytes digest(qm::Md5::kDigestSize);
        md5.Finish(digest.data());
        ASSERT_EQ(Hex(digest), Hex(oracle::Md5Digest(data))) << "length " << n;
    }
}

// Each form of the compression on its own (Md5 uses one of them, chosen by
// the processor): the digest of whole blocks, padded by hand, against
// OpenSSL's. The wide form is checked only where this processor has it.
TEST(Md5, EveryCompressionFormMatchesOpenSsl) {
    std::vector<std::pair<const char*, qm::md5::Compression>> forms = {{"portable", &qm::md5::CompressPortable}};
    // WideCompression yields a false value where the processor lacks the wide form, and only then
    // is that form left out.
    if (qm::md5::Compression wide = qm::md5::WideCompression()) forms.push_back({"wide", wide});
    std::mt19937 rng(1992);
    for (const auto& [name, compress] : forms) {
        for (std::size_t blocks : {0, 1, 2, 7, 64, 300}) {
            const Bytes data = oracle::RandomBytes(rng, 64 * blocks);
            Bytes padded = data;
            // MD5 padding by hand: 0x80, zeros until the length is 56 mod 64, then the bit length
            // as 64 little-endian bits. For 64 data bytes that is 65 bytes, zero-filled to 120,
            // plus 8, so 128 bytes or two blocks; zero data blocks still give one padding block.
            padded.push_back(0x80);
            while (padded.size() % 64 != 56) padded.push_back(0);
            for (int i = 0; i < 8; ++i) padded.push_back(std::uint8_t((std::uint64_t(data.size()) * 8) >> (8 * i)));
            // The standard MD5 starting state; compress advances it by padded.size() / 64 blocks.
            std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
            compress(state, padded.data(), padded.size() / 64);
            Bytes digest;
            // Each state word goes out least significant byte first, which is the MD5 digest byte
            // order.
            for (std::uint32_t word : state)
                for (int i = 0; i < 4; ++i) digest.push_back(std::uint8_t(word >> (8 * i)));
            EXPECT_EQ(Hex(digest), Hex(oracle::Md5Digest(data))) << name << ", " << blocks << " blocks";
        }
    }
}

// RFC 4648, section 10.
TEST(Base64, Rfc4648VectorsBothWays) {
    const struct {
        const char* plain;
        const char* encoded;
    } cases[] = {
        {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
    };
    // Each vector is checked both ways, so encoding and decoding agree on the '=' padding.
    for (const auto& c : cases) {
        EXPECT_EQ(qm::Base64Encode(BytesOf(c.plain)), c.encoded);
        EXPECT_EQ(Hex(qm::Base64Decode(c.encoded)), Hex(BytesOf(c.plain))) << c.encoded;
    }
}

// Input that no encoder writes: groups keep their places and byte counts,
// anything outside the alphabet reads as zero bits.
TEST(Base64, DecodingRulesBeyondTheStandard) {
    // Worked for '!': Z, zero, 9, v are 25, 0, 61, 47, giving bits 011001 000000 111101 101111,
    // which regroup as 0x64 0x0f 0x6f. With '=' first: 0, 25, 38, 61 give 0x01 0x99 0xbd. The
    // line-break case decodes "\r\nYm" as 0, 0, 24, 38, giving 0x00 0x06 0x26.
    const struct {
        std::string text;
        const char* bytes;
        const char* why;
    } cases[] = {
        {"Zg", "", "shorter than one group"},
        {"Zm9vZg", "666f6f", "two characters after the last group are ignored"},
        {"Zm9vYg=", "666f6f", "three characters after the last group are ignored"},
        {"Zg==Zm8=", "66666f", "a group after a padded group is decoded"},
        {"Zg=x", "66", "'=' third gives one byte whatever the fourth"},
        {"Z!9v", "640f6f", "'!' reads as zero bits"},
        {"Zm9v\r\nYmFy", "666f6f000626", "a line break is a character of its group"},
        {"=Zm9", "0199bd", "'=' first reads as zero bits"},
        {"\xff\x80\x01\x7f", "000000", "bytes outside ASCII letters read as zero bits"},
    };
    for (const auto& c : cases) EXPECT_EQ(Hex(qm::Base64Decode(c.text)), c.bytes) << c.why;
}
