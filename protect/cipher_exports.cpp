// EncryptBuf and DecryptBuf.
#include <cstring>
#include <string>

#include "protect/portable_exports.h"
#include "protect/string_cipher.h"

namespace {

// The result goes through a string of its own before it reaches dest, so a
// caller may pass the same buffer as text and dest.
unsigned char copy_out(const std::string& result, char* dest) {
    std::memcpy(dest, result.c_str(), result.size() + 1);
    return 1;
}

}  // namespace

extern "C" unsigned char QM_STDCALL EncryptBuf(const char* key, const char* text, char* dest) {
    if (dest == nullptr) return 0;
    try {
        return copy_out(qm::encipher_text(key ? key : "", text ? text : ""), dest);
    } catch (...) {
        return 0;
    }
}

extern "C" unsigned char QM_STDCALL DecryptBuf(const char* key, const char* text, char* dest) {
    if (dest == nullptr) return 0;
    try {
        return copy_out(qm::decipher_text(key ? key : "", text ? text : ""), dest);
    } catch (...) {
        return 0;
    }
}
