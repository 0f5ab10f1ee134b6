// Module lifecycle. Loading and unloading do no work of their own: the
// script runner's module-wide state starts empty and its texts are released
// by the runtime's own finalisation when the library is unloaded.
#include "frame/win32.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
