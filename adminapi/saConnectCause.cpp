/*
 * Opens an administration session and, when opening fails, fills a saConnectCause from the failed
 * session before it is destroyed. A login refusal with a status of 600 or more gives that status
 * and its text. A connect, reply or send failure with a nonzero sub-error gives the transport
 * code, the sub-error and the session's text for it. Any other failure leaves the cause empty.
 * saLoginRefusalText turns the known statuses into fixed sentences.
 */
#include "adminapi/saConnectCause.h"

#include <memory>
#include <new>

#include "adminapi/saSupport.h"
#include "foundation/qvFormat.h"
#include "transport/fxCmdTransport.h"

namespace qvx {
namespace {

// These are the result codes of a refused login; only after one of them is the session's status
// read as a refusal.
bool IsLoginRefusal(saResult result) {
    switch (result) {
        case SA_E_LOGIN:
        case SA_E_LOGIN_USER:
        case SA_E_LOGIN_PUBLIC:
        case SA_E_LOGIN_602:
        case SA_E_LOGIN_603:
        case SA_E_LOGIN_604: return true;
        default: return false;
    }
}

bool IsTransportCode(std::uint32_t code) {
    return code == FXERR_CONNECT || code == FXERR_REPLY || code == FXERR_SEND;
}

// What the session that failed to open holds about the failure.
saConnectCause CauseOf(CsaHttpSession& session, saResult result) {
    saConnectCause cause;
    const std::int32_t status = session.GetStatus();
    // A refusal whose status is below 600 is not reported as a status; it falls through to the
    // transport check.
    if (IsLoginRefusal(result) && status >= 600) {
        cause.subError = status;
        cause.text = saLoginRefusalText(status);
        return cause;
    }
    const std::uint32_t code = session.QVGetLastError();
    // Only these three transport codes count, and only with a nonzero sub-error; anything else
    // leaves the cause empty.
    if (IsTransportCode(code) && session.QVGetLastSubError() != 0) {
        cause.transportCode = code;
        cause.subError = session.QVGetLastSubError();
        cause.text = session.QVGetLastSubErrorStr();
    }
    return cause;
}

}  // namespace

qvString saLoginRefusalText(std::int32_t status) {
    switch (status) {
        case 600: return u"The service does not know this user name with this password.";
        case 602: return u"The administrator's account is locked after too many failed logins.";
        case 603: return u"The administrator's account is disabled.";
        case 604: return u"The administrator has as many open sessions as the service allows.";
        // Example: status 601 has no sentence of its own and gives "The service refused the login
        // with status 601."
        default: return qvFormat(u"The service refused the login with status %d.", status);
    }
}

saResult saOpenRemoteHttpSessionCause(saHandle* session, const saChar* address, const saChar* user,
                                      const saChar* password, std::uint32_t timeoutSeconds,
                                      saConnectCause& cause) {
    return saGuarded([&]() -> saResult {
        saTraceScope trace(u"saOpenRemoteHttpSessionCause");
        // Cleared first, so a success or an early argument or memory failure leaves nothing from
        // an earlier call.
        cause = {};
        if (session == nullptr) return SA_E_ARGUMENT;
        std::unique_ptr<CsaHttpSession> opened(new (std::nothrow) CsaHttpSession);
        if (!opened) return SA_E_MEMORY;
        const saResult result = opened->Open(saIn(address), saIn(user), saIn(password), timeoutSeconds);
        if (result != SA_OK) {
            // Read while `opened` still lives; the unique_ptr destroys the failed session on
            // return.
            cause = CauseOf(*opened, result);
            return result;
        }
        *session = saHandleOf(opened.release());
        return SA_OK;
    });
}

}  // namespace qvx
