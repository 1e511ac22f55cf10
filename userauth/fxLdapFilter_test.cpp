/*
 * Checks the helpers the LDAP providers use to build searches and records, with no directory
 * involved. Values are escaped for filters, settings strings split on '|' or ';' become clauses,
 * base DN lists split on ';', SIDs and GUIDs convert between bytes and text, and DN values are
 * unescaped and escaped. Each test is a table of inputs and expected outputs, and a failure prints
 * the narrowed input so the failing row is named.
 */
#include "userauth/fxLdapFilter.h"

#include <gtest/gtest.h>

#include "database/qvDBTestSupport.h"
#include "userauth/fxLdapEntry.h"
#include "userauth/fxLdapIds.h"
#include "userauth/testing/DirectoryLdif.h"

namespace qvx {
namespace {

using testing::Narrow;

// Only '*', '(', ')', '\\' and NUL become a backslash and two lower-case hex digits. Other
// characters, including non-ASCII ones, pass through unchanged.
TEST(fxLdapFilter, ValuesAreEscapedAsRfc4515Asks) {
    struct Case {
        qvString value, escaped;
    };
    const Case cases[] = {
        {u"alice", u"alice"},
        {u"star*", u"star\\2a"},
        {u"Sales (EU)", u"Sales \\28EU\\29"},
        {u"back\\slash", u"back\\5cslash"},
        {qvString(u"a\0b", 3), u"a\\00b"},
        {u"*)(objectClass=*", u"\\2a\\29\\28objectClass=\\2a"},
        {u"J\u00f6rg", u"J\u00f6rg"},  // UTF-8 on the wire, nothing to escape
    };
    for (const auto& c : cases) EXPECT_EQ(fxLdapEscape(c.value), c.escaped) << Narrow(c.value);
    // fxLdapEquals escapes only the value, not the attribute name.
    EXPECT_EQ(fxLdapEquals(u"sAMAccountName", u"a*"), u"(sAMAccountName=a\\2a)");
}

// Settings values are kept as written, so an administrator's '*' stays a wildcard. Two or more
// values joined by '|' or ';' become an OR clause, one value gives a bare clause, and empty or
// separator-only text gives no clause.
TEST(fxLdapFilter, SettingsClausesStayAsWritten) {
    struct Case {
        qvString attribute, values, clause;
    };
    const Case cases[] = {
        {u"objectClass", u"person", u"(objectClass=person)"},
        {u"objectClass", u"group|container", u"(|(objectClass=group)(objectClass=container))"},
        {u"objectClass", u"group;organizationalUnit;container",
         u"(|(objectClass=group)(objectClass=organizationalUnit)(objectClass=container))"},
        {u"objectClass", u"user*", u"(objectClass=user*)"},  // the administrator's own filter
        {u"objectClass", u"", u""},
        {u"objectClass", u";|", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fxLdapSettingsClause(c.attribute, c.values), c.clause) << Narrow(c.values);
    EXPECT_EQ(fxLdapCategoryClause(u"*"), u"");
    EXPECT_EQ(fxLdapCategoryClause(u"person"), u"(objectCategory=person)");
    EXPECT_EQ(fxLdapCategoryClause(u"person|computer"),
              u"(|(objectCategory=person)(objectCategory=computer))");
    EXPECT_EQ(fxLdapClassClause(u""), u"(objectClass=*)");
    // Unlike fxLdapSettingsClause, fxLdapValuesClause escapes each value, so "a*" matches only
    // that literal name.
    EXPECT_EQ(fxLdapValuesClause(u"cn", u"a*|b)"), u"(|(cn=a\\2a)(cn=b\\29))");
}

// Empty pieces are dropped wherever they occur, and commas inside a DN do not split it.
TEST(fxLdapFilter, BaseDnLists) {
    struct Case {
        qvString list;
        std::vector<qvString> dns;
    };
    const Case cases[] = {
        {u"ou=a;;ou=b", {u"ou=a", u"ou=b"}},
        {u"ou=a;ou=b;", {u"ou=a", u"ou=b"}},
        {u"ou=a", {u"ou=a"}},
        {u"", {}},
        {u";;", {}},
        {u"cn=Users,dc=corp,dc=example", {u"cn=Users,dc=corp,dc=example"}},
    };
    for (const auto& c : cases) EXPECT_EQ(fxLdapBaseDNs(c.list), c.dns) << Narrow(c.list);
}

TEST(fxLdapIds, SidsBothWays) {
    const std::string domainUser = testing::DomainSid(1105);
    // 28 bytes is 8 of header plus 4 for each of the five sub-authorities in the text below.
    ASSERT_EQ(domainUser.size(), 28u);
    EXPECT_EQ(fxSidText(domainUser), qvString(u"S-1-5-21-1111-2222-3333-1105"));
    EXPECT_EQ(fxSidRid(domainUser), 1105u);
    EXPECT_EQ(fxSidBytes(u"S-1-5-21-1111-2222-3333-1105"), domainUser);
    const std::string builtin = testing::SidBytes({32, 544});
    // 16 bytes: the header and two sub-authorities, 32 and 544.
    ASSERT_EQ(builtin.size(), 16u);
    EXPECT_EQ(fxSidText(builtin), qvString(u"S-1-5-32-544"));
    // Rejected for a short text, a revision other than 1, a non-numeric part, a sub-authority
    // above 32 bits, no "S-" prefix, and empty text.
    for (const qvString bad : {u"S-1", u"S-2-5-21", u"S-1-5-x", u"S-1-5-99999999999", u"1234Z", u""})
        EXPECT_FALSE(fxSidBytes(bad)) << Narrow(bad);
    // Three bytes are shorter than the 8-byte header, so no SID is read.
    EXPECT_FALSE(fxSidText(std::string("\x01\x05\x00", 3)));
}

TEST(fxLdapIds, GuidTextAndFilterBytes) {
    std::string bytes;
    for (int i = 0; i < 16; ++i) bytes.push_back(static_cast<char>(i));
    const qvString text = fxGuidText(bytes);
    // The first three fields come out byte-reversed and the last eight bytes in order.
    EXPECT_EQ(text, u"{03020100-0504-0706-0809-0A0B0C0D0E0F}");
    EXPECT_EQ(fxGuidBytes(text), bytes);
    // The filter form: pairs 3,2,1,0,5,4,7,6,8..15 of the text, each as "\xx".
    EXPECT_EQ(fxLdapIdValue(text),
              u"\\00\\01\\02\\03\\04\\05\\06\\07\\08\\09\\0a\\0b\\0c\\0d\\0e\\0f");
    // A SID text is turned into its binary layout, and every byte, printable or not, is written as
    // an escape.
    EXPECT_EQ(fxLdapIdValue(u"S-1-5-32-544"),
              u"\\01\\02\\00\\00\\00\\00\\00\\05\\20\\00\\00\\00\\20\\02\\00\\00");
    // Text that is neither a SID nor a GUID is used as an ordinary escaped value.
    EXPECT_EQ(fxLdapIdValue(u"1234Z"), u"1234Z");
    // Braced text that fails to parse as a GUID falls back to plain escaping, so its '*' is
    // escaped.
    EXPECT_EQ(fxLdapIdValue(u"{not-a-guid*}"), u"{not-a-guid\\2a}");
}

TEST(fxLdapEntry, DnValuesBothWays) {
    EXPECT_EQ(fxLdapFirstRdnValue(u"cn=Sales (EU),ou=Groups,dc=corp"), u"Sales (EU)");
    // A backslash before a character keeps it literal, and two hex digits stand for one byte, so
    // "\\C3\\B6" is read as one UTF-8 character.
    EXPECT_EQ(fxLdapFirstRdnValue(u"CN=Smith\\, John,OU=x"), u"Smith, John");
    EXPECT_EQ(fxLdapFirstRdnValue(u"cn=J\\C3\\B6rg,dc=x"), u"J\u00f6rg");
    EXPECT_EQ(fxLdapFirstRdnValue(u"no equals"), u"");
    EXPECT_EQ(fxLdapDnValue(u"Smith, John"), u"Smith\\, John");
    // The leading space is escaped, but '#' after it is not, while '=', '+' and ';' are escaped
    // anywhere.
    EXPECT_EQ(fxLdapDnValue(u" #a=b+c;"), u"\\ #a\\=b\\+c\\;");
}

}  // namespace
}  // namespace qvx
