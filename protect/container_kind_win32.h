// The container kind test, shared by the IsCryptScript export and the script
// runner, which picks the container reader or plain text by it.
#pragma once

#include <string>

namespace qm {

// True when the file begins with the container kind mark (its first two
// bytes); false when it cannot be opened or holds fewer than two bytes.
bool IsContainerFile(const std::string& path) noexcept;

}  // namespace qm
