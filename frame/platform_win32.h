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

}  // namespace qm
