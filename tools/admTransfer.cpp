/*
 * Moves a server's users, groups and settings between the administration object and a document
 * form, and applies a plan of changes. ReadServer and WriteServer read everything the key tables
 * list. ReadCurrent reads only what a wanted state names, so the two can be compared. ApplyPlan
 * runs the steps in order and tracks which creations failed. Members travel as user ids from
 * Direct(), whose Lists call returns user and group ids together, and are turned back into names
 * through maps built from those lists. The readers skip error code 5007 as a missing key or user
 * and let other errors propagate, while ApplyPlan records each failure and goes on.
 */
#include "tools/admTransfer.h"

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "tools/admErrors.h"
#include "tools/admKeys.h"
#include "tools/admLists.h"

namespace qvx::adm {

namespace {

constexpr long kServerMissing = 5001;
constexpr long kSettingFailed = 5007;

// Reads the keys through `get`; a key the object cannot read (5007) is left out.
template <typename Get>
admSettings ReadKeys(std::span<const admKey> keys, Get get) {
    admSettings settings;
    for (const admKey& key : keys) {
        const std::string name(key.name);
        try {
            settings[name] = get(name);
        } catch (const admMethodError& error) {
            if (error.Code() != kSettingFailed) throw;
        }
    }
    return settings;
}

// Reads only the named keys, whether or not the key table has them.
template <typename Get>
admSettings ReadNamedKeys(const admSettings& wanted, Get get) {
    admSettings settings;
    for (const auto& [key, value] : wanted) {
        try {
            settings[key] = get(key);
        } catch (const admMethodError& error) {
            if (error.Code() != kSettingFailed) throw;
        }
    }
    return settings;
}

std::vector<std::string> Names(const std::string& list) { return SplitNames(list); }

}  // namespace

// Reads every key-table entry for the server, each group and each user. It then builds each user's
// group set by inverting the member lists. A member name with no matching user stays in the group
// but is attached to no user.
admServerState ReadServer(admObject& object, const std::string& server) {
    admServerState state;
    state.name = server;
    state.settings = ReadKeys(ServerKeys(),
                              [&](const std::string& key) { return object.ServerGetAttr(server, key); });
    for (const std::string& group : Names(object.GroupEnum(server))) {
        admGroupState& entry = state.groups[group];
        entry.settings = ReadKeys(GroupKeys(), [&](const std::string& key) {
            return object.GroupGetAttr(server, group, key);
        });
        for (const std::string& member : Names(object.GroupGetMembers(server, group))) entry.members.insert(member);
    }
    for (const std::string& user : Names(object.UserEnum(server))) {
        admUserState& entry = state.users[user];
        entry.settings = ReadKeys(UserKeys(), [&](const std::string& key) {
            return object.UserGetAttr(server, user, key);
        });
    }
    for (const auto& [group, entry] : state.groups)
        for (const std::string& member : entry.members)
            if (const auto user = state.users.find(member); user != state.users.end())
                user->second.groups.insert(group);
    return state;
}

admCurrent ReadCurrent(admObject& object, const admServerState& wanted) {
    admCurrent current;
    const std::string& server = wanted.name;
    // The server is matched by exact name. When it is absent, the returned state is empty and no
    // further call is made.
    for (const std::string& name : Names(object.ServerEnum()))
        if (name == server) current.serverExists = true;
    if (!current.serverExists) return current;

    admServerState& now = current.state;
    now.name = server;
    now.settings = ReadNamedKeys(wanted.settings,
                                 [&](const std::string& key) { return object.ServerGetAttr(server, key); });

    // Which users and groups exist (and their ids) from one USERLIST; settings and members only
    // of the ones the document names.
    admDirect& direct = object.Direct();
    const admLists lists = direct.Lists(server);
    // These pointers address lists.users, which lives to the end of the function unchanged. With
    // repeated names, emplace keeps the first id for a name.
    std::unordered_map<std::uint32_t, const std::string*> userNames;
    for (const admIdName& user : lists.users) {
        current.userIds.emplace(user.name, user.id);
        userNames.emplace(user.id, &user.name);
    }
    // Groups worth reading are those the wanted state defines and those any wanted user should
    // belong to, so membership can be compared for both.
    std::set<std::string> namedGroups;
    for (const auto& [group, entry] : wanted.groups) namedGroups.insert(group);
    for (const auto& [user, entry] : wanted.users) namedGroups.insert(entry.groups.begin(), entry.groups.end());
    for (const admIdName& group : lists.groups) {
        current.groupIds.emplace(group.name, group.id);
        // Every existing group gets an entry, so it counts as existing, but only named groups have
        // their settings and members read.
        admGroupState& entry = now.groups[group.name];
        if (!namedGroups.contains(group.name)) continue;
        std::vector<std::string> keys;
        // A group named only through a user's groups is read with no keys, which still returns its
        // member ids.
        if (const auto found = wanted.groups.find(group.name); found != wanted.groups.end())
            for (const auto& [key, value] : found->second.settings) keys.push_back(key);
        std::vector<std::uint32_t> members;
        entry.settings = direct.GroupSettings(server, group.name, keys, &members);
        // Member ids missing from the user list are dropped.
        for (std::uint32_t id : members)
            if (const auto name = userNames.find(id); name != userNames.end()) entry.members.insert(*name->second);
    }
    for (const admIdName& user : lists.users) {
        // Each existing user gets an entry, but settings are read only for users the wanted state
        // defines.
        admUserState& entry = now.users[user.name];
        const auto found = wanted.users.find(user.name);
        if (found == wanted.users.end()) continue;
        std::vector<std::string> keys;
        for (const auto& [key, value] : found->second.settings) keys.push_back(key);
        try {
            entry.settings = direct.UserSettings(server, user.name, keys);
        } catch (const admMethodError& error) {
            if (error.Code() != kSettingFailed) throw;  // a user that went meanwhile has nothing to compare
        }
    }
    return current;
}

void WriteServer(admObject& object, const std::string& server, std::ostream& out) {
    admServerState head;
    head.name = server;
    head.settings = ReadKeys(ServerKeys(), [&](const std::string& key) { return object.ServerGetAttr(server, key); });
    admDirect& direct = object.Direct();
    admLists lists = direct.Lists(server);
    // These pointers address elements of lists.users and are used only before the sort below. The
    // sort moves elements, after which the pointers would point at other users.
    std::unordered_map<std::uint32_t, const std::string*> userNames;
    for (const admIdName& user : lists.users) userNames.emplace(user.id, &user.name);
    std::vector<std::string> groupKeys;
    for (const admKey& key : GroupKeys()) groupKeys.emplace_back(key.name);
    // Each user's groups are the groups that list the user (by id: names of a user may repeat).
    std::unordered_map<std::uint32_t, std::set<std::string>> groupsOf;
    for (const admIdName& group : lists.groups) {
        // A group name that repeats in the list is read only once, for its first id.
        if (head.groups.contains(group.name)) continue;
        admGroupState& entry = head.groups[group.name];
        std::vector<std::uint32_t> members;
        entry.settings = direct.GroupSettings(server, group.name, groupKeys, &members);
        for (std::uint32_t id : members) {
            const auto name = userNames.find(id);
            if (name == userNames.end()) continue;
            entry.members.insert(*name->second);
            groupsOf[id].insert(group.name);
        }
    }
    // The writer gets the server settings and all groups before any user. The groups are then
    // cleared, and users are handed over one at a time.
    admDocumentWriter writer(out, head);
    head.groups.clear();
    // Sorting by name brings repeated names together, so the check below writes one entry per
    // name. The sort is not stable, so which id of a repeated name is kept is not fixed.
    std::sort(lists.users.begin(), lists.users.end(),
              [](const admIdName& a, const admIdName& b) { return a.name < b.name; });
    std::vector<std::string> userKeys;
    for (const admKey& key : UserKeys()) userKeys.emplace_back(key.name);
    for (std::size_t i = 0; i < lists.users.size(); ++i) {
        const admIdName& user = lists.users[i];
        if (i > 0 && lists.users[i - 1].name == user.name) continue;
        admUserState entry;
        try {
            // A user that cannot be read (5007) is still written, with no settings.
            entry.settings = direct.UserSettings(server, user.name, userKeys);
        } catch (const admMethodError& error) {
            if (error.Code() != kSettingFailed) throw;
        }
        if (const auto groups = groupsOf.find(user.id); groups != groupsOf.end()) entry.groups = std::move(groups->second);
        writer.AddUser(user.name, entry);
    }
    writer.Finish();
}

std::string RandomPassword() {
    // The alphabet omits I, O, l, 0 and 1.
    static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::random_device source;
    // sizeof counts the terminating NUL, so sizeof - 2 is the index of the last letter.
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string password;
    for (int i = 0; i < 24; ++i) password += kAlphabet[pick(source)];
    return password;
}

admImportResult ApplyPlan(admObject& object, const std::string& server, const std::vector<admAction>& steps,
                          const std::function<void(std::size_t, const std::string&)>& progress,
                          const admCurrent& current) {
    admImportResult result;
    // A name is added before its creation call and removed only on success. A creation that throws
    // leaves the name here, and the later steps for it are counted as skipped.
    std::set<std::string> missingUsers;   // their creation failed
    std::set<std::string> missingGroups;  // likewise
    // These start as copies of the ids read before the run. refreshIds adds new names, and an
    // existing name keeps its id.
    std::map<std::string, std::uint32_t> userIds = current.userIds;
    std::map<std::string, std::uint32_t> groupIds = current.groupIds;
    // Users or groups were created since the ids were read.
    bool usersStale = false;
    bool groupsStale = false;

    // A new user's settings travel with its creation, and so do the groups whose member lists
    // name it; the settings steps are then done with the creation. Names are views of the steps,
    // which outlive this run: a plan of a large document is not copied again.
    std::unordered_map<std::string_view, std::vector<std::size_t>> carried;  // the steps carried
    std::unordered_map<std::string_view, std::vector<std::string_view>> groupsOfNew;
    std::unordered_set<std::string_view> created;
    for (const admAction& step : steps)
        if (step.kind == admActionKind::CreateUser) created.insert(step.name);
    std::vector<bool> carriedStep(steps.size(), false);
    // A SetUser step is carried only when its user is created somewhere in the plan and Direct()
    // reports that the key can be given at creation. A SetMembers list that names a new user
    // records that group for the user.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const admAction& step = steps[i];
        if (step.kind == admActionKind::SetUser && created.contains(step.name) &&
            object.Direct().CarriedAtCreation(step.key)) {
            carried[step.name].push_back(i);
            carriedStep[i] = true;
        }
        if (step.kind == admActionKind::SetMembers)
            for (const std::string& member : step.members)
                if (created.contains(member)) groupsOfNew[member].push_back(step.name);
    }
    // The members each group has got by the creations of this run.
    std::map<std::uint32_t, std::set<std::string_view>> joined;
    // Re-reads the lists only when the given flag is set. Both flags are cleared because one Lists
    // call refreshes users and groups together, and emplace never replaces a known id.
    const auto refreshIds = [&](bool& stale) {
        if (!stale) return;
        const admLists lists = object.Direct().Lists(server);
        for (const admIdName& user : lists.users) userIds.emplace(user.name, user.id);
        for (const admIdName& group : lists.groups) groupIds.emplace(group.name, group.id);
        usersStale = groupsStale = false;
    };

