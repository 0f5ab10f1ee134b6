// Independent implementations the tests compare against: OpenSSL for the
// digests, Crypto++ for CAST-256, CFB-8 and the whole string cipher.
#pragma once

#include <crypto++/base64.h>
#include <crypto++/cast.h>
#include <crypto++/filters.h>
#include <crypto++/modes.h>
#include <crypto++/sha.h>
#include <openssl/evp.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace oracle {

using Bytes = std::vector<std::uint8_t>;

// Hashes the whole buffer in one EVP_Digest call into a buffer sized for the largest digest
// OpenSSL supports, then shrinks it to the length OpenSSL reports. A failed call throws rather
// than returning a short or empty digest.
inline Bytes OpensslDigest(const EVP_MD* md, const Bytes& data) {
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned size = 0;
    if (EVP_Digest(data.data(), data.size(), out.data(), &size, md, nullptr) != 1) throw std::runtime_error("EVP_Digest");
    out.resize(size);
    return out;
}
inline Bytes Md5Digest(const Bytes& data) { return OpensslDigest(EVP_md5(), data); }
inline Bytes Sha1Digest(const Bytes& data) { return OpensslDigest(EVP_sha1(), data); }

// The last argument sets a CFB feedback size of one byte. Each plaintext byte is XORed with one
// keystream byte, so the output is exactly as long as the input. The IV must be a full CAST-256
// block.
inline Bytes Cast256Cfb8Encrypt(const Bytes& key, const Bytes& iv, const Bytes& plain) {
    CryptoPP::CFB_Mode<CryptoPP::CAST256>::Encryption cfb(key.data(), key.size(), iv.data(), 1);
    Bytes out(plain.size());
    cfb.ProcessData(out.data(), plain.data(), plain.size());
    return out;
}

// EncryptBuf's construction, made of Crypto++ parts only.
inline std::string EncipherText(const std::string& pass, const std::string& text) {
    // The key is the 20-byte SHA-1 digest of the pass phrase.
    Bytes key(CryptoPP::SHA1::DIGESTSIZE);
    CryptoPP::SHA1().CalculateDigest(key.data(), reinterpret_cast<const CryptoPP::byte*>(pass.data()), pass.size());
    // The IV is an all-zero block enciphered once under that key, so it depends only on the pass
    // phrase.
    Bytes iv(CryptoPP::CAST256::BLOCKSIZE, 0);
    CryptoPP::CAST256::Encryption(key.data(), key.size()).ProcessBlock(iv.data());
    const Bytes enciphered = Cast256Cfb8Encrypt(key, iv, Bytes(text.begin(), text.end()));
    std::string base64;
    // The false argument turns off line breaks in the Base64 output. StringSource takes ownership
    // of the filter chain allocated with new.
    CryptoPP::StringSource(enciphered.data(), enciphered.size(), true,
                           new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64), false));
    return base64;
}

// Keeps only the low 8 bits of each draw. A generator seeded the same way always yields the same
// bytes.
inline Bytes RandomBytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = std::uint8_t(rng());
    return b;
}

// Writes two lowercase digits per byte, high nibble first; for example, 0x3A gives "3a".
inline std::string Hex(const Bytes& b) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string s;
    for (auto x : b) {
        s += digits[x >> 4];
        s += digits[x & 15];
    }
    return s;
}

// Reads pairs of hex digits left to right. A trailing odd digit is ignored.
inline Bytes Unhex(const std::string& s) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < s.size(); i += 2) b.push_back(std::uint8_t(std::stoul(s.substr(i, 2), nullptr, 16)));
    return b;
}

}  // namespace oracle
