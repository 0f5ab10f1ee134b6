#include "protect/string_cipher.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "protect/base64.h"
#include "protect/cast256.h"
#include "protect/cfb8.h"
#include "protect/sha1.h"
#include "base/wipe.h"

namespace qm {
namespace {

// The cipher key; overwritten as soon as the key schedule is made.
struct KeyDigest {
    std::uint8_t bytes[Sha1::kDigestSize];

    explicit KeyDigest(std::string_view passPhrase) {
        Sha1 sha1;
        sha1.Update({reinterpret_cast<const std::uint8_t*>(passPhrase.data()), passPhrase.size()});
        sha1.Finish(bytes);
    }
    ~KeyDigest() { WipeObject(bytes, 0xFF); }
};

// The encryption of a zero block: the initial vector depends on the key
// alone, so the same pass phrase and text always give the same result.
struct InitialVector {
    std::uint8_t bytes[Cast256::kBlockSize] = {};

    explicit InitialVector(const Cast256& cipher) { cipher.Encrypt(bytes, bytes); }
    ~InitialVector() { WipeObject(bytes, 0xFF); }
};

// One call's cipher: keyed, used once, wiped by its members' destructors.
class PassPhraseCipher {
public:
    explicit PassPhraseCipher(std::string_view passPhrase)
        : cast_(KeyDigest(passPhrase).bytes), cfb_(cast_, InitialVector(cast_).bytes) {}

    void Encrypt(std::vector<std::uint8_t>& bytes) { cfb_.Encrypt(bytes, bytes); }
    void Decrypt(std::vector<std::uint8_t>& bytes) { cfb_.Decrypt(bytes, bytes); }

private:
    Cast256 cast_;
    Cfb8 cfb_;
};

}  // namespace

std::string EncipherText(std::string_view passPhrase, std::string_view text) {
    PassPhraseCipher cipher(passPhrase);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    cipher.Encrypt(bytes);
    return Base64Encode(bytes);
}

std::string DecipherText(std::string_view passPhrase, std::string_view base64) {
    PassPhraseCipher cipher(passPhrase);
    std::vector<std::uint8_t> bytes = Base64Decode(base64);
    cipher.Decrypt(bytes);
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), end);
}

}  // namespace qm
