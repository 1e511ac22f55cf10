// The "directory" commands on the command line.
#include <CLI/CLI.hpp>

#include "tools/admDirectory.h"

namespace qvx::adm {

void AddDirectoryCommands(CLI::App& app, admInvocation& invocation) {
    // The parsed values live as long as the callbacks that read them.
    auto values = std::make_shared<admDirectoryArgs>();
    CLI::App* directory = app.add_subcommand(
        "directory",
        "A server's LDAP or Active Directory settings against the directory (bind password from "
        "QVXADM_BIND_PASSWORD or the terminal)");
    // Lets options given after "directory" that it does not know be matched by the parent app,
    // such as the global options.
    directory->fallthrough();
    // Exactly one of the five commands must follow.
    directory->require_subcommand(1);
    struct Command {
        const char* name;
        const char* help;
        const char* what;  // the name argument, or null
    };
    const Command commands[] = {
        {"test", "Connect and bind; show what was reached, the bind form and the time", nullptr},
        {"users", "List the users the directory provider reads", nullptr},
        {"groups", "List the groups the directory provider reads", nullptr},
        {"members", "List a group's members", "group"},
        {"membership", "List a user's groups", "user"},
    };
    // All five commands write into the same shared values. Only one command's callback runs per
    // parse, so they never mix.
    for (const Command& c : commands) {
        CLI::App* command = directory->add_subcommand(c.name, c.help);
        command->fallthrough();
        // Positionals fill in order, server first and then the name, which the swap below relies
        // on.
        command->add_option("server", values->server, "Server name (with --settings: shown only)");
        if (c.what) command->add_option(c.what, values->name, std::string("The ") + c.what + " name");
        command->add_option("--settings", values->settingsFile,
                            "An FXUA settings document to use instead of the server's (no service needed)")
            ->check(CLI::ExistingFile);
        command->add_option("--ldap-ca", values->caFile, "PEM file of the CAs to trust for LDAP over TLS")
            ->check(CLI::ExistingFile);
        const std::string name = c.name;
        const bool named = c.what != nullptr;
        command->callback([&invocation, values, name, named] {
            // With --settings the server name may be left out: a single name is the group's or
            // the user's.
            if (named && values->name.empty() && !values->settingsFile.empty())
                std::swap(values->name, values->server);
            if (named && values->name.empty())
                throw CLI::ValidationError(name, "give the group or user name");
            if (values->server.empty() && values->settingsFile.empty())
                throw CLI::ValidationError("server", "give a server name or --settings FILE");
            values->command = name;
            invocation.name = "directory " + name;
            // An offline run is one with a settings file, which needs no service.
            invocation.offline = !values->settingsFile.empty();
            // The lambda keeps its own copy, so later parses cannot change what it runs.
            const admDirectoryArgs args = *values;
            invocation.command = [args](admObject& o, admContext& context) {
                // The object is passed as null with a settings file, so DirectoryCommand never
                // reads the server through it.
                return DirectoryCommand(args.settingsFile.empty() ? &o : nullptr, context, args);
            };
        });
    }
}

}  // namespace qvx::adm
