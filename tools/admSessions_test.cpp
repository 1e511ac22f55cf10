#include "tools/admSessions.h"

#include <gtest/gtest.h>

namespace qvx::adm {
namespace {

constexpr const char* kOpening = "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<SessionList>\r\n";

TEST(admSessions, NoSessions) {
    EXPECT_TRUE(ParseSessionList(std::string(kOpening) + "</SessionList>\r\n").empty());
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
    const auto sessions = ParseSessionList(document);
    ASSERT_EQ(sessions.size(), 2u);
    EXPECT_EQ(sessions[0], (admSessionRecord{{"SessionID", "12"}, {"UserName", "alice"}}));
    EXPECT_EQ(sessions[1], (admSessionRecord{{"SessionID", "13"}, {"UserName", ""}}));
}

TEST(admSessions, UnescapedValuesAndValuesOverSeveralLines) {
    const std::string document = std::string(kOpening) +
                                 "<session><Dir>/a<b>&c</Dir>\r\n"
                                 "<Note>one\r\ntwo</Note>\r\n"
                                 "<Last>x</Last>\r\n"
                                 "</session>\r\n"
                                 "</SessionList>\r\n";
    const auto sessions = ParseSessionList(document);
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0],
              (admSessionRecord{{"Dir", "/a<b>&c"}, {"Note", "one\r\ntwo"}, {"Last", "x"}}));
}

TEST(admSessions, ATruncatedDocumentKeepsWhatIsComplete) {
    const auto sessions = ParseSessionList(std::string(kOpening) + "<session><A>1</A>\r\n<B>2");
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(sessions[0], (admSessionRecord{{"A", "1"}, {"B", "2"}}));
}

}  // namespace
}  // namespace qvx::adm
