/*
 * Builds the qvxadm command tree with CLI11 and turns the arguments into an admInvocation holding
 * the connection, the output mode, the command's name and a command to run later. Every option
 * writes into one shared Values struct. After parsing, each leaf subcommand's callback copies what
 * it needs into a lambda stored in the invocation. ParseArguments registers the global options and
 * the command groups, parses, then normalises --host through ApplyHost, and turns parse and usage
 * errors into an exit status. The callbacks refer to the Values and the invocation, both locals of
 * ParseArguments, so they must run inside app.parse; the stored commands hold only copies.
 */
#include "tools/admCli.h"

#include <CLI/CLI.hpp>

#include "tools/admCommands.h"
#include "tools/admDirectory.h"
#include "tools/admErrors.h"
#include "tools/admExit.h"
#include "tools/admImport.h"

namespace qvx::adm {

namespace {

// The values the parser fills; each command's callback copies what it needs into its command.
struct Values {
    // Seeded from the connection's default host before parsing, so an absent --host still goes
    // through ApplyHost.
    std::string host;
    std::string server, group, user, key, value, file, output;
    std::vector<std::string> names;
    // Optionals tell "not given" apart from an empty or zero value, so ServerCreate sets only the
    // attributes the user named.
    std::optional<std::string> ip, dataDir;
    std::optional<std::uint16_t> port, authType;
    bool dryRun = false;
};

// The keys that hold a user's password: never shown, and never set from the command line.
bool IsPasswordKey(const std::string& key) {
    return CLI::detail::to_lower(key) == "creationdatetime";
}

// Runs when the command runs, not while parsing, so the prompt appears only for "user create". A
// non-empty QVXADM_NEW_PASSWORD wins over the terminal. The empty check comes after the
// comparison, so entering nothing twice reports "the password is empty".
std::string NewUserPassword(admContext& context, const std::string& user) {
    if (auto password = context.environment("QVXADM_NEW_PASSWORD"); password && !password->empty())
        return *password;
    // readSecret yields nothing when there is no terminal to ask on, which ends the command with a
    // usage error.
    auto first = context.readSecret("Password for the new user " + user + ": ");
    if (!first)
        throw admUsageError("no password for the new user: set QVXADM_NEW_PASSWORD or run on a terminal");
    auto second = context.readSecret("Again: ");
    if (!second || *second != *first) throw admUsageError("the two passwords differ");
    if (first->empty()) throw admUsageError("the password is empty");
    return *first;
}

// fallthrough lets options the subcommand does not know, such as --json or --host, be given after
// the subcommand's name and reach the parent.
CLI::App* Command(CLI::App* parent, const std::string& name, const std::string& help) {
    CLI::App* command = parent->add_subcommand(name, help);
    command->fallthrough();
    return command;
}

// CLI11 calls the callback only for the subcommand actually parsed, so just one leaf fills in the
// invocation's name and command.
void Bind(CLI::App* command, admInvocation& invocation, std::string name, std::function<admCommand()> make) {
    command->callback([&invocation, name = std::move(name), make = std::move(make)] {
        invocation.name = name;
        invocation.command = make();
    });
}

void AddServerCommands(CLI::App& app, Values& v, admInvocation& inv) {
    CLI::App* server = Command(&app, "server", "Server instances");
    // require_subcommand(1) asks for exactly one subcommand, so a bare "server" is a usage error.
    server->require_subcommand(1);

    Bind(Command(server, "list", "List the servers"), inv, "server list",
         [] { return [](admObject& o, admContext&) { return ServerList(o); }; });

    CLI::App* create = Command(server, "create", "Create a server");
    create->add_option("name", v.server, "Server name")->required();
    create->add_option("--ip", v.ip, "IP address the server listens on (its \"Host\")");
    create->add_option("--server-port", v.port, "TCP port of the server (its \"Port\")");
    create->add_option("--data-dir", v.dataDir, "Data folder (its \"BaseDataDir\")");
    create->add_option("--auth-type", v.authType, "Authentication type (its \"AuthType\")");
    Bind(create, inv, "server create", [&v] {
        admServerCreateArgs args{v.server, v.ip, v.port, v.dataDir, v.authType};
        return [args](admObject& o, admContext&) { return ServerCreate(o, args); };
    });

    using Action = admOutput (*)(admObject&, const std::string&);
    // The loop below reads helps[i] for each action, so helps must keep the same length and order
    // as actions.
    const std::pair<const char*, Action> actions[] = {
        {"delete", &ServerDelete}, {"start", &ServerStart}, {"stop", &ServerStop},
        {"restart", &ServerRestart}, {"sessions", &ServerSessions}};
    const char* helps[] = {"Delete a server", "Start a server", "Stop a server", "Restart a server",
                           "List the client sessions of a server"};
    for (std::size_t i = 0; i < std::size(actions); ++i) {
        CLI::App* command = Command(server, actions[i].first, helps[i]);
        command->add_option("name", v.server, "Server name")->required();
        // Copied into a local so the lambda captures the function pointer by value; the actions
        // array ends when this function returns.
        const Action action = actions[i].second;
        Bind(command, inv, std::string("server ") + actions[i].first, [&v, action] {
            // All these subcommands share v.server; the snapshot is taken when the callback runs,
            // after the parse has filled it.
            const std::string s = v.server;
            return [s, action](admObject& o, admContext&) { return action(o, s); };
        });
    }

    CLI::App* get = Command(server, "get", "Show a setting of a server");
    get->add_option("name", v.server, "Server name")->required();
    get->add_option("key", v.key, "Setting key")->required();
    Bind(get, inv, "server get", [&v] {
        const std::string s = v.server, k = v.key;
        return [s, k](admObject& o, admContext&) { return ServerGet(o, s, k); };
    });

    CLI::App* set = Command(server, "set", "Change a setting of a server");
    set->add_option("name", v.server, "Server name")->required();
    set->add_option("key", v.key, "Setting key")->required();
    set->add_option("value", v.value, "New value")->required();
    Bind(set, inv, "server set", [&v] {
        const std::string s = v.server, k = v.key, value = v.value;
        return [s, k, value](admObject& o, admContext&) { return ServerSet(o, s, k, value); };
    });
}

void AddGroupCommands(CLI::App& app, Values& v, admInvocation& inv) {
    CLI::App* group = Command(&app, "group", "Groups of a server");
    group->require_subcommand(1);

    CLI::App* list = Command(group, "list", "List the groups of a server");
    list->add_option("server", v.server, "Server name")->required();
    Bind(list, inv, "group list", [&v] {
        const std::string s = v.server;
        return [s](admObject& o, admContext&) { return GroupList(o, s); };
    });

    using Action = admOutput (*)(admObject&, const std::string&, const std::string&);
    const std::pair<const char*, Action> actions[] = {
        {"create", &GroupCreate}, {"delete", &GroupDelete}, {"members", &GroupMembers}};
    const char* helps[] = {"Create a group", "Delete a group", "List the members of a group"};
    for (std::size_t i = 0; i < std::size(actions); ++i) {
        CLI::App* command = Command(group, actions[i].first, helps[i]);
        command->add_option("server", v.server, "Server name")->required();
        command->add_option("group", v.group, "Group name")->required();
        const Action action = actions[i].second;
        Bind(command, inv, std::string("group ") + actions[i].first, [&v, action] {
            const std::string s = v.server, g = v.group;
            return [s, g, action](admObject& o, admContext&) { return action(o, s, g); };
        });
    }

    CLI::App* setMembers = Command(group, "set-members", "Replace the members of a group (none: empty it)");
    setMembers->add_option("server", v.server, "Server name")->required();
    setMembers->add_option("group", v.group, "Group name")->required();
    // Optional, so an empty list reaches GroupSetMembers and the group is left with no members.
    setMembers->add_option("members", v.names, "User names or user ids");
    Bind(setMembers, inv, "group set-members", [&v] {
        const std::string s = v.server, g = v.group;
        const std::vector<std::string> members = v.names;
        return [s, g, members](admObject& o, admContext&) { return GroupSetMembers(o, s, g, members); };
    });

    CLI::App* get = Command(group, "get", "Show a setting of a group (\"Members\": its members)");
    get->add_option("server", v.server, "Server name")->required();
    get->add_option("group", v.group, "Group name")->required();
    get->add_option("key", v.key, "Setting key")->required();
    Bind(get, inv, "group get", [&v] {
        const std::string s = v.server, g = v.group, k = v.key;
        return [s, g, k](admObject& o, admContext&) { return GroupGet(o, s, g, k); };
    });

    CLI::App* set = Command(group, "set", "Change a setting of a group");
    set->add_option("server", v.server, "Server name")->required();
    set->add_option("group", v.group, "Group name")->required();
    set->add_option("key", v.key, "Setting key")->required();
    set->add_option("value", v.value, "New value")->required();
    Bind(set, inv, "group set", [&v] {
        const std::string s = v.server, g = v.group, k = v.key, value = v.value;
        return [s, g, k, value](admObject& o, admContext&) { return GroupSet(o, s, g, k, value); };
    });
}

void AddUserCommands(CLI::App& app, Values& v, admInvocation& inv) {
    CLI::App* user = Command(&app, "user", "Users of a server");
    user->require_subcommand(1);

    CLI::App* list = Command(user, "list", "List the users of a server");
    list->add_option("server", v.server, "Server name")->required();
    Bind(list, inv, "user list", [&v] {
        const std::string s = v.server;
        return [s](admObject& o, admContext&) { return UserList(o, s); };
    });

    CLI::App* create = Command(user, "create",
                               "Create a user (password from QVXADM_NEW_PASSWORD or asked on the terminal)");
    create->add_option("server", v.server, "Server name")->required();
    create->add_option("user", v.user, "User name")->required();
    Bind(create, inv, "user create", [&v] {
        const std::string s = v.server, u = v.user;
        // The password is asked for here, at run time, under the user's name, after parsing has
        // succeeded.
        return [s, u](admObject& o, admContext& c) { return UserCreate(o, s, u, NewUserPassword(c, u)); };
    });

    using Action = admOutput (*)(admObject&, const std::string&, const std::string&);
    const std::pair<const char*, Action> actions[] = {{"delete", &UserDelete}, {"groups", &UserGroups}};
    const char* helps[] = {"Delete a user", "List the groups of a user"};
    for (std::size_t i = 0; i < std::size(actions); ++i) {
        CLI::App* command = Command(user, actions[i].first, helps[i]);
        command->add_option("server", v.server, "Server name")->required();
        command->add_option("user", v.user, "User name")->required();
        const Action action = actions[i].second;
        Bind(command, inv, std::string("user ") + actions[i].first, [&v, action] {
            const std::string s = v.server, u = v.user;
            return [s, u, action](admObject& o, admContext&) { return action(o, s, u); };
        });
    }

    CLI::App* get = Command(user, "get", "Show a setting of a user (not the password)");
    get->add_option("server", v.server, "Server name")->required();
    get->add_option("user", v.user, "User name")->required();
    get->add_option("key", v.key, "Setting key")->required();
    Bind(get, inv, "user get", [&v] {
        // CLI::ValidationError is a CLI::ParseError, so ParseArguments reports it as a usage
        // error, like a bad option. IsPasswordKey lowercases the key, so the check ignores case.
        if (IsPasswordKey(v.key)) throw CLI::ValidationError("key", "a user's password is not shown");
        const std::string s = v.server, u = v.user, k = v.key;
        return [s, u, k](admObject& o, admContext&) { return UserGet(o, s, u, k); };
    });

    CLI::App* set = Command(user, "set", "Change a setting of a user (not the password)");
    set->add_option("server", v.server, "Server name")->required();
    set->add_option("user", v.user, "User name")->required();
    set->add_option("key", v.key, "Setting key")->required();
    set->add_option("value", v.value, "New value")->required();
    Bind(set, inv, "user set", [&v] {
        if (IsPasswordKey(v.key))
            throw CLI::ValidationError("key", "a password is never taken from the command line");
        const std::string s = v.server, u = v.user, k = v.key, value = v.value;
        return [s, u, k, value](admObject& o, admContext&) { return UserSet(o, s, u, k, value); };
    });

    CLI::App* join = Command(user, "join", "Add a user to groups (and to Everyone)");
    join->add_option("server", v.server, "Server name")->required();
    join->add_option("user", v.user, "User name")->required();
    // Required, so at least one group must be named.
    join->add_option("groups", v.names, "Group names")->required();
    Bind(join, inv, "user join", [&v] {
        const std::string s = v.server, u = v.user;
        const std::vector<std::string> groups = v.names;
        return [s, u, groups](admObject& o, admContext&) { return UserJoin(o, s, u, groups); };
    });
}

void AddTransferCommands(CLI::App& app, Values& v, admInvocation& inv) {
    CLI::App* exportCommand = Command(&app, "export",
                                      "Write a server's settings, groups and users as one JSON document");
    exportCommand->add_option("server", v.server, "Server name")->required();
    // Left empty when not given; the help text gives standard output as the default.
    exportCommand->add_option("-o,--output", v.output, "File to write (default: standard output)");
    Bind(exportCommand, inv, "export", [&v] {
        const std::string s = v.server, file = v.output;
        return [s, file](admObject& o, admContext& c) { return ExportServer(o, c, s, file); };
    });

    CLI::App* importCommand = Command(&app, "import",
                                      "Apply a document to a server: create what is missing, set what differs");
    importCommand->add_option("server", v.server, "Server name (replaces the document's)")->required();
    importCommand->add_option("file", v.file, "The document (\"-\": standard input)")->required();
    importCommand->add_flag("-n,--dry-run", v.dryRun, "Print the plan and change nothing");
    Bind(importCommand, inv, "import", [&v] {
        const std::string s = v.server, file = v.file;
        const bool dryRun = v.dryRun;
        return [s, file, dryRun](admObject& o, admContext& c) { return ImportServer(o, c, s, file, dryRun); };
    });
}

}  // namespace

void ApplyHost(const std::string& text, admConnection& connection) {
    std::string host = text;
    const std::string lower = CLI::detail::to_lower(text);
    if (lower.rfind("https://", 0) == 0) {
        connection.tls = true;
        host = text.substr(8);
    } else if (lower.rfind("http://", 0) == 0) {
        host = text.substr(7);
    }
    if (!host.empty() && host.back() == '/') host.pop_back();
    if (host.empty()) throw admUsageError("--host names no host");
    // Refuses any port, path, query, user part or space left after the scheme: "name:2121" fails
    // and the port must come through --port. IPv6 literals hold ':' and fail too.
    if (host.find_first_of(":/\\?#@ ") != std::string::npos)
        throw admUsageError("--host \"" + text + "\" is not a host name or IPv4 address (give the port with --port)");
    connection.host = host;
}

std::optional<admInvocation> ParseArguments(const std::vector<std::string>& args, admContext& context,
                                            int& status) {
    admInvocation invocation;
    Values values;
    CLI::App app{"Administers a Kavro FTP Server installation through the QvxCom automation object.\n"
                 "The administrator's password comes from QVXADM_PASSWORD, else it is asked on the terminal.",
                 "qvxadm"};
    // Exactly one top-level command; with no arguments parsing fails with a usage error.
    app.require_subcommand(1);
    app.fallthrough();
    // Values such as "/srv/ftp" are values on every system, never "/option" (CLI11's Windows
    // default); subcommands inherit the setting.
    app.allow_windows_style_options(false);
    values.host = invocation.connection.host;
    // When --host is absent, CLI11 takes QVXADM_HOST, else keeps the seeded default shown by
    // capture_default_str.
    app.add_option("--host", values.host, "Host of the administration service (https://name for TLS)")
        ->envname("QVXADM_HOST")
        ->capture_default_str();
    app.add_option("--port", invocation.connection.port, "Its TCP port (0: the scheme's port)")
        ->envname("QVXADM_PORT")
        ->capture_default_str();
    app.add_option("--user", invocation.connection.user, "Administrator user name")->envname("QVXADM_USER");
    // ExistingFile makes a missing CA file a parse error, before any connection is tried.
    app.add_option("--ca", invocation.connection.caFile, "PEM file of the CA certificates to trust (TLS)")
        ->check(CLI::ExistingFile);
    app.add_flag("--json", invocation.json, "Machine-readable output");
    AddServerCommands(app, values, invocation);
    AddGroupCommands(app, values, invocation);
    AddUserCommands(app, values, invocation);
    AddTransferCommands(app, values, invocation);
    AddDirectoryCommands(app, invocation);

    // Drops args[0], the program name. With no arguments, or only the program name, an empty list
    // is parsed.
    std::vector<std::string> reversed(args.size() > 1 ? args.begin() + 1 : args.end(), args.end());
    // CLI11's vector overload of parse expects the arguments in reverse order.
    std::reverse(reversed.begin(), reversed.end());
    try {
        app.parse(reversed);
        // Runs after parse, so a host from the command line, from QVXADM_HOST or from the default
        // passes the same check.
        ApplyHost(values.host, invocation.connection);
    } catch (const CLI::ParseError& error) {
        // app.exit prints help or the error and returns 0 for --help, which maps to kExitOk; every
        // other parse error maps to kExitUsage.
        const int code = app.exit(error, context.out, context.err);
        status = code == 0 ? kExitOk : kExitUsage;
        return std::nullopt;
    } catch (const admUsageError& error) {
        context.err << "qvxadm: " << error.what() << '\n';
        status = kExitUsage;
        return std::nullopt;
    }
    return invocation;
}

}  // namespace qvx::adm
