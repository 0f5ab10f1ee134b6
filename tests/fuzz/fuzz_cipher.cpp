// EncryptBuf and DecryptBuf on arbitrary pass phrases and texts. The input
// is the pass phrase, a zero byte, then the text. Every buffer is a heap
// block of exactly the documented size, so AddressSanitizer reports any
// write or read past it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "protect/portable_exports.h"
#include "protect/string_cipher.h"
#include "tests/fuzz/fuzz_check.h"

namespace {

using namespace qm::fuzz;

std::unique_ptr<char[]> CString(std::string_view text) {
    auto block = std::make_unique<char[]>(text.size() + 1);
    std::copy(text.begin(), text.end(), block.get());
    block[text.size()] = '\0';
    return block;
}

// Alphabet characters, then the padding that n bytes need.
bool IsBase64Of(std::string_view text, size_t n) {
    const size_t padding = (3 - n % 3) % 3;
    if (text.size() != 4 * ((n + 2) / 3) || text.substr(text.size() - padding) != std::string(padding, '=')) return false;
    for (char c : text.substr(0, text.size() - padding))
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/'))
            return false;
    return true;
}

void CheckDecrypt(const char* key, std::string_view text) {
    const auto source = CString(text);
    const size_t room = 3 * (text.size() / 4) + 1;
    const auto dest = std::make_unique<char[]>(room);
    FUZZ_CHECK(DecryptBuf(key, source.get(), dest.get()) == 1);
    const std::string result(dest.get());
    FUZZ_CHECK(result.size() <= 3 * (text.size() / 4));
    FUZZ_CHECK(result == qm::DecipherText(key, text));

    // Text and dest may be the same buffer.
    FUZZ_CHECK(DecryptBuf(key, source.get(), source.get()) == 1);
    FUZZ_CHECK(result == source.get());
}

void CheckEncrypt(const char* key, std::string_view text) {
    const auto source = CString(text);
    const size_t length = 4 * ((text.size() + 2) / 3);
    const auto dest = std::make_unique<char[]>(length + 1);
    FUZZ_CHECK(EncryptBuf(key, source.get(), dest.get()) == 1);
    const std::string cipher(dest.get());
    FUZZ_CHECK(cipher.size() == length);
    FUZZ_CHECK(IsBase64Of(cipher, text.size()));

    // Text and dest may be the same buffer (of dest's size).
    const auto shared = std::make_unique<char[]>(length + 1);
    std::memcpy(shared.get(), source.get(), text.size() + 1);
    FUZZ_CHECK(EncryptBuf(key, shared.get(), shared.get()) == 1);
    FUZZ_CHECK(cipher == shared.get());

    const auto back = std::make_unique<char[]>(3 * (length / 4) + 1);
    FUZZ_CHECK(DecryptBuf(key, dest.get(), back.get()) == 1);
    FUZZ_CHECK(text == back.get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view input = AsText(data, size);
    const size_t zero = input.find('\0');
    const std::string_view keyText = input.substr(0, zero);
    const std::string_view rest = zero == std::string_view::npos ? std::string_view() : input.substr(zero + 1);
    const auto key = CString(keyText);
    // As C strings the text ends at its first zero byte.
    const std::string_view text = rest.substr(0, rest.find('\0'));

    CheckDecrypt(key.get(), text);
    CheckEncrypt(key.get(), text);

    // The string functions take zero bytes anywhere: the round trip gives
    // the text up to its first one.
    FUZZ_CHECK(qm::DecipherText(keyText, qm::EncipherText(keyText, rest)) == text);
    return 0;
}
