// The server functions through a real session against the scripted peer, in both dialects: the
// exact request of each function, its result codes, enumeration, settings and bad input.
#include <gtest/gtest.h>

#include <functional>

#include "adminapi/saParams.h"
#include "adminapi/saTestPeer.h"
#include "params/fxServerParams.h"

namespace qvx::test {
namespace {

// Drives the server functions through a SessionPeer whose scripted replies answer the calls in
// order. Each TEST_P runs once per dialect, Tab and Xml, through the instantiation at the end.
// Requests() gives the requests sent after the login, and these are compared with Req(...) strings
// to pin the exact fields of each command. The call that sets g_store runs at static
// initialization, before any test, and its value is not used.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// Owns parameter sets and releases them through qvReleaser.
template <class T>
using Ptr = std::unique_ptr<T, qvReleaser>;

class saServer : public DialectTest {};

// One row per function. `target`, `command`, `server` and `arguments` are the fields of the
// request it must send, given to Req.
struct CommandCase {
    const char* name;
    std::function<saResult(saHandle)> call;
    std::string target, command, server, arguments;
    saResult failure;  // the result when the service refuses
};

std::vector<CommandCase> CommandCases() {
    // These are static so that the capture-free lambdas below can pass their address as the output
    // pointer.
    static saChar* stats = nullptr;
    static saChar* sql = nullptr;
    // Notable rows: RESTART with 4000000000 checks that numbers above the int32 range go out as
    // unsigned decimal. SETPARAM's value "21 21" is sent encoded as "21%2021", and an empty value
    // is sent as "<Port/>". CREATEDB with empty user and password sends empty fields and no
    // server.
    return {
        {"Exists", [](saHandle h) { return saServerExists(h, W(u"Main"), nullptr); }, "SVR", "EXISTS", "Main", "",
         SA_E_COMMAND},
        {"Create", [](saHandle h) { return saServerCreate(h, W(u"New"), W(u"<fxServerParams/>")); }, "SVR",
         "CREATE", "New", "<fxServerParams/>", SA_E_SERVER_ACTION},
        {"Delete", [](saHandle h) { return saServerDelete(h, W(u"Main")); }, "SVR", "DELETE", "Main", "",
         SA_E_SERVER_ACTION},
        {"Start", [](saHandle h) { return saServerStart(h, W(u"Main")); }, "SVR", "START", "Main", "",
         SA_E_SERVER_ACTION},
        {"Stop", [](saHandle h) { return saServerStop(h, W(u"Main")); }, "SVR", "STOP", "Main", "",
         SA_E_SERVER_ACTION},
        {"RestartZero", [](saHandle h) { return saServerRestart(h, W(u"Main"), 0); }, "SVR", "RESTART", "Main", "0",
         SA_E_SERVER_ACTION},
        {"Restart", [](saHandle h) { return saServerRestart(h, W(u"Main"), 4000000000u); }, "SVR", "RESTART", "Main",
         "4000000000", SA_E_SERVER_ACTION},
        {"SetAttr", [](saHandle h) { return saServerSetAttr(h, W(u"Main"), W(u"Port"), W(u"21 21")); }, "SVR",
         "SETPARAM", "Main", "<SETPARAM><fxServerParams><Port>21%2021</Port></fxServerParams></SETPARAM>",
         SA_E_COMMAND},
        {"SetAttrEmpty", [](saHandle h) { return saServerSetAttr(h, W(u"Main"), W(u"Port"), W(u"")); }, "SVR",
         "SETPARAM", "Main", "<SETPARAM><fxServerParams><Port/></fxServerParams></SETPARAM>", SA_E_COMMAND},
        {"CreateDB", [](saHandle h) { return saServerCreateDB(h, W(u"db1"), W(u""), W(u""), W(u"kavro")); }, "DOM",
         "CREATEDB", "", "db1|||kavro|", SA_E_COMMAND},
        {"TestSQL",
         [](saHandle h) {
             const saResult r = saServerTestSQL(h, W(u"db1"), W(u"sa"), W(u"pw"), W(u"kavro"), 7, &sql);
             // Texts are allocated only on success, so they are freed only then.
             if (r == SA_OK) saFree(sql);
             return r;
         },
         "DOM", "TESTSQL", "", "db1|sa|pw|kavro|7|", SA_E_COMMAND},
        {"SessionStats",
         [](saHandle h) {
             const saResult r = saServerGetSessionStats(h, W(u"Main"), &stats);
             if (r == SA_OK) saFree(stats);
             return r;
         },
         "SVR", "GSSTAT", "Main", "", SA_E_COMMAND},
    };
}

// Each case gets a fresh peer. The reply Ok("1") makes the first call return SA_OK, and the
// refusal makes the second return the case's failure code and leaves "refused" in the error text.
// Both calls must send the same request.
TEST_P(saServer, EachCommandSendsItsExactRequestAndMapsARefusal) {
    for (const CommandCase& c : CommandCases()) {
        SCOPED_TRACE(c.name);
        SessionPeer peer(D(), {Ok({"1"}), Refused()});
        ASSERT_EQ(peer.OpenResult(), SA_OK);
        EXPECT_EQ(c.call(peer.Handle()), SA_OK);
        EXPECT_EQ(c.call(peer.Handle()), c.failure);
        EXPECT_NE(peer.ErrorText().find(u"refused"), qvString::npos) << Narrow(peer.ErrorText());
        const std::string expected = Req(c.target, c.command, c.server, c.arguments);
        EXPECT_EQ(peer.Requests(), (std::vector<std::string>{expected, expected}));
    }
}

// A reply with an HTTP error status and nothing of its own (an empty body) fails the command with
// the HTTP status, rather than passing on the strength of the login's status.
TEST_P(saServer, AnHttpErrorWithAnEmptyBodyFailsTheCommand) {
    // A 500 status with Content-Length 0 gives the command no reply fields of its own.
    SessionPeer peer(D(), {"HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n"});
    ASSERT_EQ(peer.OpenResult(), SA_OK);
    EXPECT_EQ(saServerStart(peer.Handle(), W(u"Main")), SA_E_SERVER_ACTION);
    EXPECT_NE(peer.ErrorText().find(u"Internal Server Error"), qvString::npos) << Narrow(peer.ErrorText());
    peer.Requests();
}

TEST_P(saServer, ResultsComeFromFieldZero) {
    // The replies in order: EXISTS for "Main" gives 1, EXISTS for "Gone" gives 0, then the TESTSQL
    // text, then the GSSTAT fields.
    SessionPeer peer(D(), {Ok({"1"}), Ok({"0"}), Ok({"sql answer"}), Ok({"7\tsessions"})});
    int32_t exists = -1;
    ASSERT_EQ(saServerExists(peer.Handle(), W(u"Main"), &exists), SA_OK);
    EXPECT_EQ(exists, 1);
    ASSERT_EQ(saServerExists(peer.Handle(), W(u"Gone"), &exists), SA_OK);
    EXPECT_EQ(exists, 0);
    saChar* text = nullptr;
    ASSERT_EQ(saServerTestSQL(peer.Handle(), W(u"d"), W(u"u"), W(u"p"), W(u"n"), 1, &text), SA_OK);
    EXPECT_EQ(Text(text), u"sql answer");
    saFree(text);
    ASSERT_EQ(saServerGetSessionStats(peer.Handle(), W(u"Main"), &text), SA_OK);
    // Only field 0 is returned: the text after the tab is not part of the result, in either
    // dialect.
    EXPECT_EQ(Text(text), u"7");
    saFree(text);
    peer.Requests();
}

TEST_P(saServer, BadArgumentsSendNothing) {
    // No replies are scripted, so any request that got out would show up in Requests().
    SessionPeer peer(D(), {});
    const saHandle h = peer.Handle();
    saChar buffer[16] = {u'x', 0};
    saChar* text = nullptr;
    // All calls run while the array is built, before any result is checked.
    const struct {
        const char* name;
        saResult got, expected;
    } cases[] = {
        {"Exists empty server", saServerExists(h, W(u""), nullptr), SA_E_SERVER},
        {"Exists null server", saServerExists(h, nullptr, nullptr), SA_E_SERVER},
        {"Start null server", saServerStart(h, nullptr), SA_E_SERVER},
        {"Create null XML", saServerCreate(h, W(u"New"), nullptr), SA_E_ARGUMENT},
        {"GetAttr null key", saServerGetAttr(h, W(u"Main"), nullptr, buffer, 16), SA_E_ARGUMENT},
        {"GetAttr null buffer", saServerGetAttr(h, W(u"Main"), W(u"Port"), nullptr, 16), SA_E_ARGUMENT},
        {"SetAttr null key", saServerSetAttr(h, W(u"Main"), nullptr, W(u"1")), SA_E_ARGUMENT},
        {"SetAttr empty key", saServerSetAttr(h, W(u"Main"), W(u""), W(u"1")), SA_E_ARGUMENT},
        {"SetAttr null value", saServerSetAttr(h, W(u"Main"), W(u"Port"), nullptr), SA_E_ARGUMENT},
        {"SetAttr markup key", saServerSetAttr(h, W(u"Main"), W(u"Port>1</Port><X"), W(u"1")), SA_E_ARGUMENT},
        {"CreateDB bar in password", saServerCreateDB(h, W(u"db"), W(u"sa"), W(u"p|w"), W(u"n")), SA_E_ARGUMENT},
        {"CreateDB bar in name", saServerCreateDB(h, W(u"db"), W(u"sa"), W(u"pw"), W(u"n|1")), SA_E_ARGUMENT},
        {"CreateDB null user", saServerCreateDB(h, W(u"db"), nullptr, W(u"pw"), W(u"n")), SA_E_ARGUMENT},
        {"TestSQL bar in server", saServerTestSQL(h, W(u"d|b"), W(u"sa"), W(u"pw"), W(u"n"), 1, &text),
         SA_E_ARGUMENT},
        {"TestSQL null out", saServerTestSQL(h, W(u"db"), W(u"sa"), W(u"pw"), W(u"n"), 1, nullptr), SA_E_ARGUMENT},
        {"Stats null out", saServerGetSessionStats(h, W(u"Main"), nullptr), SA_E_ARGUMENT},
        {"EnumFirst null buffer", saServerEnumFirst(h, nullptr, 16, nullptr), SA_E_ARGUMENT},
        {"GetParams null set", saServerGetParams(h, W(u"Main"), nullptr, nullptr), SA_E_ARGUMENT},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
    // A refused GetAttr never wrote to the buffer.
    EXPECT_EQ(Text(buffer), u"x");
    EXPECT_TRUE(peer.Requests().empty());
}

// Null-handle calls need no dialect, so this is a plain TEST. The handle is checked before every
// other argument: an empty settings XML, or a null set with null keys, still gives SA_E_HANDLE.
TEST(saServerHandle, ANullHandleIsRefusedEverywhere) {
    saChar buffer[8];
    uint32_t id = 0;
    int32_t flag = 0;
    saChar* text = nullptr;
    EXPECT_EQ(saServerExists(nullptr, W(u"Main"), &flag), SA_E_HANDLE);
    EXPECT_EQ(saServerCreate(nullptr, W(u"Main"), W(u"")), SA_E_HANDLE);
    EXPECT_EQ(saServerDelete(nullptr, W(u"Main")), SA_E_HANDLE);
    EXPECT_EQ(saServerStart(nullptr, W(u"Main")), SA_E_HANDLE);
    EXPECT_EQ(saServerStop(nullptr, W(u"Main")), SA_E_HANDLE);
    EXPECT_EQ(saServerRestart(nullptr, W(u"Main"), 1), SA_E_HANDLE);
    EXPECT_EQ(saServerEnumFirst(nullptr, buffer, 8, &id), SA_E_HANDLE);
    EXPECT_EQ(saServerEnumNext(nullptr, buffer, 8, &id), SA_E_HANDLE);
    EXPECT_EQ(saServerGetAttr(nullptr, W(u"Main"), W(u"Port"), buffer, 8), SA_E_HANDLE);
    EXPECT_EQ(saServerSetAttr(nullptr, W(u"Main"), W(u"Port"), W(u"1")), SA_E_HANDLE);
    EXPECT_EQ(saServerCreateDB(nullptr, W(u"a"), W(u"b"), W(u"c"), W(u"d")), SA_E_HANDLE);
    EXPECT_EQ(saServerTestSQL(nullptr, W(u"a"), W(u"b"), W(u"c"), W(u"d"), 1, &text), SA_E_HANDLE);
    EXPECT_EQ(saServerGetSessionStats(nullptr, W(u"Main"), &text), SA_E_HANDLE);
    EXPECT_EQ(saServerGetParams(nullptr, W(u"Main"), nullptr, nullptr), SA_E_HANDLE);
}

// One entry of the server list, with the name encoded.
std::string ServerEntry(const std::string& name, const std::string& id) {
    return "<QVServerParams><ServerName>" + Encode(name) + "</ServerName><ServerId>" + id +
           "</ServerId></QVServerParams>";
}

TEST_P(saServer, EnumerationWalksTheServerListAndCutsNames) {
    // The middle element has no name: it is not an entry, and no read goes past the names.
    const std::string list = "<L>" + ServerEntry("Main Site", "1") +
                             "<QVServerParams><ServerId>9</ServerId></QVServerParams>" + ServerEntry("Ftp", "2") +
                             "</L>";
    // One reply per EnumFirst. EnumNext sends nothing and walks the list that the session keeps.
    SessionPeer peer(D(), {Ok({list}), Ok({"<L></L>"}), Refused()});
    saChar buffer[4] = {};
    uint32_t id = 0;
    ASSERT_EQ(saServerEnumFirst(peer.Handle(), buffer, 4, &id), SA_OK);
    // "Main Site" is cut to three characters plus the terminator.
    EXPECT_EQ(Text(buffer), u"Mai");
    EXPECT_EQ(id, 1u);
    // Size 0 and null arguments lose no entry.
    EXPECT_EQ(saServerEnumNext(peer.Handle(), buffer, 0, &id), SA_E_BUFFER);
    EXPECT_EQ(saServerEnumNext(peer.Handle(), buffer, 4, nullptr), SA_E_ARGUMENT);
    // Size 1 holds only the terminator. The id is 2, so the nameless entry with id 9 was never
    // returned.
    ASSERT_EQ(saServerEnumNext(peer.Handle(), buffer, 1, &id), SA_OK);
    EXPECT_EQ(Text(buffer), u"");
    EXPECT_EQ(id, 2u);
    // The cursor stays past the end, so the call keeps returning SA_E_END.
    EXPECT_EQ(saServerEnumNext(peer.Handle(), buffer, 4, &id), SA_E_END);
    EXPECT_EQ(saServerEnumNext(peer.Handle(), buffer, 4, &id), SA_E_END);

    // An empty list makes EnumFirst itself return SA_E_END.
    EXPECT_EQ(saServerEnumFirst(peer.Handle(), buffer, 4, &id), SA_E_END) << "no servers";
    // A refused ENUM makes EnumFirst return SA_E_SERVER.
    EXPECT_EQ(saServerEnumFirst(peer.Handle(), buffer, 4, &id), SA_E_SERVER) << "list not available";
    const std::string enumRequest = Req("DOM", "ENUM", "");
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{enumRequest, enumRequest, enumRequest}));
}

// Builds the body of a GCFG reply for "Main" with the given Port.
std::string ServerXml(const char16_t* port) {
    Ptr<fxServerParams> params(new fxServerParams);
    params->SetServerName(u"Main");
    params->SetValue(u"Port", port);
    return XmlOf(*params);
}

TEST_P(saServer, GetAttrReadsTheServerSettingsAndCopiesChecked) {
    // One reply per GetAttr call. The fourth holds Port but not NoSuchKey.
    SessionPeer peer(D(), {Ok({ServerXml(u"990")}), Refused(), Ok({ServerXml(u"12345")}), Ok({ServerXml(u"1")})});
    saChar buffer[8] = {u'k', 0};
    ASSERT_EQ(saServerGetAttr(peer.Handle(), W(u"Main"), W(u"Port"), buffer, 8), SA_OK);
    EXPECT_EQ(Text(buffer), u"990");
    // A refused request fails: settings read before never answer for the server.
    ASSERT_EQ(saServerGetAttr(peer.Handle(), W(u"Main"), W(u"Port"), buffer, 8), SA_E_COMMAND);
    EXPECT_EQ(Text(buffer), u"990");  // untouched
    // "12345" needs 6 characters: a buffer of 5 is too small and stays as it was.
    saChar small[5] = {u'k', 0};
    EXPECT_EQ(saServerGetAttr(peer.Handle(), W(u"Main"), W(u"Port"), small, 5), SA_E_BUFFER);
    EXPECT_EQ(Text(small), u"k");
    EXPECT_EQ(saServerGetAttr(peer.Handle(), W(u"Main"), W(u"NoSuchKey"), buffer, 8), SA_E_NO_SETTING);
    const std::string gcfg = Req("SVR", "GCFG", "Main");
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{gcfg, gcfg, gcfg, gcfg}));
}

