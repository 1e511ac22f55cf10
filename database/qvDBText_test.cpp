/*
 * Checks each text helper of the database layer against tables of inputs and the results they must
 * give, with the edge cases the header's rules imply: boundary lengths, empty texts, braces,
 * quotes, case and unclosed values.
 */
#include "database/qvDBText.h"

#include <gtest/gtest.h>

namespace qvx {
namespace {

// The cases show that empty names, a leading digit, blanks, quotes, brackets, punctuation such as
// "-" or ";" and letters outside plain ASCII are all refused.
TEST(qvDBText, SQLNamesAreOnlyPlainIdentifiers) {
    struct Case {
        qvStringView name;
        bool ok;
    } cases[] = {
        {u"qv_uausers", true},
        {u"_x1", true},
        {u"col$2", true},
        {u"", false},
        {u"1abc", false},
        {u"a b", false},
        {u"a;drop table x", false},
        {u"a'b", false},
        {u"a\"b", false},
        {u"a-b", false},
        {u"t]", false},
        {u"\u00e9t\u00e9", false},
    };
    // The name is narrowed to std::string one code unit at a time, only so that a failing case can
    // be shown in the message.
    for (const auto& c : cases)
        EXPECT_EQ(IsSQLName(c.name), c.ok) << std::string(c.name.begin(), c.name.end());
    // The length limit is inclusive: 128 characters pass and 129 fail.
    EXPECT_TRUE(IsSQLName(qvString(128, u'a')));
    EXPECT_FALSE(IsSQLName(qvString(129, u'a')));
}

// In "{a}" → "{{a}}}" the opening brace is kept and every "}" is doubled before the whole is
// wrapped. An empty value and a path with no special character stay as they are.
TEST(qvDBText, ConnectionValuesNeverAddAttributes) {
    struct Case {
        qvStringView in, out;
    } cases[] = {
        {u"plain", u"plain"},   {u"", u""},
        {u"pa;ss", u"{pa;ss}"}, {u"x;PWD=y", u"{x;PWD=y}"},
        {u"a}b", u"{a}}b}"},    {u"{a}", u"{{a}}}"},
        {u" lead", u"{ lead}"}, {u"/tmp/x.db", u"/tmp/x.db"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConnectionValue(c.in), c.out);
}

TEST(qvDBText, BracketNameDoublesTheClosingBracket) {
    EXPECT_EQ(BracketName(u"Sales"), u"[Sales]");
    EXPECT_EQ(BracketName(u"a]; drop database x; --"), u"[a]]; drop database x; --]");
}

// The cases cover the key in any case (PWD, pwd, Pwd, Password), blanks around "=", braced values
// with "}}" inside, quoted values with doubled quotes, and a brace never closed, which hides
// everything up to the end of the text.
TEST(qvDBText, PasswordsAreHiddenInLoggedConnectionTexts) {
    struct Case {
        qvStringView in, out;
    } cases[] = {
        {u"DSN=a;UID=u;PWD=secret;", u"DSN=a;UID=u;PWD=<hidden>;"},
        {u"DSN=a;pwd={se;c}}ret};DATABASE=d;", u"DSN=a;pwd=<hidden>;DATABASE=d;"},
        {u"DRIVER={SQL Native Client};SERVER={x};Password=p",
         u"DRIVER={SQL Native Client};SERVER={x};Password=<hidden>"},
        {u"DSN=nopassword;", u"DSN=nopassword;"},
        // Blanks and quotes around the value: the whole value is hidden.
        {u"DSN=a;Pwd = {abc;Dsn-Secret};UID=u", u"DSN=a;Pwd =<hidden>;UID=u"},
        {u"PWD=\t{x;y}} z};DATABASE=d", u"PWD=<hidden>;DATABASE=d"},
        {u" password =\"q;\"\"w\";UID=u", u" password =<hidden>;UID=u"},
        {u"PWD={never closed;UID=u", u"PWD=<hidden>"},
        {u"Pwd= plain ;UID=u", u"Pwd=<hidden>;UID=u"},
    };
    for (const auto& c : cases) EXPECT_EQ(HidePassword(c.in), c.out);
}

// The reply lists attributes as "KEY:label=choices;". A leading "*" on another attribute does not
// stop the lookup, the key matches in any case, "?" yields no choices, and an unclosed list is
// only held to at most one entry.
TEST(qvDBText, BrowseConnectServerListIsRead) {
    EXPECT_EQ(
        BrowseConnectChoices(
            u"SERVER:Server={alpha,beta\\SQL,gamma};UID:Login ID=?;PWD:Password=?;", u"SERVER"),
        (std::vector<qvString>{u"alpha", u"beta\\SQL", u"gamma"}));
    EXPECT_EQ(BrowseConnectChoices(u"*UID:Login ID=?;SERVER:Server={one};", u"server"),
              (std::vector<qvString>{u"one"}));
    EXPECT_TRUE(BrowseConnectChoices(u"SERVER:Server=?;", u"SERVER").empty());
    EXPECT_TRUE(BrowseConnectChoices(u"", u"SERVER").empty());
    EXPECT_TRUE(BrowseConnectChoices(u"SERVER:Server={unclosed", u"SERVER").size() <= 1);
}

}  // namespace
}  // namespace qvx
