#pragma once
// The message of a failed connect: the one cause that the object reports through
// IQVXKavroFailure (a TCP or TLS failure of the transport, or the service's refusal of the
// login), with the object's line for it ("Error: 1304, ... Sub-Error: 127, ..."). An object that
// tells no cause falls back to a TCP probe, which tells a closed port from a refused login.
#include <cstdint>
#include <optional>
#include <string>

#include "automation/IQVXKavro.h"
#include "tools/admCli.h"
#include "tools/admContext.h"

namespace qvx::adm {

struct admConnectFailure {
    long code = 0;      // the method result (1304, 1000)
    long subError = 0;  // the cause: network error code, or login status (600 and up); 0 unknown
    std::string line;   // the object's line with code, sub-error and the sub-error's text
};

// The cause of the object's last failed connect; nothing when the object does not tell one.
std::optional<admConnectFailure> LastConnectFailure(IQVXKavro* object);

// What a person is told about the cause `subError`; empty for a cause without advice of its own.
std::string ConnectCauseAdvice(long subError);

// "cannot log in to the administration service at <address> as <user>: <what happened> [<line>]",
// `fallbackLine` being the object's text for the method result when it tells no cause.
std::string ConnectFailureMessage(const admConnection& connection, IQVXKavro* object, admContext& context,
                                  const std::string& fallbackLine);

}  // namespace qvx::adm