TEST_P(saServer, GetParamsWholeSetAndChosenKeys) {
    const std::string chosen = "<GETPARAM><fxServerParams><Port>2%2021</Port><MaxConnects>40</MaxConnects>"
                               "<Unknown>x</Unknown></fxServerParams></GETPARAM>";
    // Reply order: the whole-set GCFG, a GETPARAM reply, one that does not parse, one without the
    // element's children, then a refusal.
    SessionPeer peer(D(), {Ok({ServerXml(u"777")}), Ok({chosen}), Ok({"<not xml"}), Ok({"<GETPARAM/>"}), Refused()});
    Ptr<fxServerParams> set(new fxServerParams);
    ASSERT_EQ(saServerGetParams(peer.Handle(), W(u"Main"), nullptr, set.get()), SA_OK);
    EXPECT_EQ(set->GetValue(u"Port"), u"777");

    const saChar* keys[] = {W(u"Port"), W(u"MaxConnects"), nullptr};
    ASSERT_EQ(saServerGetParams(peer.Handle(), W(u"Main"), keys, set.get()), SA_OK);
    // "2%2021" is decoded to "2 21". The extra Unknown element is in the reply but is not checked.
    EXPECT_EQ(set->GetValue(u"Port"), u"2 21");
    EXPECT_EQ(set->GetValue(u"MaxConnects"), u"40");
    // Replies that do not parse or hold no values change nothing and still succeed.
    ASSERT_EQ(saServerGetParams(peer.Handle(), W(u"Main"), keys, set.get()), SA_OK);
    ASSERT_EQ(saServerGetParams(peer.Handle(), W(u"Main"), keys, set.get()), SA_OK);
    EXPECT_EQ(set->GetValue(u"Port"), u"2 21");
    EXPECT_EQ(saServerGetParams(peer.Handle(), W(u"Main"), keys, set.get()), SA_E_COMMAND);

    const saChar* empty[] = {W(u""), W(u"Port"), nullptr};  // an empty first key: the whole set
    const saChar* bad[] = {W(u"Port"), W(u"a b"), nullptr};
    // "a b" holds a space, so it is no element name. It is refused before any request, which is
    // why only five requests are listed.
    EXPECT_EQ(saServerGetParams(peer.Handle(), W(u"Main"), bad, set.get()), SA_E_ARGUMENT);
    const std::string get = Req("SVR", "GETPARAM", "Main",
                                "<GETPARAM><fxServerParams><Port/><MaxConnects/></fxServerParams></GETPARAM>");
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{Req("SVR", "GCFG", "Main"), get, get, get, get}));
    (void)empty;
}

TEST_P(saServer, AnEmptyFirstKeyAsksForTheWholeSet) {
    // One reply only: the whole-set read sends a single GCFG.
    SessionPeer peer(D(), {Ok({ServerXml(u"31")})});
    Ptr<fxServerParams> set(new fxServerParams);
    const saChar* keys[] = {W(u""), W(u"Port"), nullptr};
    // An empty first key means the whole set, even though "Port" follows it.
    ASSERT_EQ(saServerGetParams(peer.Handle(), W(u"Main"), keys, set.get()), SA_OK);
    EXPECT_EQ(set->GetValue(u"Port"), u"31");
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{Req("SVR", "GCFG", "Main")}));
}

// Each suite is named with its dialect's suffix through DialectParamName.
INSTANTIATE_TEST_SUITE_P(Dialects, saServer, ::testing::Values(Dialect::Tab, Dialect::Xml), DialectParamName);

}  // namespace
}  // namespace qvx::test
