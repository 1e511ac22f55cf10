/*
 * Builds the message shown when connecting or logging in to the administration service fails.
 * LastConnectFailure asks the automation object, through IQVXKavroFailure, for the code, sub-error
 * and text of its last failure. ConnectCauseAdvice turns a sub-error into advice.
 * ConnectFailureMessage combines these with the address and user; when no cause is known, it uses
 * the context's reachability probe to tell a closed port from a refused login.
 */
#include "tools/admFailure.h"

#include "automation/IQVXKavroFailure.h"
#include "foundation/qvuSkinnyWide.h"
#include "platform/NetStream.h"

namespace qvx::adm {
namespace {

using platform::NetError;

// These are login statuses that arrive as sub-errors. Network causes use NetError values, which
// Net converts so that both kinds fit one switch.
constexpr long kStatusBadLogin = 600;
constexpr long kStatusLockedOut = 602;
constexpr long kStatusDisabled = 603;
constexpr long kStatusTooManySessions = 604;

constexpr long Net(NetError e) { return static_cast<long>(e); }

// Only TLS gets a scheme prefix; a plain connection shows host and port alone.
std::string Address(const admConnection& connection) {
    return (connection.tls ? "https://" : "") + connection.host + ":" + std::to_string(connection.port);
}

}  // namespace

std::optional<admConnectFailure> LastConnectFailure(IQVXKavro* object) {
    IQVXKavroFailure* failure = nullptr;
    // No object, no failure interface, or a null pointer from a successful query all mean that no
    // cause is known.
    if (object == nullptr ||
        FAILED(object->QueryInterface(IID_IQVXKavroFailure, reinterpret_cast<void**>(&failure))) ||
        failure == nullptr)
        return std::nullopt;
    LONG code = 0, subError = 0;
    BSTR text = nullptr;
    const HRESULT hr = failure->GetLastFailure(&code, &subError, &text);
    // The interface is released right after the one call that needs it.
    failure->Release();
    std::optional<admConnectFailure> result;
    // A failed call or a code of 0 yields nothing, so the caller falls back to its own text.
    if (SUCCEEDED(hr) && code != 0) {
        result = admConnectFailure{code, subError, {}};
        if (text != nullptr)
            result->line = WideToUTF8(qvStringView(reinterpret_cast<const char16_t*>(text), SysStringLen(text)));
    }
    // The text is freed whether or not it was used.
    SysFreeString(text);
    return result;
}

std::string ConnectCauseAdvice(long subError) {
    switch (subError) {
        case Net(NetError::Rejected):
            return "nothing accepts connections there (is the service running, are host and port right?)";
        case Net(NetError::ConnectTimedOut):
            return "no answer to the connection in time (is the host up, is a firewall in the way?)";
        case Net(NetError::NameLookup): return "the host name is not known (is it spelt right?)";
        case Net(NetError::TlsUntrusted):
#ifdef _WIN32
            return "the service's TLS certificate is not trusted (add its CA to the Windows certificate store)";
#else
            return "the service's TLS certificate is not trusted (give its CA with --ca FILE or QVXADM_CA)";
#endif
        case Net(NetError::TlsHostMismatch):
            return "the service's TLS certificate does not name this host (use a name the certificate holds)";
        case Net(NetError::TlsExpired): return "the service's TLS certificate has expired or is not valid yet";
        case Net(NetError::TlsHandshakeTimedOut): return "the service did not complete the TLS handshake in time";
        case Net(NetError::TlsNotSupported):
            return "the service does not speak TLS on that port (use http:// or the service's TLS port)";
        case Net(NetError::TlsHandshake): return "the TLS handshake with the service failed";
        case Net(NetError::TlsTrustStore): return "the trusted CA certificates could not be loaded";
        case kStatusBadLogin: return "the service refused the login: the user name or password is wrong";
        case kStatusLockedOut:
            return "the administrator's account is locked after too many failed logins (try again later)";
        case kStatusDisabled: return "the administrator's account is disabled";
        case kStatusTooManySessions:
            return "the administrator has as many open sessions as the service allows (close some, or wait "
                   "until they expire)";
        // An unknown sub-error has no advice, and ConnectFailureMessage puts a generic phrase in
        // its place.
        default: return {};
    }
}

std::string ConnectFailureMessage(const admConnection& connection, IQVXKavro* object, admContext& context,
                                  const std::string& fallbackLine) {
    std::string message = "cannot log in to the administration service at " + Address(connection) + " as " +
                          connection.user + ": ";
    const std::optional<admConnectFailure> failure = LastConnectFailure(object);
    if (failure && failure->subError != 0) {
        std::string advice = ConnectCauseAdvice(failure->subError);
        if (advice.empty()) advice = "connecting or logging in failed";
        // The object's line is preferred; the caller's fallback line is used only when the object
        // gave no text.
        return message + advice + " [" + (failure->line.empty() ? fallbackLine : failure->line) + "]";
    }
    // No cause told: a plain TCP connection tells a closed port from a refused login.
    const std::uint16_t port = connection.port != 0 ? connection.port : (connection.tls ? 443 : 80);
    // Without a probe, or when the port answers, the failure is put down to the login.
    if (context.reachable && !context.reachable(connection.host, port))
        message += ConnectCauseAdvice(Net(NetError::Rejected));
    else
        message += "the service refused the login (a wrong user name or password, a locked account, or too "
                   "many open sessions of this administrator)";
    return message + " [" + fallbackLine + "]";
}

}  // namespace qvx::adm
