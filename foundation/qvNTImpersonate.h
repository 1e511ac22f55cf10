#pragma once
// Runs a file operation as the user of an access token (Windows only; elsewhere a token cannot be
// used and the object's owner refuses to take one).
#include <cstdint>

#include "foundation/qvErrorHandler.h"
#include "platform/Files.h"

namespace qvx {

class qvNTImpersonate {
public:
    // With a non-zero token the thread impersonates it until the end of the scope. A failure sets
    // `owner`'s error to 65535 with the Windows error as sub-code and the sub-text
    // "Impersonate failed. Token = %#010x. GetLastError returned %d, %s "; the operation then
    // continues without impersonation.
    qvNTImpersonate(qvErrorHandler& owner, std::uintptr_t token);
    qvNTImpersonate(const qvNTImpersonate&) = delete;
    qvNTImpersonate& operator=(const qvNTImpersonate&) = delete;

private:
    platform::Impersonation m_impersonation;
};

}  // namespace qvx
