#pragma once
// The command line of qvxadm (CLI11): connection options, --json, and the command with its
// arguments, turned into a command to run over the automation object.
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "tools/admContext.h"
#include "tools/admObject.h"
#include "tools/admOutput.h"

namespace qvx::adm {

struct admConnection {
    std::string host = "127.0.0.1";  // without its scheme
    std::uint16_t port = 0;          // 0: the scheme's port
    std::string user;
    bool tls = false;                // the host was given as https://...
    std::string caFile;
};

using admCommand = std::function<admOutput(admObject&, admContext&)>;

struct admInvocation {
    admConnection connection;
    bool json = false;
    std::string name;  // "server list", "import", ...
    admCommand command;
    bool offline = false;  // runs without the administration service (directory --settings)
};

// Parses the arguments (args[0] is the program). On --help or a usage error it prints to `out`
// or `err`, stores the exit status and returns nothing. Defaults of --host, --port and --user
// come from QVXADM_HOST, QVXADM_PORT and QVXADM_USER.
std::optional<admInvocation> ParseArguments(const std::vector<std::string>& args, admContext& context,
                                            int& status);

// Splits "https://name" or "http://name" into the scheme flag and the host name; a host holding
// ":" or "/" after that is refused (admUsageError).
void ApplyHost(const std::string& text, admConnection& connection);

}  // namespace qvx::adm
