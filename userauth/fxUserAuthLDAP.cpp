// The generic LDAP provider (AuthType 4): users and groups of any LDAP v3 directory, with ids from
// SIDs, GUIDs or the id attribute's text numbered through the id map.
#include <chrono>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvFormat.h"
#include "foundation/qvuSkinnyWide.h"
#include "platform/SystemError.h"
#include "userauth/fxLdapConnection.h"
#include "userauth/fxLdapEntry.h"
#include "userauth/fxLdapFilter.h"
#include "userauth/fxLdapProviders.h"
#include "userauth/fxProviderGuard.h"
#include "userauth/fxUserAuth.h"

namespace qvx {
namespace {

using platform::LdapEntry;
using platform::LdapScope;

// Every public operation runs its body through Guarded, so new id map pairs are saved when it
// ends. Operations that query the directory first call Begin, which loads the id map and then
// connects m_conn.
class fxLdapProvider final : public fxUserAuthProvider {
public:
    fxLdapProvider() : m_conn(false) {}

    std::uint32_t CacheUsers(fxUserAuth& auth) override {
        // _ldap_cacheusers calls Begin itself after building its attribute names, so nothing else
        // has to happen before it.
        return Guarded(auth, [&] { _ldap_cacheusers(auth); });
    }
    std::uint32_t CacheGroups(fxUserAuth& auth, qvStringView names) override {
        return Guarded(auth, [&] { _ldap_cachegroups(auth, names); });
    }
    std::uint32_t GetUserInfo(fxUserAuth& auth, fxAuthUserRec& user, fxAuthLookup by) override {
        return Guarded(auth, [&] {
            // _ldap_getuserinfo does not call Begin, so it runs here only once the map is loaded
            // and the connection is up. When Begin fails, the lookup is skipped and the error
            // Begin set stays on auth.
            if (Begin(auth) == 0) _ldap_getuserinfo(auth, user, by);
        });
    }
    std::uint32_t GetGroupInfo(fxUserAuth& auth, fxAuthGroupRec& group, fxAuthLookup by) override {
        return Guarded(auth, [&] {
            if (Begin(auth) == 0) _ldap_getgroupinfo(auth, group, by);
        });
    }
    std::uint32_t GenMembers(fxUserAuth& auth, fxAuthGroupRec& group) override {
        return Guarded(auth, [&] { _ldap_genmembers(auth, group); });
    }
    std::uint32_t GenMembership(fxUserAuth& auth, fxAuthUserRec& user) override {
        return Guarded(auth, [&] { _ldap_genmembership(auth, user); });
    }
    void Disconnect(fxUserAuth& auth) override {
        // The second callable is the failure branch. It is empty here, so a failure while
        // disconnecting sets no error on auth, unlike the failure branch in Begin.
        qvGuarded([&] { m_conn.Disconnect(auth); }, [] {});
    }

private:
    // Runs an operation under the catch-all; the id map's new pairs are saved at its end.
    template <class Body>
    std::uint32_t Guarded(fxUserAuth& auth, Body&& body,
                          std::source_location where = std::source_location::current()) {
        // The save runs inside the same guarded call, after the body. Pairs that the body's fixups
        // created are therefore stored before the result is returned. where defaults to the
        // caller's location.
        return fxGuardedOperation(
            auth,
            [&] {
                body();
                fxSaveIdMapKeepingError(auth);
            },
            where);
    }

    // The id map, then the session.
    std::uint32_t Begin(fxUserAuth& auth) {
        // The last error is read before the load and put back after it, so an error raised while
        // loading the map does not fail the operation.
        const std::uint32_t before = auth.QVGetLastError();
        auth._idmap_loadmaps();
        auth.QVSetError(before, 0);  // a map that cannot be loaded still numbers in memory
        // Only the connect result decides Begin's outcome. If Connect fails through the failure
        // branch, error 1000 is set with the platform's last system error.
        return qvGuarded([&] { return m_conn.Connect(auth); },
                         [&] {
                             return auth.QVSetError(1000, static_cast<std::int32_t>(platform::LastError()));
                         });
    }

