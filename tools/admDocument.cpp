#include "tools/admDocument.h"

#include <optional>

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

// Refuses a non-object or any non-string value. For example, {"Port":21} fails with "<where>:
// setting "Port" must be a text", where `where` names the server, group or user.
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
    // The explicit length 5 is needed because a view built from the literal alone would stop at
    // the embedded NUL and never search for it.
    if (name.find_first_of(std::string_view("|\t\r\n\0", 5)) != std::string::npos)
        throw admUsageError(where + ": the name \"" + EscapeControls(name) +
                            "\" holds a character names cannot hold (|, TAB, CR, LF or NUL)");
}

// Duplicates collapse in the set, so ["a","a"] gives {"a"}. An empty string is refused before
// CheckName sees it.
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

// A value that is not an object is reported as missing the key, not as the wrong type.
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

// Members are always written, so reading the result back sets listsMembers to true, which matches
// that field's default. Map iteration gives groups and users in name order.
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

namespace {

// The document's format, version and server.
void ReadHead(const json& document, admServerState& state) {
    // Checking is_object first keeps value() from being called on an array or number, where
    // nlohmann::json would throw its own type_error instead of admUsageError.
    if (!document.is_object() || document.value("format", "") != kDocumentFormat)
        throw admUsageError(std::string("the document is not a qvxadm export (\"format\" is not \"") +
                            kDocumentFormat + "\")");
    // A missing version reads as 0, so it fails like a wrong one.
    if (document.value("version", 0) != kDocumentVersion)
        throw admUsageError("the document's version is not " + std::to_string(kDocumentVersion));
    const json& server = Member(document, "server", "the document");
    state.name = Name(server, "server");
    if (server.contains("settings")) state.settings = SettingsFromJson(server.at("settings"), "server");
}

void AddGroup(admServerState& state, const json& group) {
    const std::string name = Name(group, "a group");
    const std::string where = "group \"" + name + "\"";
    admGroupState entry;
    if (group.contains("settings")) entry.settings = SettingsFromJson(group.at("settings"), where);
    // Presence decides, not content. "members": [] marks a group whose member list is given as
    // empty, while an absent key leaves listsMembers false.
    entry.listsMembers = group.contains("members");
    if (entry.listsMembers) entry.members = NamesFromJson(group.at("members"), where + " members");
    // emplace keeps the first entry and reports the duplicate, which becomes an error instead of
    // an overwrite.
    if (!state.groups.emplace(name, std::move(entry)).second) throw admUsageError(where + " appears twice");
}

void AddUser(admServerState& state, const json& user) {
    const std::string name = Name(user, "a user");
    const std::string where = "user \"" + name + "\"";
    admUserState entry;
    if (user.contains("settings")) entry.settings = SettingsFromJson(user.at("settings"), where);
    if (user.contains("groups")) entry.groups = NamesFromJson(user.at("groups"), where + " groups");
    if (!state.users.emplace(name, std::move(entry)).second) throw admUsageError(where + " appears twice");
}

void CheckList(const json& document, const char* key) {
    if (document.contains(key) && !document.at(key).is_array())
        throw admUsageError(std::string("\"") + key + "\" must be an array");
}

}  // namespace

// The head is checked first, then every group, then every user. The first fault in that order is
// the one thrown, and ReadDocument keeps the same order.
admServerState FromDocument(const json& document) {
    admServerState state;
    ReadHead(document, state);
    CheckList(document, "groups");
    if (document.contains("groups"))
        for (const json& group : document.at("groups")) AddGroup(state, group);
    CheckList(document, "users");
    if (document.contains("users"))
        for (const json& user : document.at("users")) AddUser(state, user);
    return state;
}

