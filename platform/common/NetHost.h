#pragma once
// Host names as the network streams connect to them (shared by both implementations).
#include <string>
#include <string_view>

namespace qvx::platform {

// `host` with the brackets of an IPv6 literal ("[::1]") removed; empty when nothing is left or
// the name holds a NUL (the caller reports a bad address).
std::string ConnectHostName(std::string_view host);

}  // namespace qvx::platform
