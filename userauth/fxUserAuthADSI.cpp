// The ADSI provider (AuthType 6): Active Directory read the way its ADSI LDAP paths read it
// ("LDAP://server:port/DN"), over the LDAP client seam on every target. Each operation binds at
// its start and lets go at its end (after the id map is saved); a group's member attribute is
// read in ranges of 1000 values ("member;range=0-999", "member;range=1000-1999", ...), so groups
// of any size come in bounded pieces.
#include <chrono>
#include <set>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvFormat.h"
#include "foundation/qvNumbers.h"
#include "foundation/qvuSkinnyWide.h"
#include "userauth/fxAccountProviders.h"
#include "userauth/fxAuthCache.h"
#include "userauth/fxLdapConnection.h"
#include "userauth/fxLdapEntry.h"
#include "userauth/fxLdapFilter.h"
#include "userauth/fxLdapIds.h"
#include "userauth/fxProviderGuard.h"
#include "userauth/fxUserAuth.h"

namespace qvx {
namespace {

using platform::LdapEntry;
using platform::LdapScope;

// Values per ranged read of the member attribute.
constexpr std::uint32_t kMemberRange = 1000;

// Turns a dotted domain into a DN of DC parts, each value escaped by fxLdapDnValue, e.g.
// "corp.example.com" becomes "DC=corp,DC=example,DC=com". Empty parts, as from a trailing dot, are
// skipped, and an empty domain gives an empty DN.
qvString DomainDN(qvStringView domain) {
    qvString dn;
    std::size_t start = 0;
    // The <= lets the last part, which has no dot after it, be taken before start moves past the
    // end.
    while (start <= domain.size()) {
        std::size_t dot = domain.find(u'.', start);
        if (dot == qvStringView::npos) dot = domain.size();
        if (dot > start) {
            if (!dn.empty()) dn += u",";
            dn += u"DC=" + fxLdapDnValue(domain.substr(start, dot - start));
        }
        start = dot + 1;
    }
    return dn;
}

// Every character is overwritten with zero before the string is cleared.
void Wipe(qvString& text) {
    std::fill(text.begin(), text.end(), u'\0');
    text.clear();
}

// The range a ranged attribute name states ("member;range=1000-1999" or "...=1000-*"): its
// upper bound, or none for "*" (the last piece).
struct RangeName {
    // True when the name carried a range with a '-'.
    bool ranged = false;
    // True when the upper bound is "*", the final piece.
    bool last = false;
    // The parsed upper bound; it stays 0 for the final piece.
    std::uint32_t high = 0;
};
// E.g. with attribute "member", "member;range=1000-1999" gives ranged with high 1999, and
// "member;range=2000-*" gives ranged and last. Another attribute, a name no longer than the prefix
// or a range without '-' gives ranged false. The prefix is compared without regard to case.
RangeName ParseRange(qvStringView name, qvStringView attribute) {
    RangeName out;
    const qvString prefix = qvString(attribute) + u";range=";
    if (name.size() <= prefix.size() || !EqualsNoCase(name.substr(0, prefix.size()), prefix))
        return out;
    const qvStringView range = name.substr(prefix.size());
    const std::size_t dash = range.find(u'-');
    if (dash == qvStringView::npos) return out;
    out.ranged = true;
    const qvStringView high = range.substr(dash + 1);
    out.last = high == u"*";
    if (!out.last) out.high = qvParseTruncatedUInt(high);
    return out;
}

// Serves each provider call inside Operation, which binds a fresh LdapSession for the call and
// closes it afterwards, so no session is kept between operations. Parsed records get their numbers
// through the id-map fixups of auth, and ById lookups turn a number back into a native id through
// those maps before searching.
class fxAdsiProvider final : public fxUserAuthProvider {
public:
    std::uint32_t CacheUsers(fxUserAuth& auth) override {
        return Operation(auth, [&] { _adsi_cacheusers(auth); });
    }
    std::uint32_t CacheGroups(fxUserAuth& auth, qvStringView names) override {
        return Operation(auth, [&] { _adsi_cachegroups(auth, names); });
    }
    std::uint32_t GetUserInfo(fxUserAuth& auth, fxAuthUserRec& user, fxAuthLookup by) override {
        return Operation(auth, [&] { _adsi_getuserinfo(auth, user, by); });
    }
    std::uint32_t GetGroupInfo(fxUserAuth& auth, fxAuthGroupRec& group, fxAuthLookup by) override {
        return Operation(auth, [&] { _adsi_getgroupinfo(auth, group, by); });
    }
    std::uint32_t GenMembers(fxUserAuth& auth, fxAuthGroupRec& group) override {
        return Operation(auth, [&] {
            // A new set per call, so each GenMembers walks the nested groups from scratch.
            std::set<qvString> opened;
            _adsi_genmembers(auth, group, true, group, opened);
        });
    }
    std::uint32_t GenMembership(fxUserAuth& auth, fxAuthUserRec& user) override {
        return Operation(auth, [&] { _adsi_genmembership(auth, user); });
    }
    void Disconnect(fxUserAuth& auth) override {
        // Closes the session only if it is open; the fallback does nothing.
        qvGuarded([&] { _adsi_disconnect(auth); }, [] {});
    }

private:
    // Id map, bind, the body, the id map's save, release; under the catch-all.
    template <class Body>
    std::uint32_t Operation(fxUserAuth& auth, Body&& body,
                            std::source_location where = std::source_location::current()) {
        // The order matters: the maps load before the bind so that fixups during the body can
        // number records, and the map is saved before the session is released. If qvGuarded takes
        // the fallback, the session is closed and the error then in auth is returned.
        return qvGuarded(
            [&] {
                const std::uint32_t before = auth.QVGetLastError();
                auth._idmap_loadmaps();
                auth.QVSetError(before, 0);  // a map that cannot be loaded still numbers in memory
                // The body runs only on a successful bind, but the map is saved and the session
                // released either way.
                if (_adsi_connect(auth) == 0) body();
                fxSaveIdMapKeepingError(auth);
                _adsi_disconnect(auth);
                return auth.QVGetLastError();
            },
            [&] {
                m_session.Close();
                return auth.QVGetLastError();
            },
            where);
    }

