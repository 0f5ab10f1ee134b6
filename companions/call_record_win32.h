// How a companion stand-in tells what it was called with. When the
// environment variable QM_COMPANION_RECORD names a file, every call appends
// one record to it: its fields, each written as its length in decimal
// digits, a colon and its bytes exactly as received, then a line feed.
// The fields are the entry's name, the full path of the module that
// answered, and the arguments in order (numbers as unsigned decimal text).
#pragma once

#include <windows.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qmcompanion {

// The full file name of the module that holds this code.
inline std::string OwnModulePath() {
    // A module's code lies in its own allocation, whose base is its handle.
    MEMORY_BASIC_INFORMATION region{};
    if (!VirtualQuery(reinterpret_cast<const void*>(&OwnModulePath), &region, sizeof region)) return {};
    HMODULE self = static_cast<HMODULE>(region.AllocationBase);
    char path[MAX_PATH * 2] = {};
    DWORD length = GetModuleFileNameA(self, path, sizeof path);
    return std::string(path, length < sizeof path ? length : 0);
}

inline std::string Number(std::uint32_t value) { return std::to_string(value); }

inline void RecordCall(std::initializer_list<std::string_view> fields) {
    // Wide: Wine's GetEnvironmentVariableA cuts a double-byte text short.
    wchar_t file[MAX_PATH] = {};
    DWORD length = GetEnvironmentVariableW(L"QM_COMPANION_RECORD", file, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    std::string record;
    for (std::string_view field : fields) {
        record += std::to_string(field.size());
        record += ':';
        record.append(field.data(), field.size());
    }
    record += '\n';
    HANDLE out = CreateFileW(file, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return;
    SetFilePointer(out, 0, nullptr, FILE_END);
    DWORD written = 0;
    WriteFile(out, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
    CloseHandle(out);
}

}  // namespace qmcompanion
