// What a companion double answers, as the test sets it in the environment.
#pragma once

#include <windows.h>

#include <cstdlib>
#include <string>

namespace qmtest {

// Read through the wide call: Wine's GetEnvironmentVariableA cuts a
// double-byte text at its length in characters.
inline std::string Setting(const char* name) {
    wchar_t wideName[64] = {}, value[1024] = {};
    MultiByteToWideChar(CP_ACP, 0, name, -1, wideName, 64);
    DWORD length = GetEnvironmentVariableW(wideName, value, 1024);
    if (length == 0 || length >= 1024) return {};
    char text[2048] = {};
    WideCharToMultiByte(CP_ACP, 0, value, -1, text, sizeof text, nullptr, nullptr);
    return text;
}

// The 32-bit result to return: QMTEST_COMPANION_RESULT as a number (decimal
// or 0x hexadecimal), 0 when unset.
inline DWORD Result() { return static_cast<DWORD>(std::strtoul(Setting("QMTEST_COMPANION_RESULT").c_str(), nullptr, 0)); }

}  // namespace qmtest
