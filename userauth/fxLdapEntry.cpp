/*
 * Turns directory entries into user and group records, matching each attribute to a configured
 * name without regard to case and ignoring attributes that match none. The names come from
 * fxLdapUserAttrs and fxLdapGroupAttrs, built once from fxUserAuth and passed to every parse. The
 * id attribute goes through ReadId, which tries a binary SID or GUID first and, for BinaryOrText
 * only, falls back to text. The DN helpers read the first RDN value of a DN with its escapes
 * undone, and escape a value for writing into a DN.
 */
#include "userauth/fxLdapEntry.h"

#include "foundation/qvNumbers.h"
#include "foundation/qvuSkinnyWide.h"
#include "userauth/fxLdapIds.h"
#include "userauth/fxUserAuth.h"

namespace qvx {
namespace {

// A binary id: a SID (28 bytes, or 16 when the attribute is named objectSID) with its relative id
// as the number, or another 16-byte value as a GUID (numbered later through the id map).
bool ReadBinaryId(const platform::LdapAttribute& attribute, const std::string& value,
                  qvString& nativeId, std::uint32_t& number) {
    // A 28-byte value is tried as a SID, and a 16-byte value is tried as a SID only when the
    // attribute is named objectSID. A 16-byte value that fails the SID parse still falls through
    // to the GUID branch.
    const bool sidNamed = EqualsNoCase(attribute.name, u"objectSID");
    if (value.size() == 28 || (value.size() == 16 && sidNamed)) {
        if (auto text = fxSidText(value)) {
            nativeId = *text;
            // A SID whose relative id cannot be read gets the number 0.
            number = fxSidRid(value).value_or(0);
            return true;
        }
    }
    if (value.size() == 16) {
        nativeId = fxGuidText(value);
        number = 0;
        return true;
    }
    return false;
}

// A text id: the text itself, and as the number its value read after every "Z" is removed.
void ReadTextId(const std::string& value, qvString& nativeId, std::uint32_t& number) {
    nativeId = UTF8ToWide(value);
    qvString digits = nativeId;
    // Example: "1234Z" stays "1234Z" as the native id, and "1234" is parsed for the number.
    std::erase(digits, u'Z');
    number = qvParseTruncatedUInt(digits);
}

void ReadId(const platform::LdapAttribute& attribute, fxLdapIdKinds ids, qvString& nativeId,
            std::uint32_t& number) {
    // Only the first value is read. An empty attribute leaves the id and number as they were, and
    // so does a non-binary value under fxLdapIdKinds::Binary.
    if (attribute.values.empty()) return;
    const std::string& value = attribute.values.front();
    if (ReadBinaryId(attribute, value, nativeId, number)) return;
    if (ids == fxLdapIdKinds::BinaryOrText) ReadTextId(value, nativeId, number);
}

qvString First(const platform::LdapAttribute& attribute) {
    return attribute.values.empty() ? qvString() : UTF8ToWide(attribute.values.front());
}

}  // namespace

fxLdapUserAttrs::fxLdapUserAttrs(fxUserAuth& auth)
    : id(auth.GetLDAPAttrUserId()),
      name(auth.GetLDAPAttrUserName()),
      dn(auth.GetLDAPAttrUserDN()),
      fullName(auth.GetLDAPAttrUserFullName()),
      home(auth.GetLDAPAttrUserHomeDir()),
      mail(auth.GetLDAPAttrUserEmail()),
      enabled(auth.GetLDAPAttrUserEnabled()),
      memberOf(auth.GetLDAPAttrUserMemberOf()),
      primary(auth.GetLDAPAttrUserPrimGID()) {}

fxLdapGroupAttrs::fxLdapGroupAttrs(fxUserAuth& auth)
    : id(auth.GetLDAPAttrGroupId()),
      name(auth.GetLDAPAttrGroupName()),
      orgUnit(auth.GetLDAPAttrOrgUnitName()),
      members(auth.GetLDAPAttrGroupMembers()),
      dn(auth.GetLDAPAttrGroupDN()) {}

void fxParseLdapUser(const fxLdapUserAttrs& names, const platform::LdapEntry& entry,
                     fxLdapIdKinds ids, fxAuthUserRec& user) {
    user.m_bEnabled = true;
    for (const auto& attribute : entry.attributes) {
        const qvStringView name = attribute.name;
        // The branches are tried in this order, so if two configured names are equal, only the
        // earlier field is filled.
        if (EqualsNoCase(name, names.id)) {
            ReadId(attribute, ids, user.m_strNativeId, user.m_dwUserId);
        } else if (EqualsNoCase(name, names.name)) {
            user.m_strUsername = First(attribute);
        } else if (EqualsNoCase(name, names.fullName)) {
            user.m_strFullName = First(attribute);
        } else if (EqualsNoCase(name, names.home)) {
            user.m_strHomeDir = First(attribute);
        } else if (EqualsNoCase(name, names.mail)) {
            user.m_strEmail = First(attribute);
        } else if (EqualsNoCase(name, names.enabled)) {
            user.m_dwAccountFlags = qvParseTruncatedUInt(First(attribute));
            // Bit 0x2 of the flags marks the account disabled: 514 (0x202) gives false and 512
            // (0x200) gives true.
            user.m_bEnabled = (user.m_dwAccountFlags & 0x2) == 0;
        } else if (EqualsNoCase(name, names.memberOf)) {
            // Every value is appended with a trailing "|": values A and B add "A|B|" to whatever
            // the record already holds.
            for (const auto& value : attribute.values) user.m_strMemberOf += UTF8ToWide(value) + u"|";
        } else if (EqualsNoCase(name, names.dn)) {
            user.m_strDN = First(attribute);
        } else if (EqualsNoCase(name, names.primary)) {
            user.m_dwPrimaryGID = qvParseTruncatedUInt(First(attribute));
        }
    }
    if (user.m_strDN.empty()) user.m_strDN = entry.dn;
    user.m_bFound = true;
}

void fxParseLdapGroup(const fxLdapGroupAttrs& names, const platform::LdapEntry& entry,
                      fxLdapIdKinds ids, fxAuthGroupRec& group) {
    qvString ouName;
    for (const auto& attribute : entry.attributes) {
        const qvStringView name = attribute.name;
        if (EqualsNoCase(name, names.id)) {
            ReadId(attribute, ids, group.m_strNativeId, group.m_dwGroupId);
        } else if (EqualsNoCase(name, names.name)) {
            group.m_strGroupName = First(attribute);
        } else if (EqualsNoCase(name, names.orgUnit)) {
            ouName = First(attribute);
        } else if (EqualsNoCase(name, names.members)) {
            for (const auto& value : attribute.values) group.m_strMembersAttr += UTF8ToWide(value) + u"|";
        } else if (EqualsNoCase(name, names.dn)) {
            group.m_strDN = First(attribute);
        }
    }
    // Organisational units and containers taken as groups are named by their own attribute.
    if (group.m_strGroupName.empty()) group.m_strGroupName = ouName;
    if (group.m_strDN.empty()) group.m_strDN = entry.dn;
    group.m_bFound = true;
}

qvString fxLdapFirstRdnValue(qvStringView dn) {
    const std::size_t equals = dn.find(u'=');
    if (equals == qvStringView::npos) return {};
    qvString value;
    // Reads from just after the first "=" up to the first unescaped "," or "+", so only the first
    // value of a multi-valued RDN is returned.
    for (std::size_t i = equals + 1; i < dn.size(); ++i) {
        const char16_t c = dn[i];
        if (c == u',' || c == u'+') break;
        if (c == u'\\' && i + 1 < dn.size()) {
            const char16_t next = dn[i + 1];
            auto hex = [](char16_t h) {
                return (h >= u'0' && h <= u'9')   ? h - u'0'
                       : (h >= u'a' && h <= u'f') ? h - u'a' + 10
                       : (h >= u'A' && h <= u'F') ? h - u'A' + 10
                                                  : -1;
            };
            // Two hex digits after a backslash start a run of escaped bytes that is decoded as one
            // UTF-8 sequence, so a character split over several escapes is rebuilt whole:
            // "Sales\2C East" gives "Sales, East".
            if (i + 2 < dn.size() && hex(next) >= 0 && hex(dn[i + 2]) >= 0) {
                // An escaped byte of UTF-8: gather the run and decode it whole.
                std::string bytes;
                while (i + 2 < dn.size() && dn[i] == u'\\' && hex(dn[i + 1]) >= 0 && hex(dn[i + 2]) >= 0) {
                    bytes.push_back(static_cast<char>(hex(dn[i + 1]) * 16 + hex(dn[i + 2])));
                    i += 3;
                }
                value += UTF8ToWide(bytes);
                // The run leaves i on the next unread character; stepping back one lets the loop's
                // ++i land on it.
                --i;
                continue;
            }
            // Any other escaped character stands for itself: "\," adds ",".
            value.push_back(next);
            ++i;
            continue;
        }
        value.push_back(c);
    }
    // Spaces around the value are not part of it.
    while (!value.empty() && value.back() == u' ') value.pop_back();
    const std::size_t first = value.find_first_not_of(u' ');
    return first == qvString::npos ? qvString() : value.substr(first);
}

qvString fxLdapDnValue(qvStringView value) {
    qvString out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char16_t c = value[i];
        const bool special = c == u',' || c == u'+' || c == u'"' || c == u'\\' || c == u'<' ||
                             c == u'>' || c == u';' || c == u'=';
        const bool edge = (i == 0 && (c == u' ' || c == u'#')) || (i + 1 == value.size() && c == u' ');
        if (c == u'\0') {
            // NUL is written as the hex escape "\00" rather than as a backslash before the raw
            // character.
            out += u"\\00";
            continue;
        }
        if (special || edge) out.push_back(u'\\');
        out.push_back(c);
    }
    return out;
}

}  // namespace qvx
