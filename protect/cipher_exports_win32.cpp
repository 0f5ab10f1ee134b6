// EncryptBuf and DecryptBuf.
#include <cstring>
#include <string>

#include "include/qmComm.h"
#include "protect/caller_memory_win32.h"
#include "protect/string_cipher.h"

namespace {

using Transform = std::string (*)(std::string_view, std::string_view);

// The caller's texts are copied first and the result goes through a string
// of its own before it reaches dest, so a caller may pass the same buffer as
// text and dest; a pointer that cannot be read or written is a failure.
unsigned char Run(Transform transform, const char* key, const char* text, char* dest) {
    if (dest == nullptr) return 0;
    try {
        std::string keyText, input;
        if (!qm::ReadCallerText(key, keyText) || !qm::ReadCallerText(text, input)) return 0;
        const std::string result = transform(keyText, input);
        return qm::WriteToCaller(dest, result.c_str(), result.size() + 1) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

}  // namespace

extern "C" unsigned char __stdcall EncryptBuf(const char* key, const char* text, char* dest) {
    return Run(qm::EncipherText, key, text, dest);
}

extern "C" unsigned char __stdcall DecryptBuf(const char* key, const char* text, char* dest) {
    return Run(qm::DecipherText, key, text, dest);
}
