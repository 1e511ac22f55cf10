#include "platform/AccountSid.h"

namespace qvx::platform {

// No Windows account database here: ERROR_NONE_MAPPED (1332).
AccountSidResult AccountSidOf(std::u16string_view, std::u16string_view) { return {std::nullopt, 1332}; }

}  // namespace qvx::platform
