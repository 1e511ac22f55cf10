// The local account provider (AuthType 1 and 2): the users and groups of a computer's account
// database (platform/Accounts.h), numbered by their RIDs. AuthLocalGroups chooses the machine's
// local groups instead of its domain groups for every group operation.
#include <chrono>
#include <unordered_map>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvFormat.h"
#include "platform/Accounts.h"
#include "userauth/fxAccountProviders.h"
#include "userauth/fxAuthCache.h"
#include "userauth/fxProviderGuard.h"
#include "userauth/fxUserAuth.h"

namespace qvx {

// Keeps only what follows the last backslash, so a "DOMAIN\name" form becomes the bare name.
// "CORP\jsmith" gives "jsmith" and "A\B\c" gives "c". A name with no backslash is returned whole,
// and "CORP\" gives an empty name.
qvString fxAccountNameOnly(qvStringView domainAndName) {
    const std::size_t slash = domainAndName.rfind(u'\\');
    return qvString(slash == qvStringView::npos ? domainAndName : domainAndName.substr(slash + 1));
}

namespace {

using platform::AccountDatabase;
using platform::AccountGroup;
using platform::AccountKind;
using platform::AccountUser;
using SteadyClock = std::chrono::steady_clock;

// These are passed to Fail as the main error, and the platform's own return code travels with them
// as the sub-error.
constexpr std::uint32_t kErrNetCall = 1112;
constexpr std::uint32_t kErrEmptyBuffer = 1000;
constexpr std::uint32_t kEnumerationEntries = 10000;  // per enumeration call
constexpr std::uint32_t kScanEntries = 1000;          // per call of the fallback scan
// Numbers below this are the well-known accounts and groups, never looked up by number.
constexpr std::uint32_t kFirstOrdinaryRid = 500;

// Counts milliseconds since start on the steady clock, so a wall-clock change cannot make the
// result negative. The count is narrowed to 32 bits for the log lines.
std::uint32_t ElapsedMs(SteadyClock::time_point start) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
}

// These are the three not-found answers (user, group, unmapped name), which callers turn into
// FXUA_ERR_NOT_ENABLED. Every other nonzero code becomes kErrNetCall.
bool IsNotFound(std::uint32_t rc) {
    return rc == platform::kAccountUserNotFound || rc == platform::kAccountGroupNotFound ||
           rc == platform::kAccountNoneMapped;
}

// Each operation opens the account database named by auth's machine name afresh. Every outcome is
// reported through auth's error state; the workers return nothing.
class fxLocalAccountProvider final : public fxUserAuthProvider {
public:
    // Each public entry point runs its private worker inside fxGuardedOperation. The worker leaves
    // its result in auth's error through QVSetError, with the platform code as the sub-error.
    std::uint32_t CacheUsers(fxUserAuth& auth) override {
        return fxGuardedOperation(auth, [&] { _ntsam_cacheusers(auth); });
    }
    std::uint32_t CacheGroups(fxUserAuth& auth, qvStringView names) override {
        return fxGuardedOperation(auth, [&] { _ntsam_cachegroups(auth, names); });
    }
    std::uint32_t GetUserInfo(fxUserAuth& auth, fxAuthUserRec& user, fxAuthLookup by) override {
        return fxGuardedOperation(auth, [&] { _ntsam_getuserinfo(auth, user, by); });
    }
    std::uint32_t GetGroupInfo(fxUserAuth& auth, fxAuthGroupRec& group, fxAuthLookup by) override {
        return fxGuardedOperation(auth, [&] { _ntsam_getgroupinfo(auth, &group, by); });
    }
    std::uint32_t GenMembers(fxUserAuth& auth, fxAuthGroupRec& group) override {
        return fxGuardedOperation(auth, [&] { _ntsam_genmembers(auth, group); });
    }
    std::uint32_t GenMembership(fxUserAuth& auth, fxAuthUserRec& user) override {
        return fxGuardedOperation(auth, [&] { _ntsam_genmembership(auth, user); });
    }

private:
    // Records code as auth's main error and the platform's rc, cast to signed, as its sub-error,
    // and hands back what QVSetError returns.
    static std::uint32_t Fail(fxUserAuth& auth, std::uint32_t code, std::uint32_t rc) {
        return auth.QVSetError(code, static_cast<std::int32_t>(rc));
    }

