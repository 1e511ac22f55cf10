#pragma once
// What the directory layer requires of each directory provider (local account database, Active
// Directory over LDAP, LDAP, ODBC tables, ADSI). A provider is made once per fxUserAuth object
// and keeps its own connection; it runs under that object's lock, reads the settings through its
// getters, reports every failure through its error (code and sub-error) and log sink, and fills
// the records the object hands it.
#include <cstdint>
#include <memory>

#include "foundation/qvText.h"
#include "userauth/fxAuthRecords.h"

namespace qvx {

class fxUserAuth;

// The providers, as AuthType selects them (1 and 2 both select the local account database).
enum class fxAuthProviderKind : std::uint8_t { LocalAccounts, ActiveDirectory, Ldap, Odbc, Adsi };
inline constexpr std::size_t kAuthProviderKinds = 5;

// What a lookup record carries when it is handed to getuserinfo / getgroupinfo.
enum class fxAuthLookup : std::uint8_t {
    ById,    // the number is set (UserId / GroupId)
    ByName,  // the name is set (Username / GroupName)
    ByDN,    // the DN is set
};

class fxUserAuthProvider {
public:
    virtual ~fxUserAuthProvider() = default;

    // Each operation returns auth.QVGetLastError(): 0, or the code it set with its sub-error.
    // Reads every user of the directory into auth's user cache.
    virtual std::uint32_t CacheUsers(fxUserAuth& auth) = 0;
    // Reads the groups named in `names` (separated by bars), or every group when it is empty,
    // into auth's group cache.
    virtual std::uint32_t CacheGroups(fxUserAuth& auth, qvStringView names) = 0;
    // Fills the record and sets its Found flag; an account that does not exist is an error
    // (a record left not found is never cached).
    virtual std::uint32_t GetUserInfo(fxUserAuth& auth, fxAuthUserRec& user, fxAuthLookup by) = 0;
    virtual std::uint32_t GetGroupInfo(fxUserAuth& auth, fxAuthGroupRec& group,
                                       fxAuthLookup by) = 0;
    // Fills the group's member map.
    virtual std::uint32_t GenMembers(fxUserAuth& auth, fxAuthGroupRec& group) = 0;
    // Fills the user's Membership and MembershipIds.
    virtual std::uint32_t GenMembership(fxUserAuth& auth, fxAuthUserRec& user) = 0;

    // Closes the provider's connection, if it keeps one (the object's destructor calls it).
    virtual void Disconnect(fxUserAuth& auth) { (void)auth; }
};

// The providers this build has; null for a kind it lacks.
std::unique_ptr<fxUserAuthProvider> fxMakeAuthProvider(fxAuthProviderKind kind);

}  // namespace qvx