    qvString Path(fxUserAuth& auth, qvStringView dn) {
        return qvFormat(u"LDAP://%s:%u/%s", auth.GetAuthPCName(), auth.GetLDAPServerPort(), dn);
    }

    // The server timeout clamped to 1..3600 and used for every open and search, e.g. 0 becomes 1
    // and 7200 becomes 3600.
    int TimeLimit(fxUserAuth& auth) {
        return static_cast<int>(std::clamp<std::uint32_t>(auth.GetLDAPServerTimeout(), 1, 3600));
    }

    std::uint32_t _adsi_connect(fxUserAuth& auth) {
        const qvString domain = auth.GetAuthDomainName();
        const qvString server = auth.GetAuthPCName();
        const std::uint32_t port = auth.GetLDAPServerPort();
        auth.QVLog5(u"_adsi_connect(strAuthDomainName=%s,strAuthPCName=%s,uiLDAPServerPort=%u)",
                    domain, server, port);
        // The path is built only for the log lines; the session opens by server and port.
        const qvString path = Path(auth, DomainDN(domain));
        const qvString user = auth.GetLDAPUsername();
        auth.QVLog5(u"_adsi_connect() Binding to: %s as user %s", path, user);
        // A port above 65535 cannot be narrowed to 16 bits, so it counts as a failed open with
        // result -1 and is reported like a refused bind.
        int rc = port > 0xFFFF ? -1
                               : m_session.Open(server, static_cast<std::uint16_t>(port), {},
                                                TimeLimit(auth));
        if (rc == 0) {
            // An empty bind name gives a simple bind with empty name and password.
            if (user.empty()) {
                rc = m_session.SimpleBind({}, {});
            } else {
                qvString password = auth.GetBindPassword();  // decoded only for the bind
                const std::int32_t method = auth.GetLDAPBindMethod();
                // The simple method sends name and password as they are. Any other method goes to
                // IdentityBind, which gets the domain only for a name without '@', e.g. "jdoe" but
                // not "jdoe@corp".
                if (method == platform::kLdapAuthSimple)
                    rc = m_session.SimpleBind(user, password);
                else
                    rc = m_session.IdentityBind(
                        method, user,
                        user.find(u'@') == qvString::npos ? domain : qvString(), password);
                // The password is wiped on both bind paths before the result is looked at.
                Wipe(password);
            }
        }
        // Any failure, the open included, sets FXUA_ERR_LDAP_REFUSED with the LDAP result and
        // closes the session, so Operation skips the body.
        if (rc != 0) {
            const qvString text = fxLdapResultText(m_session, rc);
            auth.QVLog1(u"-> ADsOpenObject() failed. invalid credentials, error=%d/0x%x, %s", rc,
                        static_cast<std::uint32_t>(rc), text);
            auth.QVSetError(FXUA_ERR_LDAP_REFUSED, rc, u"ADsOpenObject: " + text);
            m_session.Close();
            return auth.QVGetLastError();
        }
        auth.QVLog5(u"_adsi_connect() Successfully bound to: %s", path);
        return 0;
    }

