/*
 * Removes one pair of enclosing IPv6 brackets and refuses a name holding NUL by returning an empty
 * string.
 */
#include "platform/common/NetHost.h"

namespace qvx::platform {

std::string ConnectHostName(std::string_view host) {
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    if (host.find('\0') != std::string_view::npos) return {};
    return std::string(host);
}

}  // namespace qvx::platform
