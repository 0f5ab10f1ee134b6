// What a process holds: its open handles and its committed private memory.
// Wine answers PrivateUsage with 0, so the memory is summed over the
// address space's regions instead.
#pragma once

#include "frame/win32.h"

#include <cstdint>

namespace qmtest {

struct ProcessUsage {
    DWORD handles = 0;
    std::uint64_t committedPrivate = 0;
};

inline DWORD HandleCount() {
    // Looked up at run time: older import libraries do not declare it.
    using Count = BOOL(WINAPI*)(HANDLE, PDWORD);
    static const auto count = reinterpret_cast<Count>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetProcessHandleCount")));
    DWORD handles = 0;
    if (count && count(GetCurrentProcess(), &handles) && handles) return handles;
    // Wine answers 0: count the handle values that name an object instead
    // (handles are multiples of 4, handed out lowest first).
    for (std::uintptr_t value = 4; value < 0x20000; value += 4) {
        DWORD flags;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++handles;
    }
    return handles;
}

inline std::uint64_t CommittedPrivateBytes() {
    std::uint64_t total = 0;
    MEMORY_BASIC_INFORMATION region;
    std::uintptr_t at = 0;
    while (VirtualQuery(reinterpret_cast<const void*>(at), &region, sizeof region) == sizeof region) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        const std::uintptr_t next = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
        if (next <= at) break;  // the top of the address space
        at = next;
    }
    return total;
}

inline ProcessUsage CurrentUsage() { return {HandleCount(), CommittedPrivateBytes()}; }

}  // namespace qmtest
