#pragma once
// qvxadm directory: whether a server's directory settings (AuthType 1 and 2 local accounts,
// 3 Active Directory, 4 LDAP, 5 ODBC, 6 ADSI) reach the directory, and what the directory provider reads there, before users log in.
//
//   directory test SERVER                connect and bind; what was reached, the bind form, time
//   directory users SERVER               the users the provider reads
//   directory groups SERVER              the groups
//   directory members SERVER GROUP       a group's members (listed and by primary group)
//   directory membership SERVER USER     a user's groups
//
// The settings are the server's (read through the object), or with --settings FILE those of an
// FXUA XML document, so that a configuration can be tried before it is applied (no service is
// needed then). The LDAP kinds' (3, 4, 6) bind password comes from QVXADM_BIND_PASSWORD or the terminal, never from an
// argument, and is used for this run only.
#include <memory>
#include <string>

#include "tools/admCli.h"

namespace CLI {
class App;
}

namespace qvx::adm {

struct admDirectoryArgs {
    std::string command;       // test, users, groups, members, membership
    std::string server;
    std::string name;          // the group or user
    std::string settingsFile;  // empty: the server's settings through the object
    std::string caFile;        // trusted CAs for LDAP over TLS (empty: the system's)
};

// Runs a directory command; `object` is null with --settings. A failure of the directory throws
// admMethodError with the layer's code and its report (code, sub-error, the directory's text).
admOutput DirectoryCommand(admObject* object, admContext& context, const admDirectoryArgs& args);

// Adds "directory" and its commands to the command line.
void AddDirectoryCommands(CLI::App& app, admInvocation& invocation);

}  // namespace qvx::adm
