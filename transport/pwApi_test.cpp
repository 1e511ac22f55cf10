/*
 * Tests of the command client's request framing and reply handling in both dialects, run against a
 * scripted double. The double records each request it frames in `requests` and answers each
 * Execute with the next entry of `replies`, so a test lists its replies in call order. The
 * tab-dialect cases check how requests are built, which statuses count as success and how fields
 * are split. The XML-dialect cases check status elements, carried errors and the hand-over of
 * "QVResponse" as field 0. Further tests cover the convenience calls and the server list and
 * user/group list readers that consume those fields.
 */
#include "transport/pwApi.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/qvEncoder.h"
#include "foundation/qvXMLParser.h"
#include "foundation/qvuSkinnyWide.h"
#include "transport/pwApiDouble.h"
#include "transport/pwServerList.h"
#include "transport/pwUserGroupList.h"

namespace qvx {
namespace {

using ScriptedApi = test::pwApiDouble;

TEST(pwApi, TabDialectFraming) {
    ScriptedApi api;
    api.SetServerName(u"Main");
    api.replies = {u"200\tOK\t0\t\t\t"};
    EXPECT_TRUE(api.Execute(u"SVR", u"START", u""));
    // A tab request is target, command, version 1, a 0, the server name, then the payload, each
    // joined by a TAB; the empty payload still leaves the trailing TAB.
    EXPECT_EQ(api.requests.back(), u"SVR\tSTART\t1\t0\tMain\t");
    EXPECT_FALSE(api.LastRequestWasXML());

    // A null name clears it, so the next request carries an empty server-name field, as in
    // "DOM\tLOGIN\t1\t0\t\tadmin\tsecret".
    api.SetServerName(nullptr);
    api.replies = {u"200\tOK\t0\t\t\t"};
    EXPECT_TRUE(api.LoginDomain(u"admin", u"secret"));
    EXPECT_EQ(api.requests.back(), u"DOM\tLOGIN\t1\t0\t\tadmin\tsecret");
}

TEST(pwApi, TabDialectRefusesNamesThatShiftFields) {
    // Each of these would add or break a field in the tab framing, so Execute refuses it with
    // error 1000 before framing anything.
    const char16_t* bad[] = {u"Ma\tin", u"Main\r\n", u"\n"};
    for (const char16_t* name : bad) {
        ScriptedApi api;
        api.SetServerName(name);
        EXPECT_FALSE(api.Execute(u"SVR", u"START", u""));
        EXPECT_EQ(api.QVGetLastError(), 1000u);
        EXPECT_TRUE(api.requests.empty()) << "nothing is sent";
    }
    ScriptedApi api;
    // The target and the command are checked the same way as the server name.
    EXPECT_FALSE(api.Execute(u"SVR\t", u"START", u""));
    EXPECT_FALSE(api.Execute(u"SVR", u"ST\nART", u""));
    EXPECT_TRUE(api.requests.empty());
}

TEST(pwApi, XmlDialectFraming) {
    ScriptedApi api;
    api.SetXMLRequests(true);
    // Two empty replies only give both calls something to consume; their results are not checked,
    // only the framed requests are.
    api.replies = {u"", u""};
    api.Execute(u"GRP", u"GCFG", u"Group One");
    // The payload is percent-encoded (the space as %20), and an empty server name is written as a
    // self-closing element.
    EXPECT_EQ(api.requests[0],
              u"<QVRequest><QVTarget>GRP</QVTarget><QVAction>GCFG</QVAction><QVServerName/>"
              u"<QVPayload>Group%20One</QVPayload></QVRequest>");
    EXPECT_TRUE(api.LastRequestWasXML());

    api.SetServerName(u"My Server");
    api.Execute(u"SVR", u"SETPARAM", u"<fxServerParams><Port>21</Port></fxServerParams>");
    // A payload that is markup goes in unencoded, while the server name is still percent-encoded.
    EXPECT_EQ(api.requests[1],
              u"<QVRequest><QVTarget>SVR</QVTarget><QVAction>SETPARAM</QVAction>"
              u"<QVServerName>My%20Server</QVServerName>"
              u"<QVPayload><fxServerParams><Port>21</Port></fxServerParams></QVPayload></QVRequest>");
}

TEST(pwApi, TabReplies) {
    struct Case {
        const char16_t* reply;
        bool ok;
        int status;
        std::vector<qvString> fields;
    };
    // Statuses 200 to 299 succeed and anything outside fails; the fields are whatever follows the
    // five status fields.
    const Case cases[] = {
        {u"200\tOK\t0\t\t\ta\tb", true, 200, {u"a", u"b"}},
        {u"200\tOK\t0\t\t\ta\tb\t", true, 200, {u"a", u"b"}},  // a trailing TAB adds no field
        {u"299\t\t7\t\t\t", true, 299, {}},
        {u"300\tNo\t0\t\t\t", false, 300, {}},
        {u"199\tNo\t0\t\t\t", false, 199, {}},
        {u"600\tDenied\t1\t\t\t", false, 600, {}},
    };
    for (const auto& c : cases) {
        ScriptedApi api;
        api.replies = {c.reply};
        EXPECT_EQ(api.Execute(u"DOM", u"ENUM", u""), c.ok) << WideToUTF8(c.reply);
        EXPECT_EQ(api.GetStatus(), c.status);
        ASSERT_EQ(api.GetFieldCount(), static_cast<int>(c.fields.size()));
        for (std::size_t i = 0; i < c.fields.size(); ++i) EXPECT_EQ(api.GetField(static_cast<int>(i)), c.fields[i]);
        // An index past the last field, or a negative one, gives an empty field rather than
        // failing.
        EXPECT_EQ(api.GetField(99), u"");
        EXPECT_EQ(api.GetField(-1), u"");
    }

    ScriptedApi api;
    // "500\tshort" has only two fields, so the second Execute returns true and keeps the status,
    // text and extra status of the first reply: 250, "Fine" and 3.
    api.replies = {u"250\tFine\t3\t\t\tx", u"500\tshort"};
    EXPECT_TRUE(api.Execute(u"DOM", u"ENUM", u""));
    EXPECT_TRUE(api.Execute(u"DOM", u"ENUM", u"")) << "four or fewer fields: true, status untouched";
    EXPECT_EQ(api.GetStatus(), 250);
    EXPECT_EQ(api.GetStatusText(), u"Fine");
    EXPECT_EQ(api.GetExtraStatus(), 3);
}

TEST(pwApi, XmlReplies) {
    ScriptedApi api;
    api.replyIsXML = true;
    // The status elements fill status, text, extra status and version; the text is
    // percent-decoded, and the response text is split at %09 (a TAB), with the trailing one adding
    // no field.
    api.replies = {
        u"<PWAPIXML><PWAPIResponse><PWAPIStatus>200</PWAPIStatus><PWAPIErrorText>all%20good</PWAPIErrorText>"
        u"<PWAPIExtraStatus>4</PWAPIExtraStatus><PWAPIVersion>3</PWAPIVersion></PWAPIResponse>"
        u"<QVResponse>one%09two%09</QVResponse></PWAPIXML>"};
    EXPECT_TRUE(api.Execute(u"DOM", u"ENUM", u""));
    EXPECT_EQ(api.GetStatusText(), u"all good");
    EXPECT_EQ(api.GetExtraStatus(), 4);
    EXPECT_EQ(api.GetApiVersion(), 3);
    ASSERT_EQ(api.GetFieldCount(), 2);
    EXPECT_EQ(api.GetField(1), u"two");

    // A response with elements is handed on as markup; later requests carry the new version.
    api.replies = {u"<x:PWAPIXML xmlns:x='urn:x'><PWAPIResponse><PWAPIStatus>201</PWAPIStatus></PWAPIResponse>"
                   u"<QVResponse><fxServerParams><Port>21</Port></fxServerParams></QVResponse></x:PWAPIXML>"};
    EXPECT_TRUE(api.Execute(u"SVR", u"GCFG", u""));
    EXPECT_EQ(api.GetReplyText(), u"<QVResponse><fxServerParams><Port>21</Port></fxServerParams></QVResponse>");
    EXPECT_EQ(api.requests.back(), u"SVR\tGCFG\t3\t0\t\t");
}

// Field 0 of an XML reply whose response holds elements is the markup of the whole response:
// every child with its text (a leaf) or its own children, written so that reading it again gives
// the same elements and texts.
TEST(pwApi, XmlReplyFieldZeroIsTheWholeResponseElement) {
    struct Case {
        const char16_t* response;  // inside "QVResponse"
        const char16_t* field0;
    };
    const Case cases[] = {
        // Leaves keep their texts.
        {u"<Count>2</Count><Names>a%20b</Names>", u"<QVResponse><Count>2</Count><Names>a%20b</Names></QVResponse>"},
        // Nested elements, leaves at every depth.
        {u"<fxServerParams><Port>21</Port><FXUA><AuthType>1</AuthType></FXUA></fxServerParams>",
         u"<QVResponse><fxServerParams><Port>21</Port><FXUA><AuthType>1</AuthType></FXUA></fxServerParams>"
         u"</QVResponse>"},
        // Leaves, nested elements and an empty element side by side.
        {u"<Count>2</Count><Names>a%20b</Names><fxServerParams><Port>21</Port><Banner>hi</Banner></fxServerParams>"
         u"<Empty/><Last>x</Last>",
         u"<QVResponse><Count>2</Count><Names>a%20b</Names><fxServerParams><Port>21</Port><Banner>hi</Banner>"
         u"</fxServerParams><Empty></Empty><Last>x</Last></QVResponse>"},
        // Layout between elements is not part of any leaf; attributes are not handed on.
        {u"\n  <Count kind='n'>2</Count>\n  <Set>\n    <Item>1</Item>\n  </Set>\n",
         u"<QVResponse><Count>2</Count><Set><Item>1</Item></Set></QVResponse>"},
        // Text that is markup itself stays escaped; a TAB or CR is written as a reference, so
        // field 0 stays one field and reads back unchanged.
        {u"<Note>a &amp; b &lt;c&gt;</Note><T>1&#9;2&#13;3</T>",
         u"<QVResponse><Note>a &amp; b &lt;c&gt;</Note><T>1&#9;2&#13;3</T></QVResponse>"},
    };
    // Each case must come back as exactly one field, whatever the number of children.
    for (const auto& c : cases) {
        ScriptedApi api;
        api.replyIsXML = true;
        api.replies = {u"<PWAPIXML><PWAPIResponse><PWAPIStatus>200</PWAPIStatus></PWAPIResponse><QVResponse>" +
                       qvString(c.response) + u"</QVResponse></PWAPIXML>"};
        ASSERT_TRUE(api.Execute(u"SVR", u"GCFG", u""));
        EXPECT_EQ(api.GetFieldCount(), 1) << WideToAnsi(c.field0);
        EXPECT_EQ(api.GetField(0), c.field0);
    }

    // The texts of the example are read back from field 0.
    ScriptedApi api;
    api.replyIsXML = true;
    api.replies = {u"<PWAPIXML><PWAPIResponse><PWAPIStatus>200</PWAPIStatus></PWAPIResponse><QVResponse>"
                   u"<Count>2</Count><Names>a%20b</Names><fxServerParams><Port>21</Port></fxServerParams>"
                   u"<Note>x&amp;y</Note></QVResponse></PWAPIXML>"};
    ASSERT_TRUE(api.Execute(u"SVR", u"GCFG", u""));
    qvXMLParser parser;
    ASSERT_EQ(parser.Parse(api.GetField(0)), 0u);
    EXPECT_EQ(parser.FindElement(u"Count")->GetText(), u"2");
    EXPECT_EQ(parser.FindElement(u"Names")->GetText(), u"a%20b");
    EXPECT_EQ(parser.FindElement(u"Port")->GetText(), u"21");
    EXPECT_EQ(parser.FindElement(u"Note")->GetText(), u"x&y");
}

TEST(pwApi, XmlReplyCarryingAnErrorFails) {
    ScriptedApi api;
    api.replyIsXML = true;
    // An error form fails the call even under status 200; the sub error 4294967295 reads back as
    // -1 and its text is percent-decoded.
    api.replies = {u"<PWAPIXML><PWAPIResponse><PWAPIStatus>200</PWAPIStatus></PWAPIResponse>"
                   u"<QVErrorInfo><QVError>5007</QVError><QVErrorStr>x</QVErrorStr><QVSubError>4294967295</QVSubError>"
                   u"<QVSubErrorStr>bad%20key</QVSubErrorStr></QVErrorInfo></PWAPIXML>"};
    EXPECT_FALSE(api.Execute(u"SVR", u"SCFG", u""));
    EXPECT_EQ(api.QVGetLastError(), 5007u);
    EXPECT_EQ(api.QVGetLastSubError(), -1);
    EXPECT_EQ(api.QVGetLastSubErrorStr(), u"bad key");
}

// Log sink that keeps each entry's text and releases the entry once copied.
int CountingSink(void* context, qvLogEntry* entry) {
    static_cast<std::vector<qvString>*>(context)->push_back(entry->Text());
    entry->Release();
    return 0;
}

TEST(pwApi, UnparsableXmlReplyFailsWithoutDialogs) {
    ScriptedApi api;
    std::vector<qvString> log;
    api.QVSetLogSink(CountingSink, &log);
    api.replyIsXML = true;
    // The first reply is cut short and cannot be parsed; the second parses but has no PWAPIXML
    // root. Both fail with 1180.
    api.replies = {u"<PWAPIXML><PWAPIResponse>", u"<Other/>"};
    EXPECT_FALSE(api.Execute(u"DOM", u"ENUM", u""));
    EXPECT_EQ(api.QVGetLastError(), 1180u);
    EXPECT_NE(api.QVGetLastSubError(), 0);
    EXPECT_EQ(api.GetFieldCount(), 0);
    ASSERT_EQ(log.size(), 1u);
    // A parse failure is reported through the log sink, exactly once.
    EXPECT_NE(log[0].find(u"Error Parsing Response"), qvString::npos);

    EXPECT_FALSE(api.Execute(u"DOM", u"ENUM", u"")) << "no PWAPIXML element";
    EXPECT_EQ(api.QVGetLastError(), 1180u);
}

TEST(pwApi, SendFailurePassesTheTransportError) {
    ScriptedApi api;
    // failWith makes the double's send fail, and its code becomes the client's last error
    // unchanged.
    api.failWith = 1313;
    EXPECT_FALSE(api.Execute(u"DOM", u"ENUM", u""));
    EXPECT_EQ(api.QVGetLastError(), 1313u);
}

TEST(pwApi, ConvenienceCallsConsumeTheReply) {
    ScriptedApi api;
    // Field 0 of the first reply, "17", becomes the server number; the second reply's status 403
    // fails the login, so the number stays as the caller set it.
    api.replies = {u"200\tOK\t0\t\t\t17\t", u"403\tDenied\t0\t\t\t99"};
    std::int32_t number = -1;
    ASSERT_TRUE(api.LoginServer(u"admin", u"pw", number));
    EXPECT_EQ(number, 17);
    EXPECT_EQ(api.requests.back(), u"SVR\tLOGIN\t1\t0\t\tadmin\tpw");
    number = -1;
    EXPECT_FALSE(api.LoginServer(u"admin", u"pw", number));
    EXPECT_EQ(number, -1) << "a refused login hands back nothing";
    EXPECT_EQ(api.GetStatusText(), u"Denied");

    // An XML reply whose response holds elements reaches the server list as markup.
    api.replyIsXML = true;
    // Field 0 is the whole response's markup, which the server list reads; "Web%20One" is decoded
    // to "Web One".
    api.replies = {u"<PWAPIXML><PWAPIResponse><PWAPIStatus>200</PWAPIStatus></PWAPIResponse><QVResponse>"
                   u"<QVServerParams><ServerName>Web%20One</ServerName><ServerId>4</ServerId></QVServerParams>"
                   u"<QVServerParams><ServerName>Two</ServerName><ServerId>9</ServerId></QVServerParams>"
                   u"</QVResponse></PWAPIXML>"};
    pwServerList servers;
    ASSERT_TRUE(api.EnumServers(servers));
    EXPECT_EQ(api.requests.back(), u"DOM\tENUM\t1\t0\t\t");
    ASSERT_EQ(servers.GetCount(), 2);
    EXPECT_EQ(servers.GetName(0), u"Web One");
    EXPECT_EQ(servers.GetId(1), 9u);
}

TEST(pwApi, XmlReplySucceedsOnlyWithoutAnError) {
    const qvString ok = u"<PWAPIXML><PWAPIResponse><PWAPIStatus>200</PWAPIStatus></PWAPIResponse></PWAPIXML>";
    ScriptedApi api;
    api.replyIsXML = true;
    // An error form whose code is 0 counts as no error, so this call still succeeds.
    api.replies = {u"<PWAPIXML><PWAPIResponse><PWAPIStatus>200</PWAPIStatus></PWAPIResponse>"
                   u"<QVErrorInfo><QVError>0</QVError></QVErrorInfo></PWAPIXML>",
                   ok, ok};
    EXPECT_TRUE(api.Execute(u"DOM", u"ENUM", u"")) << "an error form with code 0 is no failure";
    // An error already set on the client fails the next Execute even with a good reply, until
    // QVSetLastError(0) clears it.
    api.QVSetError(1304, 0);
    EXPECT_FALSE(api.Execute(u"DOM", u"ENUM", u"")) << "an earlier error still set";
    api.QVSetLastError(0);
    EXPECT_TRUE(api.Execute(u"DOM", u"ENUM", u""));
}

TEST(pwApi, Vocabulary) {
    // Names map to fixed numbers and the match is case-sensitive: "login" gives 0, the same as an
    // unknown name.
    EXPECT_EQ(pwApi::TargetNumber(u"DMZ"), 5);
    EXPECT_EQ(pwApi::CommandNumber(u"LOGIN"), 1);
    EXPECT_EQ(pwApi::CommandNumber(u"CLONE"), 79);
    EXPECT_EQ(pwApi::CommandNumber(u"CLUSTERCREATE"), 81);
    EXPECT_EQ(pwApi::CommandNumber(u"GETPARAM"), 85);
    EXPECT_EQ(pwApi::CommandNumber(u"login"), 0);
    EXPECT_EQ(pwApi::CommandNumber(u"NOPE"), 0);
}

TEST(pwServerList, Load) {
    struct Case {
        const char16_t* text;
        std::vector<qvString> names;
        std::vector<std::uint32_t> ids;
    };
    // Load returns 1 for every case, even empty or truncated text; only the entries differ.
    const Case cases[] = {
        {u"", {}, {}},
        {u"<QVServerParams><ServerName>Ma", {}, {}},
        {u"<L><QVServerParams><ServerName>Main</ServerName><ServerId>1</ServerId><X>y</X></QVServerParams>"
         u"<QVServerParams><ServerId>7</ServerId><ServerName>Second%20One</ServerName></QVServerParams></L>",
         {u"Main", u"Second One"},
         {1, 7}},
        // Elements without a name or an id are skipped, so names and ids stay aligned.
        {u"<L><QVServerParams><ServerName>NoId</ServerName></QVServerParams>"
         u"<QVServerParams><ServerId>3</ServerId></QVServerParams>"
         u"<QVServerParams><ServerName>Ok</ServerName><ServerId>4</ServerId></QVServerParams></L>",
         {u"Ok"},
         {4}},
        // Side by side without an outer element, as the service sends them.
        {u"<QVServerParams><ServerName>Local</ServerName><ServerId>1</ServerId></QVServerParams>"
         u"<QVServerParams><ServerName>Main%20Site</ServerName><ServerId>2</ServerId></QVServerParams>",
         {u"Local", u"Main Site"},
         {1, 2}},
        {u"<?xml version=\"1.0\"?><L><QVServerParams><ServerName>A</ServerName><ServerId>1</ServerId>"
         u"</QVServerParams></L>",
         {u"A"},
         {1}},
        // Only siblings of the first are followed.
        {u"<L><QVServerParams><ServerName>A</ServerName><ServerId>1</ServerId></QVServerParams>"
         u"<Deeper><QVServerParams><ServerName>B</ServerName><ServerId>2</ServerId></QVServerParams></Deeper></L>",
         {u"A"},
         {1}},
    };
    for (const auto& c : cases) {
        pwServerList list;
        EXPECT_EQ(list.Load(c.text), 1);
        ASSERT_EQ(list.GetCount(), static_cast<int>(c.ids.size())) << WideToUTF8(c.text);
        for (int i = 0; i < list.GetCount(); ++i) {
            EXPECT_EQ(list.GetName(i), c.names[static_cast<std::size_t>(i)]);
            EXPECT_EQ(list.GetId(i), c.ids[static_cast<std::size_t>(i)]);
        }
        // The index equal to the count is out of range and gives an empty name.
        EXPECT_EQ(list.GetName(list.GetCount()), u"");
    }
}

// Base64-encodes the raw bytes, as the user list reply carries its two lists.
qvString Base64(const std::string& text) {
    qvEncoder encoder;
    return encoder.Base64Encode(text.data(), text.size());
}

TEST(pwUserGroupList, ListsFromTheUserListReply) {
    ScriptedApi api;
    // After two header fields the list is id and name pairs: 10 alice, 11 bob, 10 shadow give
    // three entries, with id 10 twice.
    const qvString users = Base64("h1\th2\t10\talice\t11\tbob\t10\tshadow\t");
    // The pairs are 1 Everyone, then 2 with no name, which is cut short, so only one group entry
    // results.
    const qvString groups = Base64("h1\th2\t1\tEveryone\t2\t");
    // After the status fields come two flags, then the groups text and the users text.
    api.replies = {u"200\tOK\t0\t\t\t1\t1\t" + groups + u"\t" + users};
    pwUserGroupList lists;
    ASSERT_TRUE(api.GetUserList(lists));
    EXPECT_EQ(api.requests.back(), u"SVR\tUSERLIST\t1\t0\t\t");

    EXPECT_EQ(lists.Users().GetCount(), 3);
    std::uint32_t id = 0;
    qvString name;
    ASSERT_TRUE(lists.Users().GetEntry(1, id, name));
    EXPECT_EQ(id, 11u);
    EXPECT_EQ(name, u"bob");
    EXPECT_FALSE(lists.Users().GetEntry(3, id, name));
    ASSERT_TRUE(lists.Users().LookupName(10, name));
    EXPECT_EQ(name, u"alice") << "the first entry with that id";
    EXPECT_FALSE(lists.Users().LookupName(99, name));

    EXPECT_EQ(lists.Groups().GetCount(), 1) << "a pair cut short is not an entry";
    ASSERT_TRUE(lists.Groups().LookupName(1, name));
    EXPECT_EQ(name, u"Everyone");

    // With the first flag 0 the user list is left empty and not present, though the users text is
    // still sent.
    api.replies = {u"200\tOK\t0\t\t\t0\t1\t" + groups + u"\t" + users};
    ASSERT_TRUE(api.GetUserList(lists));
    EXPECT_EQ(lists.Users().GetCount(), 0);
    EXPECT_FALSE(lists.Users().IsPresent());

    // A users text that is not Base64 still lets the call succeed but yields no users.
    api.replies = {u"200\tOK\t0\t\t\t1\t0\t\tnot*base64"};
    ASSERT_TRUE(api.GetUserList(lists));
    EXPECT_EQ(lists.Users().GetCount(), 0);
}

}  // namespace
}  // namespace qvx