    // Copies one database entry into the record. m_bFound is set even for a disabled account, so
    // hiding disabled accounts is left to each caller, which checks IsDisabled against
    // GetAuthHideDisabled.
    void FillUser(fxAuthUserRec& user, const AccountUser& account) {
        user.m_dwUserId = account.rid;
        user.m_strUsername = account.name;
        user.m_strFullName = account.fullName;
        user.m_strHomeDir = account.homeDir;
        user.m_dwAccountFlags = account.flags;
        user.m_dwPrimaryGID = account.primaryGroup;
        user.m_bEnabled = (account.flags & platform::kAccountDisabled) == 0;
        user.m_bFound = true;
    }

    // Fills the user cache from the whole user list, page by page. A failure on a later page stops
    // the walk but keeps the users already added from earlier pages.
    void _ntsam_cacheusers(fxUserAuth& auth) {
        const auto start = SteadyClock::now();
        const qvString machine = auth.GetMachineName();
        auth.QVLog5(u"_ntsam_cacheusers(strMachineName=%s)", machine);
        const AccountDatabase db(machine);
        const bool hideDisabled = auth.GetAuthHideDisabled();
        std::uint32_t cached = 0;
        std::uint32_t index = 0;
        for (;;) {
            std::vector<AccountUser> page;
            // Each call returns up to kEnumerationEntries entries starting at index.
            // kAccountMoreData means more entries remain and is not treated as an error.
            const std::uint32_t rc = db.ListUsers(index, kEnumerationEntries, page);
            if (auth.GetAuthDebug())
                auth.QVLog5(u"->NetQueryDisplayInformation() returned nRetCode=%d, NumRecs=%d",
                            static_cast<int>(rc), static_cast<int>(page.size()));
            if (rc != 0 && rc != platform::kAccountMoreData) {
                Fail(auth, kErrNetCall, rc);
                auth.QVLog1(u"_ntsam_cacheusers() NetQueryDisplayInformation() failed: %s",
                            auth.QVGetErrorText());
                break;
            }
            for (const AccountUser& account : page) {
                auto user = auth.NewUserRec();
                FillUser(*user, account);
                // With AuthHideDisabled on, disabled accounts are dropped before caching and are
                // not counted in cached.
                if (user->IsDisabled() && hideDisabled) {
                    auth.QVLog5(u"-> Username: %s, UserId: %u, is disabled, ignoring user",
                                user->m_strUsername, user->m_dwUserId);
                    continue;
                }
                auth.QVLog5(u"-> Username: %s, UserId: %u, dwFlags=%u/%x, Enabled=%d",
                            user->m_strUsername, user->m_dwUserId, user->m_dwAccountFlags,
                            user->m_dwAccountFlags, user->m_bEnabled ? 1 : 0);
                // The list gives no home folder or primary group: the record is marked found
                // with what the list gives.
                auth.UserCache().Add(user.get());
                ++cached;
            }
            // An empty page also ends the walk. Without an entry there is no nextIndex, and asking
            // again from the same index would repeat the same call.
            if (rc != platform::kAccountMoreData || page.empty()) break;
            // The next page starts at the index the last entry gives, not at a running count.
            index = page.back().nextIndex;
        }
        auth.QVLog5(u"_ntsam_cacheusers(strMachineName=%s) completed. Cached %u users", machine,
                    cached);
        auth.QVLog5(u"_ntsam_cacheusers() Cachsed %u users, returning: [%s], Elapsed Time: %ums",
                    cached, auth.QVGetErrorText(), ElapsedMs(start));
    }

