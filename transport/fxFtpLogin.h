#pragma once
// The FTP login of the transport's connection check: greeting, USER, PASS and, when the service
// asks for one, an empty ACCT.
#include <string_view>

#include "transport/fxNetReader.h"

namespace qvx {

// Logs in on an open FTP control connection. Returns 0 or a network error code
// (FXNET_LOGIN_FAILED for a refusal, FXNET_BAD_REPLY for a reply that is not FTP).
int fxFtpLogin(platform::NetStream& stream, fxNetReader& reader, std::string_view user,
               std::string_view password);

}  // namespace qvx
