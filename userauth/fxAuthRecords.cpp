/*
 * Implements the cached user and group records and the bar-separated list texts built from them.
 * Reset returns a record to empty and stamps its cache time; the user's password is overwritten
 * with zeros both on Reset and on destruction. AddMembership and AddMember turn away any name
 * holding a bar, and RenderMembers skips such names, so every entry keeps its place in a list.
 * Fields splits a list at its bars, and both HasMembershipId and fxMakeListUnique read lists
 * through it.
 */
#include "userauth/fxAuthRecords.h"

#include <algorithm>
#include <set>
#include <vector>

#include "foundation/qvFormat.h"
#include "foundation/qvNumbers.h"

namespace qvx {
namespace {

// Every character is overwritten with zero before the text is emptied; this is used for the
// password only.
void Wipe(qvString& text) {
    std::fill(text.begin(), text.end(), u'\0');
    text.clear();
}

// The fields between bars; the text after the last bar (normally empty) is dropped.
std::vector<qvStringView> Fields(qvStringView text) {
    std::vector<qvStringView> fields;
    std::size_t start = 0;
    // Splits at each bar; "1|2" gives {"1"} because the "2" has no closing bar, and empty text
    // gives no fields.
    for (std::size_t bar; (bar = text.find(u'|', start)) != qvStringView::npos; start = bar + 1)
        fields.push_back(text.substr(start, bar - start));
    return fields;
}

}  // namespace

fxAuthUserRec::~fxAuthUserRec() { Wipe(m_strPassword); }

void fxAuthUserRec::Reset(std::uint32_t now) {
    m_dwUserId = 0;
    m_strNativeId.clear();
    m_strUsername.clear();
    Wipe(m_strPassword);
    m_strFullName.clear();
    m_bEnabled = false;
    m_strHomeDir.clear();
    m_bFound = false;
    m_strEmail.clear();
    m_strMembership.clear();
    m_strMembershipIds.clear();
    m_strMemberOf.clear();
    m_bMembershipGenerated = false;
    m_dwAccountFlags = 0;
    m_dwCachedAt = now;
    m_strDN.clear();
    m_dwPrimaryGID = 0;
}

bool fxAuthUserRec::AddMembership(std::uint32_t groupId, qvStringView groupName) {
    if (!fxAuthListName(groupName)) return false;
    // One group adds one entry to each list, for example id 5 named "Staff" appends "5|" and
    // "5|Staff|".
    m_strMembershipIds += qvFormat(u"%u|", groupId);
    m_strMembership += qvFormat(u"%u|%s|", groupId, groupName);
    return true;
}

bool fxAuthUserRec::HasMembershipId(std::uint32_t groupId) const {
    for (qvStringView field : Fields(m_strMembershipIds))
        if (!field.empty() && qvParseTruncatedUInt(field) == groupId) return true;
    return false;
}

void fxAuthGroupRec::Reset(std::uint32_t now) {
    m_dwGroupId = 0;
    m_strNativeId.clear();
    m_strGroupName.clear();
    m_strDescription.clear();
    m_members.clear();
    m_dwAttributes = 0;
    m_bIsLocal = false;
    m_bFound = false;
    m_bMembersGenerated = false;
    m_dwCachedAt = now;
    m_strDN.clear();
    m_strMembersAttr.clear();
}

bool fxAuthGroupRec::AddMember(std::uint32_t userId, qvStringView userName) {
    if (!fxAuthListName(userName)) return false;
    // A repeated user id replaces the stored name, and the map keeps members in id order.
    m_members[userId] = qvString(userName);
    return true;
}

void fxAuthGroupRec::RenderMembers(qvString& ids, qvString& list) const {
    for (const auto& [id, name] : m_members) {
        // AddMember accepts an empty name because it holds no bar, so the empty name has to be
        // filtered out here.
        if (name.empty() || !fxAuthListName(name)) continue;
        ids += qvFormat(u"%u|", id);
        list += qvFormat(u"%u|%s|", id, name);
    }
}

void fxMakeListUnique(qvString& ids, qvString& list) {
    qvString newIds, newList;
    std::set<qvString> seen;
    // Ids are compared as text; "3|1|3|2|" becomes "3|1|2|".
    for (qvStringView field : Fields(ids))
        if (seen.insert(qvString(field)).second) newIds += qvString(field) + u"|";
    seen.clear();
    const auto fields = Fields(list);
    // Fields are read in pairs, and i + 1 < size drops an unpaired last id, so "1|a|2|" keeps only
    // (1, a).
    for (std::size_t i = 0; i + 1 < fields.size(); i += 2)
        if (seen.insert(qvString(fields[i])).second)
            newList += qvString(fields[i]) + u"|" + qvString(fields[i + 1]) + u"|";
    // Both inputs are replaced only after both new lists are built.
    ids = std::move(newIds);
    list = std::move(newList);
}

}  // namespace qvx