    // Whether `name` is one of the bar-separated `names` (all names when empty).
    static bool Wanted(qvStringView names, qvStringView name) {
        // The bar-separated list is split in place. For "staff|many": start 0 finds the bar at 5
        // and compares "staff"; start 6 finds no bar, takes 10 as the end and compares "many";
        // start 11 passes the size and the loop ends. A trailing bar, as in "staff|", also
        // compares one empty piece before ending. Both sides go through fxAuthCacheKey, so the
        // match follows that key rather than the raw text.
        if (names.empty()) return true;
        const qvString key = fxAuthCacheKey(name);
        std::size_t start = 0;
        while (start <= names.size()) {
            std::size_t bar = names.find(u'|', start);
            if (bar == qvStringView::npos) bar = names.size();
            if (fxAuthCacheKey(names.substr(start, bar - start)) == key) return true;
            start = bar + 1;
        }
        return false;
    }

    // Caches the groups whose names pass Wanted, taken from the machine's local groups or from its
    // domain groups as AuthLocalGroups says. Both paths feed the same add step, so they share the
    // same cache rules.
    void _ntsam_cachegroups(fxUserAuth& auth, qvStringView names) {
        const auto start = SteadyClock::now();
        const qvString machine = auth.GetMachineName();
        auth.QVLog5(u"_ntsam_cachegroups(strMachineName=%s)", machine);
        const AccountDatabase db(machine);
        std::uint32_t cached = 0;
        // A group already cached under the same name and not expired is kept, and the new record
        // is dropped uncounted. An expired one is removed first, so the fresh record replaces it
        // instead of sitting beside it.
        auto add = [&](const qvRef<fxAuthGroupRec>& group) {
            if (auto old = auth.GroupCache().FindByName(group->m_strGroupName)) {
                if (!auth.IsExpired(*old)) return;
                auth.GroupCache().Remove(old.get());  // expired: replaced
            }
            auth.QVLog5(u"-> GroupName: %s, GroupId: %u", group->m_strGroupName,
                        group->m_dwGroupId);
            auth.GroupCache().Add(group.get());
            ++cached;
        };
        if (auth.GetAuthLocalGroups()) {
            std::vector<AccountGroup> groups;
            const std::uint32_t rc = db.ListLocalGroups(groups);
            if (auth.GetAuthDebug())
                auth.QVLog5(u"->NetLocalGroupEnum() returned nRetCode=%d, NumRecs=%d",
                            static_cast<int>(rc), static_cast<int>(groups.size()));
            // A failure sets the error but does not return. The loop below still runs over
            // whatever the list left in groups, and the error stays set for the caller.
            if (rc != 0) {
                Fail(auth, kErrNetCall, rc);
                auth.QVLog1(u"_ntsam_cachegroups() NetLocalGroupEnum() failed: %s",
                            auth.QVGetErrorText());
            }
            for (const AccountGroup& account : groups) {
                if (!Wanted(names, account.name)) continue;
                std::uint32_t rid = 0;
                // The local group list carries no number, so each group's number comes from a
                // lookup by name. A group whose lookup fails is skipped without setting an error.
                if (db.AccountRid(account.name, rid) != 0) continue;  // no number: not cached
                auto group = auth.NewGroupRec();
                group->m_dwGroupId = rid;
                group->m_strGroupName = account.name;
                group->m_strDescription = account.comment;
                group->m_bIsLocal = true;
                group->m_bFound = true;
                add(group);
            }
        } else {
            // Domain groups are paged the same way as users. Unlike the local path, they carry
            // their own number and attributes, and m_bIsLocal is not set here.
            std::uint32_t index = 0;
            for (;;) {
                std::vector<AccountGroup> page;
                const std::uint32_t rc = db.ListGroups(index, kEnumerationEntries, page);
                if (auth.GetAuthDebug())
                    auth.QVLog5(u"->NetQueryDisplayInformation() returned nRetCode=%d, NumRecs=%d",
                                static_cast<int>(rc), static_cast<int>(page.size()));
                if (rc != 0 && rc != platform::kAccountMoreData) {
                    Fail(auth, kErrNetCall, rc);
                    auth.QVLog1(u"_ntsam_cachegroups() NetQueryDisplayInformation() failed: %s",
                                auth.QVGetErrorText());
                    break;
                }
                for (const AccountGroup& account : page) {
                    if (!Wanted(names, account.name)) continue;
                    auto group = auth.NewGroupRec();
                    group->m_dwGroupId = account.rid;
                    group->m_strGroupName = account.name;
                    group->m_strDescription = account.comment;
                    group->m_dwAttributes = account.attributes;
                    group->m_bFound = true;
                    add(group);
                }
                if (rc != platform::kAccountMoreData || page.empty()) break;
                index = page.back().nextIndex;
            }
        }
        auth.QVLog5(u"_ntsam_cachegroups(strMachineName=%s) completed. Cached %u groups.", machine,
                    cached);
        auth.QVLog5(u"_ntsam_cachegroups() Cached %u Groups, returning: [%s], Elapsed Time: %ums",
                    cached, auth.QVGetErrorText(), ElapsedMs(start));
    }

