#pragma once
// Whether something accepts TCP connections at host:port (within 5 seconds): tells a closed port
// from a refused login when the object reports only that connecting or logging in failed.
#include <cstdint>
#include <string>

namespace qvx::adm {

bool Reachable(const std::string& host, std::uint16_t port);

}  // namespace qvx::adm
