#include "frame/runtime_release_win32.h"

#include <utility>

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

// Semaphores of the runtime's locks (its mutexes are a counter and a
// semaphore). Two are never closed: the unwinder's, made when the module's
// unwind tables are registered at load, and the emulated TLS's, made by the
// first exception; that is two handles lost a load. Their code is in the
// static runtime and the locks are private to it, so the link routes the
// module's imports of CreateSemaphoreW and CloseHandle through
// RecordSemaphore and ForgetSemaphore (--wrap of the import slots), and what
// is still open when the runtime is done is closed at unload. That takes in
// any semaphore of the module's own code too, which must not outlive the
// module either. The table needs no constructor: the unwinder's semaphore
// comes before any.
HANDLE g_semaphores[16];
LONG g_semaphoresBusy = 0;

// Creation may come from any thread (the first exception); a spin lock
// because a critical section would need setting up before the first one.
class SemaphoresLock {
public:
    SemaphoresLock() {
        while (InterlockedExchange(&g_semaphoresBusy, 1) != 0) Sleep(0);
    }
    ~SemaphoresLock() { InterlockedExchange(&g_semaphoresBusy, 0); }
    SemaphoresLock(const SemaphoresLock&) = delete;
    SemaphoresLock& operator=(const SemaphoresLock&) = delete;
};

// Swaps one handle in the table for another (null: a free entry); nothing
// when `from` is not there.
void ReplaceSemaphore(HANDLE from, HANDLE to) {
    SemaphoresLock lock;
    for (HANDLE& entry : g_semaphores) {
        if (entry == from) {
            entry = to;
            return;
        }
    }
}

}  // namespace

// The import slots themselves: the runtime calls through them.
extern "C" {
extern decltype(&CreateSemaphoreW) const RealCreateSemaphore __asm__("___real__imp__CreateSemaphoreW@16");
extern decltype(&CloseHandle) const RealCloseHandle __asm__("___real__imp__CloseHandle@4");
}

namespace {

HANDLE WINAPI RecordSemaphore(LPSECURITY_ATTRIBUTES attributes, LONG initial, LONG maximum, LPCWSTR name) {
    const HANDLE semaphore = RealCreateSemaphore(attributes, initial, maximum, name);
    // Windows 95 fails the call; a full table leaves the handle open, as
    // without the record.
    if (semaphore) ReplaceSemaphore(nullptr, semaphore);
    return semaphore;
}

BOOL WINAPI ForgetSemaphore(HANDLE handle) {
    if (handle) ReplaceSemaphore(handle, nullptr);
    return RealCloseHandle(handle);
}

}  // namespace

// What the module's calls now go through instead of the import slots.
extern "C" constinit decltype(&CreateSemaphoreW) const WrappedCreateSemaphore __asm__(
    "___wrap__imp__CreateSemaphoreW@16") = RecordSemaphore;
extern "C" constinit decltype(&CloseHandle) const WrappedCloseHandle __asm__("___wrap__imp__CloseHandle@4") =
    ForgetSemaphore;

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

void CloseRuntimeSemaphores() {
    // The runtime's detach work is over: none of its locks is taken again.
    for (HANDLE& semaphore : g_semaphores) {
        if (semaphore) RealCloseHandle(std::exchange(semaphore, nullptr));
    }
}

}  // namespace qm