    // Does nothing when no session is open, as after a failed bind, which already closed it.
    void _adsi_disconnect(fxUserAuth& auth) {
        if (!m_session.IsOpen()) return;
        auth.QVLog5(u"_adsi_disconnect()");
        m_session.Close();
    }

    // One search of one base: 0 and the entries, or the result of a failure. A failure that is
    // the directory's own answer lets the caller go on with the next base DN; one of the client
    // side (connection lost, time-out: negative results) ends the operation with error 1119.
    int Search(fxUserAuth& auth, qvStringView op, qvStringView base, LdapScope scope,
               qvStringView filter, const std::vector<qvString>& attrs, bool paged,
               const std::function<void(const LdapEntry&)>& visit) {
        auth.QVLog5(u"%s() ExecuteSearch: %s/%s", op, base, filter);
        int rc = 0;
        // A paged search visits each page as it arrives; a page ending in the size limit is still
        // visited and then ends the loop, as the size-limited plain result is also visited.
        if (paged) {
            platform::LdapPagedSearch search(m_session, base, scope, filter, attrs,
                                             auth.GetLdapPageSize(), TimeLimit(auth));
            platform::LdapMessage page;
            while (!search.Done()) {
                rc = search.NextPage(page);
                // Any other result stops the loop before the page is visited.
                if (rc != platform::kLdapSuccess && rc != platform::kLdapSizeLimitExceeded) break;
                page.ForEachEntry(visit);
                if (rc == platform::kLdapSizeLimitExceeded) break;
            }
        } else {
            platform::LdapMessage result;
            rc = m_session.Search(base, scope, filter, attrs, TimeLimit(auth), result);
            if (rc == platform::kLdapSuccess || rc == platform::kLdapSizeLimitExceeded)
                result.ForEachEntry(visit);
        }
        // A missing base counts as success with no entries, so a configured base that does not
        // exist does not stop the others.
        if (rc == platform::kLdapSuccess || rc == platform::kLdapSizeLimitExceeded ||
            rc == platform::kLdapNoSuchObject)
            return 0;
        const qvString text = fxLdapResultText(m_session, rc);
        // For a negative result, the error is set and the session closed; SearchBases and the
        // lookups end their operation on it.
        if (rc < 0) {
            auth.QVLog1(u"%s() ExecuteSearch:GetNextRow failed 0x%x", op, static_cast<std::uint32_t>(rc));
            auth.QVSetError(FXUA_ERR_LDAP_SEARCH, rc, u"ExecuteSearch: " + text);
            m_session.Close();
            return rc;
        }
        // A positive result is only logged and sets no error, so the caller goes on with the next
        // base.
        auth.QVLog1(u"%s() ADsOpenObject(%s) failed 0x%x. continuing to next DN", op, Path(auth, base),
                    static_cast<std::uint32_t>(rc));
        return rc;
    }

    // A search over each base DN of a list; false when the operation is to end (the error is set).
    bool SearchBases(fxUserAuth& auth, qvStringView op, const std::vector<qvString>& bases,
                     LdapScope scope, qvStringView filter, const std::vector<qvString>& attrs,
                     bool paged, const std::function<void(const LdapEntry&)>& visit,
                     const std::function<bool()>& done = {}) {
        for (const qvString& base : bases) {
            // Only a negative result stops the loop. done is checked after each base, so a single
            // lookup stops after the first base that found its entry.
            if (Search(auth, op, base, scope, filter, attrs, paged, visit) < 0) return false;
            if (done && done()) break;
        }
        return true;
    }

    std::vector<qvString> UserAttributes(fxUserAuth& auth) {
        return {auth.GetLDAPAttrUserId(),       auth.GetLDAPAttrUserName(),
                auth.GetLDAPAttrUserDN(),       auth.GetLDAPAttrUserPrimGID(),
                auth.GetLDAPAttrUserFullName(), auth.GetLDAPAttrUserHomeDir(),
                auth.GetLDAPAttrUserEmail(),    auth.GetLDAPAttrUserEnabled()};
    }
    // primaryGroupToken is requested along with the configured attributes; it is the value that
    // users' primary group id holds.
    std::vector<qvString> GroupAttributes(fxUserAuth& auth) {
        return {auth.GetLDAPAttrGroupId(), auth.GetLDAPAttrGroupName(), auth.GetLDAPAttrGroupDN(),
                auth.GetLDAPAttrOrgUnitName(), u"primaryGroupToken"};
    }
    // The class and category clauses together; they go into every user search, including the
    // base-scope reads by DN.
    qvString UserClass(fxUserAuth& auth) {
        return fxLdapAnd({fxLdapClassClause(auth.GetLDAPUserClassFilter()),
                          fxLdapCategoryClause(auth.GetLDAPUserCategoryFilter())});
    }
    qvString GroupClass(fxUserAuth& auth) {
        return fxLdapAnd({fxLdapClassClause(auth.GetLDAPGroupClassFilter()),
                          fxLdapCategoryClause(auth.GetLDAPGroupCategoryFilter())});
    }

