// Shortcut library double: CreateShortcut records its call and returns the
// result the test sets (QMTEST_COMPANION_RESULT), or writes to address 0
// when QMTEST_COMPANION_FAULT is set. Built also without its entry
// (QMTEST_WITHOUT_CREATE_SHORTCUT), which then exports another name.
#include <windows.h>

#include <string>

#include "companion_answer.h"
#include "companions/call_record_win32.h"

namespace {
std::string Text(const char* text) { return text ? text : "<null>"; }
}  // namespace

#ifndef QMTEST_WITHOUT_CREATE_SHORTCUT
extern "C" __declspec(dllexport) DWORD __stdcall CreateShortcut(const char* shortcut, const char* target,
                                                                const char* arguments, const char* folder,
                                                                const char* icon) {
    qmcompanion::RecordCall({"CreateShortcut", qmcompanion::OwnModulePath(), Text(shortcut), Text(target),
                             Text(arguments), Text(folder), Text(icon)});
    if (!qmtest::Setting("QMTEST_COMPANION_FAULT").empty()) {
        volatile int* volatile nowhere = nullptr;
        *nowhere = 1;
    }
    return qmtest::Result();
}
#else
extern "C" __declspec(dllexport) DWORD __stdcall CreateShortcutA(const char*) { return 1; }
#endif
