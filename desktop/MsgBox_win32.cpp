// MsgBox: the platform's message box, showing the library's own stop,
// question, warning and information icons (group icons 1 to 4) in place of
// the system's.
#include "frame/platform_win32.h"
#include "frame/win32.h"
#include "include/qmComm.h"

namespace qm {

namespace {

// The group icon of our own for the style's icon bits, or 0 for none.
int OwnIcon(UINT iconBits) {
    switch (iconBits) {
        case MB_ICONHAND: return 1;
        case MB_ICONQUESTION: return 2;
        case MB_ICONEXCLAMATION: return 3;
        case MB_ICONASTERISK: return 4;
        default: return 0;
    }
}

// Only the icon bits give way to MB_USERICON: the flags from bit 16 up
// (MB_SETFOREGROUND, MB_TOPMOST, MB_RIGHT, MB_RTLREADING, ...) are the
// caller's and stay.
constexpr UINT kAllButIconBits = 0xFFFFFF0F;

}  // namespace

}  // namespace qm

extern "C" int __stdcall MsgBox(void* owner, const char* text, const char* caption, unsigned int style) {
    const UINT iconBits = style & MB_ICONMASK;
    const int icon = qm::OwnIcon(iconBits);

    MessageBeep(iconBits);

    MSGBOXPARAMSA params{};
    params.cbSize = sizeof params;
    params.hwndOwner = static_cast<HWND>(owner);
    params.hInstance = qm::ThisModule();
    // With hInstance set, the platform would read a null text as string
    // resource 0 of this module; the rule for caller pointers says empty.
    params.lpszText = text ? text : "";
    params.lpszCaption = caption;
    params.dwStyle = icon ? (style & qm::kAllButIconBits) | MB_USERICON : style;
    params.lpszIcon = icon ? MAKEINTRESOURCEA(icon) : nullptr;
    params.dwContextHelpId = 0;
    params.lpfnMsgBoxCallback = nullptr;
    params.dwLanguageId = 0;
    static_assert(sizeof params == 40);
    return MessageBoxIndirectA(&params);
}