    // Lacks the primary group id attribute that UserAttributes has. Listing every user for the
    // cache does not need it.
    std::vector<qvString> UserListAttributes(fxUserAuth& auth) {
        return {auth.GetLDAPAttrUserId(),       auth.GetLDAPAttrUserName(),
                auth.GetLDAPAttrUserDN(),       auth.GetLDAPAttrUserFullName(),
                auth.GetLDAPAttrUserHomeDir(),  auth.GetLDAPAttrUserEmail(),
                auth.GetLDAPAttrUserEnabled()};
    }
    // The full user attribute set, used for single-user lookups and member searches.
    std::vector<qvString> UserAttributes(fxUserAuth& auth) {
        return {auth.GetLDAPAttrUserId(),       auth.GetLDAPAttrUserName(),
                auth.GetLDAPAttrUserDN(),       auth.GetLDAPAttrUserPrimGID(),
                auth.GetLDAPAttrUserFullName(), auth.GetLDAPAttrUserHomeDir(),
                auth.GetLDAPAttrUserEmail(),    auth.GetLDAPAttrUserEnabled()};
    }
    // Shared by the group cache fill and the single-group lookup.
    std::vector<qvString> GroupAttributes(fxUserAuth& auth) {
        return {auth.GetLDAPAttrGroupId(), auth.GetLDAPAttrGroupName(),
                auth.GetLDAPAttrGroupMembers(), auth.GetLDAPAttrGroupDN()};
    }

    // A user search over every user base DN, paged or with the time limit as the settings say.
    std::uint32_t UserSearch(fxUserAuth& auth, qvStringView op, qvStringView filter,
                             const std::vector<qvString>& attrs,
                             const fxLdapConnection::Visitor& visit) {
        // Each base DN from the settings is searched in turn, all with the same scope. Paged
        // searches pass no time limit; plain ones pass the server timeout.
        const LdapScope scope = fxLdapScope(auth.GetLDAPUserSearchScope());
        for (const qvString& base : fxLdapBaseDNs(auth.GetLDAPUsersBaseDN())) {
            const std::uint32_t rc =
                auth.GetLDAPUsePagedSearch()
                    ? m_conn.PagedSearch(auth, op, base, scope, filter, attrs, visit)
                    : m_conn.Search(auth, op, base, scope, filter, attrs,
                                    static_cast<int>(auth.GetLDAPServerTimeout()), visit);
            // The first failing base ends the search, and later bases are not searched. Entries
            // already visited have been handled by the visitor.
            if (rc != 0) return rc;
        }
        return 0;
    }

    void _ldap_cacheusers(fxUserAuth& auth) {
        const fxLdapUserAttrs userNames(auth);
        if (Begin(auth) != 0) return;
        const qvString filter = fxLdapClassClause(auth.GetLDAPUserClassFilter());
        const auto attrs = UserListAttributes(auth);
        fxLdapTraceAttributes(auth, u"_ldap_cacheusers", attrs);
        const bool hideDisabled = auth.GetAuthHideDisabled();
        UserSearch(auth, u"_ldap_cacheusers", filter, attrs, [&](const LdapEntry& entry) {
            auto user = auth.NewUserRec();
            fxParseLdapUser(userNames, entry, fxLdapIdKinds::BinaryOrText, *user);
            // The fixup runs before the disabled check. A disabled user that is hidden still gets
            // its number in the map, and that pair is saved with the others.
            auth._idmap_userid_fixup(*user);
            if (user->IsDisabled() && hideDisabled) {
                auth.QVLog5(u"-> Caching User: %s, UserId: %u (USER DISABLED, Ignoring)",
                            user->m_strUsername, user->m_dwUserId);
                return;
            }
            auth.QVLog5(u"-> Caching User: %s, UserId: %u", user->m_strUsername, user->m_dwUserId);
            auth.UserCache().Add(user.get());
        });
    }