    // The account's display entry found by scanning the list 1000 entries at a time (by name,
    // or by number when the record has no name).
    void ScanForUser(fxUserAuth& auth, const AccountDatabase& db, fxAuthUserRec& user) {
        // The key is empty when the record has no name; in that case each entry is matched on
        // m_dwUserId instead.
        const qvString key = fxAuthCacheKey(user.m_strUsername);
        std::uint32_t index = 0;
        for (;;) {
            std::vector<AccountUser> page;
            const std::uint32_t rc = db.ListUsers(index, kScanEntries, page);
            if (rc != 0 && rc != platform::kAccountMoreData) {
                Fail(auth, kErrNetCall, rc);
                auth.QVLog1(u"fxUserAuth::_ntsam_getuserinfo(%u) NetQueryDisplayInformation() "
                            u"failed: %s",
                            user.m_dwUserId, auth.QVGetErrorText());
                return;
            }
            for (const AccountUser& account : page) {
                const bool match = key.empty() ? account.rid == user.m_dwUserId
                                               : fxAuthCacheKey(account.name) == key;
                if (!match) continue;
                FillUser(user, account);
                // A match clears the not-found error the caller set before the scan, so a user
                // found only by the scan is reported as a success.
                auth.QVSetError(0, 0);
                return;
            }
            // Reaching the end without a match returns with the caller's not-found error still
            // set. A list failure replaces that error with kErrNetCall.
            if (rc != platform::kAccountMoreData || page.empty()) return;
            index = page.back().nextIndex;
        }
    }

