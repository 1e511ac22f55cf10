#pragma once
// Why opening an administration session failed, for callers in this process: the transport's
// network error (a TCP or TLS failure) or the status with which the service refused the login.
// The public result codes stay as they are; this tells the one cause behind them.
#include <cstdint>

#include "adminapi/qvxAdminApi.h"
#include "foundation/qvText.h"

namespace qvx {

struct saConnectCause {
    // The transport's error code (1304 connecting failed, 1312 no valid reply, 1313 sending
    // failed); 0 for a refused login, or when the cause is not known.
    std::uint32_t transportCode = 0;
    // The cause: the network error code of a transport failure (or the system's error number of
    // a failed send), or the service's login status (600 and up) of a refusal; 0: not known.
    std::int32_t subError = 0;
    qvString text;  // the cause's text; empty when it is not known
};

// saOpenRemoteHttpSessionEx, which also fills `cause` when it fails (and empties it otherwise).
saResult saOpenRemoteHttpSessionCause(saHandle* session, const saChar* address, const saChar* user,
                                      const saChar* password, std::uint32_t timeoutSeconds,
                                      saConnectCause& cause);

// The text for a login status the service refused a login with (600 and up).
qvString saLoginRefusalText(std::int32_t status);

}  // namespace qvx
