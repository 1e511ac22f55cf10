// qvxadm: administers a Kavro FTP Server installation from the command line through the QvxCom
// automation object, created in this process.
#include <cstdlib>
#include <exception>
#include <iostream>

#include "automation/QVXKavro.h"
#include "automation/qvxGuids.h"
#include "platform/Console.h"
#include "tools/admCli.h"
#include "tools/admExit.h"
#include "tools/admReachable.h"
#include "tools/admRun.h"

namespace {

using namespace qvx;

// Environment lookup for admContext: an unset variable gives nullopt, which is kept distinct from
// a variable set to an empty string.
std::optional<std::string> Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

}  // namespace

int main(int argc, char** argv) {
    platform::ConsoleUseUtf8Output();
    adm::admContext context{std::cout, std::cerr, &Environment, &platform::ConsoleReadSecret, &adm::Reachable,
                            platform::ConsoleColumns()};
    try {
        int status = adm::kExitOk;
        // When parsing has already decided the outcome, it returns no invocation and leaves the
        // exit code in status, so the automation object is never created.
        const auto invocation = adm::ParseArguments(platform::ConsoleArguments(argc, argv), context, status);
        if (!invocation) return status;
        IQVXKavro* object = nullptr;
        const HRESULT created = CreateQVXKavro(nullptr, IID_IQVXKavro, reinterpret_cast<void**>(&object));
        // Creation counts as failed even when it reports success but hands back no object; the
        // HRESULT is printed in hexadecimal.
        if (FAILED(created) || object == nullptr) {
            std::cerr << "qvxadm: the automation object could not be created (0x" << std::hex
                      << static_cast<unsigned long>(created) << ")\n";
            return adm::kExitInternal;
        }
        return adm::RunInvocation(*invocation, object, context);
    } catch (const std::exception& error) {
        std::cerr << "qvxadm: " << error.what() << '\n';
        return adm::kExitInternal;
    }
}
