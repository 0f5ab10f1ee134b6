// A library that exports something, but no DllRegisterServer.
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT __stdcall DllCanUnloadNow() { return S_OK; }