    void _ldap_cachegroups(fxUserAuth& auth, qvStringView names) {
        const fxLdapGroupAttrs groupNames(auth);
        if (Begin(auth) != 0) return;
        const qvString classClause = fxLdapClassClause(auth.GetLDAPGroupClassFilter());
        // The class clause is ANDed with the clause built from the requested names.
        const qvString filter =
            fxLdapAnd({classClause, fxLdapValuesClause(auth.GetLDAPAttrGroupName(), names)});
        const auto attrs = GroupAttributes(auth);
        fxLdapTraceAttributes(auth, u"_ldap_cachegroups", attrs);
        const LdapScope scope = fxLdapScope(auth.GetLDAPGroupSearchScope());
        auto visit = [&](const LdapEntry& entry) {
            auto group = auth.NewGroupRec();
            fxParseLdapGroup(groupNames, entry, fxLdapIdKinds::BinaryOrText, *group);
            auth._idmap_groupid_fixup(*group);
            // A group whose number is 0 after the fixup is skipped, and so is one already cached
            // under its number. The extra != 0 test only chooses which message is logged.
            const bool cached = static_cast<bool>(auth.GroupCache().FindById(group->m_dwGroupId)) &&
                                group->m_dwGroupId != 0;
            if (cached || group->m_dwGroupId == 0) {
                auth.QVLog5(u"_ldap_cachegroups() -> Group: %s, DN=%s, GroupId: %u is %s",
                            group->m_strGroupName, group->m_strDN, group->m_dwGroupId,
                            cached ? u"Already Cached" : u"Being skipped because of missing GroupId");
                return;
            }
            auth.QVLog5(u"-> Caching Group: %s, GroupId: %u", group->m_strGroupName,
                        group->m_dwGroupId);
            auth.GroupCache().Add(group.get());
        };
        for (const qvString& base : fxLdapBaseDNs(auth.GetLDAPGroupsBaseDN())) {
            const std::uint32_t rc =
                auth.GetLDAPUsePagedSearch()
                    ? m_conn.PagedSearch(auth, u"_ldap_cachegroups", base, scope, filter, attrs, visit)
                    : m_conn.Search(auth, u"_ldap_cachegroups", base, scope, filter, attrs, 0, visit);
            // A failing base stops the loop. Groups added from earlier bases stay in the cache.
            if (rc != 0) return;
        }
    }

