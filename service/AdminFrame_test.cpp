/*
 * Table-driven checks of the frame functions. Each request case goes through ParseRequest and
 * compares the fields it reads; a failing case checks only that nothing came back. The reply
 * checks compare whole bodies or look for fragments, and the last test pins the 8-bit wire
 * conversion.
 */
#include "service/AdminFrame.h"

#include <gtest/gtest.h>

namespace qvx::admind {
namespace {

TEST(AdminFrame, TabRequestsSplitTheirFiveFieldsAndKeepTabsInTheArguments) {
    struct Case {
        std::string body;
        bool ok;
        const char16_t* target;
        const char16_t* command;
        const char16_t* server;
        const char16_t* arguments;
    };
    // The third case shows arguments keeping their TABs: after five TABs, the rest is "\t7\t". The
    // fourth shows byte 0xE9 arriving as U+00E9.
    const Case cases[] = {
        {"SVR\tSTART\t1\t0\tMain\t", true, u"SVR", u"START", u"Main", u""},
        {"DOM\tLOGIN\t1\t0\t\tadmin\tse\tcret", true, u"DOM", u"LOGIN", u"", u"admin\tse\tcret"},
        {"GRP\tGCFG\t1\t0\tMain\t\t7\t", true, u"GRP", u"GCFG", u"Main", u"\t7\t"},
        {"SVR\tGCFG\t1\t0\tM\xe9in\t", true, u"SVR", u"GCFG", u"M\u00e9in", u""},
        {"SVR\tSTART\t1\t0\tMain", false, nullptr, nullptr, nullptr, nullptr},   // four fields
        {"SVR\tSTART\tx\t0\tMain\t", false, nullptr, nullptr, nullptr, nullptr},  // version not a number
        {"\tSTART\t1\t0\tMain\t", false, nullptr, nullptr, nullptr, nullptr},     // no target
        {"", false, nullptr, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The hint is false and no body starts with '<', so every case here uses the tab parser.
        const auto request = ParseRequest(c.body, false);
        ASSERT_EQ(request.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_FALSE(request->xml);
        EXPECT_EQ(request->target, c.target);
        EXPECT_EQ(request->command, c.command);
        EXPECT_EQ(request->serverName, c.server);
        EXPECT_EQ(request->arguments, c.arguments);
    }
}

TEST(AdminFrame, XmlRequestsDecodeValuesAndKeepMarkupPayloadsAsSent) {
    struct Case {
        std::string body;
        bool ok;
        const char16_t* server;
        const char16_t* arguments;
    };
    // In the second case, "<" travels as %3C, so the payload has no child elements and is decoded.
    // The third has real child elements, so it is kept as sent.
    const Case cases[] = {
        {"<QVRequest><QVTarget>SVR</QVTarget><QVAction>GCFG</QVAction><QVServerName>Main%20Site</QVServerName>"
         "<QVPayload></QVPayload></QVRequest>",
         true, u"Main Site", u""},
        {"<QVRequest><QVTarget>USR</QVTarget><QVAction>CREATE</QVAction><QVServerName/>"
         "<QVPayload>bob%09%3CfxUserParams/%3E</QVPayload></QVRequest>",
         true, u"", u"bob\t<fxUserParams/>"},
        {"<QVRequest><QVTarget>SVR</QVTarget><QVAction>SETPARAM</QVAction><QVServerName>M</QVServerName>"
         "<QVPayload><SETPARAM><fxServerParams><Port>2121</Port></fxServerParams></SETPARAM></QVPayload></QVRequest>",
         true, u"M", u"<SETPARAM><fxServerParams><Port>2121</Port></fxServerParams></SETPARAM>"},
        {"<QVRequest><QVTarget>SVR</QVTarget>", false, nullptr, nullptr},                           // cut short
        {"<QVRequest><QVAction>GCFG</QVAction></QVRequest>", false, nullptr, nullptr},             // no target
        {"<Other/>", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The hint is true, so even "<Other/>" goes to the XML parser, and it fails there for lack
        // of a QVRequest.
        const auto request = ParseRequest(c.body, true);
        ASSERT_EQ(request.has_value(), c.ok);
        if (!c.ok) continue;
        EXPECT_TRUE(request->xml);
        EXPECT_EQ(request->serverName, c.server);
        EXPECT_EQ(request->arguments, c.arguments);
    }
}

TEST(AdminFrame, ABodyStartingWithMarkupIsReadAsXmlWithoutTheHeader) {
    // The hint is false, but the leading '<' alone selects XML.
    const auto request = ParseRequest("<QVRequest><QVTarget>DOM</QVTarget><QVAction>ENUM</QVAction></QVRequest>", false);
    ASSERT_TRUE(request.has_value());
    EXPECT_TRUE(request->xml);
    EXPECT_EQ(request->command, u"ENUM");
}

TEST(AdminFrame, TabRepliesCarryStatusTextExtraTwoEmptyFieldsThenTheFields) {
    AdminReply reply;
    reply.fields = {u"a", u"b"};
    // The defaults are status 200, "OK" and extra 0; the two fields follow the two empty ones.
    EXPECT_EQ(FormatTabReply(reply), "200\tOK\t0\t\t\ta\tb");
    // The TAB and the LF inside the status text come out as blanks, keeping the field count.
    reply = AdminReply{404, u"No\tsuch\nserver", 3, {}};
    EXPECT_EQ(FormatTabReply(reply), "404\tNo such server\t3\t\t\t");
}

TEST(AdminFrame, XmlRepliesEncodeTheJoinedFieldsAndAddErrorInfoOnFailure) {
    AdminReply ok;
    ok.fields = {u"1", u"x y"};
    // A 2xx status adds no QVErrorInfo, and the joined fields are encoded as a single value.
    EXPECT_EQ(FormatXmlReply(ok, 1),
              "<PWAPIXML><PWAPIResponse><PWAPIStatus>200</PWAPIStatus><PWAPIErrorText>OK</PWAPIErrorText>"
              "<PWAPIExtraStatus>0</PWAPIExtraStatus><PWAPIVersion>1</PWAPIVersion></PWAPIResponse>"
              "<QVResponse>1%09x%20y</QVResponse></PWAPIXML>");
    // 600 lies outside 200–299, so QVErrorInfo is expected, with spaces encoded as %20.
    const AdminReply failed{600, u"Invalid user name or password", 0, {}};
    const std::string xml = FormatXmlReply(failed, 1);
    EXPECT_NE(xml.find("<PWAPIStatus>600</PWAPIStatus>"), std::string::npos);
    EXPECT_NE(xml.find("<QVErrorInfo><QVError>600</QVError><QVErrorStr>Invalid%20user%20name%20or%20password"
                       "</QVErrorStr><QVSubError>0</QVSubError><QVSubErrorStr></QVSubErrorStr></QVErrorInfo>"),
              std::string::npos);
}

TEST(AdminFrame, WireTextIsIso88591WithQuestionMarksBeyond) {
    // U+20AC lies above 0xFF and becomes '?'; é survives as byte 0xE9.
    EXPECT_EQ(ToWire(u"a\u00e9\u20ac"), "a\xe9?");
    EXPECT_EQ(FromWire("a\xe9"), u"a\u00e9");
}

}  // namespace
}  // namespace qvx::admind
