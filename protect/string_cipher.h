// The string cipher of EncryptBuf and DecryptBuf: CAST-256 in CFB-8 mode
// under the SHA-1 digest of a pass phrase (a 160-bit key), the chaining
// value starting at the encryption of a zero block; the enciphered bytes
// travel as Base64 text.
#pragma once

#include <string>
#include <string_view>

namespace qm {

// The Base64 text of the enciphered text: 4 * ceil(n / 3) characters.
std::string EncipherText(std::string_view passPhrase, std::string_view text);

// Deciphers Base64 text (read as Base64Decode reads it). Never fails for
// content reasons: a wrong pass phrase gives meaningless bytes. The result
// ends before the first zero byte among the deciphered bytes.
std::string DecipherText(std::string_view passPhrase, std::string_view base64);

}  // namespace qm
