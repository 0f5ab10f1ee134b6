// Module lifecycle. Loading does little work of its own: the script
// runner's module-wide state starts empty and its texts are released by the
// runtime's own finalisation when the library is unloaded. An unload by
// FreeLibrary gives back what the library and its static runtime hold for
// the life of the module, so that a host can load it for each use.
#include "frame/runtime_release_win32.h"
#include "frame/thread_text_win32.h"
#include "frame/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        qm::StartThreadTexts();
        break;
    case DLL_THREAD_DETACH:
        qm::EndThreadText();
        break;
    case DLL_PROCESS_DETACH:
        // Only an unload by FreeLibrary (reserved null). At process exit
        // the system takes everything back anyway, and other threads,
        // already stopped, may hold the lock or still own their texts.
        if (reserved == nullptr) {
            qm::EndAllThreadTexts();
            qm::ReleaseRuntime();
        }
        break;
    }
    return TRUE;
}

// The runtime's entry point: its detach work (DllMain above, then the
// static destructors and the unwinder's deregistration) takes the runtime's
// locks until it returns.
extern "C" BOOL WINAPI DllMainCRTStartup(HANDLE, DWORD, LPVOID);

// The module's entry point (the link names it), so that the locks'
// semaphores are closed after the last use of those locks.
extern "C" BOOL WINAPI QmDllEntry(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    const BOOL result = DllMainCRTStartup(instance, reason, reserved);
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) qm::CloseRuntimeSemaphores();
    return result;
}