    void _ldap_getuserinfo(fxUserAuth& auth, fxAuthUserRec& user, fxAuthLookup by) {
        const fxLdapUserAttrs userNames(auth);
        // Used only in the log text. For example, a lookup by name logs SearchType=1.
        const int kind = by == fxAuthLookup::ById ? 0 : by == fxAuthLookup::ByName ? 1 : 2;
        // A lookup by id searches for the directory id the map holds for the number. If the map
        // has no pair, the value is empty.
        qvString value = by == fxAuthLookup::ByName ? user.m_strUsername
                         : by == fxAuthLookup::ByDN ? user.m_strDN
                                                    : auth.UserIdMap().NativeIdOf(user.m_dwUserId).value_or(u"");
        auth.QVLog5(u"_ldap_getuserinfo(szUsernameOrId=%s,SearchType=%d(0=ID,1=Name,2=IsDN))",
                    by == fxAuthLookup::ById ? qvFormat(u"%u", user.m_dwUserId) : value, kind);
        const auto attrs = UserAttributes(auth);
        fxLdapTraceAttributes(auth, u"_ldap_getuserinfo", attrs);
        const qvString classClause = fxLdapClassClause(auth.GetLDAPUserClassFilter());
        bool found = false;
        auto visit = [&](const LdapEntry& entry) {
            // Later entries from other bases, or duplicates in one base, are ignored once an entry
            // has filled the record.
            if (found) return;  // the first entry wins
            found = true;
            // The requested number is kept, because a lookup by id whose entry yields no id (0)
            // must still leave the record under the number asked for.
            const std::uint32_t wantedId = user.m_dwUserId;
            // The record is reset, passing on its cached time, so that values from an earlier fill
            // do not mix with the new entry.
            user.Reset(user.m_dwCachedAt);
            fxParseLdapUser(userNames, entry, fxLdapIdKinds::BinaryOrText, user);
            if (by == fxAuthLookup::ById && user.m_dwUserId == 0) user.m_dwUserId = wantedId;
        };
        // The record stays untouched and found stays false, so the not-found message is logged.
        if (by == fxAuthLookup::ById && value.empty()) {
            // No directory id is known for the number: nothing to search for.
        } else if (by == fxAuthLookup::ByDN) {
            // A DN is read directly with base scope. The class clause is the filter, so a DN
            // naming a non-user entry yields nothing.
            if (m_conn.Search(auth, u"_ldap_getuserinfo", value, LdapScope::Base, classClause,
                              attrs, 0, visit) != 0)
                return;
        } else {
            // Ids are matched with fxLdapIdEquals, which builds the clause for the stored
            // directory id form; names are matched with plain equality.
            const qvString valueClause =
                by == fxAuthLookup::ById
                    ? fxLdapIdEquals(auth.GetLDAPAttrUserId(), value)
                    : fxLdapEquals(auth.GetLDAPAttrUserName(), value);
            const qvString filter = fxLdapAnd({classClause, valueClause});
            const LdapScope scope = fxLdapScope(auth.GetLDAPUserSearchScope());
            for (const qvString& base : fxLdapBaseDNs(auth.GetLDAPUsersBaseDN())) {
                if (m_conn.Search(auth, u"_ldap_getuserinfo", base, scope, filter, attrs, 0, visit) != 0)
                    return;
                // Stops at the first base with a hit.
                if (found) break;
            }
        }
        // Only a filled record is fixed up, so a missed lookup adds no pair to the map.
        if (found) auth._idmap_userid_fixup(user);
        auth.QVLog5(u"_ldap_getuserinfo() bFound = %d, GetAuthHideDisabled()=%d, "
                    u"pUser->GetUserEanbled()=%d, flags=%x\n",
                    found ? 1 : 0, auth.GetAuthHideDisabled() ? 1 : 0, user.m_bEnabled ? 1 : 0,
                    user.m_dwAccountFlags);
        // The hide setting only changes the message here; a disabled user's record stays filled.
        if (!found)
            auth.QVLog5(u"_ldap_getuserinfo() ->    User %s not found.", value);
        else if (user.IsDisabled() && auth.GetAuthHideDisabled())
            auth.QVLog5(u"_ldap_getuserinfo() ->    User %s not ENABLED.", user.m_strUsername);
        else
            auth.QVLog5(u"_ldap_getuserinfo() ->    User: %s, UserId: %u found.",
                        user.m_strUsername, user.m_dwUserId);
    }

