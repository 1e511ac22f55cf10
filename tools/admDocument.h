#pragma once
// The export document: one server's settings, its groups with their members and its users with
// their groups and settings, as plain data and as JSON. Passwords are never part of it.
//
//   {"format": "qvxadm-export", "version": 1,
//    "server": {"name": "...", "settings": {"Port": "21", ...}},
//    "groups": [{"name": "...", "settings": {...}, "members": ["alice", ...]}, ...],
//    "users":  [{"name": "...", "settings": {...}, "groups": ["Admins", ...]}, ...]}
//
// Groups and users are sorted by name, member and group lists too, so two exports of equal
// servers are equal documents.
#include <istream>
#include <map>
#include <ostream>
#include <set>
#include <string>

#include "tools/admJson.h"

namespace qvx::adm {

using admSettings = std::map<std::string, std::string>;

struct admGroupState {
    admSettings settings;
    std::set<std::string> members;
    // Whether the document lists the group's members (an import replaces only such lists; a
    // group that users merely name keeps its members and gains those users).
    bool listsMembers = true;
    bool operator==(const admGroupState&) const = default;
};

struct admUserState {
    admSettings settings;
    std::set<std::string> groups;
    bool operator==(const admUserState&) const = default;
};

struct admServerState {
    std::string name;
    admSettings settings;
    std::map<std::string, admGroupState> groups;
    std::map<std::string, admUserState> users;
    bool operator==(const admServerState&) const = default;
};

inline constexpr const char* kDocumentFormat = "qvxadm-export";
inline constexpr int kDocumentVersion = 1;

nlohmann::json ToDocument(const admServerState& state);

// Reads a document; throws admUsageError with a message that names the faulty part.
admServerState FromDocument(const nlohmann::json& document);
// The same from a stream, holding only one entry of the document at a time beside the state.
// A text that is not JSON throws nlohmann::json::parse_error.
admServerState ReadDocument(std::istream& in);

// Writes the document of a server whose users come one at a time, in the order of their names:
// the same text as ToDocument(state).dump(2) (without a final line end), holding no user.
class admDocumentWriter {
public:
    // Writes everything before the users: `head`'s name, settings and groups (its users unused).
    admDocumentWriter(std::ostream& out, const admServerState& head);
    void AddUser(const std::string& name, const admUserState& user);
    void Finish();

private:
    std::ostream& m_out;
    std::size_t m_users = 0;
};

}  // namespace qvx::adm
