// Repair library double: GameRepair records its call and returns the
// result the test sets (QMTEST_COMPANION_RESULT). GetDLLError records the
// 256 bytes of the buffer it is handed, as they arrive, then writes
// QMTEST_DLL_ERROR into it: nothing at all when that is unset, and 256
// non-zero bytes without a zero byte when it is "<full>". Built also
// without one of its entries (QMTEST_WITHOUT_GAME_REPAIR,
// QMTEST_WITHOUT_GET_DLL_ERROR).
#include <windows.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "companion_answer.h"
#include "companions/call_record_win32.h"

namespace {
std::string Text(const char* text) { return text ? text : "<null>"; }
}  // namespace

#ifndef QMTEST_WITHOUT_GAME_REPAIR
extern "C" __declspec(dllexport) DWORD __stdcall GameRepair(HWND window, const char* title, const char* local,
                                                            const char* remote, DWORD a5, DWORD a6, DWORD a7,
                                                            DWORD a8, const char* user, const char* password,
                                                            DWORD backUpdate) {
    using qmcompanion::Number;
    qmcompanion::RecordCall({"GameRepair", qmcompanion::OwnModulePath(),
                             Number(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(window))), Text(title),
                             Text(local), Text(remote), Number(a5), Number(a6), Number(a7), Number(a8), Text(user),
                             Text(password), Number(backUpdate)});
    return qmtest::Result();
}
#endif

#ifndef QMTEST_WITHOUT_GET_DLL_ERROR
extern "C" __declspec(dllexport) DWORD __stdcall GetDLLError(char* text) {
    qmcompanion::RecordCall({"GetDLLError", qmcompanion::OwnModulePath(), std::string(text, 256)});
    std::string error = qmtest::Setting("QMTEST_DLL_ERROR");
    if (error == "<full>")
        std::memset(text, 'x', 256);
    else if (!error.empty())
        std::memcpy(text, error.c_str(), error.size() + 1);
    return 0;
}
#endif
