// Stand-in COM server whose DllRegisterServer raises an access violation.
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    return S_OK;
}