    // Public for the membership walk: fills a group record by id, name or DN.
public:
    void _ldap_getgroupinfo(fxUserAuth& auth, fxAuthGroupRec& group, fxAuthLookup by) {
        const fxLdapGroupAttrs groupNames(auth);
        const int kind = by == fxAuthLookup::ById ? 0 : by == fxAuthLookup::ByName ? 1 : 2;
        qvString shown;
        qvString valueClause;
        // If the number has no directory id in the map, valueClause stays empty. The search is
        // then skipped and the group is reported not found.
        if (by == fxAuthLookup::ById) {
            const qvString nativeId = auth.GroupIdMap().NativeIdOf(group.m_dwGroupId).value_or(u"");
            shown = qvFormat(u"%u", group.m_dwGroupId);
            if (!nativeId.empty())
                valueClause = fxLdapIdEquals(auth.GetLDAPAttrGroupId(), nativeId);
        } else if (by == fxAuthLookup::ByName) {
            shown = group.m_strGroupName;
            valueClause = fxLdapEquals(auth.GetLDAPAttrGroupName(), group.m_strGroupName);
        } else {
            shown = group.m_strDN;
            valueClause = fxLdapEquals(auth.GetLDAPAttrGroupDN(), group.m_strDN);
        }
        auth.QVLog5(u"_ldap_getgroupinfo(szGroupNameOrId=%s,iSearchType=%d(0=id,1=name,2=dn))",
                    shown, kind);
        bool found = false;
        if (!valueClause.empty()) {
            // Unlike the cache fill, this filter also applies the group category clause.
            const qvString filter =
                fxLdapAnd({fxLdapClassClause(auth.GetLDAPGroupClassFilter()),
                           fxLdapCategoryClause(auth.GetLDAPGroupCategoryFilter()), valueClause});
            const auto attrs = GroupAttributes(auth);
            fxLdapTraceAttributes(auth, u"_ldap_getgroupinfo", attrs);
            const LdapScope scope = fxLdapScope(auth.GetLDAPGroupSearchScope());
            auto visit = [&](const LdapEntry& entry) {
                if (found) return;
                found = true;
                const std::uint32_t wantedId = group.m_dwGroupId;
                group.Reset(group.m_dwCachedAt);
                fxParseLdapGroup(groupNames, entry, fxLdapIdKinds::BinaryOrText, group);
                // As in the user lookup, a lookup by id keeps the requested number when the entry
                // yields 0.
                if (by == fxAuthLookup::ById && group.m_dwGroupId == 0) group.m_dwGroupId = wantedId;
            };
            for (const qvString& base : fxLdapBaseDNs(auth.GetLDAPGroupsBaseDN())) {
                if (m_conn.Search(auth, u"_ldap_getgroupinfo", base, scope, filter, attrs, 0, visit) != 0)
                    return;
                if (found) break;
            }
        }
        // No fixup is done and the record is left as it came in.
        if (!found) {
            auth.QVLog5(u"_ldap_getgroupinfo() ->     Group %s not found!", shown);
            return;
        }
        auth._idmap_groupid_fixup(group);
        auth.QVLog5(u"_ldap_getgroupinfo() ->    Group %s found. GroupName: %s, GroupId: %u", shown,
                    group.m_strGroupName, group.m_dwGroupId);
    }

private:
    void _ldap_genmembers(fxUserAuth& auth, fxAuthGroupRec& group) {
        const fxLdapUserAttrs userNames(auth);
        auth.QVLog5(u"_ldap_genmembers(pGroup->GetGroupName()=%s,pGroup->GetGroupId()=%u)",
                    group.m_strGroupName, group.m_dwGroupId);
        if (Begin(auth) != 0) return;
        const qvString classClause = fxLdapClassClause(auth.GetLDAPUserClassFilter());
        // Matches users whose primary group id attribute equals this group's mapped number. A
        // group numbered 42 gives a clause like (attr=42).
        const qvString primary =
            qvFormat(u"(%s=%u)", auth.GetLDAPAttrUserPrimGID(), group.m_dwGroupId);
        // A group without a DN has no listed members to find: only its primary-group members.
        const qvString filter =
            group.m_strDN.empty()
                ? fxLdapAnd({classClause, primary})
                : fxLdapAnd({classClause,
                             fxLdapOr({primary, fxLdapEquals(auth.GetLDAPAttrUserMemberOf(),
                                                             group.m_strDN)})});
        const auto attrs = UserAttributes(auth);
        fxLdapTraceAttributes(auth, u"_ldap_genmembers", attrs);
        const bool hideDisabled = auth.GetAuthHideDisabled();
        // On a failed search, the members already added stay, but m_bMembersGenerated is not set,
        // so the list is not treated as complete.
        if (UserSearch(auth, u"_ldap_genmembers", filter, attrs, [&](const LdapEntry& entry) {
                auto user = auth.NewUserRec();
                fxParseLdapUser(userNames, entry, fxLdapIdKinds::BinaryOrText, *user);
                auth._idmap_userid_fixup(*user);
                if (user->IsDisabled() && hideDisabled) {
                    auth.QVLog5(u"->    Found member: %s, UserId: %u, user diabled, ignoring",
                                user->m_strUsername, user->m_dwUserId);
                    return;
                }
                auth.QVLog5(u"->    Found member: %s, UserId: %u", user->m_strUsername,
                            user->m_dwUserId);
                // Each member is recorded under the number the fixup just gave it.
                group.AddMember(user->m_dwUserId, user->m_strUsername);
            }) != 0)
            return;
        auth.QVLog5(u"->    Group %s has %d members", group.m_strGroupName,
                    static_cast<int>(group.GetMemberCount()));
        group.m_bMembersGenerated = true;
    }

