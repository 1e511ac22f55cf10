/*
 * Turns a wanted server state, and what was read from the server, into an ordered list of steps,
 * and words each step as a line. PlanImport drives the planning: it adds a create step for each
 * missing object, asks PlanSettings for the settings that differ, and uses WantedMembers to build
 * each group's member list. PlanSettings compares an existing object against what was read and a
 * new one against the key tables' creation defaults, so a value a fresh object already holds costs
 * no step. No step removes an object.
 */
#include "tools/admPlan.h"

#include <span>

#include "tools/admKeys.h"

namespace qvx::adm {

namespace {

// The creation default of a key, or none when the key is not in the table or has no fixed one.
std::optional<std::string_view> CreationDefault(std::span<const admKey> keys, const std::string& key) {
    // A linear search in which the first entry with a matching name decides, even when that entry
    // has no default.
    for (const admKey& entry : keys)
        if (entry.name == key) return entry.creationDefault;
    return std::nullopt;
}

// Settings steps for one object: against what was read when it exists, against the creation
// defaults when it is new.
void PlanSettings(admActionKind kind, const std::string& name, const admSettings& wanted,
                  const admSettings* existing, std::span<const admKey> keys,
                  std::vector<admAction>& steps) {
    // A key whose read value equals the wanted one is skipped. A key missing from what was read is
    // set, since nothing shows the object already holds that value.
    for (const auto& [key, value] : wanted) {
        if (existing != nullptr) {
            const auto found = existing->find(key);
            if (found != existing->end() && found->second == value) continue;
        } else {
            // A new object has nothing read, so the table's default is compared instead. For
            // example, a new user wanting Enabled "2" gets no step when "2" is the creation
            // default, while a key with no default is always set.
            const auto fallback = CreationDefault(keys, key);
            if (fallback && *fallback == value) continue;
        }
        steps.push_back({kind, name, key, value, {}});
    }
}

}  // namespace

std::set<std::string> WantedMembers(const admServerState& wanted, const std::string& group) {
    std::set<std::string> members;
    // Starts from the listed members when the document lists the group, and from nothing
    // otherwise. For example, Admins lists one user and a second user names Admins among its
    // groups, so the result holds both.
    if (const auto found = wanted.groups.find(group); found != wanted.groups.end())
        members = found->second.members;
    for (const auto& [user, state] : wanted.users)
        if (state.groups.contains(group)) members.insert(user);
    return members;
}

std::vector<admAction> PlanImport(const admServerState& wanted, const admCurrent& current) {
    std::vector<admAction> steps;
    const admServerState& now = current.state;
    // When serverExists is false nothing was read, so `now` holds no groups or users and
    // everything below is created.
    if (!current.serverExists) steps.push_back({admActionKind::CreateServer, wanted.name, {}, {}, {}});
    PlanSettings(admActionKind::SetServer, wanted.name, wanted.settings,
                 current.serverExists ? &now.settings : nullptr, ServerKeys(), steps);

    // Groups named only among a user's groups are created too, so the membership can be set.
    std::set<std::string> groups;
    // The std::set keeps each name once and sorted. A group that is both listed and named by users
    // gets one create step, and create and member steps come out in name order.
    for (const auto& [name, state] : wanted.groups) groups.insert(name);
    for (const auto& [name, state] : wanted.users) groups.insert(state.groups.begin(), state.groups.end());

    // Groups are created before users, and both before any settings or member lists, because those
    // later steps name these objects.
    for (const std::string& group : groups)
        if (!now.groups.contains(group)) steps.push_back({admActionKind::CreateGroup, group, {}, {}, {}});
    for (const auto& [user, state] : wanted.users)
        if (!now.users.contains(user)) steps.push_back({admActionKind::CreateUser, user, {}, {}, {}});

    // Only listed groups get settings steps; a group named only by users has no settings to set.
    for (const auto& [group, state] : wanted.groups) {
        const auto existing = now.groups.find(group);
        PlanSettings(admActionKind::SetGroup, group, state.settings,
                     existing != now.groups.end() ? &existing->second.settings : nullptr, GroupKeys(), steps);
    }
    for (const auto& [user, state] : wanted.users) {
        const auto existing = now.users.find(user);
        PlanSettings(admActionKind::SetUser, user, state.settings,
                     existing != now.users.end() ? &existing->second.settings : nullptr, UserKeys(), steps);
    }

    for (const std::string& group : groups) {
        const auto existing = now.groups.find(group);
        // A group being created compares against this empty set, so its whole wanted list counts
        // as different.
        const std::set<std::string> none;
        const std::set<std::string>& have = existing != now.groups.end() ? existing->second.members : none;
        // A member list the document gives replaces the group's; a group only named among users'
        // groups keeps its members and gains those users (an import deletes nothing).
        std::set<std::string> members = WantedMembers(wanted, group);
        const auto listed = wanted.groups.find(group);
        // For example, a group holding two members and named by one new user, without a listed
        // member list, ends up with all three, so no member is dropped.
        if (listed == wanted.groups.end() || !listed->second.listsMembers) members.insert(have.begin(), have.end());
        // std::set comparison ignores insertion order, and the step carries the members sorted. An
        // equal set costs no step.
        if (members != have)
            steps.push_back({admActionKind::SetMembers, group, {}, {},
                             std::vector<std::string>(members.begin(), members.end())});
    }
    return steps;
}

std::string Describe(const admAction& action) {
    switch (action.kind) {
        case admActionKind::CreateServer: return "create server " + action.name;
        case admActionKind::SetServer: return "set server " + action.key + " = " + action.value;
        case admActionKind::CreateGroup: return "create group " + action.name;
        case admActionKind::CreateUser: return "create user " + action.name;
        case admActionKind::SetGroup:
            return "set group " + action.name + " " + action.key + " = " + action.value;
        case admActionKind::SetUser:
            return "set user " + action.name + " " + action.key + " = " + action.value;
        case admActionKind::SetMembers: {
            // Names and values are appended as they stand, unquoted, so a value with spaces reads
            // as several words.
            std::string text = "set members of group " + action.name + " =";
            if (action.members.empty()) text += " (none)";
            for (const std::string& member : action.members) text += " " + member;
            return text;
        }
    }
    // Reached only for a kind outside the listed enumerators, which gives an empty line.
    return {};
}

}  // namespace qvx::adm
