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
