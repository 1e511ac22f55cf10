/*
 * Checks the session list parser and the display formatting with documents built in memory. Each
 * parse test prepends the same declaration and list opening, adds session blocks with CR LF line
 * ends and compares the resulting records pair by pair. The formatting test feeds name and value
 * pairs straight to PlainSessionValue.
 */
#include "tools/admSessions.h"

#include <gtest/gtest.h>

namespace qvx::adm {
namespace {

// Every document starts with this declaration and list opening, which the parser must skip because
// they lie outside any session.
constexpr const char* kOpening = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<SessionList>\r\n";

TEST(admSessions, NoSessions) {
    EXPECT_TRUE(ParseSessionList(std::string(kOpening) + "</SessionList>\r\n").empty());
    // An empty string gives no lines and so no records.
    EXPECT_TRUE(ParseSessionList("").empty());
}

TEST(admSessions, RecordsInOrderWithTheFirstFieldOnTheSessionLine) {
    const std::string document = std::string(kOpening) +
                                 "<session><SessionID>12</SessionID>\r\n"
                                 "<UserName>alice</UserName>\r\n"
                                 "</session>\r\n"
                                 "<session><SessionID>13</SessionID>\r\n"
                                 "<UserName></UserName>\r\n"
                                 "</session>\r\n"
                                 "</SessionList>\r\n";
    // The first field sits on the opening tag's line. The second session's empty UserName checks
    // that an empty value still yields a pair.
    const auto sessions = ParseSessionList(document);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0], (admSessionRecord{{"SessionID", "12"}, {"UserName", "alice"}}));
    EXPECT_EQ(sessions[1], (admSessionRecord{{"SessionID", "13"}, {"UserName", ""}}));
}

TEST(admSessions, UnescapedValuesAndValuesOverSeveralLines) {
    const std::string document = std::string(kOpening) +
                                 "<session><Dir>/a&lt;b&gt;&amp;c</Dir>\r\n"
                                 "<Note>one\r\ntwo</Note>\r\n"
                                 "<Last>x</Last>\r\n"
                                 "</session>\r\n"
                                 "</SessionList>\r\n";
    // The Note value spans two lines and must come back joined by CR LF. The field after it checks
    // that the join stops at Note's own closing tag.
    const auto sessions = ParseSessionList(document);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0],
              (admSessionRecord{{"Dir", "/a<b>&c"}, {"Note", "one\r\ntwo"}, {"Last", "x"}}));
}

// Entities come back decoded; an "&" that starts none stays.
TEST(admSessions, EntitiesAreDecoded) {
    struct Case {
        const char* escaped;
        const char* value;
    };
    // Decoding is one pass, so "&amp;amp;" keeps "&amp;". References to code point 0 or to a
    // surrogate produce nothing, and an unknown name, bad hex digits or a bare '&' stay as
    // written.
    const Case cases[] = {
        {"a&amp;b&lt;c&gt;", "a&b<c>"},  {"&quot;&apos;", "\"'"},     {"&#65;&#x42;&#x263a;", "AB\xe2\x98\xba"},
        {"&amp;amp;", "&amp;"},          {"a & b; c", "a & b; c"},    {"&unknown;", "&unknown;"},
        {"&#0;&#xD800;x", "x"},          {"&#xZZ;", "&#xZZ;"},        {"&", "&"},
    };
    for (const auto& c : cases) {
        // Each value sits in a one-field session, so decoding is checked through the full parse.
        const auto sessions = ParseSessionList(std::string(kOpening) + "<session><Username>" + c.escaped +
                                               "</Username>\r\n</session>\r\n</SessionList>\r\n");
        ASSERT_EQ(sessions.size(), 1u) << c.escaped;
        EXPECT_EQ(sessions[0], (admSessionRecord{{"Username", c.value}})) << c.escaped;
    }
}

TEST(admSessions, PlainValues) {
    struct Case {
        const char* name;
        const char* value;
        const char* shown;
    };
    // Cases cover the ClientIP byte order, an unparseable address, the largest 32-bit time and a
    // zero time left as "0". They also cover escaped C0, DEL and C1 controls, and UTF-8 letters
    // and backslashes left alone.
    const Case cases[] = {
        {"ClientIP", "167772169", "10.0.0.9"},
        {"ClientIP", "0", "0.0.0.0"},
        {"ClientIP", "not a number", "not a number"},
        {"StartTime", "1700000000", "2023-11-14T22:13:20Z"},
        {"LastAccessTime", "4294967295", "2106-02-07T06:28:15Z"},
        {"CreationTime", "0", "0"},
        {"Username", "\x1b[2Jevil\x07", "\\x1b[2Jevil\\x07"},
        {"Username", "a\r\nb\tc\x7f", "a\\r\\nb\\tc\\x7f"},
        {"Username", "c1\xc2\x9b" "31m", "c1\\u009b31m"},
        {"Username", "Jos\xc3\xa9", "Jos\xc3\xa9"},
        {"Path", "D:\\ftp", "D:\\ftp"},
    };
    for (const auto& c : cases) EXPECT_EQ(PlainSessionValue(c.name, c.value), c.shown) << c.name << " " << c.value;
}

TEST(admSessions, ATruncatedDocumentKeepsWhatIsComplete) {
    // The document ends inside a field with no closing tags at all, and the partial value is kept
    // as read.
    const auto sessions = ParseSessionList(std::string(kOpening) + "<session><A>1</A>\r\n<B>2");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0], (admSessionRecord{{"A", "1"}, {"B", "2"}}));
}

}  // namespace
}  // namespace qvx::adm