    // Caches every user of the class found under the user bases with paged searches, numbering
    // each through the user id map. A failing base stops the pass only when the failure is a
    // client-side one.
    void _adsi_cacheusers(fxUserAuth& auth) {
        const auto bases = fxLdapBaseDNs(auth.GetLDAPUsersBaseDN());
        if (bases.empty()) {
            auth.QVLog1(u"_adsi_cacheusers() the User Base DN is empty!, no search will be performed");
            return;
        }
        const bool hideDisabled = auth.GetAuthHideDisabled();
        const fxLdapUserAttrs userNames(auth);
        SearchBases(auth, u"_adsi_cacheusers", bases, fxLdapScope(auth.GetLDAPUserSearchScope()),
                    UserClass(auth), UserAttributes(auth), true, [&](const LdapEntry& entry) {
                        auto user = auth.NewUserRec();
                        fxParseLdapUser(userNames, entry, fxLdapIdKinds::Binary, *user);
                        auth._idmap_userid_fixup(*user);
                        // The id fixup runs before the hide check, and a hidden disabled user is
                        // never added to the cache.
                        if (user->IsDisabled() && hideDisabled) return;
                        auth.QVLog5(u"_adsi_cacheusers() Caching User: %s, UserId: %u",
                                    user->m_strUsername, user->m_dwUserId);
                        auth.UserCache().Add(user.get());
                    });
        auth.QVLog5(u"_adsi_cacheusers() completed. %u users in cache list.",
                    static_cast<std::uint32_t>(auth.UserCache().Count()));
    }

    // An empty names list caches every group of the class; otherwise the name values clause
    // narrows the search.
    void _adsi_cachegroups(fxUserAuth& auth, qvStringView names) {
        const auto bases = fxLdapBaseDNs(auth.GetLDAPGroupsBaseDN());
        if (bases.empty()) {
            auth.QVLog1(u"_adsi_getgroupinfo(), GroupBaseDN is empty, no search will be performed.");
            return;
        }
        const qvString filter =
            names.empty() ? GroupClass(auth)
                          : fxLdapAnd({GroupClass(auth),
                                       fxLdapValuesClause(auth.GetLDAPAttrGroupName(), names)});
        const fxLdapGroupAttrs groupNames(auth);
        SearchBases(auth, u"_adsi_cachegroups", bases, fxLdapScope(auth.GetLDAPGroupSearchScope()),
                    filter, GroupAttributes(auth), true, [&](const LdapEntry& entry) {
                        auto group = auth.NewGroupRec();
                        fxParseLdapGroup(groupNames, entry, fxLdapIdKinds::Binary, *group);
                        auth._idmap_groupid_fixup(*group);
                        auth.QVLog5(u"_adsi_cachegroups() -> Caching Group: %s, GroupId: %u",
                                    group->m_strGroupName, group->m_dwGroupId);
                        auth.GroupCache().Add(group.get());
                    });
        auth.QVLog5(u"_adsi_cachegroups() completed. %u groups in cache list.",
                    static_cast<std::uint32_t>(auth.GroupCache().Count()));
    }

