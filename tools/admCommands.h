#pragma once
// One function per qvxadm command, over the automation object. Each returns what the command
// shows; a failed method throws admMethodError (see admObject.h).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/admObject.h"
#include "tools/admOutput.h"

namespace qvx::adm {

struct admServerCreateArgs {
    std::string name;
    std::optional<std::string> ip;
    std::optional<std::uint16_t> port;
    std::optional<std::string> dataDir;
    std::optional<std::uint16_t> authType;
};

admOutput ServerList(admObject& object);
// SVR_Create, then the given IP, port, data folder and authentication type as the new server's
// "Host", "Port", "BaseDataDir" and "AuthType" (the object builds a new server from defaults).
admOutput ServerCreate(admObject& object, const admServerCreateArgs& args);
admOutput ServerDelete(admObject& object, const std::string& server);
admOutput ServerStart(admObject& object, const std::string& server);
admOutput ServerStop(admObject& object, const std::string& server);
admOutput ServerRestart(admObject& object, const std::string& server);
admOutput ServerGet(admObject& object, const std::string& server, const std::string& key);
admOutput ServerSet(admObject& object, const std::string& server, const std::string& key, const std::string& value);
admOutput ServerSessions(admObject& object, const std::string& server);

admOutput GroupList(admObject& object, const std::string& server);
admOutput GroupCreate(admObject& object, const std::string& server, const std::string& group);
admOutput GroupDelete(admObject& object, const std::string& server, const std::string& group);
admOutput GroupMembers(admObject& object, const std::string& server, const std::string& group);
admOutput GroupSetMembers(admObject& object, const std::string& server, const std::string& group,
                          const std::vector<std::string>& members);
admOutput GroupGet(admObject& object, const std::string& server, const std::string& group, const std::string& key);
admOutput GroupSet(admObject& object, const std::string& server, const std::string& group, const std::string& key,
                   const std::string& value);

admOutput UserList(admObject& object, const std::string& server);
admOutput UserCreate(admObject& object, const std::string& server, const std::string& user,
                     const std::string& password);
admOutput UserDelete(admObject& object, const std::string& server, const std::string& user);
admOutput UserGet(admObject& object, const std::string& server, const std::string& user, const std::string& key);
admOutput UserSet(admObject& object, const std::string& server, const std::string& user, const std::string& key,
                  const std::string& value);
// The names of the user's groups (the "Membership" attribute).
admOutput UserGroups(admObject& object, const std::string& server, const std::string& user);
// Adds the user to the groups (the "Membership" attribute only adds; the object also adds the
// group "Everyone").
admOutput UserJoin(admObject& object, const std::string& server, const std::string& user,
                   const std::vector<std::string>& groups);

}  // namespace qvx::adm
