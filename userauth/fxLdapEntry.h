#pragma once
// Directory entries read into user and group records, for the LDAP and Active Directory
// providers. Attributes are matched by their configured names, ignoring case.
#include "platform/Ldap.h"
#include "userauth/fxAuthRecords.h"

namespace qvx {

class fxUserAuth;

// How the id attribute is read: the Active Directory provider takes SIDs and GUIDs only, the
// LDAP provider also the attribute's text ("1234Z" is the number 1234).
enum class fxLdapIdKinds : std::uint8_t { Binary, BinaryOrText };

// The configured attribute names, read once per operation (a list reads thousands of entries).
struct fxLdapUserAttrs {
    explicit fxLdapUserAttrs(fxUserAuth& auth);
    qvString id, name, dn, fullName, home, mail, enabled, memberOf, primary;
};
struct fxLdapGroupAttrs {
    explicit fxLdapGroupAttrs(fxUserAuth& auth);
    qvString id, name, orgUnit, members, dn;
};

// Fills the record from the entry and marks it found. An entry without the account control
// attribute is enabled; one without the DN attribute keeps the entry's own DN.
void fxParseLdapUser(const fxLdapUserAttrs& names, const platform::LdapEntry& entry,
                     fxLdapIdKinds ids, fxAuthUserRec& user);
void fxParseLdapGroup(const fxLdapGroupAttrs& names, const platform::LdapEntry& entry,
                      fxLdapIdKinds ids, fxAuthGroupRec& group);

// The value of the first relative name of a DN ("Staff" of "CN=Staff,OU=Groups,DC=corp"), with
// its escapes undone.
qvString fxLdapFirstRdnValue(qvStringView dn);
// A value written into a DN (RFC 4514): the special characters escaped.
qvString fxLdapDnValue(qvStringView value);

}  // namespace qvx
