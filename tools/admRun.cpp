/*
 * Runs one parsed invocation. Offline commands go straight to the command. Other commands first
 * check the options, get the administrator's password and connect the object, then run the command
 * and print its output. Every failure ends in the outer catch blocks as printed output plus an
 * exit status: a failed method by its code, a failed import by its partial report, a usage error
 * by kExitUsage. A failed connect is singled out so the message can say whether nothing listened
 * or the login was refused.
 */
#include "tools/admRun.h"

#include "tools/admErrors.h"
#include "tools/admExit.h"
#include "tools/admImport.h"
#include "tools/admObject.h"

namespace qvx::adm {

namespace {

// The code Connect fails with; only this code gets the fuller message.
constexpr long kConnectFailed = 1304;

std::string AdminPassword(const admInvocation& invocation, admContext& context) {
    // The environment is read first, so a set variable means no prompt.
    if (auto password = context.environment("QVXADM_PASSWORD")) return *password;
    auto typed = context.readSecret("Password for " + invocation.connection.user + "@" +
                                    invocation.connection.host + ": ");
    // readSecret gives nothing when it cannot prompt. That becomes a usage error, caught below,
    // before anything is sent.
    if (!typed) throw admUsageError("no password: set QVXADM_PASSWORD or run on a terminal");
    return *typed;
}

std::string Address(const admConnection& connection) {
    return (connection.tls ? "https://" : "") + connection.host + ":" + std::to_string(connection.port);
}

// The object tells only that connecting or logging in failed; a plain TCP connection tells
// which of the two it was.
std::string ConnectMessage(const admInvocation& invocation, admContext& context, const admMethodError& error) {
    const admConnection& connection = invocation.connection;
    std::string message = "cannot log in to the administration service at " + Address(connection) + " as " +
                          connection.user + ": ";
    // A port of 0 makes the probe use 443 with TLS and 80 without.
    const std::uint16_t port = connection.port != 0 ? connection.port : (connection.tls ? 443 : 80);
    // With no reachable function, or with a port that accepts, the failure is put down to the
    // login.
    if (context.reachable && !context.reachable(connection.host, port))
        message += "nothing accepts connections there (is the service running, are host and port right?)";
    else
        message += "the service refused the login (a wrong user name or password, a locked account, or too "
                   "many open sessions of this administrator)";
    // The object's own text is kept in brackets, so its code still shows.
    return message + " [" + error.Text() + "]";
}

}  // namespace

int RunInvocation(const admInvocation& invocation, IQVXKavro* rawObject, admContext& context) {
    admObject object(rawObject);
    const bool json = invocation.json;
    try {
        const admConnection& connection = invocation.connection;
        // Offline commands need no password and no connection.
        if (invocation.offline) {
            PrintOutput(context.out, invocation.command(object, context), json);
            return kExitOk;
        }
        // The object takes the scheme with the host ("https://name" selects TLS, checked against
        // the system's trust store) but has no way to be given a CA file.
        if (!connection.caFile.empty())
            throw admUsageError("--ca is not available: the automation object cannot be given a trusted CA; "
                                "TLS peers are checked against the system's trust store");
        // These checks come before the prompt and the connect, so a usage error sends nothing to
        // the object.
        if (connection.user.empty()) throw admUsageError("no administrator user name: give --user or set QVXADM_USER");
        const std::string password = AdminPassword(invocation, context);
        try {
            object.Connect((connection.tls ? "https://" : "") + connection.host, connection.port, connection.user,
                           password);
        } catch (const admMethodError& error) {
            // Any other code goes on to the generic handler below, which names the method.
            if (error.Code() != kConnectFailed) throw;
            PrintError(context.out, context.err, error.Code(), ConnectMessage(invocation, context, error), json);
            // For example, 1304 gives exit status 3.
            return ExitStatusForCode(error.Code());
        }
        const admOutput output = invocation.command(object, context);
        PrintOutput(context.out, output, json);
        return kExitOk;
    } catch (const admMethodError& error) {
        // A failure of the command itself reads "command: Method failed: text", with the object's
        // code kept for the JSON form and the exit status.
        PrintError(context.out, context.err, error.Code(),
                   invocation.name + ": " + error.Method() + " failed: " + error.Text(), json);
        return ExitStatusForCode(error.Code());
    } catch (const admImportFailed& failed) {
        // The report of what was done is still printed in full, followed by a one-line summary on
        // err.
        PrintOutput(context.out, failed.report, json);
        context.err << "qvxadm: import: some changes failed (see above)\n";
        return kExitFailed;
    } catch (const admUsageError& error) {
        // A usage error carries -1 as its code in the JSON form.
        PrintError(context.out, context.err, -1, error.what(), json);
        return kExitUsage;
    }
}

}  // namespace qvx::adm