    // Fills user from the first entry found by DN (a base read of that DN), by name, or by number
    // turned into its native id through the user id map.
    void _adsi_getuserinfo(fxUserAuth& auth, fxAuthUserRec& user, fxAuthLookup by) {
        const qvString shown = by == fxAuthLookup::ById   ? qvFormat(u"%u", user.m_dwUserId)
                               : by == fxAuthLookup::ByDN ? user.m_strDN
                                                          : user.m_strUsername;
        auto attrs = UserAttributes(auth);
        // memberOf is added to the usual attributes for this lookup only.
        attrs.push_back(auth.GetLDAPAttrUserMemberOf());
        bool found = false;
        const std::uint32_t wantedId = user.m_dwUserId;
        auto visit = [&](const LdapEntry& entry) {
            if (found) return;  // the first entry wins
            found = true;
            user.Reset(user.m_dwCachedAt);
            fxParseLdapUser(fxLdapUserAttrs(auth), entry, fxLdapIdKinds::Binary, user);
            // A ById lookup keeps the requested number when the parsed entry carries none.
            if (by == fxAuthLookup::ById && user.m_dwUserId == 0) user.m_dwUserId = wantedId;
        };
        if (by == fxAuthLookup::ByDN) {
            // With the user class filter on a base read, a DN that names a group or another object
            // yields no entry; _adsi_genmembers relies on this to tell users from groups.
            if (Search(auth, u"_adsi_getuserinfo", user.m_strDN, LdapScope::Base, UserClass(auth),
                       attrs, false, visit) < 0)
                return;
        } else {
            const auto bases = fxLdapBaseDNs(auth.GetLDAPUsersBaseDN());
            if (bases.empty()) {
                auth.QVLog1(u"_adsi_getuserinfo() the User Base DN is empty!, no search will be "
                            u"performed");
                return;
            }
            qvString value;
            if (by == fxAuthLookup::ByName) {
                value = fxLdapEquals(auth.GetLDAPAttrUserName(), user.m_strUsername);
            } else if (auto nativeId = auth.UserIdMap().NativeIdOf(user.m_dwUserId)) {
                value = fxLdapIdEquals(auth.GetLDAPAttrUserId(), *nativeId);
            }
            if (!value.empty() &&
                !SearchBases(auth, u"_adsi_getuserinfo", bases,
                             fxLdapScope(auth.GetLDAPUserSearchScope()),
                             fxLdapAnd({UserClass(auth), value}), attrs, false, visit,
                             [&] { return found; }))
                return;
        }
        // The record is numbered through the id map only when an entry was found.
        if (found) auth._idmap_userid_fixup(user);
        auth.QVLog5(u"_adsi_getuserinfo(), bFound = %d, GetAuthHideDisabled()=%d, "
                    u"pUser->GetUserEanbled()=%d, flags=%x\n",
                    found ? 1 : 0, auth.GetAuthHideDisabled() ? 1 : 0, user.m_bEnabled ? 1 : 0,
                    user.m_dwAccountFlags);
        if (!found)
            auth.QVLog5(u"->    User %s not found.", shown);
        else if (user.IsDisabled() && auth.GetAuthHideDisabled())
            auth.QVLog5(u"->    User %s not ENABLED.", user.m_strUsername);
        else
            auth.QVLog5(u"->    User: %s, UserId: %u found.", user.m_strUsername, user.m_dwUserId);
    }

    // The group counterpart of _adsi_getuserinfo, with the same three keys, first-entry rule and
    // id-map translation, using the group bases and group attributes.
    void _adsi_getgroupinfo(fxUserAuth& auth, fxAuthGroupRec& group, fxAuthLookup by) {
        const qvString shown = by == fxAuthLookup::ById   ? qvFormat(u"%u", group.m_dwGroupId)
                               : by == fxAuthLookup::ByDN ? group.m_strDN
                                                          : group.m_strGroupName;
        bool found = false;
        const std::uint32_t wantedId = group.m_dwGroupId;
        auto visit = [&](const LdapEntry& entry) {
            if (found) return;
            found = true;
            group.Reset(group.m_dwCachedAt);
            fxParseLdapGroup(fxLdapGroupAttrs(auth), entry, fxLdapIdKinds::Binary, group);
            // A ById lookup keeps the requested number when the parsed entry carries none.
            if (by == fxAuthLookup::ById && group.m_dwGroupId == 0) group.m_dwGroupId = wantedId;
        };
        if (by == fxAuthLookup::ByDN) {
            if (Search(auth, u"_adsi_getgroupinfo", group.m_strDN, LdapScope::Base,
                       GroupClass(auth), GroupAttributes(auth), false, visit) < 0)
                return;
        } else {
            const auto bases = fxLdapBaseDNs(auth.GetLDAPGroupsBaseDN());
            if (bases.empty()) {
                auth.QVLog1(u"_adsi_getgroupinfo(), GroupBaseDN is empty, no search will be "
                            u"performed.");
                return;
            }
            qvString value;
            if (by == fxAuthLookup::ByName) {
                value = fxLdapEquals(auth.GetLDAPAttrGroupName(), group.m_strGroupName);
            } else if (auto nativeId = auth.GroupIdMap().NativeIdOf(group.m_dwGroupId)) {
                value = fxLdapIdEquals(auth.GetLDAPAttrGroupId(), *nativeId);
            }
            if (!value.empty() &&
                !SearchBases(auth, u"_adsi_getgroupinfo", bases,
                             fxLdapScope(auth.GetLDAPGroupSearchScope()),
                             fxLdapAnd({GroupClass(auth), value}), GroupAttributes(auth), false,
                             visit, [&] { return found; }))
                return;
        }
        // A group that was not found is returned without the id fixup.
        if (!found) {
            auth.QVLog5(u"_adsi_getgroupinfo() Group %s not found!", shown);
            return;
        }
        auth._idmap_groupid_fixup(group);
        auth.QVLog5(u"_adsi_getgroupinfo() Group %s found. GroupName: %s, GroupId: %u", shown,
                    group.m_strGroupName, group.m_dwGroupId);
    }

