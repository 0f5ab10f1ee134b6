// MD5 and SHA-1 fed in pieces. The first byte gives the number of cuts (its
// low three bits), the next two bytes per cut their places (little-endian,
// taken modulo the message length plus one); the rest is the message.
// Pieces in any split give the digest of the message in one piece; with
// OpenSSL at hand (QM_FUZZ_OPENSSL) that digest is also checked against it.
#include <algorithm>
#include <cstring>
#include <span>
#include <string>
#include <vector>

#include "protect/digest_text.h"
#include "protect/md5.h"
#include "protect/sha1.h"
#include "tests/fuzz/fuzz_check.h"

#ifdef QM_FUZZ_OPENSSL
#include <openssl/evp.h>
#endif

namespace {

using Bytes = std::span<const uint8_t>;

template <typename Digest>
std::vector<uint8_t> InPieces(Bytes message, const std::vector<size_t>& cuts) {
    Digest digest;
    size_t from = 0;
    for (size_t cut : cuts) {
        digest.Update(message.subspan(from, cut - from));
        from = cut;
    }
    digest.Update(message.subspan(from));
    std::vector<uint8_t> out(Digest::kDigestSize);
    digest.Finish(out.data());
    return out;
}

#ifdef QM_FUZZ_OPENSSL
std::vector<uint8_t> OpenSslDigest(const EVP_MD* kind, Bytes message) {
    std::vector<uint8_t> out(EVP_MAX_MD_SIZE);
    unsigned int size = 0;
    FUZZ_CHECK(EVP_Digest(message.data(), message.size(), out.data(), &size, kind, nullptr) == 1);
    out.resize(size);
    return out;
}
#endif

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const size_t count = data[0] & 7;
    if (size < 1 + 2 * count) return 0;
    const Bytes message(data + 1 + 2 * count, size - 1 - 2 * count);
    std::vector<size_t> cuts;
    for (size_t i = 0; i < count; ++i) {
        const size_t place = data[1 + 2 * i] | size_t{data[2 + 2 * i]} << 8;
        cuts.push_back(place % (message.size() + 1));
    }
    std::sort(cuts.begin(), cuts.end());  // equal cuts give empty pieces

    const auto md5 = InPieces<qm::Md5>(message, {});
    const auto sha1 = InPieces<qm::Sha1>(message, {});
    FUZZ_CHECK(InPieces<qm::Md5>(message, cuts) == md5);
    FUZZ_CHECK(InPieces<qm::Sha1>(message, cuts) == sha1);
#ifdef QM_FUZZ_OPENSSL
    FUZZ_CHECK(OpenSslDigest(EVP_md5(), message) == md5);
    FUZZ_CHECK(OpenSslDigest(EVP_sha1(), message) == sha1);
#endif

    // GetStringMD5's text: a short string, a length byte, then the bytes.
    const size_t shortLength = std::min<size_t>(message.size(), 255);
    std::vector<uint8_t> shortString(1 + shortLength);
    shortString[0] = static_cast<uint8_t>(shortLength);
    std::copy_n(message.begin(), shortLength, shortString.begin() + 1);
    const auto expected = InPieces<qm::Md5>(message.first(shortLength), {});
    char text[qm::kDigestTextSize];
    qm::FormatDigestText(expected.data(), text);
    char viaShortString[qm::kDigestTextSize];
    qm::ShortStringDigestText(shortString.data(), viaShortString);
    FUZZ_CHECK(std::strcmp(viaShortString, text) == 0);
    FUZZ_CHECK(std::strspn(text, "0123456789abcdef") == 2 * qm::Md5::kDigestSize);
    for (size_t i = 0; i < qm::Md5::kDigestSize; ++i)
        FUZZ_CHECK(std::strtoul(std::string(text + 2 * i, 2).c_str(), nullptr, 16) == expected[i]);
    return 0;
}
