// The per-thread text that GetFileMD5 and GetStringMD5 hand back. It lives
// in a TLS slot of the library's own, not in a C++ thread_local: the static
// runtime's emulated TLS takes a slot of the process on first use and never
// gives it back, so a host that loads the library for each use would run
// out of slots (about 1,080 loads) and abort.
#pragma once

#include <cstddef>

namespace qm {

constexpr std::size_t kThreadTextSize = 33;

// This thread's buffer, made on first use; it stays until the thread ends
// or the library is unloaded. Null when no slot or no memory was had: the
// library still loads then, and only the digest exports go without.
char* ThreadText();

// The module's lifecycle, called from DllMain.
void StartThreadTexts();   // process attach: takes the slot
void EndThreadText();      // thread detach: frees that thread's buffer
void EndAllThreadTexts();  // unload by FreeLibrary: frees every buffer and the slot

}  // namespace qm
