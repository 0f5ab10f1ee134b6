// What the static C and C++ runtime takes for the life of the module and
// never gives back by itself: released when the library is unloaded by
// FreeLibrary, so that a host can load it for each use all day.
#pragma once

namespace qm {

// Call only when the module is unloaded by FreeLibrary, from DllMain: the
// runtime's TLS callbacks have run by then, and no code of the module runs
// any more.
void ReleaseRuntime();

// Closes the semaphores of the runtime's locks that are still open. Call
// only when the module is unloaded by FreeLibrary, after the runtime's own
// detach work (DllMain, the static destructors, the unwinder's
// deregistration), which still takes those locks.
void CloseRuntimeSemaphores();

}  // namespace qm
