/*
 * Starts impersonation of a token through platform::Impersonation. When that reports a non-zero
 * error, it records the error on the owner with a formatted text holding the token, the Windows
 * error code and its message.
 */
#include "foundation/qvNTImpersonate.h"

#include "foundation/qvuWinErrorMsg.h"

namespace qvx {

qvNTImpersonate::qvNTImpersonate(qvErrorHandler& owner, std::uintptr_t token)
    : m_impersonation(token) {
    const platform::FileStatus error = m_impersonation.Error();
    if (error == 0) return;
    const auto code = static_cast<std::int32_t>(error);
    owner.QVSetError(QVERR_GENERAL, code,
                     qvFormat(u"Impersonate failed. Token = %#010x. GetLastError returned %d, %s ",
                              static_cast<std::uint32_t>(token), code, GetWinErrorMsg(error)));
}

}  // namespace qvx