    for (std::size_t i = 0; i < steps.size(); ++i) {
        const admAction& step = steps[i];
        const std::string text = Describe(step);
        // Progress gets the step index and description before each step runs, and a final call
        // with steps.size() and empty text after the loop.
        if (progress) progress(i, text);
        if ((step.kind == admActionKind::SetUser && missingUsers.contains(step.name)) ||
            ((step.kind == admActionKind::SetGroup || step.kind == admActionKind::SetMembers) &&
             missingGroups.contains(step.name))) {
            ++result.skipped;
            continue;
        }
        // A carried step counts as done without a call of its own, because its value went in with
        // CreateUser.
        if (carriedStep[i]) {  // made with the creation
            ++result.done;
            continue;
        }
        try {
            switch (step.kind) {
                case admActionKind::CreateServer: object.ServerCreate(server, "", 0, "", 0); break;
                case admActionKind::SetServer: object.ServerSetAttr(server, step.key, step.value); break;
                case admActionKind::CreateGroup:
                    missingGroups.insert(step.name);
                    object.GroupCreate(server, step.name);
                    missingGroups.erase(step.name);
                    groupsStale = true;
                    break;
                case admActionKind::CreateUser: {
                    missingUsers.insert(step.name);
                    // Groups created earlier in this run need ids before they can be passed to the
                    // user's creation.
                    refreshIds(groupsStale);
                    std::vector<std::uint32_t> groups;
                    // Group names without a known id are passed over here.
                    if (const auto named = groupsOfNew.find(step.name); named != groupsOfNew.end())
                        for (std::string_view group : named->second)
                            if (const auto id = groupIds.find(std::string(group)); id != groupIds.end())
                                groups.push_back(id->second);
                    admSettings settings;
                    if (const auto keys = carried.find(step.name); keys != carried.end())
                        for (std::size_t index : keys->second) settings[steps[index].key] = steps[index].value;
                    const std::vector<std::uint32_t> member =
                        object.Direct().CreateUser(server, step.name, RandomPassword(), settings, groups);
                    // CreateUser returns the ids of the groups the user joined. Recording them
                    // lets a later SetMembers count the user as already present.
                    for (std::uint32_t id : member) joined[id].insert(step.name);
                    missingUsers.erase(step.name);
                    result.createdUsers.push_back(step.name);
                    usersStale = true;
                    break;
                }
                case admActionKind::SetGroup: object.GroupSetAttr(server, step.name, step.key, step.value); break;
                case admActionKind::SetUser: object.UserSetAttr(server, step.name, step.key, step.value); break;
                case admActionKind::SetMembers: {
                    // Users whose creation failed are left out of member lists.
                    std::set<std::string_view> wanted;
                    for (const std::string& member : step.members)
                        if (!missingUsers.contains(member)) wanted.insert(member);
                    refreshIds(groupsStale);
                    const auto group = groupIds.find(step.name);
                    if (group == groupIds.end())
                        throw admMethodError("GRP SETPARAM", kServerMissing, object.ErrorText(kServerMissing));
                    // The members it has now: those read before, and the users created into it.
                    std::set<std::string_view> have;
                    if (const auto read = current.state.groups.find(step.name); read != current.state.groups.end())
                        have.insert(read->second.members.begin(), read->second.members.end());
                    if (const auto added = joined.find(group->second); added != joined.end())
                        have.insert(added->second.begin(), added->second.end());
                    // When the read members plus those created into the group already equal the
                    // wanted set, no call is made and the step still counts as done.
                    if (have == wanted) break;
                    // User ids are refreshed only after a creation, so names created in this run
                    // can be mapped.
                    refreshIds(usersStale);
                    std::vector<std::uint32_t> ids;
                    for (std::string_view member : wanted) {
                        const auto id = userIds.find(std::string(member));
                        if (id == userIds.end())  // as the object: an unknown name fails the whole list
                            throw admMethodError("GRP_SetMembers", kSettingFailed, object.ErrorText(kSettingFailed));
                        ids.push_back(id->second);
                    }
                    // The ids go in name order, since wanted is an ordered set.
                    object.Direct().SetGroupMembers(server, group->second, ids);
                    break;
                }
            }
            ++result.done;
        } catch (const admMethodError& error) {
            // A failing step is recorded with its description, error code and text, and the run
            // continues with the next step. Other exception types end the run.
            result.failures.push_back({text, error.Code(), error.Text()});
        }
    }
    if (progress) progress(steps.size(), "");
    return result;
}

}  // namespace qvx::adm