admServerState ReadDocument(std::istream& in) {
    // Each entry of "groups" and "users" is taken into the state as soon as it is parsed and
    // then dropped from the document, which keeps only its head.
    admServerState state;
    std::string list;  // the top-level array being read, when it is "groups" or "users"
    std::string key;
    // The first fault of each list is held so it can be thrown only after the head has been
    // checked, as FromDocument would do.
    std::optional<admUsageError> groupError, userError;
    const auto take = [&](int depth, json::parse_event_t event, json& parsed) {
        using Event = json::parse_event_t;
        if (depth == 1) {
            if (event == Event::key) key = parsed.get<std::string>();
            // An array under any other top-level key clears `list`, so its entries stay in the
            // head.
            if (event == Event::array_start) list = (key == "groups" || key == "users") ? key : std::string();
            if (event == Event::array_end) list.clear();
            return true;
        }
        // An entry is complete at its closing brace or bracket, or at a plain value such as the 1
        // in "users":[1]. That 1 then fails in AddUser as a non-object.
        const bool whole = event == Event::object_end || event == Event::array_end || event == Event::value;
        if (depth != 2 || list.empty() || !whole) return true;
        std::optional<admUsageError>& error = list == "groups" ? groupError : userError;
        // After a list's first fault, its later entries are discarded without being checked, so
        // only the first message survives.
        if (error) return false;
        try {
            if (list == "groups") AddGroup(state, parsed);
            else AddUser(state, parsed);
        } catch (const admUsageError& failure) {
            error = failure;
        }
        // Returning false discards the entry, so the head keeps only empty "groups" and "users"
        // arrays.
        return false;
    };
    // Text that is not JSON throws nlohmann::json::parse_error from here, before any
    // admUsageError.
    const json head = json::parse(in, take);
    ReadHead(head, state);
    // A "groups" that is an object never set `list`, so it stays whole in the head and CheckList
    // refuses it.
    CheckList(head, "groups");
    if (groupError) throw *groupError;
    CheckList(head, "users");
    if (userError) throw *userError;
    return state;
}

namespace {

// `text` with every line after the first moved right by `indent` spaces.
std::string Indented(const std::string& text, std::size_t indent) {
    std::string out;
    out.reserve(text.size() + indent * 8);
    for (char c : text) {
        out += c;
        // Spaces go only after each newline, so the first line is not shifted; the caller writes
        // that line's indentation itself.
        if (c == '\n') out.append(indent, ' ');
    }
    return out;
}

// An indent of 2 matches dump(2). Non-ASCII is written as UTF-8, and invalid UTF-8 is replaced
// instead of throwing.
std::string Dump(const json& value) { return value.dump(2, ' ', false, json::error_handler_t::replace); }

}  // namespace

admDocumentWriter::admDocumentWriter(std::ostream& out, const admServerState& head) : m_out(out) {
    json groups = json::array();
    for (const auto& [name, group] : head.groups)
        groups.push_back({{"name", name}, {"settings", SettingsToJson(group.settings)}, {"members", group.members}});
    const json start = {{"format", kDocumentFormat},
                        {"groups", std::move(groups)},
                        {"server", {{"name", head.name}, {"settings", SettingsToJson(head.settings)}}}};
    std::string text = Dump(start);
    // Dropping the final newline and brace leaves the object open after the server's closing
    // brace: "...\n  }\n}" becomes "...\n  }".
    text.resize(text.size() - 2);  // "\n}"
    m_out << text << ",\n  \"users\": [";
}

void admDocumentWriter::AddUser(const std::string& name, const admUserState& user) {
    const json entry = {{"name", name}, {"settings", SettingsToJson(user.settings)}, {"groups", user.groups}};
    // The first user opens on a new line and later users follow a comma. Each entry's inner lines
    // gain 4 spaces, so its fields sit at 6, as dump(2) nests them under "users".
    m_out << (m_users++ == 0 ? "\n    " : ",\n    ") << Indented(Dump(entry), 4);
}

void admDocumentWriter::Finish() {
    // With no users the array closes as "[]", which is how dump(2) prints an empty array.
    // Otherwise the bracket goes on its own line at indent 2.
    m_out << (m_users == 0 ? "]" : "\n  ]") << ",\n  \"version\": " << kDocumentVersion << "\n}";
}

}  // namespace qvx::adm
