// Small Win32 services shared by the library's parts.
#pragma once

#include <string>

#include "frame/win32.h"
#include "base/text.h"

namespace qm {

// Lead bytes of the system's ANSI code page (GetCPInfo).
const LeadBytes& SystemLeadBytes();

// True when a file, not a folder, exists under the name.
bool FileExists(const std::string& path);

// The whole content of a file; false when it cannot be opened or read.
bool ReadFileBytes(const std::string& path, std::string& content);

// This library's own module and its full file name, however long.
HMODULE ThisModule();
std::string ModuleFileName(HMODULE module);

// Starts run(context) on a thread of the library's own, for work that helps
// a call along; false when none could be started (run is then not called).
// The thread holds a reference to this module while it runs, so a host that
// frees the library as soon as the call returns does not pull the code from
// under a helper that has not started or not yet left. A call must never
// wait for a helper to start: under the loader's lock (a call from a
// DllMain) none starts before the call has returned. run must not throw.
bool StartHelperThread(void (*run)(void* context), void* context);

}  // namespace qm
