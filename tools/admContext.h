#pragma once
// What a qvxadm run needs from its surroundings: the output streams, the environment, the
// terminal and the network. main fills it from the console; tests fill it with their own.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

namespace qvx::adm {

struct admContext {
    std::ostream& out;
    std::ostream& err;
    // An environment variable, or nothing when it is not set.
    std::function<std::optional<std::string>(const std::string& name)> environment;
    // Reads a secret from the terminal without echo, after showing the prompt; nothing when
    // there is no terminal.
    std::function<std::optional<std::string>(const std::string& prompt)> readSecret;
    // Whether something accepts TCP connections at host:port (to explain a failed login).
    std::function<bool(const std::string& host, std::uint16_t port)> reachable;
    // A progress bar is drawn on `err` when it is a terminal of this many columns (0: none).
    int progressColumns = 0;
};

}  // namespace qvx::adm
