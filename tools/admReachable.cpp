/*
 * Tries one connection to host and port, allowing 5 seconds to connect and using default TLS
 * settings, and reports only whether it ended without error.
 */
#include "tools/admReachable.h"

#include "platform/NetStream.h"

namespace qvx::adm {

bool Reachable(const std::string& host, std::uint16_t port) {
    platform::NetStream stream;
    platform::NetTimeouts timeouts;
    timeouts.connectSeconds = 5;
    return stream.Connect(host, port, timeouts, platform::NetTls{}) == platform::NetError::None;
}

}  // namespace qvx::adm