    // The values of the group's member attribute, read in ranges; false when the operation is to
    // end (the error is set). A directory that does not answer ranged reads (the first range
    // comes back without a ranged attribute) is read once without a range.
    bool ReadMembers(fxUserAuth& auth, const qvString& dn, std::vector<qvString>& members,
                     std::uint32_t& token) {
        const qvString attr = auth.GetLDAPAttrGroupMembers();
        const qvString idAttr = auth.GetLDAPAttrGroupId();
        // E.g. the first read asks for "member;range=0-999" plus the id attribute and
        // primaryGroupToken; an answer of "member;range=0-999" moves low to 1000, and an answer
        // named "member;range=1000-*" ends the loop.
        for (std::uint32_t low = 0;;) {
            const qvString ranged = qvFormat(u"%s;range=%u-%u", attr, low, low + kMemberRange - 1);
            std::vector<qvString> attrs = {ranged};
            // Only the first read also fetches the token sources, so token can be set only from
            // that read.
            if (low == 0) attrs = {ranged, idAttr, u"primaryGroupToken"};
            RangeName got;
            std::size_t retrieved = 0;
            platform::LdapMessage result;
            const int rc = m_session.Search(dn, LdapScope::Base, u"(objectClass=*)", attrs,
                                            TimeLimit(auth), result);
            if (rc != platform::kLdapSuccess) {
                auth.QVLog1(u"_adsi_genmembers() GetObjectAttributes(memberrange) failed %d, "
                            u"dwRetrieved=%d",
                            rc, 0);
                // A group that no longer exists at the first read gives no members and no error.
                if (rc == platform::kLdapNoSuchObject && low == 0) return true;  // no such group
                auth.QVSetError(FXUA_ERR_LDAP_SEARCH, rc,
                                u"GetObjectAttributes: " + fxLdapResultText(m_session, rc));
                // Only client-side, negative failures close the session; a directory refusal sets
                // the error but leaves the session open.
                if (rc < 0) m_session.Close();
                return false;
            }
            result.ForEachEntry([&](const LdapEntry& entry) {
                for (const auto& attribute : entry.attributes) {
                    // primaryGroupToken's value always replaces token, while the RID of the id
                    // attribute is taken only while token is still 0.
                    if (EqualsNoCase(attribute.name, u"primaryGroupToken") && !attribute.values.empty())
                        token = qvParseTruncatedUInt(UTF8ToWide(attribute.values.front()));
                    else if (EqualsNoCase(attribute.name, idAttr) && !attribute.values.empty() && token == 0)
                        token = fxSidRid(attribute.values.front()).value_or(0);
                    // Attributes other than the ranged member attribute are skipped for the list,
                    // and the last ranged one seen sets got.
                    const RangeName range = ParseRange(attribute.name, attr);
                    if (!range.ranged) continue;
                    got = range;
                    for (const auto& value : attribute.values) members.push_back(UTF8ToWide(value));
                    retrieved += attribute.values.size();
                }
            });
            // A later read without a ranged attribute ends the list, while the first read without
            // one falls back to a single plain read.
            if (!got.ranged) {
                if (low > 0) return true;  // nothing more
                // The directory does not answer ranges: one plain read.
                platform::LdapMessage plain;
                const int prc = m_session.Search(dn, LdapScope::Base, u"(objectClass=*)", {attr},
                                                 TimeLimit(auth), plain);
                if (prc != platform::kLdapSuccess) {
                    auth.QVSetError(FXUA_ERR_LDAP_SEARCH, prc,
                                    u"GetObjectAttributes: " + fxLdapResultText(m_session, prc));
                    if (prc < 0) m_session.Close();
                    return false;
                }
                plain.ForEachEntry([&](const LdapEntry& entry) {
                    for (const auto& attribute : entry.attributes)
                        if (EqualsNoCase(attribute.name, attr))
                            for (const auto& value : attribute.values) members.push_back(UTF8ToWide(value));
                });
                return true;
            }
            // The last piece, an empty one, or a range that does not move on ends the list.
            if (got.last || retrieved == 0 || got.high < low) return true;
            // The next read starts just past the bound the directory returned, not the one asked
            // for; e.g. an answer of 0-499 makes the next read start at 500.
            low = got.high + 1;
        }
    }