    void _ldap_genmembership(fxUserAuth& auth, fxAuthUserRec& user) {
        auth.QVLog5(u"_ldap_genmembership(pUser->m_strUsername=%s)", user.m_strUsername);
        if (Begin(auth) != 0) return;
        const qvString filter =
            fxLdapAnd({fxLdapClassClause(auth.GetLDAPUserClassFilter()),
                       fxLdapEquals(auth.GetLDAPAttrUserName(), user.m_strUsername)});
        // Only the id, name and member-of attributes are fetched, since the groups are resolved
        // separately by DN.
        const std::vector<qvString> attrs = {auth.GetLDAPAttrUserId(), auth.GetLDAPAttrUserName(),
                                             auth.GetLDAPAttrUserMemberOf()};
        fxLdapTraceAttributes(auth, u"_ldap_genmembership", attrs);
        const qvString memberOfAttr = auth.GetLDAPAttrUserMemberOf();
        std::vector<qvString> memberOf;
        bool found = false;
        const LdapScope scope = fxLdapScope(auth.GetLDAPUserSearchScope());
        for (const qvString& base : fxLdapBaseDNs(auth.GetLDAPUsersBaseDN())) {
            if (m_conn.Search(auth, u"_ldap_genmembership", base, scope, filter, attrs, 0,
                              [&](const LdapEntry& entry) {
                                  if (found) return;
                                  found = true;
                                  // Attribute names are compared without case, and each UTF-8
                                  // value is converted to a wide string DN.
                                  for (const auto& attribute : entry.attributes)
                                      if (EqualsNoCase(attribute.name, memberOfAttr))
                                          for (const auto& v : attribute.values)
                                              memberOf.push_back(UTF8ToWide(v));
                              }) != 0)
                return;
            if (found) break;
        }
        // Each DN is taken from the cache while it is fresh. An expired entry is removed and
        // fetched again.
        for (const qvString& dn : memberOf) {
            auth.QVLog5(u"->    Member Of: %s", dn);
            qvRef<fxAuthGroupRec> group = auth.GroupCache().FindByDN(dn);
            if (group && auth.IsExpired(*group)) {
                auth.GroupCache().Remove(group.get());
                group = {};
            }
            if (!group) {
                auto fresh = auth.NewGroupRec();
                fresh->m_strDN = dn;
                // The group is looked up by its DN attribute across the group bases. It inherits
                // the connection and id map from the Begin call above.
                _ldap_getgroupinfo(auth, *fresh, fxAuthLookup::ByDN);
                // Any error ends the walk. Memberships added so far stay, and
                // m_bMembershipGenerated is not set.
                if (auth.QVGetLastError() != 0) return;
                // A DN that the lookup did not mark found is skipped and not cached.
                if (!fresh->m_bFound) continue;
                auth.GroupCache().Add(fresh.get());
                group = fresh;
            }
            user.AddMembership(group->m_dwGroupId, group->m_strGroupName);
        }
        // An empty id list means no group was resolved, even if the entry listed DNs.
        if (user.m_strMembershipIds.empty())
            auth.QVLog5(u"->    User is not a member of any groups.");
        else
            auth.QVLog5(u"->    User %s is a member of %s", user.m_strUsername, user.m_strMembership);
        // Set only when every DN was handled without error.
        user.m_bMembershipGenerated = true;
    }

    // One connection per provider, shared by every operation of this object and closed by
    // Disconnect.
    fxLdapConnection m_conn;
};

}  // namespace

// Each call makes a separate provider with its own connection.
std::unique_ptr<fxUserAuthProvider> fxMakeLdapProvider() {
    return std::make_unique<fxLdapProvider>();
}

}  // namespace qvx