    // Fills user by name, or by number by first turning the number into a name. A name the direct
    // lookup does not find is searched for again by ScanForUser.
    void _ntsam_getuserinfo(fxUserAuth& auth, fxAuthUserRec& user, fxAuthLookup by) {
        const auto start = SteadyClock::now();
        const qvString machine = auth.GetMachineName();
        const AccountDatabase db(machine);
        // Returns with both the record and auth's error untouched.
        if (by == fxAuthLookup::ByDN) return;  // the account database has no DNs
        // The number is turned into a name first, because the user lookup below takes
        // m_strUsername.
        if (by == fxAuthLookup::ById) {
            std::u16string name;
            const std::uint32_t rc = db.AccountName(user.m_dwUserId, AccountKind::User, name);
            if (rc != 0) {
                Fail(auth, IsNotFound(rc) ? FXUA_ERR_NOT_ENABLED : kErrNetCall, rc);
                auth.QVLog1(u"fxUserAuth::_lookupUGIdFromRID(%s,%u) LookupAccountSidW() failed: %s",
                            machine, user.m_dwUserId, auth.QVGetErrorText());
                return;
            }
            user.m_strUsername = name;
        }
        auth.QVLog5(u"_ntsam_getuserinfo(strMachineName=%s,strUsername=%s)", machine,
                    user.m_strUsername);
        AccountUser account;
        const std::uint32_t rc = db.GetUser(user.m_strUsername, account);
        // The not-found error is recorded first and then the fallback scan runs. The scan clears
        // that error only if it finds the account.
        if (rc == platform::kAccountUserNotFound) {
            Fail(auth, FXUA_ERR_NOT_ENABLED, rc);
            auth.QVLog1(u"_ntsam_getuserinfo(), NetUserGetInfo(%s,%s) returned UserNotFound: %s",
                        machine, user.m_strUsername, auth.QVGetErrorText());
            ScanForUser(auth, db, user);
        } else if (rc == platform::kAccountEmptyBuffer) {
            Fail(auth, kErrEmptyBuffer, rc);
            auth.QVLog1(u"_ntsam_getuserinfo(), NetUserGetInfo(%s,%s) returned a null pointer: %s",
                        machine, user.m_strUsername, auth.QVGetErrorText());
        } else if (rc != 0) {
            Fail(auth, kErrNetCall, rc);
            auth.QVLog1(u"_ntsam_getuserinfo(), NetUserGetInfo(%s,%s) failed: %s", machine,
                        user.m_strUsername, auth.QVGetErrorText());
        } else {
            FillUser(user, account);
            // The record is filled and marked found in both branches; they differ only in what
            // they log.
            if (user.IsDisabled() && auth.GetAuthHideDisabled()) {
                auth.QVLog5(u"_ntsam_getuserinfo(%s), UserId=%d, Full Name=%s, HomeDir=%s, "
                            u"PrimaryGID=%d (DISABLED, SKIPPING)",
                            user.m_strUsername, static_cast<int>(user.m_dwUserId),
                            user.m_strFullName, user.m_strHomeDir,
                            static_cast<int>(user.m_dwPrimaryGID));
                auth.QVLog5(u"_ntsam_getuserinfo(%s), User not found (or disabled), returning=%s",
                            user.m_strUsername, auth.QVGetErrorText());
            } else {
                auth.QVLog5(u"_ntsam_getuserinfo(%s), UserId=%d, Full Name=%s, HomeDir=%s, "
                            u"PrimaryGID=%d",
                            user.m_strUsername, static_cast<int>(user.m_dwUserId),
                            user.m_strFullName, user.m_strHomeDir,
                            static_cast<int>(user.m_dwPrimaryGID));
            }
        }
        auth.QVLog5(u"_ntsam_getuserinfo(%s) returning: [%s], Elapsed Time: %ums",
                    user.m_strUsername, auth.QVGetErrorText(), ElapsedMs(start));
    }

public:
    // Fills group by name or by number from the local or domain group database, as AuthLocalGroups
    // says. _ntsam_genmembership also calls it for groups missing from the cache.
    void _ntsam_getgroupinfo(fxUserAuth& auth, fxAuthGroupRec* group, fxAuthLookup by) {
        const auto start = SteadyClock::now();
        // A null record is refused with QVERR_INVALID_ARGUMENT before any database is opened.
        if (!group) {
            auth.QVSetError(QVERR_INVALID_ARGUMENT, 0);
            auth.QVLog1(u"fxUserAuth::_ntsam_getgroupinfo() invalid pGroup specified: %s",
                        auth.QVGetErrorText());
            return;
        }
        if (by == fxAuthLookup::ByDN) return;
        const qvString machine = auth.GetMachineName();
        const AccountDatabase db(machine);
        const bool local = auth.GetAuthLocalGroups();
        if (by == fxAuthLookup::ById) {
            // Numbers below kFirstOrdinaryRid are refused without a lookup, with sub-error 0: 499
            // is refused, while 500 is looked up. By name, such a group is still found.
            if (group->m_dwGroupId < kFirstOrdinaryRid) {
                auth.QVSetError(FXUA_ERR_NOT_ENABLED, 0);
                auth.QVLog2(u"fxUserAuth::_ntsam_getgroupinfo(%u) invalid groupId for NT/SAM "
                            u"Authentication failed: %s",
                            group->m_dwGroupId, auth.QVGetErrorText());
                return;
            }
            std::u16string name;
            const std::uint32_t rc = db.AccountName(group->m_dwGroupId, AccountKind::Group, name);
            if (rc != 0) {
                Fail(auth, IsNotFound(rc) ? FXUA_ERR_NOT_ENABLED : kErrNetCall, rc);
                auth.QVLog1(u"fxUserAuth::_ntsam_getgroupinfo(%u) _lookupUGIdFromRID() failed: %s",
                            group->m_dwGroupId, auth.QVGetErrorText());
                return;
            }
            // The resolved name is stored before the lookups below run, so the record keeps it
            // even if those lookups fail.
            group->m_strGroupName = name;
        }
        const qvString name = group->m_strGroupName;
        AccountGroup account;
        if (local) {
            std::uint32_t rc = db.GetLocalGroup(name, account);
            if (rc != 0) {
                Fail(auth, IsNotFound(rc) ? FXUA_ERR_NOT_ENABLED : kErrNetCall, rc);
                auth.QVLog1(u"fxUserAuth::_ntsam_getgroupinfo(%s) NetLocalGroupGetInfo() failed: %s",
                            name, auth.QVGetErrorText());
                return;
            }
            // The local group answer is followed by a separate lookup of its number by name. If
            // either fails, the call ends without setting m_bFound.
            rc = db.AccountRid(name, account.rid);
            if (rc != 0) {
                Fail(auth, IsNotFound(rc) ? FXUA_ERR_NOT_ENABLED : kErrNetCall, rc);
                auth.QVLog1(u"fxUserAuth::_ntsam_getgroupinfo(%s) _lookupSID() failed: %s", name,
                            auth.QVGetErrorText());
                return;
            }
        } else {
            const std::uint32_t rc = db.GetGroup(name, account);
            if (rc != 0) {
                Fail(auth, IsNotFound(rc) ? FXUA_ERR_NOT_ENABLED : kErrNetCall, rc);
                auth.QVLog1(u"fxUserAuth::_ntsam_getgroupinfo(%s) NetGroupGetInfo() failed: %s",
                            name, auth.QVGetErrorText());
                return;
            }
        }
        group->m_dwGroupId = account.rid;
        // If the database returns an empty name, the name that was asked for is used instead.
        group->m_strGroupName = account.name.empty() ? name : qvString(account.name);
        group->m_strDescription = account.comment;
        group->m_dwAttributes = account.attributes;
        group->m_bIsLocal = local;
        group->m_bFound = true;
        auth.QVLog5(u"_ntsam_getgroupinfo(%s) returning: [%s], Elapsed Time: %ums",
                    group->m_strGroupName, auth.QVGetErrorText(), ElapsedMs(start));
    }

private:
    // Every user's number by name (the domain group path's member names carry no numbers).
    bool _authMapAllUsers(fxUserAuth& auth, const AccountDatabase& db,
                          std::unordered_map<qvString, std::uint32_t>& ids) {
        // Walks the whole user list in pages of kEnumerationEntries and builds a map from key to
        // number. If any page fails, it returns false with kErrNetCall set and leaves ids partly
        // filled.
        std::uint32_t index = 0;
        for (;;) {
            std::vector<AccountUser> page;
            const std::uint32_t rc = db.ListUsers(index, kEnumerationEntries, page);
            if (rc != 0 && rc != platform::kAccountMoreData) {
                Fail(auth, kErrNetCall, rc);
                auth.QVLog1(u"fxUserAuth::_authMapAllUsers() NetQueryDisplayInformation() failed: %s",
                            auth.QVGetErrorText());
                return false;
            }
            // Names are stored by fxAuthCacheKey so the lookup in _ntsam_genmembers matches them
            // the same way. If two names give the same key, emplace keeps the first number.
            for (const AccountUser& account : page) ids.emplace(fxAuthCacheKey(account.name), account.rid);
            if (rc != platform::kAccountMoreData || page.empty()) return true;
            index = page.back().nextIndex;
        }
    }

