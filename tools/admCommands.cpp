#include "tools/admCommands.h"

#include "tools/admLists.h"
#include "tools/admSessions.h"

namespace qvx::adm {

admOutput ServerList(admObject& object) { return admOutput::List(SplitNames(object.ServerEnum())); }

admOutput ServerCreate(admObject& object, const admServerCreateArgs& args) {
    object.ServerCreate(args.name, args.ip.value_or(""), args.port.value_or(0), args.dataDir.value_or(""),
                        args.authType.value_or(0));
    if (args.ip) object.ServerSetAttr(args.name, "Host", *args.ip);
    if (args.port) object.ServerSetAttr(args.name, "Port", std::to_string(*args.port));
    if (args.dataDir) object.ServerSetAttr(args.name, "BaseDataDir", *args.dataDir);
    if (args.authType) object.ServerSetAttr(args.name, "AuthType", std::to_string(*args.authType));
    return admOutput::None();
}

admOutput ServerDelete(admObject& object, const std::string& server) {
    object.ServerDelete(server);
    return admOutput::None();
}

admOutput ServerStart(admObject& object, const std::string& server) {
    object.ServerStart(server);
    return admOutput::None();
}

admOutput ServerStop(admObject& object, const std::string& server) {
    object.ServerStop(server);
    return admOutput::None();
}

admOutput ServerRestart(admObject& object, const std::string& server) {
    object.ServerRestart(server);
    return admOutput::None();
}

admOutput ServerGet(admObject& object, const std::string& server, const std::string& key) {
    return admOutput::Value(object.ServerGetAttr(server, key));
}

admOutput ServerSet(admObject& object, const std::string& server, const std::string& key, const std::string& value) {
    object.ServerSetAttr(server, key, value);
    return admOutput::None();
}

admOutput ServerSessions(admObject& object, const std::string& server) {
    return admOutput::Sessions(ParseSessionList(object.ServerGetSessions(server)));
}

admOutput GroupList(admObject& object, const std::string& server) {
    return admOutput::List(SplitNames(object.GroupEnum(server)));
}

admOutput GroupCreate(admObject& object, const std::string& server, const std::string& group) {
    object.GroupCreate(server, group);
    return admOutput::None();
}

admOutput GroupDelete(admObject& object, const std::string& server, const std::string& group) {
    object.GroupDelete(server, group);
    return admOutput::None();
}

admOutput GroupMembers(admObject& object, const std::string& server, const std::string& group) {
    return admOutput::List(SplitNames(object.GroupGetMembers(server, group)));
}

admOutput GroupSetMembers(admObject& object, const std::string& server, const std::string& group,
                          const std::vector<std::string>& members) {
    object.GroupSetMembers(server, group, JoinNames(members));
    return admOutput::None();
}

admOutput GroupGet(admObject& object, const std::string& server, const std::string& group, const std::string& key) {
    return admOutput::Value(object.GroupGetAttr(server, group, key));
}

admOutput GroupSet(admObject& object, const std::string& server, const std::string& group, const std::string& key,
                   const std::string& value) {
    object.GroupSetAttr(server, group, key, value);
    return admOutput::None();
}

admOutput UserList(admObject& object, const std::string& server) {
    return admOutput::List(SplitNames(object.UserEnum(server)));
}

admOutput UserCreate(admObject& object, const std::string& server, const std::string& user,
                     const std::string& password) {
    object.UserCreate(server, user, password);
    return admOutput::None();
}

admOutput UserDelete(admObject& object, const std::string& server, const std::string& user) {
    object.UserDelete(server, user);
    return admOutput::None();
}

admOutput UserGet(admObject& object, const std::string& server, const std::string& user, const std::string& key) {
    return admOutput::Value(object.UserGetAttr(server, user, key));
}

admOutput UserSet(admObject& object, const std::string& server, const std::string& user, const std::string& key,
                  const std::string& value) {
    object.UserSetAttr(server, user, key, value);
    return admOutput::None();
}

admOutput UserGroups(admObject& object, const std::string& server, const std::string& user) {
    return admOutput::List(SplitPairNames(object.UserGetAttr(server, user, "Membership")));
}

admOutput UserJoin(admObject& object, const std::string& server, const std::string& user,
                   const std::vector<std::string>& groups) {
    object.UserSetAttr(server, user, "Membership", JoinNames(groups));
    return admOutput::None();
}

}  // namespace qvx::adm