    // Skips disabled users when hiding is on; when target.AddMember returns false, the result is
    // logged and the user is left out.
    void AddMember(fxUserAuth& auth, fxAuthGroupRec& target, const fxAuthUserRec& user) {
        if (user.IsDisabled() && auth.GetAuthHideDisabled()) return;
        auth.QVLog5(u"_adsi_genmembers() ->    Found member: %s, UserId: %u", user.m_strUsername,
                    user.m_dwUserId);
        if (!target.AddMember(user.m_dwUserId, user.m_strUsername))
            auth.QVLog2(u"_adsi_genmembers(%s) user %u has a name holding '|', left out",
                        target.m_strGroupName, user.m_dwUserId);
    }

    // Members of `group` into `target` (the group itself, or the group whose nested member it
    // is); `opened` keeps a group that lists itself, directly or through others, from looping.
    void _adsi_genmembers(fxUserAuth& auth, fxAuthGroupRec& group, bool nested,
                          fxAuthGroupRec& target, std::set<qvString>& opened) {
        const qvString dn = group.m_strDN;
        // DNs are keyed through fxAuthCacheKey, so DNs that this key treats as the same are opened
        // only once; a second visit returns at once.
        if (!opened.insert(fxAuthCacheKey(dn)).second) return;
        auth.QVLog5(u"_adsi_genmembers() Opening Group: %s to generate 'member' list", Path(auth, dn));
        std::vector<qvString> members;
        std::uint32_t token = 0;
        // A group without a DN skips the member read but can still gather primary-group members
        // below.
        if (!dn.empty() && !ReadMembers(auth, dn, members, token)) return;
        if (members.empty()) auth.QVLog5(u"_adsi_genmembers() -> grabbed no members");
        for (const qvString& memberDN : members) {
            // Each member DN is tried in order: an unexpired cached user, an unexpired cached
            // group (opened when nested), a user found in the directory, then a group found there.
            // The first match decides.
            if (auto user = auth.UserCache().FindByDN(memberDN); user && !auth.IsExpired(*user)) {
                AddMember(auth, target, *user);
                continue;
            }
            if (auto known = auth.GroupCache().FindByDN(memberDN); known && !auth.IsExpired(*known)) {
                if (nested) _adsi_genmembers(auth, *known, nested, target, opened);
                if (auth.QVGetLastError() != 0) return;
                continue;
            }
            auto user = auth.NewUserRec();
            user->m_strDN = memberDN;
            // Any error from a lookup ends the walk; members added so far stay in target, but the
            // group is not marked as generated.
            _adsi_getuserinfo(auth, *user, fxAuthLookup::ByDN);
            if (auth.QVGetLastError() != 0) return;
            if (user->m_bFound) {
                auth.UserCache().Add(user.get());
                AddMember(auth, target, *user);
                continue;
            }
            auto inner = auth.NewGroupRec();
            inner->m_strDN = memberDN;
            _adsi_getgroupinfo(auth, *inner, fxAuthLookup::ByDN);
            if (auth.QVGetLastError() != 0) return;
            if (!inner->m_bFound) continue;  // neither a user nor a group we know
            auth.QVLog5(u"_adsi_genmembers() ALERT, during GENMEMBERSHIP we found the user to be "
                        u"a member of a GROUP that's not in cache: %s",
                        memberDN);
            // A group found this way is cached before it is opened, so later DNs naming it hit the
            // cache.
            auth.GroupCache().Add(inner.get());
            if (nested) _adsi_genmembers(auth, *inner, nested, target, opened);
            if (auth.QVGetLastError() != 0) return;
        }
        // The users whose primary group this is are not listed in its member attribute.
        if (token == 0 && group.m_strNativeId.starts_with(u"S-"))
            if (auto bytes = fxSidBytes(group.m_strNativeId)) token = fxSidRid(*bytes).value_or(0);
        // E.g. token 513 searches every user base, paged, for users of the class whose primary
        // group id attribute equals 513, and adds each to target.
        if (token != 0) {
            const fxLdapUserAttrs userNames(auth);
            const qvString filter =
                fxLdapAnd({UserClass(auth), qvFormat(u"(%s=%u)", auth.GetLDAPAttrUserPrimGID(), token)});
            if (!SearchBases(auth, u"_adsi_genmembers", fxLdapBaseDNs(auth.GetLDAPUsersBaseDN()),
                             fxLdapScope(auth.GetLDAPUserSearchScope()), filter,
                             UserAttributes(auth), true, [&](const LdapEntry& entry) {
                                 auto user = auth.NewUserRec();
                                 fxParseLdapUser(userNames, entry, fxLdapIdKinds::Binary, *user);
                                 auth._idmap_userid_fixup(*user);
                                 AddMember(auth, target, *user);
                             }))
                return;
        }
        // Only the outermost call, where group and target are the same record, logs the count and
        // marks the group generated; nested groups opened for target are never marked.
        if (&group == &target) {
            auth.QVLog5(u"->    Group %s has %d members", group.m_strGroupName,
                        static_cast<int>(group.GetMemberCount()));
            group.m_bMembersGenerated = true;
        }
    }

