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
    std::uint8_t bytes[Sha1::digest_size];

    explicit KeyDigest(std::string_view pass_phrase) {
        Sha1 sha1;
        sha1.update({reinterpret_cast<const std::uint8_t*>(pass_phrase.data()), pass_phrase.size()});
        sha1.finish(bytes);
    }
    ~KeyDigest() { wipe_object(bytes, 0xFF); }
};

// The encryption of a zero block: the initial vector depends on the key
// alone, so the same pass phrase and text always give the same result.
struct InitialVector {
    std::uint8_t bytes[Cast256::block_size] = {};

    explicit InitialVector(const Cast256& cipher) { cipher.encrypt(bytes, bytes); }
    ~InitialVector() { wipe_object(bytes, 0xFF); }
};

// One call's cipher: keyed, used once, wiped by its members' destructors.
class PassPhraseCipher {
public:
    explicit PassPhraseCipher(std::string_view pass_phrase)
        : cast_(KeyDigest(pass_phrase).bytes), cfb_(cast_, InitialVector(cast_).bytes) {}

    void encrypt(std::vector<std::uint8_t>& bytes) { cfb_.encrypt(bytes, bytes); }
    void decrypt(std::vector<std::uint8_t>& bytes) { cfb_.decrypt(bytes, bytes); }

private:
    Cast256 cast_;
    Cfb8 cfb_;
};

}  // namespace

std::string encipher_text(std::string_view pass_phrase, std::string_view text) {
    PassPhraseCipher cipher(pass_phrase);
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    cipher.encrypt(bytes);
    return base64_encode(bytes);
}

std::string decipher_text(std::string_view pass_phrase, std::string_view base64) {
    PassPhraseCipher cipher(pass_phrase);
    std::vector<std::uint8_t> bytes = base64_decode(base64);
    cipher.decrypt(bytes);
    const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
    return std::string(bytes.begin(), end);
}

}  // namespace qm
