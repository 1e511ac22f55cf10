#pragma once
// The user and group records that the directory layer caches and hands out, and the list texts
// built from them: an id list is "%u|" per entry, a member list "%u|%s|" per entry. A name
// holding a bar would shift every later entry of a member list, so such a name never enters one:
// the entry is skipped (fxAuthListName).
#include <cstdint>
#include <map>

#include "foundation/qvText.h"
#include "userauth/qvRefCounter.h"

namespace qvx {

class fxAuthUserRec : public qvRefCounter {
public:
    fxAuthUserRec() = default;

    // Every field back to empty; CachedAt := now (seconds since 1970).
    void Reset(std::uint32_t now);
    bool IsDisabled() const { return !m_bEnabled; }

    std::uint32_t m_dwUserId = 0;       // the server's number for the user
    qvString m_strNativeId;             // the directory's own id as text
    qvString m_strUsername;             // login name
    qvString m_strPassword;             // only filled by the ODBC directory; wiped on release
    qvString m_strFullName;
    bool m_bEnabled = false;
    qvString m_strHomeDir;
    bool m_bFound = false;              // a provider found the account and filled the record
    qvString m_strEmail;
    qvString m_strMembership;           // member list of the user's groups
    qvString m_strMembershipIds;        // id list of the same groups
    qvString m_strMemberOf;             // raw member-of values, each followed by "|"
    bool m_bMembershipGenerated = false;
    std::uint32_t m_dwAccountFlags = 0;
    std::uint32_t m_dwCachedAt = 0;     // seconds since 1970
    qvString m_strDN;
    std::uint32_t m_dwPrimaryGID = 0;   // 0 = none

    // Appends one group to Membership and MembershipIds; false (nothing appended) for a name
    // that cannot enter a member list.
    bool AddMembership(std::uint32_t groupId, qvStringView groupName);
    // Whether MembershipIds holds the number.
    bool HasMembershipId(std::uint32_t groupId) const;

protected:
    ~fxAuthUserRec() override;
};

class fxAuthGroupRec : public qvRefCounter {
public:
    fxAuthGroupRec() = default;

    void Reset(std::uint32_t now);

    std::uint32_t m_dwGroupId = 0;
    qvString m_strNativeId;
    qvString m_strGroupName;
    qvString m_strDescription;
    std::map<std::uint32_t, qvString> m_members;  // user id to user name
    std::uint32_t m_dwAttributes = 0;
    bool m_bIsLocal = false;
    bool m_bFound = false;  // a provider found the group and filled the record
    bool m_bMembersGenerated = false;
    std::uint32_t m_dwCachedAt = 0;
    qvString m_strDN;
    qvString m_strMembersAttr;

    std::size_t GetMemberCount() const { return m_members.size(); }
    // False (not added) for a name that cannot enter a member list.
    bool AddMember(std::uint32_t userId, qvStringView userName);
    // Appends "%u|" per member to `ids` and "%u|%s|" per member to `list`, in id order; members
    // with an empty name or one holding a bar are left out of both.
    void RenderMembers(qvString& ids, qvString& list) const;

protected:
    ~fxAuthGroupRec() override = default;
};

// Whether a name can enter a member list: it holds no bar.
inline bool fxAuthListName(qvStringView name) { return name.find(u'|') == qvStringView::npos; }

// Rebuilds an id list and its member list without repeated numbers, keeping each number's first
// occurrence. A member list whose last entry lacks its name loses that entry.
void fxMakeListUnique(qvString& ids, qvString& list);

}  // namespace qvx
