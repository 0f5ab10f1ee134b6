/*
 * Tests whether a file starts with the container kind mark and exports that test to C callers as 1
 * or 0. A null path, an unopenable file or a thrown exception all give 0.
 */
#include "protect/container_kind_win32.h"

#include <cstdint>

#include "build_config.h"
#include "frame/handles_win32.h"
#include "frame/win32.h"
#include "include/qmComm.h"
#include "protect/container_format.h"

namespace qm {

bool IsContainerFile(const std::string& path) noexcept {
    UniqueHandle file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    uint8_t head[2] = {};
    DWORD got = 0;
    // Fewer than two bytes read leaves got below 2, which the mark check rejects.
    if (!ReadFile(file.get(), head, sizeof head, &got, nullptr)) return false;
    return container::HasKindMark(head, got, QM_SCRAMBLE_KEY);
}

}  // namespace qm

extern "C" unsigned char __stdcall IsCryptScript(const char* path) {
    try {
        return path && qm::IsContainerFile(path) ? 1 : 0;
    } catch (...) {
        return 0;  // only the string copy of the path can throw
    }
}
