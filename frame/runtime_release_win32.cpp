#include "frame/runtime_release_win32.h"

#include "frame/win32.h"

// The C++ runtime's emergency exception buffer (about 19 KB), set up when
// the module starts.
namespace __gnu_cxx {
void __freeres();
}

namespace {

// TLS slots that the runtime took for its emulated thread-local variables
// (the first exception thrown takes one for the exception globals). The
// link routes the runtime's registration of each slot's destructor through
// RecordRuntimeSlot (--wrap), which is the only place the slot number is
// seen; a slot never freed is lost to the process, and after some 1,080
// loads the next one aborts.
DWORD g_runtimeSlots[8];
LONG g_runtimeSlotCount = 0;

}  // namespace

extern "C" int __real___mingwthr_key_dtor(DWORD key, void (*destructor)(void*));

extern "C" int __wrap___mingwthr_key_dtor(DWORD key, void (*destructor)(void*)) {
    const LONG index = InterlockedIncrement(&g_runtimeSlotCount) - 1;
    if (index < static_cast<LONG>(sizeof g_runtimeSlots / sizeof g_runtimeSlots[0])) g_runtimeSlots[index] = key;
    return __real___mingwthr_key_dtor(key, destructor);
}

namespace qm {

void ReleaseRuntime() {
    // The runtime's TLS callback has already run the slots' destructors for
    // this thread.
    const LONG count = g_runtimeSlotCount;
    for (LONG i = 0; i < count && i < static_cast<LONG>(sizeof g_runtimeSlots / sizeof g_runtimeSlots[0]); ++i)
        TlsFree(g_runtimeSlots[i]);
    g_runtimeSlotCount = 0;
    __gnu_cxx::__freeres();
}

}  // namespace qm