    void _adsi_genmembership(fxUserAuth& auth, fxAuthUserRec& user) {
        // The member-of values as the directory lists them (the record's MemberOf text joins
        // them with bars, which a DN may hold).
        std::vector<qvString> memberOf;
        const qvString memberOfAttr = auth.GetLDAPAttrUserMemberOf();
        const qvString filter = fxLdapAnd({UserClass(auth), fxLdapEquals(auth.GetLDAPAttrUserName(),
                                                                          user.m_strUsername)});
        bool found = false;
        // The search stops after the first base that found the user. A user who is not found
        // leaves memberOf empty, and the record still ends up marked as generated.
        if (!SearchBases(auth, u"_adsi_genmembership", fxLdapBaseDNs(auth.GetLDAPUsersBaseDN()),
                         fxLdapScope(auth.GetLDAPUserSearchScope()), filter,
                         {auth.GetLDAPAttrUserName(), memberOfAttr}, false,
                         [&](const LdapEntry& entry) {
                             if (found) return;
                             found = true;
                             for (const auto& attribute : entry.attributes)
                                 if (EqualsNoCase(attribute.name, memberOfAttr))
                                     for (const auto& v : attribute.values)
                                         memberOf.push_back(UTF8ToWide(v));
                         },
                         [&] { return found; }))
            return;
        for (const qvString& dn : memberOf) {
            qvRef<fxAuthGroupRec> group = auth.GroupCache().FindByDN(dn);
            // An expired cache entry is removed and looked up again by DN.
            if (group && auth.IsExpired(*group)) {
                auth.GroupCache().Remove(group.get());
                group = {};
            }
            if (!group) {
                auto fresh = auth.NewGroupRec();
                fresh->m_strDN = dn;
                _adsi_getgroupinfo(auth, *fresh, fxAuthLookup::ByDN);
                // A lookup error ends the method before m_bMembershipGenerated is set; a group
                // that simply was not found is logged as a warning and skipped.
                if (auth.QVGetLastError() != 0) {
                    auth.QVLog1(u"fxUserAuth::_adsi_genmembership(%s) failed to get "
                                u"groupinformation for %s, Errror: %s",
                                user.m_strUsername, dn, auth.QVGetErrorText());
                    return;
                }
                if (!fresh->m_bFound) {
                    auth.QVLog2(u"_adsi_genmembership(%s) unable to get container group "
                                u"information for %s, Warning: %s",
                                user.m_strUsername, dn, auth.QVGetErrorText());
                    continue;
                }
                auth.GroupCache().Add(fresh.get());
                group = fresh;
            }
            // When AddMembership returns false, the result is logged and the group is left out.
            if (!user.AddMembership(group->m_dwGroupId, group->m_strGroupName))
                auth.QVLog2(u"_adsi_genmembership(%s) group %u has a name holding '|', left out",
                            user.m_strUsername, group->m_dwGroupId);
        }
        user.m_bMembershipGenerated = true;
    }

    // Opened by _adsi_connect and closed by _adsi_disconnect, by Search and ReadMembers on
    // client-side failures, and by Operation's fallback.
    platform::LdapSession m_session;
};

}  // namespace

// Each call makes a new provider with its own session.
std::unique_ptr<fxUserAuthProvider> fxMakeAdsiProvider() {
    return std::make_unique<fxAdsiProvider>();
}

}  // namespace qvx
