/*
 * Test helpers for fxUserAuth. ScopedEnv sets or removes an environment variable and restores it
 * when destroyed. TestClock gives the object a clock closure that reads a field the test moves.
 * DirectoryDouble is a provider over maps of DirUser and DirGroup: it fills the records it is
 * asked for, adds whole sets to the object's caches, and counts each call in a ProviderCalls
 * struct the test owns. When useIdMap is set, each operation loads the id maps before it starts
 * and saves them when it finishes.
 */
#pragma once
// Test support of the directory layer: a provider double over an in-memory directory, a clock the
// test moves, and the secret key the tests seal with.
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "database/qvDBTestSupport.h"
#include "userauth/fxUserAuth.h"

namespace qvx::testing {

// The value the secret tests put into QVX_SECRET_KEY so that sealing and opening succeed.
inline constexpr char kTestSecretKey[] =
    "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

// Sets (or with nullptr removes) an environment variable for the life of the object.
class ScopedEnv {
public:
    // Records whether the variable existed, and its old value, before overwriting it, so that the
    // destructor can put it back or remove it again.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        Set(value);
    }
    ~ScopedEnv() { Set(m_had ? m_old.c_str() : nullptr); }
    // Copying is refused because each copy would restore the variable again.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    void Set(const char* value) {
#ifdef _WIN32
        // _putenv_s with an empty value removes the variable, so null maps to "".
        _putenv_s(m_name.c_str(), value ? value : "");
#else
        if (value)
            ::setenv(m_name.c_str(), value, 1);
        else
            ::unsetenv(m_name.c_str());
#endif
    }
    std::string m_name, m_old;
    bool m_had = false;
};

// Seconds since 1970 that the test sets.
struct TestClock {
    std::uint32_t now = 1'700'000'000;
    // The closure holds this, so the TestClock must outlive the object that uses it. A change to
    // now is seen at the next call.
    fxUserAuth::Clock Function() {
        return [this] { return now; };
    }
};

struct DirUser {
    std::uint32_t id;
    qvString name;
    bool enabled = true;
    std::uint32_t primaryGid = 0;
    // Group ids used by GenMembership. Each one must be a key of the group map, because at() is
    // used.
    std::vector<std::uint32_t> groups;
    qvString nativeId;  // with a native id the double numbers the record through the id map
};
struct DirGroup {
    std::uint32_t id;
    qvString name;
    // User ids used by GenMembers. Each one must be a key of the user map.
    std::vector<std::uint32_t> members;
    qvString nativeId;
};

// Counts of the calls a provider double received, kept outside the double (the object owns it).
struct ProviderCalls {
    int cacheUsers = 0, cacheGroups = 0, getUser = 0, getGroup = 0, genMembers = 0,
        genMembership = 0, disconnect = 0;
    std::vector<fxAuthProviderKind> made;
    qvString lastCacheGroupsNames;
};

// A provider over an in-memory directory. Like a real provider it binds with the decoded
// password (tracing it hidden), runs the id map around its operations when asked to, and reports
// failures through the object's error.
class DirectoryDouble : public fxUserAuthProvider {
public:
    DirectoryDouble(ProviderCalls& calls, std::map<std::uint32_t, DirUser> users,
                    std::map<std::uint32_t, DirGroup> groups)
        : m_calls(calls), m_users(std::move(users)), m_groups(std::move(groups)) {}

    // These switches are set by tests after the double has been made, through the fixture's
    // directory pointer.
    bool useIdMap = false;
    bool throwOnGetUser = false;
    std::uint32_t failGenMembers = 0;

