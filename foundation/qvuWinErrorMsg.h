#pragma once
// The system's message text for a Windows error number.
#include <cstdint>

#include "foundation/qvText.h"

namespace qvx {

// The system's text for `code` with every CR and LF removed, or "Error code %u" when the system
// has none. Also assigned to `out` when given.
qvString GetWinErrorMsg(std::uint32_t code, qvString* out = nullptr);

}  // namespace qvx
