#pragma once
// The Administration API as export and import use it: a session of its own beside the object's,
// for the work where the object's methods would cost a request per setting (a user created and
// then given each setting, a setting read with the server's existence checked first). Each
// function here is one request. UTF-8 texts in and out; a failed call throws admMethodError with
// the code the object gives for the same failure and the session's report.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "parambase/qvBaseParamList.h"
#include "tools/admDocument.h"

struct saSession;

namespace qvx {
class fxServerParams;
class fxUserParams;
}

namespace qvx::adm {

struct admIdName {
    std::uint32_t id = 0;
    std::string name;
};

struct admLists {
    std::vector<admIdName> users;
    std::vector<admIdName> groups;
};

class admDirect {
public:
    // Opens the session and logs in; `address` is "host:port" or "https://host:port".
    admDirect(const std::string& address, const std::string& user, const std::string& password);
    ~admDirect();
    admDirect(const admDirect&) = delete;
    admDirect& operator=(const admDirect&) = delete;

    // The server's users and groups with their ids (one USERLIST).
    admLists Lists(const std::string& server);

    // The named keys of a user or group as the service holds them; a key its settings do not
    // have is left out. For a group, `members` (when given) receives the ids of its members.
    admSettings UserSettings(const std::string& server, const std::string& user, const std::vector<std::string>& keys);
    admSettings GroupSettings(const std::string& server, const std::string& group,
                              const std::vector<std::string>& keys, std::vector<std::uint32_t>* members);

    // Whether a new user's settings can carry `key` (a key of the user's settings that is not
    // its name, password or groups, which have steps of their own).
    bool CarriedAtCreation(const std::string& key);
    // Creates a user with its password, the settings and membership of the groups `groupIds`
    // (beside the groups a new user starts in) in one request. Returns the ids of the groups
    // the user was created in.
    std::vector<std::uint32_t> CreateUser(const std::string& server, const std::string& user, const std::string& password,
                    const admSettings& settings, const std::vector<std::uint32_t>& groupIds);
    // Replaces a group's member list (one request).
    void SetGroupMembers(const std::string& server, std::uint32_t groupId, const std::vector<std::uint32_t>& users);

    std::uint64_t Calls() const { return m_calls; }

private:
    [[noreturn]] void Fail(const char* method, long code);
    template <class Params>
    static void ResetKeys(Params& set, Params& pristine, const std::vector<std::string>& keys);

    ::saSession* m_session = nullptr;
    std::map<std::string, bool> m_carried;  // CarriedAtCreation's answers
    // One user set read into again and again (making one per user costs more than the request),
    // and one of defaults to start each read from.
    template <class T>
    using Held = std::unique_ptr<T, qvReleaser>;
    Held<fxUserParams> m_userSet;
    Held<fxUserParams> m_userDefaults;
    // The server of default settings new users are made for: made once (making one per user
    // costs more than the creation request); a user's creation leaves it as it is.
    Held<fxServerParams> m_defaultOwner;
    std::uint64_t m_calls = 0;
};

}  // namespace qvx::adm