    // Adds one member to group unless the cache shows it is a hidden disabled account. A member
    // that is not cached, is expired or was not found is added without any lookup.
    void AddMember(fxUserAuth& auth, fxAuthGroupRec& group, std::uint32_t id, const qvString& name) {
        // A cached record says whether the member is a hidden disabled account.
        if (auto cached = auth.UserCache().FindById(id);
            cached && !auth.IsExpired(*cached) && cached->m_bFound && cached->IsDisabled() &&
            auth.GetAuthHideDisabled())
            return;
        // A false return is logged as a name holding '|', and that member is left out while the
        // rest of the group's list goes on.
        if (!group.AddMember(id, name))
            auth.QVLog2(u"_ntsam_genmembers(%s) user %u has a name holding '|', left out",
                        group.m_strGroupName, id);
    }

    // Lists the members of the group named by group.m_strGroupName into the record. The local path
    // gets numbers along with the members; the domain path gets names only and matches them
    // against a map of all users.
    void _ntsam_genmembers(fxUserAuth& auth, fxAuthGroupRec& group) {
        const auto start = SteadyClock::now();
        const AccountDatabase db(auth.GetMachineName());
        std::size_t total = 0;
        if (auth.GetAuthLocalGroups()) {
            std::vector<platform::AccountMember> members;
            const std::uint32_t rc = db.LocalGroupMembers(group.m_strGroupName, members);
            if (rc != 0) {
                Fail(auth, IsNotFound(rc) ? FXUA_ERR_NOT_ENABLED : kErrNetCall, rc);
                auth.QVLog1(u"fxUserAuth::_ntsam_genmembers(%s) NetLocalGroupGetMembers() failed: %s",
                            group.m_strGroupName, auth.QVGetErrorText());
                return;
            }
            total = members.size();
            // Local members come as "DOMAIN\name", so only the name after the last backslash is
            // stored: "HOST\jsmith" is entered as jsmith with its number.
            for (const auto& member : members)
                AddMember(auth, group, member.rid, fxAccountNameOnly(member.domainAndName));
        } else {
            std::unordered_map<qvString, std::uint32_t> ids;
            // The user map is built before the member list is asked for, so a failing user list
            // ends the call before any member call is made.
            if (!_authMapAllUsers(auth, db, ids)) return;
            std::vector<std::u16string> names;
            const std::uint32_t rc = db.GroupMembers(group.m_strGroupName, names);
            if (rc != 0) {
                Fail(auth, IsNotFound(rc) ? FXUA_ERR_NOT_ENABLED : kErrNetCall, rc);
                auth.QVLog1(u"fxUserAuth::_ntsam_genmembers(%s) NetLocalGroupGetMembers() failed: %s",
                            group.m_strGroupName, auth.QVGetErrorText());
                return;
            }
            // total counts every entry the database returned, including names dropped below, so
            // the log can show more entries than were added.
            total = names.size();
            for (const auto& name : names) {
                const auto it = ids.find(fxAuthCacheKey(name));
                // A name missing from the user map has no number and is dropped without an error.
                if (it != ids.end()) AddMember(auth, group, it->second, name);
            }
        }
        // This line is reached only when the member call succeeded. Every failure above returns
        // first and leaves the flag unset.
        group.m_bMembersGenerated = true;
        // The time is logged in whole seconds: ElapsedMs is divided by 1000 and truncated, so 1999
        // ms logs as 1.
        auth.QVLog5(u"_ntsam_genmembers(%s) dwTotalEntries=%d, returning: [%s], Elapsed Time: %d "
                    u"seconds",
                    group.m_strGroupName, static_cast<int>(total), auth.QVGetErrorText(),
                    static_cast<int>(ElapsedMs(start) / 1000));
    }

