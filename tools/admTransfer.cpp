#include "tools/admTransfer.h"

#include <random>
#include <set>

#include "tools/admErrors.h"
#include "tools/admKeys.h"
#include "tools/admLists.h"

namespace qvx::adm {

namespace {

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
    for (const std::string& name : Names(object.ServerEnum()))
        if (name == server) current.serverExists = true;
    if (!current.serverExists) return current;

    admServerState& now = current.state;
    now.name = server;
    now.settings = ReadNamedKeys(wanted.settings,
                                 [&](const std::string& key) { return object.ServerGetAttr(server, key); });

    std::set<std::string> namedGroups;
    for (const auto& [group, entry] : wanted.groups) namedGroups.insert(group);
    for (const auto& [user, entry] : wanted.users) namedGroups.insert(entry.groups.begin(), entry.groups.end());
    for (const std::string& group : Names(object.GroupEnum(server))) {
        admGroupState& entry = now.groups[group];
        if (!namedGroups.contains(group)) continue;
        if (const auto found = wanted.groups.find(group); found != wanted.groups.end())
            entry.settings = ReadNamedKeys(found->second.settings, [&](const std::string& key) {
                return object.GroupGetAttr(server, group, key);
            });
        for (const std::string& member : Names(object.GroupGetMembers(server, group))) entry.members.insert(member);
    }
    for (const std::string& user : Names(object.UserEnum(server))) {
        admUserState& entry = now.users[user];
        if (const auto found = wanted.users.find(user); found != wanted.users.end())
            entry.settings = ReadNamedKeys(found->second.settings, [&](const std::string& key) {
                return object.UserGetAttr(server, user, key);
            });
    }
    return current;
}

std::string RandomPassword() {
    static constexpr char kAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    std::random_device source;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof(kAlphabet) - 2);
    std::string password;
    for (int i = 0; i < 24; ++i) password += kAlphabet[pick(source)];
    return password;
}

admImportResult ApplyPlan(admObject& object, const std::string& server, const std::vector<admAction>& steps,
                          const std::function<void(std::size_t, const std::string&)>& progress) {
    admImportResult result;
    std::set<std::string> missingUsers;   // their creation failed
    std::set<std::string> missingGroups;  // likewise
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const admAction& step = steps[i];
        const std::string text = Describe(step);
        if (progress) progress(i, text);
        if ((step.kind == admActionKind::SetUser && missingUsers.contains(step.name)) ||
            ((step.kind == admActionKind::SetGroup || step.kind == admActionKind::SetMembers) &&
             missingGroups.contains(step.name))) {
            ++result.skipped;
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
                    break;
                case admActionKind::CreateUser:
                    missingUsers.insert(step.name);
                    object.UserCreate(server, step.name, RandomPassword());
                    missingUsers.erase(step.name);
                    result.createdUsers.push_back(step.name);
                    break;
                case admActionKind::SetGroup: object.GroupSetAttr(server, step.name, step.key, step.value); break;
                case admActionKind::SetUser: object.UserSetAttr(server, step.name, step.key, step.value); break;
                case admActionKind::SetMembers: {
                    // A name the object cannot resolve would be stored as it stands, so users
                    // whose creation failed are left out of member lists.
                    std::vector<std::string> members;
                    for (const std::string& member : step.members)
                        if (!missingUsers.contains(member)) members.push_back(member);
                    object.GroupSetMembers(server, step.name, JoinNames(members));
                    break;
                }
            }
            ++result.done;
        } catch (const admMethodError& error) {
            result.failures.push_back({text, error.Code(), error.Text()});
        }
    }
    if (progress) progress(steps.size(), "");
    return result;
}

}  // namespace qvx::adm
