/*
 * Implements each qvxadm command as a thin call on admObject, returning an admOutput: None after
 * an action, List for names split from the object's text, Sessions for a parsed session list, and
 * Value for a setting read. Failures come from admObject as admMethodError and pass through
 * unchanged, except for reads. Reads go through ReadSetting, which gives an unknown setting one
 * message shape that names the key, whichever way the object reported it.
 */
#include "tools/admCommands.h"

#include "tools/admErrors.h"
#include "tools/admLists.h"
#include "tools/admSessions.h"

namespace qvx::adm {

namespace {

// The code ReadSetting matches in a caught error and uses to raise its own error for a setting the
// object stored no value for.
constexpr long kNoSuchSetting = 5007;

// Reads one setting; a setting the object does not know ends the command with 5007 and a message
// that names the key, whether the method said so itself (servers, users) or stored no value
// (groups).
template <class Read>
admOutput ReadSetting(admObject& object, const char* method, const std::string& key, Read read) {
    std::optional<std::string> value;
    try {
        value = read();
    } catch (const admMethodError& error) {
        // Any other error is rethrown unchanged by "throw;".
        if (error.Code() != kNoSuchSetting) throw;
        // Keeps the method and code and appends the key, so a text "T" becomes "T (setting
        // "Port")" for the key Port.
        throw admMethodError(error.Method(), error.Code(), error.Text() + " (setting \"" + key + "\")");
    }
    // The no-value path takes the caller's method name and the object's own text for 5007,
    // matching the message of the thrown case.
    if (!value)
        throw admMethodError(method, kNoSuchSetting, object.ErrorText(kNoSuchSetting) + " (setting \"" + key + "\")");
    return admOutput::Value(std::move(*value));
}

}  // namespace

admOutput ServerList(admObject& object) { return admOutput::List(SplitNames(object.ServerEnum())); }

// Absent options go to the object as "" or 0, then only the given ones are set as attributes. With
// just --server-port 2121, ServerCreate gets port 2121 and one ServerSetAttr writes "Port" =
// "2121". If an attribute write throws, the server has already been created.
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
    // The explicit return type wraps the attribute text in the optional that ReadSetting expects;
    // an unknown key comes back as a 5007 throw instead.
    return ReadSetting(object, "SVR_GetAttr", key,
                       [&]() -> std::optional<std::string> { return object.ServerGetAttr(server, key); });
}

admOutput ServerSet(admObject& object, const std::string& server, const std::string& key, const std::string& value) {
    object.ServerSetAttr(server, key, value);
    return admOutput::None();
}

admOutput ServerSessions(admObject& object, const std::string& server) {
    // The object returns the sessions as one text, which ParseSessionList turns into entries.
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
    // The object takes the members as one text built by JoinNames, not as a list.
    object.GroupSetMembers(server, group, JoinNames(members));
    return admOutput::None();
}

admOutput GroupGet(admObject& object, const std::string& server, const std::string& group, const std::string& key) {
    // GroupFindAttr returns nothing for an unknown key, which ReadSetting turns into the 5007
    // error.
    return ReadSetting(object, "GRP_GetAttr", key, [&] { return object.GroupFindAttr(server, group, key); });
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
    return ReadSetting(object, "USR_GetAttr", key,
                       [&]() -> std::optional<std::string> { return object.UserGetAttr(server, user, key); });
}

admOutput UserSet(admObject& object, const std::string& server, const std::string& user, const std::string& key,
                  const std::string& value) {
    object.UserSetAttr(server, user, key, value);
    return admOutput::None();
}

admOutput UserGroups(admObject& object, const std::string& server, const std::string& user) {
    // Reads "Membership" directly rather than through ReadSetting, so its errors pass unchanged;
    // SplitPairNames picks the group names out of the value.
    return admOutput::List(SplitPairNames(object.UserGetAttr(server, user, "Membership")));
}

admOutput UserJoin(admObject& object, const std::string& server, const std::string& user,
                   const std::vector<std::string>& groups) {
    // Writes the joined group names into "Membership".
    object.UserSetAttr(server, user, "Membership", JoinNames(groups));
    return admOutput::None();
}

}  // namespace qvx::adm
