#pragma once
// Import planning: what to change on a server so that it holds what a document holds. Creates
// what is missing and sets what differs; deletes nothing. Every step is one call of the
// automation object; an unchanged object costs no step.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/admDocument.h"

namespace qvx::adm {

enum class admActionKind {
    CreateServer,
    SetServer,   // key, value
    CreateGroup,
    CreateUser,
    SetGroup,    // name, key, value
    SetUser,     // name, key, value
    SetMembers,  // name, members
};

struct admAction {
    admActionKind kind;
    std::string name;  // the group or user (the server for the server's own steps)
    std::string key;
    std::string value;
    std::vector<std::string> members;
    bool operator==(const admAction&) const = default;
};

// What the server holds now: `serverExists`, and in `current` the groups and users that exist,
// with the settings read for the keys the document names and each group's members (a new
// object's settings are not read: its keys compare against their creation defaults).
struct admCurrent {
    bool serverExists = false;
    admServerState state;
    // The ids of the server's users and groups, by name.
    std::map<std::string, std::uint32_t> userIds;
    std::map<std::string, std::uint32_t> groupIds;
};

// The steps, in the order they can run: the server, then new groups and users, then settings,
// then member lists (which name users that must exist by then). A member list is replaced only
// for a group the document lists with its members; otherwise the users that name the group are
// added to the members it has.
std::vector<admAction> PlanImport(const admServerState& wanted, const admCurrent& current);

// The members a group should have: the document's list of the group, joined with every user that
// names the group among its groups.
std::set<std::string> WantedMembers(const admServerState& wanted, const std::string& group);

// One line per step for --dry-run and the progress messages, e.g. "create user alice".
std::string Describe(const admAction& action);

}  // namespace qvx::adm
