#pragma once
// The security identifier (SID) of an account as the system's account database knows it:
// LookupAccountNameW on Windows. Other systems have no such database: the lookup fails there.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qvx::platform {

struct AccountSidResult {
    std::optional<std::string> sid;  // the SID in its binary form
    std::uint32_t error = 0;         // the system's error (Windows numbering) when there is none
};

// Looks `account` up on `system` (empty: this computer).
AccountSidResult AccountSidOf(std::u16string_view system, std::u16string_view account);

}  // namespace qvx::platform