    // Binds first and then adds every user in the map, whatever is already cached.
    std::uint32_t CacheUsers(fxUserAuth& auth) override {
        ++m_calls.cacheUsers;
        Bind(auth);
        for (const auto& [id, u] : m_users) {
            auto rec = auth.NewUserRec();
            Fill(auth, *rec, u);
            auth.UserCache().Add(rec.get());
        }
        return Finish(auth);
    }
    // The names are only recorded for the test. Every group is added without binding.
    std::uint32_t CacheGroups(fxUserAuth& auth, qvStringView names) override {
        ++m_calls.cacheGroups;
        m_calls.lastCacheGroupsNames = qvString(names);
        for (const auto& [id, g] : m_groups) {
            auto rec = auth.NewGroupRec();
            Fill(auth, *rec, g);
            auth.GroupCache().Add(rec.get());
        }
        return Finish(auth);
    }
    std::uint32_t GetUserInfo(fxUserAuth& auth, fxAuthUserRec& user, fxAuthLookup by) override {
        ++m_calls.getUser;
        // Throws before Bind, so a throwing lookup decodes no secret and touches no id map.
        if (throwOnGetUser) throw std::runtime_error("directory double");
        Bind(auth);
        for (const auto& [id, u] : m_users) {
            if ((by == fxAuthLookup::ById && id == user.m_dwUserId) ||
                (by == fxAuthLookup::ByName && EqualsNoCase(u.name, user.m_strUsername))) {
                Fill(auth, user, u);
                return Finish(auth);
            }
        }
        auth.QVLog4(u"-> No entries for the specified criteria.");
        // The error is cleared and 0 returned while m_bFound stays unset. The dispatch test sees
        // fxUserAuth turn this into FXUA_ERR_NOT_FOUND.
        return Finish(auth);  // not found: no error, the record stays not found
    }
    std::uint32_t GetGroupInfo(fxUserAuth& auth, fxAuthGroupRec& group, fxAuthLookup by) override {
        ++m_calls.getGroup;
        for (const auto& [id, g] : m_groups) {
            if ((by == fxAuthLookup::ById && id == group.m_dwGroupId) ||
                (by == fxAuthLookup::ByName && EqualsNoCase(g.name, group.m_strGroupName))) {
                Fill(auth, group, g);
                return Finish(auth);
            }
        }
        // Unlike users, a missing group is an error, 1116, which the tests expect back unchanged.
        return auth.QVSetError(1116, 0);
    }
    std::uint32_t GenMembers(fxUserAuth& auth, fxAuthGroupRec& group) override {
        ++m_calls.genMembers;
        // A nonzero failGenMembers becomes the error code with sub-error 5. Members are neither
        // added nor saved.
        if (failGenMembers) return auth.QVSetError(failGenMembers, 5, u"member search failed");
        for (std::uint32_t member : m_groups.at(group.m_dwGroupId).members)
            group.AddMember(member, m_users.at(member).name);
        return Finish(auth);
    }
    std::uint32_t GenMembership(fxUserAuth& auth, fxAuthUserRec& user) override {
        ++m_calls.genMembership;
        for (std::uint32_t gid : m_users.at(user.m_dwUserId).groups)
            user.AddMembership(gid, m_groups.at(gid).name);
        return Finish(auth);
    }
    void Disconnect(fxUserAuth&) override { ++m_calls.disconnect; }

    std::map<std::uint32_t, DirUser>& Users() { return m_users; }
    std::map<std::uint32_t, DirGroup>& Groups() { return m_groups; }

private:
    // The id maps are loaded before the secrets are decoded. Both decoded copies are zeroed after
    // use, and the trace shows the user name with "<hidden>" in place of the password.
    void Bind(fxUserAuth& auth) {
        if (useIdMap) auth._idmap_loadmaps();
        qvString password = auth.GetLDAPCreationDateTime();
        qvString login = auth.GetAuthODBCTimestamp();
        auth.QVLog5(u"_ldap_connect() -> ldap_simple_bind_s(m_pld=0x%I64x,%s,<hidden>)",
                    std::uint64_t{0x1234}, auth.GetLDAPUsername());
        auth.QVLog5(u"_odbc_connect() starting...");
        m_bound = !password.empty() && !login.empty();
        std::fill(password.begin(), password.end(), u'\0');
        std::fill(login.begin(), login.end(), u'\0');
    }
    // Saves the id maps when they are in use, then clears the object's error, so every success
    // returns 0.
    std::uint32_t Finish(fxUserAuth& auth) {
        if (useIdMap) auth._idmap_savemaps();
        return auth.QVSetError(0, 0);
    }
    void Fill(fxUserAuth& auth, fxAuthUserRec& rec, const DirUser& u) {
        rec.m_dwUserId = u.id;
        rec.m_strUsername = u.name;
        rec.m_bEnabled = u.enabled;
        rec.m_dwPrimaryGID = u.primaryGid;
        // A DN in this form lets the tests find records with FindByDN.
        rec.m_strDN = u"CN=" + u.name + u",DC=corp,DC=example";
        rec.m_bFound = true;
        // Only records with a native id are passed to the id-map fixup, after m_strNativeId is
        // set.
        if (useIdMap && !u.nativeId.empty()) {
            rec.m_strNativeId = u.nativeId;
            auth._idmap_userid_fixup(rec);
        }
    }
    void Fill(fxUserAuth& auth, fxAuthGroupRec& rec, const DirGroup& g) {
        rec.m_dwGroupId = g.id;
        rec.m_strGroupName = g.name;
        rec.m_bFound = true;
        if (useIdMap && !g.nativeId.empty()) {
            rec.m_strNativeId = g.nativeId;
            auth._idmap_groupid_fixup(rec);
        }
    }

    ProviderCalls& m_calls;
    std::map<std::uint32_t, DirUser> m_users;
    std::map<std::uint32_t, DirGroup> m_groups;
    bool m_bound = false;
};

}  // namespace qvx::testing
