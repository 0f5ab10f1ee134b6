/*
 * Reads caller text and writes caller bytes directly with no fault guard; null text reads as empty
 * and a null destination fails.
 */
#include <cstring>

#include "protect/caller_memory.h"

namespace qm {

bool ReadCallerText(const char* text, std::string& out) {
    out = text ? text : "";
    return true;
}

bool WriteToCaller(char* dest, const void* bytes, std::size_t count) {
    if (!dest) return false;
    std::memcpy(dest, bytes, count);
    return true;
}

}  // namespace qm
