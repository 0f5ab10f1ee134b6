// Stand-in COM server: DllRegisterServer records the current directory it
// was called in as the value "Registered" under HKCU\Software\qmtest\regdll.
#include <windows.h>

extern "C" __declspec(dllexport) HRESULT __stdcall DllRegisterServer() {
    char cwd[MAX_PATH] = {};
    DWORD length = GetCurrentDirectoryA(sizeof cwd, cwd);
    HKEY key;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\qmtest\\regdll", 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return E_FAIL;
    RegSetValueExA(key, "Registered", 0, REG_SZ, reinterpret_cast<const BYTE*>(cwd), length + 1);
    RegCloseKey(key);
    return S_OK;
}
