#include <cstring>

#include "frame/fault_guard_win32.h"
#include "protect/caller_memory_win32.h"

namespace qm {

bool ReadCallerText(const char* text, std::string& out) {
    // Measured and copied under the guard; the string grows outside it, so
    // a fault cannot leave a half-built allocation behind.
    std::size_t length = 0;
    if (text && !Guarded([&] { length = std::strlen(text); })) return false;
    out.assign(length, '\0');
    return !text || Guarded([&] { std::memcpy(out.data(), text, length); });
}

bool WriteToCaller(char* dest, const void* bytes, std::size_t count) {
    return dest && Guarded([&] { std::memcpy(dest, bytes, count); });
}

}  // namespace qm
