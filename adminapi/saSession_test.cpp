// Opening, logging in and closing a session; its error text; saMalloc and saFree; the trace
// scopes.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "adminapi/saSupport.h"
#include "adminapi/saTestPeer.h"

namespace qvx::test {
namespace {

// Tests sessions against ScriptedPeer, which answers raw HTTP requests in order and returns all of
// them from Finish(), and against SessionPeer, which logs in first. kProbe answers the first, HEAD
// request with the session cookie that later requests carry. LoginRefused builds a tab-framed
// login reply with a chosen status. The call that sets g_store runs at static initialization,
// before any test, and its value is not used.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// The loopback address with the peer's port, as UTF-16.
std::u16string Address(std::uint16_t port) {
    const std::string digits = "127.0.0.1:" + std::to_string(port);
    return std::u16string(digits.begin(), digits.end());
}

const std::string kProbe = "HTTP/1.0 200 OK\r\nSet-Cookie: QVNSessionId=abc\r\n\r\n";

std::string LoginRefused(int status) { return HttpReply("", std::to_string(status) + "\tno\t0\t\t\t"); }

TEST(saSession, LoginStatusesMapToTheirCodes) {
    const struct {
        const char16_t* user;
        int status;
        saResult expected;
    } cases[] = {
        {u"admin", 600, SA_E_LOGIN_USER},    {u"public", 600, SA_E_LOGIN_PUBLIC},
        {u"Public@corp", 600, SA_E_LOGIN_PUBLIC}, {u"publicity", 600, SA_E_LOGIN_USER},
        {u"admin", 601, SA_E_LOGIN},         {u"admin", 602, SA_E_LOGIN_602},
        {u"admin", 603, SA_E_LOGIN_603},     {u"admin", 604, SA_E_LOGIN_604},
        {u"admin", 500, SA_E_LOGIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Narrow(c.user) + " " + std::to_string(c.status));
        ScriptedPeer peer({{kProbe}, {LoginRefused(c.status)}});
        saHandle handle = nullptr;
        EXPECT_EQ(saOpenRemoteHttpSessionEx(&handle, W(Address(peer.Port()).c_str()), W(c.user), W(u"pw"), 5),
                  c.expected);
        // A failed open leaves the caller's handle as it was.
        EXPECT_EQ(handle, nullptr);
        const auto requests = peer.Finish();
        ASSERT_EQ(requests.size(), 2u);
        // The user name goes out in full, "@" part and all.
        EXPECT_NE(requests[1].find("DOM\tLOGIN\t1\t0\t\t" + Narrow(c.user) + "\tpw\r\n"), std::string::npos);
    }
}

TEST(saSession, ALoginWhoseServerSettingsCannotBeReadFails) {
    // The login succeeds, but the following server-settings read is refused, and that alone makes
    // the open fail.
    ScriptedPeer peer({{kProbe}, {SessionPeer::Login(Dialect::Tab)}, {LoginRefused(500)}});
    saHandle handle = nullptr;
    EXPECT_EQ(saOpenRemoteHttpSessionEx(&handle, W(Address(peer.Port()).c_str()), W(u"admin"), W(u"pw"), 5),
              SA_E_SERVER_CONFIG);
    EXPECT_EQ(handle, nullptr);
    EXPECT_NE(peer.Finish()[2].find("SVR\tGCFG\t1\t0\t\t\r\n"), std::string::npos);
}

TEST(saSession, NoServiceMeansNotConnected) {
    std::uint16_t port = 0;
    {
        // The peer is destroyed at the end of this scope, so nothing listens on its port.
        ScriptedPeer gone({});
        port = gone.Port();
    }
    saHandle handle = nullptr;
    EXPECT_EQ(saOpenRemoteHttpSessionEx(&handle, W(Address(port).c_str()), W(u"admin"), W(u"pw"), 2),
              SA_E_NOT_CONNECTED);
    EXPECT_EQ(handle, nullptr);
}

TEST(saSession, OpenArguments) {
    // A null out-pointer is refused before anything is sent.
    EXPECT_EQ(saOpenRemoteHttpSessionEx(nullptr, W(u"127.0.0.1:1"), W(u"a"), W(u"b"), 1), SA_E_ARGUMENT);
    ScriptedPeer peer({{kProbe}});
    saHandle handle = nullptr;
    EXPECT_EQ(saOpenRemoteHttpSessionEx(&handle, W(Address(peer.Port()).c_str()), nullptr, W(u"pw"), 5),
              SA_E_ARGUMENT);
    EXPECT_EQ(handle, nullptr);
    peer.Finish();
}

TEST_P(DialectTest, ASessionOpensUsesAndCloses) {
    SessionPeer peer(D(), {Ok({"1"})});
    ASSERT_EQ(peer.OpenResult(), SA_OK);
    int32_t exists = 0;
    EXPECT_EQ(saServerExists(peer.Handle(), W(u"Main"), &exists), SA_OK);
    EXPECT_EQ(exists, 1);
    const auto all = peer.AllRequests();
    // The four requests are the probe, the login, the server-settings read and the EXISTS.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_EQ(all[0].rfind("HEAD ", 0), 0u);
    EXPECT_NE(all[1].find("DOM\tLOGIN\t1\t0\t\tadmin\tsecret\r\n"), std::string::npos) << "login is tab framed";
    // The cookie from the probe reply goes out with the later command.
    EXPECT_NE(all[3].find("Cookie: QVNSessionId=abc"), std::string::npos);
}

TEST_P(DialectTest, ARefusalIsTheLastErrorText) {
    SessionPeer peer(D(), {Reply(D(), 500, "no such server", {}), Ok({"1"})});
    EXPECT_EQ(saServerStart(peer.Handle(), W(u"Main")), SA_E_SERVER_ACTION);
    const qvString text = peer.ErrorText();
    // The error text holds both the API result code and the service's status and text.
    EXPECT_NE(text.find(u"Error: 1029"), qvString::npos) << Narrow(text);
    EXPECT_NE(text.find(u"500, no such server"), qvString::npos) << Narrow(text);
    // The next call starts afresh: its success is not spoilt by the error before it.
    EXPECT_EQ(saServerStart(peer.Handle(), W(u"Main")), SA_OK);
    peer.Requests();
}

TEST_P(DialectTest, AServiceThatClosesMidReplyFailsTheCommand) {
    // The reply announces more bytes than it sends, then the connection closes.
    const std::string cut = "HTTP/1.0 200 OK\r\nContent-Length: 400\r\n\r\n200\tOK\t0\t\t\t1";
    SessionPeer peer(D(), {cut, "HTTP/1.0 200 OK\r\nContent-Length: 5\r\n\r\n2"});
    int32_t exists = 7;
    EXPECT_EQ(saServerExists(peer.Handle(), W(u"Main"), &exists), SA_E_COMMAND);
    // The cut reply leaves the output untouched.
    EXPECT_EQ(exists, 7);
    EXPECT_EQ(saServerStart(peer.Handle(), W(u"Main")), SA_E_SERVER_ACTION);
    EXPECT_NE(peer.ErrorText().find(u"1312"), qvString::npos) << Narrow(peer.ErrorText());
    peer.Requests();
}

TEST(saSessionXml, AnUnparsableReplyFailsTheCommand) {
    // The XML body is cut off in the middle of an element.
    SessionPeer peer(Dialect::Xml, {HttpReply("QVN-XMLResponse: true\r\n", "<PWAPIXML><PWAPIResp")});
    int32_t exists = 7;
    EXPECT_EQ(saServerExists(peer.Handle(), W(u"Main"), &exists), SA_E_COMMAND);
    EXPECT_EQ(exists, 7);
    peer.Requests();
}

TEST(saSession, CloseAndErrorTextOfANullHandle) {
    EXPECT_EQ(saHelpCloseHttpSession(nullptr), SA_E_HANDLE);
    // This sentinel pointer shows that a handle error writes nothing to `text`.
    saChar* text = reinterpret_cast<saChar*>(0x1);
    EXPECT_EQ(saGetLastErrorText(nullptr, &text), SA_E_HANDLE);
    EXPECT_EQ(text, reinterpret_cast<saChar*>(0x1));
}

TEST(saSession, MallocAndFree) {
    void* block = nullptr;
    // A zero-size request still gives a block that can be freed.
    ASSERT_EQ(saMalloc(0, &block), SA_OK);
    EXPECT_EQ(saFree(block), SA_OK);
    EXPECT_EQ(saMalloc(16, nullptr), SA_E_ARGUMENT);
    ASSERT_EQ(saMalloc(64, &block), SA_OK);
    const unsigned char zero[64] = {};
    // The block is zero-filled.
    EXPECT_EQ(std::memcmp(block, zero, 64), 0);
    EXPECT_EQ(saFree(block), SA_OK);
    EXPECT_EQ(saFree(nullptr), SA_E_ARGUMENT);
}

std::vector<qvString> g_traced;
void Observe(qvStringView text) { g_traced.emplace_back(text); }

TEST(saSession, TracedFunctionsEnterAndLeaveTheirScope) {
    const int depth = saTraceScope::Depth();
    g_traced.clear();
    // The observer is swapped in and then restored, so no other test is traced.
    const auto previous = qvSetDebugTraceObserver(Observe);
    void* block = nullptr;
    saMalloc(4, &block);
    saFree(block);
    // A null handle still traces entry and exit, since the scope opens before the handle is
    // checked.
    saHelpCloseHttpSession(nullptr);
    qvSetDebugTraceObserver(previous);
    EXPECT_EQ(g_traced, (std::vector<qvString>{u"->saMalloc", u"<-saMalloc", u"->saFree", u"<-saFree",
                                               u"->saHelpCloseHttpSession", u"<-saHelpCloseHttpSession"}));
    // Every scope that was entered was also left.
    EXPECT_EQ(saTraceScope::Depth(), depth);
}

TEST(saSession, CopiesIntoCallerBuffers) {
    saChar buffer[4] = {u'x', u'x', u'x', u'x'};
    // "abcd" needs 5 characters, so the copy is refused and the buffer keeps its 'x'.
    EXPECT_EQ(saCheckedCopy(buffer, 4, u"abcd"), SA_E_BUFFER);
    EXPECT_EQ(buffer[0], u'x');
    EXPECT_EQ(saCheckedCopy(buffer, 4, u"abc"), SA_OK);
    EXPECT_EQ(Text(buffer), u"abc");
    EXPECT_EQ(saCheckedCopy(nullptr, 4, u"a"), SA_E_ARGUMENT);
    // Size 0 is refused even for an empty text.
    EXPECT_EQ(saCheckedCopy(buffer, 0, u""), SA_E_BUFFER);
    EXPECT_EQ(saTruncatingCopy(buffer, 4, u"abcdef"), SA_OK);
    EXPECT_EQ(Text(buffer), u"abc");
    EXPECT_EQ(saTruncatingCopy(buffer, 1, u"abcdef"), SA_OK);
    EXPECT_EQ(Text(buffer), u"");
    buffer[0] = u'x';
    EXPECT_EQ(saTruncatingCopy(buffer, 0, u"abcdef"), SA_E_BUFFER);
    EXPECT_EQ(buffer[0], u'x');
    EXPECT_EQ(saTruncatingCopy(nullptr, 4, u"a"), SA_E_ARGUMENT);
}

// Sessions share nothing but process-wide state (the trace depth, message texts): two threads,
// each with its own session, do not disturb each other.
TEST(saSession, TwoSessionsOnTwoThreads) {
    // Each thread has its own peer with 40 replies that alternate success and refusal, answering
    // 20 rounds of EXISTS and START.
    auto run = [](Dialect dialect, int* failures) {
        std::vector<std::string> replies;
        for (int i = 0; i < 20; ++i) {
            replies.push_back(Reply(dialect, 200, "OK", {"1"}));
            replies.push_back(Reply(dialect, 500, "refused", {}));
        }
        SessionPeer peer(dialect, replies);
        if (peer.OpenResult() != SA_OK) ++*failures;
        for (int i = 0; i < 20; ++i) {
            int32_t exists = 0;
            if (saServerExists(peer.Handle(), W(u"Main"), &exists) != SA_OK || exists != 1) ++*failures;
            if (saServerStart(peer.Handle(), W(u"Main")) != SA_E_SERVER_ACTION) ++*failures;
            void* block = nullptr;
            if (saMalloc(8, &block) != SA_OK || saFree(block) != SA_OK) ++*failures;
        }
        // 20 rounds of two commands give 40 requests after the login.
        if (peer.Requests().size() != 40u) ++*failures;
    };
    int tabFailures = 0;
    int xmlFailures = 0;
    std::thread tab(run, Dialect::Tab, &tabFailures);
    std::thread xml(run, Dialect::Xml, &xmlFailures);
    tab.join();
    xml.join();
    EXPECT_EQ(tabFailures, 0);
    EXPECT_EQ(xmlFailures, 0);
}

INSTANTIATE_TEST_SUITE_P(Dialects, DialectTest, ::testing::Values(Dialect::Tab, Dialect::Xml), DialectParamName);

}  // namespace
}  // namespace qvx::test
