#include "tools/admDocument.h"

#include "tools/admErrors.h"
#include "tools/admSessions.h"

namespace qvx::adm {

namespace {

using nlohmann::json;

json SettingsToJson(const admSettings& settings) {
    json object = json::object();
    for (const auto& [key, value] : settings) object[key] = value;
    return object;
}

admSettings SettingsFromJson(const json& object, const std::string& where) {
    if (!object.is_object()) throw admUsageError(where + ": \"settings\" must be an object");
    admSettings settings;
    for (const auto& [key, value] : object.items()) {
        if (!value.is_string())
            throw admUsageError(where + ": setting \"" + key + "\" must be a text");
        settings[key] = value.get<std::string>();
    }
    return settings;
}

// A name the object can send: the lists and commands it travels in cannot carry "|", TAB, CR or
// LF, and a NUL would cut it short (a member "nobody|mallory" would add mallory).
void CheckName(const std::string& name, const std::string& where) {
    if (name.find_first_of(std::string_view("|\t\r\n\0", 5)) != std::string::npos)
        throw admUsageError(where + ": the name \"" + EscapeControls(name) +
                            "\" holds a character names cannot hold (|, TAB, CR, LF or NUL)");
}

std::set<std::string> NamesFromJson(const json& array, const std::string& where) {
    if (!array.is_array()) throw admUsageError(where + " must be an array of names");
    std::set<std::string> names;
    for (const json& name : array) {
        if (!name.is_string() || name.get<std::string>().empty())
            throw admUsageError(where + " must hold non-empty names");
        CheckName(name.get<std::string>(), where);
        names.insert(name.get<std::string>());
    }
    return names;
}

const json& Member(const json& object, const char* key, const std::string& where) {
    if (!object.is_object() || !object.contains(key))
        throw admUsageError(where + ": \"" + key + "\" is missing");
    return object.at(key);
}

std::string Name(const json& object, const std::string& where) {
    const json& name = Member(object, "name", where);
    if (!name.is_string() || name.get<std::string>().empty())
        throw admUsageError(where + ": \"name\" must be a non-empty text");
    CheckName(name.get<std::string>(), where);
    return name.get<std::string>();
}

}  // namespace

json ToDocument(const admServerState& state) {
    json groups = json::array();
    for (const auto& [name, group] : state.groups)
        groups.push_back({{"name", name},
                          {"settings", SettingsToJson(group.settings)},
                          {"members", group.members}});
    json users = json::array();
    for (const auto& [name, user] : state.users)
        users.push_back(
            {{"name", name}, {"settings", SettingsToJson(user.settings)}, {"groups", user.groups}});
    return {{"format", kDocumentFormat},
            {"version", kDocumentVersion},
            {"server", {{"name", state.name}, {"settings", SettingsToJson(state.settings)}}},
            {"groups", groups},
            {"users", users}};
}

admServerState FromDocument(const json& document) {
    if (!document.is_object() || document.value("format", "") != kDocumentFormat)
        throw admUsageError(std::string("the document is not a qvxadm export (\"format\" is not \"") +
                            kDocumentFormat + "\")");
    if (document.value("version", 0) != kDocumentVersion)
        throw admUsageError("the document's version is not " + std::to_string(kDocumentVersion));
    admServerState state;
    const json& server = Member(document, "server", "the document");
    state.name = Name(server, "server");
    if (server.contains("settings")) state.settings = SettingsFromJson(server.at("settings"), "server");
    if (document.contains("groups")) {
        const json& groups = document.at("groups");
        if (!groups.is_array()) throw admUsageError("\"groups\" must be an array");
        for (const json& group : groups) {
            const std::string name = Name(group, "a group");
            const std::string where = "group \"" + name + "\"";
            admGroupState entry;
            if (group.contains("settings")) entry.settings = SettingsFromJson(group.at("settings"), where);
            entry.listsMembers = group.contains("members");
            if (entry.listsMembers) entry.members = NamesFromJson(group.at("members"), where + " members");
            if (!state.groups.emplace(name, std::move(entry)).second)
                throw admUsageError(where + " appears twice");
        }
    }
    if (document.contains("users")) {
        const json& users = document.at("users");
        if (!users.is_array()) throw admUsageError("\"users\" must be an array");
        for (const json& user : users) {
            const std::string name = Name(user, "a user");
            const std::string where = "user \"" + name + "\"";
            admUserState entry;
            if (user.contains("settings")) entry.settings = SettingsFromJson(user.at("settings"), where);
            if (user.contains("groups")) entry.groups = NamesFromJson(user.at("groups"), where + " groups");
            if (!state.users.emplace(name, std::move(entry)).second)
                throw admUsageError(where + " appears twice");
        }
    }
    return state;
}

}  // namespace qvx::adm
