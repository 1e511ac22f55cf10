// The Active Directory provider over LDAP (AuthType 3): numbers are the relative ids of the SIDs,
// found again through the domain's SID prefix.
#include "foundation/qvDebugTrace.h"
#include "foundation/qvFormat.h"
#include "foundation/qvuSkinnyWide.h"
#include "platform/AccountSid.h"
#include "platform/SystemError.h"
#include "userauth/fxLdapConnection.h"
#include "userauth/fxLdapEntry.h"
#include "userauth/fxLdapFilter.h"
#include "userauth/fxLdapIds.h"
#include "userauth/fxLdapProviders.h"
#include "userauth/fxProviderGuard.h"
#include "userauth/fxUserAuth.h"

namespace qvx {
namespace {

using platform::LdapEntry;
using platform::LdapScope;

// Splits a list at ";" and "|" into its non-empty parts.
std::vector<qvString> SplitBases(qvStringView list) {
    std::vector<qvString> parts;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t end = list.find_first_of(u";|", start);
        if (end == qvStringView::npos) end = list.size();
        // Each ';' or '|' ends a part and empty parts are dropped, so "a;;b|c;" yields "a", "b"
        // and "c", and an empty list yields no parts at all.
        if (end > start) parts.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// Serves the provider calls by searching the directory through one fxLdapConnection, each public
// call running its body under fxGuardedOperation and returning that wrapper's result. GetUserInfo
// and GetGroupInfo bind before their body, while the other bodies bind themselves. Every bind also
// tries to learn the domain SID prefixes, once per fxUserAuth; the id lookups need them.
class fxActiveDirectoryProvider final : public fxUserAuthProvider {
public:
    fxActiveDirectoryProvider() : m_conn(true) {}

    std::uint32_t CacheUsers(fxUserAuth& auth) override {
        return fxGuardedOperation(auth, [&] { _actdir_cacheusers(auth); });
    }
    std::uint32_t CacheGroups(fxUserAuth& auth, qvStringView names) override {
        return fxGuardedOperation(auth, [&] { _actdir_cachegroups(auth, names); });
    }
    std::uint32_t GetUserInfo(fxUserAuth& auth, fxAuthUserRec& user, fxAuthLookup by) override {
        return fxGuardedOperation(auth, [&] {
            // The body runs only when the bind succeeds; otherwise the record is left as it came
            // and the bind's error stays in auth for the wrapper to return.
            if (_actdir_connect(auth) == 0) _actdir_getuserinfo(auth, user, by);
        });
    }
    std::uint32_t GetGroupInfo(fxUserAuth& auth, fxAuthGroupRec& group, fxAuthLookup by) override {
        return fxGuardedOperation(auth, [&] {
            // Same order as GetUserInfo: bind first, and search only on a zero result.
            if (_actdir_connect(auth) == 0) _actdir_getgroupinfo(auth, group, by);
        });
    }
    std::uint32_t GenMembers(fxUserAuth& auth, fxAuthGroupRec& group) override {
        return fxGuardedOperation(auth, [&] { _actdir_genmembers(auth, group); });
    }
    std::uint32_t GenMembership(fxUserAuth& auth, fxAuthUserRec& user) override {
        return fxGuardedOperation(auth, [&] { _actdir_genmembership(auth, user); });
    }
    void Disconnect(fxUserAuth& auth) override {
        // Disconnect goes through qvGuarded with a fallback that does nothing, so no error code is
        // produced here.
        qvGuarded([&] { m_conn.Disconnect(auth); }, [] {});
    }

private:
    // A nonzero result means the bind itself failed; after a successful bind the result is
    // whatever error auth holds once LearnDomainSid has run.
    std::uint32_t _actdir_connect(fxUserAuth& auth) {
        if (m_conn.Connect(auth) != 0) return auth.QVGetLastError();
        LearnDomainSid(auth);  // a directory that does not know the account still counts as bound
        return auth.QVGetLastError();
    }

    // The domain's SID: the bind account's SID from the system's account database
    // (LookupAccountName on the directory's computer, Windows only), else the objectSid of the
    // bind account's own entry in the directory: the entry itself when the bind name is a DN,
    // otherwise the entry whose name attribute holds it under the user base DNs. (Linux has no
    // such database, and under wine, or for a directory of another domain, the lookup fails.)
    void LearnDomainSid(fxUserAuth& auth) {
        // The prefixes are kept in auth, so once learned, the later binds of the same fxUserAuth
        // skip every lookup here.
        if (!auth.m_strSidPrefix.empty()) return;
        const qvString account = auth.GetLDAPUsername();
        const qvString idAttr = u"objectSid";
        std::optional<std::string> sid;
        // A bind name holding '=' is taken as a DN and never sent to the account database; an
        // empty one skips both lookups and ends in the not-found log.
        if (!account.empty() && account.find(u'=') == qvString::npos) {
            const platform::AccountSidResult found =
                platform::AccountSidOf(auth.GetAuthPCName(), account);
            // The account database's answer counts only when fxSidText can render it; otherwise
            // the failure is logged and the directory is asked instead.
            if (found.sid && fxSidText(*found.sid))
                sid = found.sid;
            else
                auth.QVLog1(u"_lookupSID() LookupAccountName(%s,%s) failed %d\n", auth.GetAuthPCName(),
                            account, static_cast<int>(found.error));
        }
        // Takes the first objectSid value that fxSidText can render and ignores every later one,
        // so an entry or base searched after a hit cannot replace it.
        auto visit = [&](const LdapEntry& entry) {
            for (const auto& attribute : entry.attributes)
                if (!sid && EqualsNoCase(attribute.name, idAttr) && !attribute.values.empty() &&
                    fxSidText(attribute.values.front()))
                    sid = attribute.values.front();
        };
        if (sid) {
            // known from the account database
        } else if (account.find(u'=') != qvString::npos) {
            // A base-scope read of the bind DN itself; when the search fails the method returns
            // with the prefix still empty, so the next bind tries again.
            if (m_conn.Search(auth, u"_actdir_connect", account, LdapScope::Base,
                              u"(objectClass=*)", {idAttr}, 0, visit) != 0)
                return;
        } else if (!account.empty()) {
            const qvString name = account.substr(0, account.find(u'@'));
            const qvString filter = fxLdapEquals(auth.GetLDAPAttrUserName(), name);
            // The user bases are searched in order, and the loop stops after the first base that
            // yielded a SID.
            for (const qvString& base : fxLdapBaseDNs(auth.GetLDAPUsersBaseDN())) {
                if (m_conn.Search(auth, u"_actdir_connect", base, LdapScope::Subtree, filter,
                                  {idAttr}, 0, visit) != 0)
                    return;
                if (sid) break;
            }
        }
        // Ends with the prefix still empty; ById user lookups then log and return without
        // searching.
        if (!sid) {
            auth.QVLog1(u"_actdir_connect() _lookupSID() FAILED, Error=%d/0x%x, msg=%s\n", 1332, 1332,
                        u"the bind account's objectSid was not found");
            return;
        }
        // The binary SID is read in its standard layout: byte 0 is the revision, byte 1 the
        // sub-authority count, bytes 2 to 7 the identifier authority in big-endian order, and each
        // sub-authority follows as four little-endian bytes.
        const qvString text = *fxSidText(*sid);
        const auto* bytes = reinterpret_cast<const unsigned char*>(sid->data());
        std::uint64_t authority = 0;
        // E.g. revision 1 with authority bytes 00 00 00 00 00 05 gives the short prefix "S-1-5".
        for (int i = 2; i < 8; ++i) authority = (authority << 8) | bytes[i];
        auth.m_strShortSidPrefix = qvFormat(u"S-%d-%I64u", static_cast<int>(bytes[0]), authority);
        // Bytes 8 to 11 are read only when the count is above zero, and a SID with no
        // sub-authorities gives 0; e.g. bytes 15 00 00 00 give 21.
        auth.m_dwFirstSubAuthority =
            bytes[1] > 0 ? std::uint32_t{bytes[8]} | std::uint32_t{bytes[9]} << 8 |
                               std::uint32_t{bytes[10]} << 16 | std::uint32_t{bytes[11]} << 24
                         : 0;
        // Dropping the last dash-separated part removes the bind account's own RID, e.g.
        // "S-1-5-21-1-2-3-1104" gives "S-1-5-21-1-2-3"; user and group RIDs are later appended to
        // this prefix.
        auth.m_strSidPrefix = text.substr(0, text.rfind(u'-'));
        auth.QVLog5(u"_actdir_connect() _lookupSID() returns a prefix of [%s] and a short prefix of "
                    u"[%s]\n",
                    auth.m_strSidPrefix, auth.m_strShortSidPrefix);
        auth.QVLog5(u"_actdir_connect() SIDPREFIX=[%s] SHORTSIDPREFIX=[%s]\n", auth.m_strSidPrefix,
                    auth.m_strShortSidPrefix);
    }

    // Attributes for bulk caching of users; unlike UserAttributes, it leaves out the primary group
    // id attribute.
    std::vector<qvString> UserListAttributes(fxUserAuth& auth) {
        return {auth.GetLDAPAttrUserId(),      auth.GetLDAPAttrUserName(),
                auth.GetLDAPAttrUserDN(),      auth.GetLDAPAttrUserFullName(),
                auth.GetLDAPAttrUserHomeDir(), auth.GetLDAPAttrUserEmail(),
                auth.GetLDAPAttrUserEnabled()};
    }
    // Attributes for single-user lookups and member searches, which also need the primary group
    // id.
    std::vector<qvString> UserAttributes(fxUserAuth& auth) {
        return {auth.GetLDAPAttrUserId(),       auth.GetLDAPAttrUserName(),
                auth.GetLDAPAttrUserDN(),       auth.GetLDAPAttrUserPrimGID(),
                auth.GetLDAPAttrUserFullName(), auth.GetLDAPAttrUserHomeDir(),
                auth.GetLDAPAttrUserEmail(),    auth.GetLDAPAttrUserEnabled()};
    }
    // Group lookups and caching read the id, name and DN attributes plus the organisational unit
    // name.
    std::vector<qvString> GroupAttributes(fxUserAuth& auth) {
        return {auth.GetLDAPAttrGroupId(), auth.GetLDAPAttrGroupName(), auth.GetLDAPAttrGroupDN(),
                auth.GetLDAPAttrOrgUnitName()};
    }

    // Fills the user cache from every configured user base with paged searches. The first base
    // whose search fails ends the whole pass, and what earlier bases added stays cached.
    void _actdir_cacheusers(fxUserAuth& auth) {
        const fxLdapUserAttrs userNames(auth);
        if (_actdir_connect(auth) != 0) return;
        // The filter holds only the object-class clause, so every user of that class is a
        // candidate.
        const qvString filter = fxLdapAnd({fxLdapClassClause(auth.GetLDAPUserClassFilter())});
        const auto attrs = UserListAttributes(auth);
        fxLdapTraceAttributes(auth, u"_actdir_cacheusers", attrs);
        const bool hideDisabled = auth.GetAuthHideDisabled();
        const LdapScope scope = fxLdapScope(auth.GetLDAPUserSearchScope());
        for (const qvString& base : fxLdapBaseDNs(auth.GetLDAPUsersBaseDN())) {
            if (m_conn.PagedSearch(auth, u"_actdir_cacheusers", base, scope, filter, attrs,
                                   [&](const LdapEntry& entry) {
                                       auto user = auth.NewUserRec();
                                       fxParseLdapUser(userNames, entry, fxLdapIdKinds::Binary, *user);
                                       // The record is parsed first because IsDisabled reads the
                                       // parsed flags; a disabled user is dropped only when the
                                       // hide-disabled setting is on.
                                       if (user->IsDisabled() && hideDisabled) {
                                           auth.QVLog5(u"-> Caching User: %s, UserId: %u (USER "
                                                       u"DISABLED, Ignoring)",
                                                       user->m_strUsername, user->m_dwUserId);
                                           return;
                                       }
                                       auth.QVLog5(u"-> Caching User: %s, UserId: %u",
                                                   user->m_strUsername, user->m_dwUserId);
                                       // A record reaches the cache only after both the parse and
                                       // the hide check.
                                       auth.UserCache().Add(user.get());
                                   }) != 0)
                return;
        }
    }

    // Caches the groups that match the category and class filters and, through fxLdapValuesClause,
    // the given names. Each group base is read in turn with a plain, not paged, search, and a
    // failing base ends the pass.
    void _actdir_cachegroups(fxUserAuth& auth, qvStringView names) {
        const fxLdapGroupAttrs groupNames(auth);
        if (_actdir_connect(auth) != 0) return;
        const qvString classes = fxLdapClassClause(auth.GetLDAPGroupClassFilter());
        const qvString category = fxLdapCategoryClause(auth.GetLDAPGroupCategoryFilter());
        const qvString filter =
            fxLdapAnd({category, classes, fxLdapValuesClause(auth.GetLDAPAttrGroupName(), names)});
        const auto attrs = GroupAttributes(auth);
        fxLdapTraceAttributes(auth, u"_actdir_cachegroups", attrs);
        const LdapScope scope = fxLdapScope(auth.GetLDAPGroupSearchScope());
        for (const qvString& base : fxLdapBaseDNs(auth.GetLDAPGroupsBaseDN())) {
            if (m_conn.Search(auth, u"_actdir_cachegroups", base, scope, filter, attrs, 0,
                              [&](const LdapEntry& entry) {
                                  auto group = auth.NewGroupRec();
                                  fxParseLdapGroup(groupNames, entry, fxLdapIdKinds::Binary, *group);
                                  auth.QVLog5(u"-> Caching Group: %s, GroupId: %u",
                                              group->m_strGroupName, group->m_dwGroupId);
                                  auth.GroupCache().Add(group.get());
                              }) != 0)
                return;
        }
    }

    // Fills user from the first directory entry that matches one of three keys; the caller must
    // already have bound, as GetUserInfo does before calling it.
    void _actdir_getuserinfo(fxUserAuth& auth, fxAuthUserRec& user, fxAuthLookup by) {
        const fxLdapUserAttrs userNames(auth);
        qvString value;
        qvString valueClause;
        // ById rebuilds the SID from the domain prefix plus the number as its RID, e.g. prefix
        // "S-1-5-21-1-2-3" and id 1105 search for "S-1-5-21-1-2-3-1105"; without a learned prefix
        // no such value can be formed.
        if (by == fxAuthLookup::ById) {
            if (auth.m_strSidPrefix.empty()) {
                auth.QVLog1(u"_actdir_getuserinfo(%u) the domain's SID prefix is not known",
                            user.m_dwUserId);
                return;
            }
            value = qvFormat(u"%s-%d", auth.m_strSidPrefix, static_cast<std::int32_t>(user.m_dwUserId));
            valueClause = fxLdapIdEquals(auth.GetLDAPAttrUserId(), value);
        } else if (by == fxAuthLookup::ByName) {
            value = user.m_strUsername;
            valueClause = fxLdapEquals(auth.GetLDAPAttrUserName(), value);
        } else {
            value = user.m_strDN;
            valueClause = fxLdapEquals(auth.GetLDAPAttrUserDN(), value);
        }
        auth.QVLog5(u"_actdir_getuserinfo(szUsernameOrId=%s,bIsUserId=%d)", value,
                    by == fxAuthLookup::ById ? 1 : 0);
        const qvString filter =
            fxLdapAnd({fxLdapClassClause(auth.GetLDAPUserClassFilter()), valueClause});
        const auto attrs = UserAttributes(auth);
        fxLdapTraceAttributes(auth, u"_actdir_getuserinfo", attrs);
        const LdapScope scope = fxLdapScope(auth.GetLDAPUserSearchScope());
        bool found = false;
        for (const qvString& base : fxLdapBaseDNs(auth.GetLDAPUsersBaseDN())) {
            if (m_conn.Search(auth, u"_actdir_getuserinfo", base, scope, filter, attrs, 0,
                              [&](const LdapEntry& entry) {
                                  // Only the first entry across all bases is used; the record is
                                  // reset with its current cached-at value before the entry is
                                  // parsed into it.
                                  if (found) return;
                                  found = true;
                                  user.Reset(user.m_dwCachedAt);
                                  fxParseLdapUser(userNames, entry, fxLdapIdKinds::Binary, user);
                              }) != 0)
                return;
            // A later base is searched only when no earlier one matched.
            if (found) break;
        }
        auth.QVLog5(u"_actdir_getuserinfo(), bFound = %d, GetAuthHideDisabled()=%d, "
                    u"pUser->GetUserEanbled()=%d, flags=%x\n",
                    found ? 1 : 0, auth.GetAuthHideDisabled() ? 1 : 0, user.m_bEnabled ? 1 : 0,
                    user.m_dwAccountFlags);
        // A disabled user found while hiding is only logged differently here; the record keeps its
        // parsed state for the caller.
        if (!found)
            auth.QVLog5(u"->    User %s not found.", value);
        else if (user.IsDisabled() && auth.GetAuthHideDisabled())
            auth.QVLog5(u"->    User %s not ENABLED.", user.m_strUsername);
        else
            auth.QVLog5(u"->    User: %s, UserId: %u found.", user.m_strUsername, user.m_dwUserId);
    }

    // Fills group from the first entry matching a name, a number or a DN. Like the user lookup, it
    // relies on an existing bind and on the prefixes learned there.
    void _actdir_getgroupinfo(fxUserAuth& auth, fxAuthGroupRec& group, fxAuthLookup by) {
        const fxLdapGroupAttrs groupNames(auth);
        const qvString idAttr = auth.GetLDAPAttrGroupId();
        qvString shown;
        qvString valueClause;
        if (by == fxAuthLookup::ByName) {
            shown = group.m_strGroupName;
            // By name, either the configured name attribute or the directory's own "name"
            // attribute may match.
            valueClause =
                fxLdapOr({fxLdapEquals(auth.GetLDAPAttrGroupName(), shown), fxLdapEquals(u"name", shown)});
        } else if (by == fxAuthLookup::ById) {
            const std::uint32_t id = group.m_dwGroupId;
            shown = qvFormat(u"%u", id);
            auto sidClause = [&](const qvString& sid) {
                return fxLdapIdEquals(idAttr, sid);
            };
            // E.g. id 512 with short prefix "S-1-5", first sub-authority 21 and prefix
            // "S-1-5-21-1-2-3" tries the plain number 512, "S-1-5-21-512", "S-1-5-32-512" and
            // "S-1-5-21-1-2-3-512".
            if (id < 1000) {
                // Built-in groups live under the authority's sub-authority 32; the domain's own
                // groups below 1000 (512 Domain Admins, 513 Domain Users, ...) under its SID.
                valueClause = fxLdapOr(
                    {fxLdapEquals(idAttr, shown),
                     sidClause(qvFormat(u"%s-%u-%s", auth.m_strShortSidPrefix,
                                        auth.m_dwFirstSubAuthority, shown)),
                     sidClause(qvFormat(u"%s-32-%s", auth.m_strShortSidPrefix, shown)),
                     auth.m_strSidPrefix.empty()
                         ? qvString()
                         : sidClause(qvFormat(u"%s-%s", auth.m_strSidPrefix, shown))});
            } else {
                // From 1000 up, only the plain number or the domain SID with the number as its RID
                // is tried, e.g. 1105 under "S-1-5-21-1-2-3" gives "S-1-5-21-1-2-3-1105".
                valueClause =
                    fxLdapOr({fxLdapEquals(idAttr, shown),
                              sidClause(qvFormat(u"%s%c%s", auth.m_strSidPrefix, u'-', shown))});
            }
        } else {
            shown = group.m_strDN;
            valueClause = fxLdapEquals(auth.GetLDAPAttrGroupDN(), shown);
        }
        auth.QVLog5(u"_actdir_getgroupinfo(szGroupNameOrId=%s,isId=%d)", shown,
                    by == fxAuthLookup::ById ? 1 : 0);
        const qvString category = fxLdapCategoryClause(auth.GetLDAPGroupCategoryFilter());
        // The class, category and key clauses must all match.
        const qvString filter =
            fxLdapAnd({fxLdapClassClause(auth.GetLDAPGroupClassFilter()), category, valueClause});
        const auto attrs = GroupAttributes(auth);
        fxLdapTraceAttributes(auth, u"_actdir_getgroupinfo", attrs);
        const LdapScope scope = fxLdapScope(auth.GetLDAPGroupSearchScope());
        bool found = false;
        for (const qvString& base : fxLdapBaseDNs(auth.GetLDAPGroupsBaseDN())) {
            if (m_conn.Search(auth, u"_actdir_getgroupinfo", base, scope, filter, attrs, 0,
                              [&](const LdapEntry& entry) {
                                  if (found) return;
                                  found = true;
                                  group.Reset(group.m_dwCachedAt);
                                  fxParseLdapGroup(groupNames, entry, fxLdapIdKinds::Binary, group);
                              }) != 0)
                return;
            // As in the user lookup, the search stops after the first base that produced an entry.
            if (found) break;
        }
        if (!found)
            auth.QVLog5(u"->     Group %s not found!", shown);
        else
            auth.QVLog5(u"->    Group %s found. GroupName: %s, GroupId: %u", shown,
                        group.m_strGroupName, group.m_dwGroupId);
    }

    // Collects as members the users whose primary group id equals the group's number or, when the
    // group's DN is known, whose memberOf holds that DN. Disabled users are left out when hiding
    // is on.
    void _actdir_genmembers(fxUserAuth& auth, fxAuthGroupRec& group) {
        const fxLdapUserAttrs userNames(auth);
        auth.QVLog5(u"_actdir_genmembers(pGroup->GetGroupName()=%s,pGroup->GetGroupId()=%u)",
                    group.m_strGroupName, group.m_dwGroupId);
        if (_actdir_connect(auth) != 0) return;
        const qvString classClause = fxLdapClassClause(auth.GetLDAPUserClassFilter());
        const qvString primary =
            qvFormat(u"(%s=%u)", auth.GetLDAPAttrUserPrimGID(), group.m_dwGroupId);
        const qvString filter =
            group.m_strDN.empty()
                ? fxLdapAnd({classClause, primary})
                : fxLdapAnd({classClause,
                             fxLdapOr({primary, fxLdapEquals(auth.GetLDAPAttrUserMemberOf(),
                                                             group.m_strDN)})});
        // The group's own entry, the group bases and the user bases.
        const qvString groupsBase = auth.GetLDAPGroupsBaseDN();
        // E.g. name "Staff", group base "OU=G,DC=x" and user base "OU=U,DC=x" give
        // "CN=Staff,OU=G,DC=x;OU=G,DC=x;OU=U,DC=x", three bases searched in that order.
        qvString bases = qvFormat(u"%s=%s,%s;%s", u"CN", fxLdapDnValue(group.m_strGroupName),
                                  groupsBase, groupsBase);
        // The separator is added only when the text does not already end in ';', so the user bases
        // always begin a part of their own.
        if (!bases.ends_with(u';')) bases += u';';
        bases += auth.GetLDAPUsersBaseDN();
        const auto attrs = UserAttributes(auth);
        fxLdapTraceAttributes(auth, u"_actdir_genmembers", attrs);
        const bool hideDisabled = auth.GetAuthHideDisabled();
        const LdapScope scope = fxLdapScope(auth.GetLDAPUserSearchScope());
        // A failing base ends the method before m_bMembersGenerated is set, so the group is not
        // marked as generated.
        for (const qvString& base : SplitBases(bases)) {
            if (m_conn.PagedSearch(auth, u"_actdir_genmembers", base, scope, filter, attrs,
                                   [&](const LdapEntry& entry) {
                                       auto user = auth.NewUserRec();
                                       fxParseLdapUser(userNames, entry, fxLdapIdKinds::Binary, *user);
                                       if (user->IsDisabled() && hideDisabled) {
                                           auth.QVLog5(u"->    Found member: %s, UserId: %u, user "
                                                       u"diabled, ignoring",
                                                       user->m_strUsername, user->m_dwUserId);
                                           return;
                                       }
                                       auth.QVLog5(u"->    Found member: %s, UserId: %u",
                                                   user->m_strUsername, user->m_dwUserId);
                                       group.AddMember(user->m_dwUserId, user->m_strUsername);
                                   }) != 0)
                return;
        }
        auth.QVLog5(u"->    Group %s has %d members", group.m_strGroupName,
                    static_cast<int>(group.GetMemberCount()));
        // Reached only after every base was searched without failure.
        group.m_bMembersGenerated = true;
    }

    // Reads the memberOf DNs of the first user matching the name. Each DN is then turned into a
    // group record, taken from the cache or from the directory, and recorded as a membership of
    // the user.
    void _actdir_genmembership(fxUserAuth& auth, fxAuthUserRec& user) {
        auth.QVLog5(u"_actdir_genmembership(pUser->m_strUsername=%s)", user.m_strUsername);
        if (_actdir_connect(auth) != 0) return;
        const qvString filter =
            fxLdapAnd({fxLdapClassClause(auth.GetLDAPUserClassFilter()),
                       fxLdapEquals(auth.GetLDAPAttrUserName(), user.m_strUsername)});
        const qvString memberOfAttr = auth.GetLDAPAttrUserMemberOf();
        const std::vector<qvString> attrs = {memberOfAttr};
        fxLdapTraceAttributes(auth, u"_actdir_genmembership", attrs);
        std::vector<qvString> memberOf;
        bool found = false;
        const LdapScope scope = fxLdapScope(auth.GetLDAPUserSearchScope());
        for (const qvString& base : fxLdapBaseDNs(auth.GetLDAPUsersBaseDN())) {
            if (m_conn.Search(auth, u"_actdir_genmembership", base, scope, filter, attrs, 0,
                              [&](const LdapEntry& entry) {
                                  // Only the first matching entry's memberOf values are collected.
                                  if (found) return;
                                  found = true;
                                  for (const auto& attribute : entry.attributes)
                                      if (EqualsNoCase(attribute.name, memberOfAttr))
                                          for (const auto& v : attribute.values)
                                              memberOf.push_back(UTF8ToWide(v));
                              }) != 0)
                return;
            if (found) break;
        }
        for (const qvString& dn : memberOf) {
            auth.QVLog5(u"->    Member Of: %s", dn);
            qvRef<fxAuthGroupRec> group = auth.GroupCache().FindByDN(dn);
            // An expired cache entry is removed and looked up again rather than reused.
            if (group && auth.IsExpired(*group)) {
                auth.GroupCache().Remove(group.get());
                group = {};
            }
            if (!group) {
                auto fresh = auth.NewGroupRec();
                // The group is looked up by name, using the value fxLdapFirstRdnValue takes from
                // the DN, not by the DN itself.
                fresh->m_strGroupName = fxLdapFirstRdnValue(dn);
                _actdir_getgroupinfo(auth, *fresh, fxAuthLookup::ByName);
                // A directory error ends the method with m_bMembershipGenerated unset; a group
                // that simply was not found is skipped.
                if (auth.QVGetLastError() != 0) return;
                if (!fresh->m_bFound) continue;
                auth.GroupCache().Add(fresh.get());
                group = fresh;
            }
            user.AddMembership(group->m_dwGroupId, group->m_strGroupName);
        }
        if (user.m_strMembershipIds.empty())
            auth.QVLog5(u"->    User is not a member of any groups.");
        else
            auth.QVLog5(u"->    User %s is a member of %s", user.m_strUsername, user.m_strMembership);
        // Marked as generated even when the user was not found or belongs to no groups.
        user.m_bMembershipGenerated = true;
    }

    fxLdapConnection m_conn;
};

}  // namespace

// Each call makes a new provider with its own connection.
std::unique_ptr<fxUserAuthProvider> fxMakeActiveDirectoryProvider() {
    return std::make_unique<fxActiveDirectoryProvider>();
}

}  // namespace qvx