    // Lists the groups the user belongs to, by name, and turns each name into a cached group
    // record so that its number can go into user's membership.
    void _ntsam_genmembership(fxUserAuth& auth, fxAuthUserRec& user) {
        const auto start = SteadyClock::now();
        const AccountDatabase db(auth.GetMachineName());
        const bool local = auth.GetAuthLocalGroups();
        std::vector<std::u16string> names;
        // The user's groups come by name from the local or domain list, as AuthLocalGroups says. A
        // failure here ends the call before any group is touched.
        const std::uint32_t rc = local ? db.UserLocalGroups(user.m_strUsername, names)
                                       : db.UserGroups(user.m_strUsername, names);
        if (rc != 0) {
            Fail(auth, IsNotFound(rc) ? FXUA_ERR_NOT_ENABLED : kErrNetCall, rc);
            auth.QVLog1(u"fxUserAuth::_ntsam_genmembership(%s) %s() failed: %s", user.m_strUsername,
                        local ? u"NetUserGetLocalGroups" : u"NetUserGetGroups",
                        auth.QVGetErrorText());
            return;
        }
        for (const auto& name : names) {
            qvRef<fxAuthGroupRec> group = auth.GroupCache().FindByName(name);
            // An expired cached record is removed and treated as missing, so the group is looked
            // up again below.
            if (group && auth.IsExpired(*group)) {
                auth.GroupCache().Remove(group.get());
                group = {};
            }
            if (!group) {
                auto fresh = auth.NewGroupRec();
                fresh->m_strGroupName = name;
                // A fresh record is filled by name through _ntsam_getgroupinfo, under the same
                // rules as a direct group lookup.
                _ntsam_getgroupinfo(auth, fresh.get(), fxAuthLookup::ByName);
                if (auth.QVGetLastError() != 0 || !fresh->m_bFound) {
                    auth.QVLog1(u"fxUserAuth::_ntsam_genmembership(%s), GetGroupId() failed, group "
                                u"not added to list!",
                                user.m_strUsername);
                    // The error is cleared so that one group that cannot be looked up does not
                    // stop the rest of the membership, and the call can still end as a success.
                    auth.QVSetError(0, 0);
                    continue;
                }
                // Only a group found by the lookup is cached, so later memberships naming it skip
                // the database call.
                auth.GroupCache().Add(fresh.get());
                group = fresh;
            }
            // A group whose name holds '|' is logged and left out, the same as with members.
            if (!user.AddMembership(group->m_dwGroupId, group->m_strGroupName))
                auth.QVLog2(u"_ntsam_genmembership(%s) group %u has a name holding '|', left out",
                            user.m_strUsername, group->m_dwGroupId);
        }
        // This flag is set even when groups were skipped above; only a failure of the group list
        // call leaves it unset.
        user.m_bMembershipGenerated = true;
        auth.QVLog5(u"_ntsam_genmembership(%s) returning [%s], Elapsed Time: %ums",
                    user.m_strUsername, auth.QVGetErrorText(), ElapsedMs(start));
    }
};

}  // namespace

// The provider class sits in an unnamed namespace, so this factory is the only way other files can
// get one. Each call returns a new provider.
std::unique_ptr<fxUserAuthProvider> fxMakeLocalAccountProvider() {
    return std::make_unique<fxLocalAccountProvider>();
}

}  // namespace qvx
