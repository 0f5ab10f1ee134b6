// The caller's memory in exports that take plain pointers and no sizes: a
// pointer the caller got wrong makes the export return its failure value
// instead of faulting in the caller's process.
#pragma once

#include <cstddef>
#include <string>

namespace qm {

// Copies the zero-terminated text (null reads as empty); false when it
// cannot be read.
bool ReadCallerText(const char* text, std::string& out);

// Copies count bytes to dest; false when dest is null or cannot be written.
bool WriteToCaller(char* dest, const void* bytes, std::size_t count);

}  // namespace qm
