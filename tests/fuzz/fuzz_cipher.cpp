// The string cipher behind EncryptBuf and DecryptBuf on arbitrary pass
// phrases and texts. The input is the pass phrase, a zero byte, then the
// text. The exports copy these results into callers' buffers of the
// documented sizes, so the sizes are checked here.
#include <string>
#include <string_view>

#include "protect/string_cipher.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace qm::fuzz;

// Alphabet characters, then the padding that n bytes need.
bool IsBase64Of(std::string_view text, size_t n) {
    const size_t padding = (3 - n % 3) % 3;
    if (text.size() != 4 * ((n + 2) / 3) || text.substr(text.size() - padding) != std::string(padding, '=')) return false;
    for (char c : text.substr(0, text.size() - padding))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = AsText(data, size);
    const size_t zero = input.find('\0');
    const std::string_view key = input.substr(0, zero);
    const std::string_view rest = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);
    // As the exports' C strings, the text ends at its first zero byte.
    const std::string_view text = rest.substr(0, rest.find('\0'));

    // Any text deciphers, into at most 3 bytes a group of four, never
    // holding a zero byte (it ends the result).
    const std::string deciphered = qm::DecipherText(key, rest);
    FUZZ_CHECK(deciphered.size() <= 3 * (rest.size() / 4));
    FUZZ_CHECK(deciphered.find('\0') == std::string::npos);

    const std::string enciphered = qm::EncipherText(key, text);
    FUZZ_CHECK(IsBase64Of(enciphered, text.size()));
    FUZZ_CHECK(qm::DecipherText(key, enciphered) == text);

    // The functions take zero bytes anywhere: the round trip gives the text
    // up to its first one.
    FUZZ_CHECK(qm::DecipherText(key, qm::EncipherText(key, rest)) == text);
    return 0;
}
