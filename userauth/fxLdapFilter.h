#pragma once
// LDAP search filters as the directory providers build them (RFC 4515), and the base DN lists of
// the settings.
//
// Values that come from outside the settings (user and group names, ids, DNs taken from entries)
// are always escaped: "*", "(", ")", "\" and NUL become "\2a", "\28", "\29", "\5c" and "\00", so
// no value can widen or reshape a search. The clauses made from the filter settings
// (LDAPUserClassFilter and the like) are the administrator's own filter text and stay as written.
#include <initializer_list>
#include <string_view>
#include <vector>

#include "foundation/qvText.h"

namespace qvx {

// The value escaped for an assertion (RFC 4515 section 3).
qvString fxLdapEscape(qvStringView value);
// Every byte written as "\xx" (two lower-case hex digits): the assertion form of a binary value.
qvString fxLdapEscapeBytes(std::string_view bytes);

// "(attribute=value)" with the value escaped.
qvString fxLdapEquals(qvStringView attribute, qvStringView value);
// "(attribute=value)" with the directory id's assertion value (fxLdapIdValue).
qvString fxLdapIdEquals(qvStringView attribute, qvStringView nativeId);
// "(&" + the clauses + ")", and "(|" + the clauses + ")".
qvString fxLdapAnd(std::initializer_list<qvStringView> clauses);
qvString fxLdapOr(std::initializer_list<qvStringView> clauses);
// The assertion value of a directory id: a braced GUID or an "S-1-..." SID becomes its escaped
// bytes (the form every directory matches binary ids with); any other text is escaped as text.
qvString fxLdapIdValue(qvStringView nativeId);

// A clause of a settings filter for one attribute: the values (separated by ";" or "|") as
// "(attr=value)", several of them in "(|...)". No values: empty.
qvString fxLdapSettingsClause(qvStringView attribute, qvStringView values);
// The objectClass clause of a class setting; one that every entry matches when it is empty.
qvString fxLdapClassClause(qvStringView classes);
// The objectCategory clause: none for the category "*".
qvString fxLdapCategoryClause(qvStringView categories);
// The same for a list of outside values (group names or DNs), each escaped.
qvString fxLdapValuesClause(qvStringView attribute, qvStringView values);

// A base DN list of the settings ("dn1;dn2", ";;" counts as one ";"): its non-empty DNs in order.
std::vector<qvString> fxLdapBaseDNs(qvStringView list);

}  // namespace qvx
