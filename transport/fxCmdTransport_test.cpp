/*
 * Exercises fxCmdTransport against loopback peers. ScriptedPeer is given one step per expected
 * exchange and hands back the requests it recorded; FtpPeer plays an FTP control service. In HTTP
 * mode, Connect sends a HEAD probe and keeps the session cookie and client id from its reply, and
 * Send posts the request and returns the reply body. A Send on an unconnected transport goes
 * straight to the POST, so a single-step peer is enough there. Failures are checked through the
 * last error class (connect, send or reply) and its network sub-code, and bad replies and failed
 * sends must also leave the transport disconnected.
 */
#include "transport/fxCmdTransport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <span>
#include <thread>

#include "foundation/qvuSkinnyWide.h"
#include "transport/fxNetErrors.h"
#include "transport/fxScriptedPeer.h"

namespace qvx {
namespace {

using test::HttpReply;
using test::PeerStep;
using test::ScriptedPeer;

// The answer to Connect's HEAD probe; its cookie and client id are what later tests expect to find
// stored and then sent back.
const std::string kHeadReply =
    "HTTP/1.0 200 OK\r\n"
    "Pellway-ClientID: 42\r\n"
    "Set-Cookie: QVNSessionId=abc; path=/\r\n"
    "\r\n";

// Credentials, a 5-second time-out, the close flag and the XML-responses flag; with the close flag
// set, no "Connection: Keep-Alive" line appears in the requests.
std::unique_ptr<fxCmdTransport> MakeTransport(std::uint16_t port,
                                              qvStringView host = u"127.0.0.1") {
    auto t = std::make_unique<fxCmdTransport>(fxCmdTransport::kModeHttp);
    t->SetHost(host);
    t->SetPort(port);
    t->SetUser(u"admin");
    t->SetPassword(u"secret");
    t->SetTimeout(5);
    t->SetCloseConnection(true);
    t->SetWantXMLResponses(true);
    return t;
}

// A port on which nothing listens.
std::uint16_t ClosedPort() {
    // Binding to port 0 lets the system pick a free port; the listener is destroyed on return, so
    // that port is then closed.
    platform::NetListener listener;
    EXPECT_EQ(listener.ListenLoopback(0), platform::NetError::None);
    return listener.Port();
}

TEST(fxCmdTransport, SendsTheCompleteRequestByteForByte) {
    // Two steps: the first answers Connect's HEAD probe, the second the POST made by Send.
    ScriptedPeer peer({{kHeadReply}, {HttpReply("QVN-XMLResponse: false\r\n", "200\tOK\t")}});
    auto t = MakeTransport(peer.Port());
    ASSERT_TRUE(t->Connect());
    EXPECT_EQ(t->GetSessionCookie(), u"QVNSessionId=abc; path=/");
    EXPECT_EQ(t->GetClientId(), u"42");

    qvString reply;
    ASSERT_TRUE(t->Send(u"DOM\tENUM\t1\t0\t\t", reply));
    EXPECT_EQ(reply, u"200\tOK\t");

    // The port goes into the expected Host lines because the peer's port changes from run to run.
    const std::string port = std::to_string(peer.Port());
    const auto requests = peer.Finish();
    ASSERT_EQ(requests.size(), 2u);
    // "admin:secret" in Base64.
    EXPECT_EQ(requests[0],
              "HEAD / HTTP/1.0\r\n"
              "Host: 127.0.0.1:" + port + "\r\n"
              "Translate: f\r\n"
              "QVN-WantXMLResponses: true\r\n"
              "Authorization: Basic YWRtaW46c2VjcmV0\r\n"
              "\r\n");
    // Content-Length 14 counts the characters of "DOM\tENUM\t1\t0\t\t" (3 + 1 + 4 + 1 + 1 + 1 + 1
    // + 1 + 1); the CR LF after the body is not counted.
    EXPECT_EQ(requests[1],
              "POST /admin.dll HTTP/1.0\r\n"
              "Host: 127.0.0.1:" + port + "\r\n"
              "Translate: f\r\n"
              "QVN-WantXMLResponses: true\r\n"
              "Authorization: Basic YWRtaW46c2VjcmV0\r\n"
              "Cookie: QVNSessionId=abc; path=/\r\n"
              "Content-Length: 14\r\n"
              "\r\n"
              "DOM\tENUM\t1\t0\t\t\r\n");
}

TEST(fxCmdTransport, OptionalHeaderLinesAndEmptyRequest) {
    // Keep-Alive without the close flag, the XML-request line, no credentials without a
    // password, and an empty request: no length line, only the blank line.
    ScriptedPeer peer({{HttpReply("", "x")}});
    fxCmdTransport t(fxCmdTransport::kModeHttp);
    t.SetHost(u"http://127.0.0.1");
    t.SetPort(peer.Port());
    t.SetUser(u"admin");
    t.SetXMLRequest(true);
    qvString reply;
    ASSERT_TRUE(t.Send(u"", reply));
    EXPECT_EQ(reply, u"x");
    EXPECT_EQ(peer.Finish().at(0),
              "POST /admin.dll HTTP/1.0\r\n"
              "Host: 127.0.0.1:" + std::to_string(peer.Port()) + "\r\n"
              "Translate: f\r\n"
              "Connection: Keep-Alive\r\n"
              "QVN-XMLRequest: true\r\n"
              "\r\n");
}

// Header names match in any case, and the blanks and tab around a value are trimmed ("\t7 " gives
// "7"). A value ends at its second colon, which is why the expiry time is cut after its hour. The
// QVNSessionId cookie becomes the session cookie and the other one the other cookie; both are sent
// back as Cookie lines.
TEST(fxCmdTransport, CookiesAreStoredWholeAndCutAtASecondColon) {
    ScriptedPeer peer({{"HTTP/1.1 302 Found\r\n"
                        "set-cookie:   QVNSessionId=s1; expires=Thu, 01 Jan 2099 00:00:00 GMT\r\n"
                        "Set-Cookie: theme=dark; path=/\r\n"
                        "PELLWAY-CLIENTID:\t7 \r\n"
                        "\r\n"},
                       {HttpReply("", "")}});
    auto t = MakeTransport(peer.Port());
    ASSERT_TRUE(t->Connect());  // the status code is not examined
    EXPECT_EQ(t->GetSessionCookie(), u"QVNSessionId=s1; expires=Thu, 01 Jan 2099 00");
    EXPECT_EQ(t->GetOtherCookie(), u"theme=dark; path=/");
    EXPECT_EQ(t->GetClientId(), u"7");
    // Preset to "old" to show that a successful Send overwrites the reply, here with an empty
    // body.
    qvString reply = u"old";
    ASSERT_TRUE(t->Send(u"A", reply));
    EXPECT_EQ(reply, u"");
    const std::string request = peer.Finish().at(1);
    EXPECT_NE(request.find("\r\nCookie: QVNSessionId=s1; expires=Thu, 01 Jan 2099 00\r\n"
                           "Cookie: theme=dark; path=/\r\nContent-Length: 1\r\n\r\nA\r\n"),
              std::string::npos)
        << request;
}

// The XML flag is set only for the value "true" in any case ("yes" counts as false). Without a
// length, the body is read as empty. Bytes past the length are ignored, and with two length lines
// the last one wins (4 gives "wxyz").
TEST(fxCmdTransport, ReplyFlagsAndLength) {
    struct Case {
        const char* headers;
        bool xml;
        bool accepts;
        const char16_t* reply;
    };
    const Case cases[] = {
        {"QVN-XMLResponse: TRUE\r\nQVN-CanAcceptXML: true\r\nContent-Length: 2\r\n\r\nab", true,
         true, u"ab"},
        {"QVN-XMLResponse: yes\r\nqvn-canacceptxml:True\r\nContent-Length:3\r\n\r\nabc", false,
         true, u"abc"},
        {"QVN-XMLResponse: true\r\n\r\nbytes without a length", true, false, u""},
        {"Content-Length: 2\r\n\r\nabcdef", false, false, u"ab"},
        {"Content-Length: 0\r\n\r\n", false, false, u""},
        {"Content-Length: 1\r\nContent-Length: 4\r\n\r\nwxyz", false, false, u"wxyz"},
    };
    for (const Case& c : cases) {
        // A fresh peer and transport for each case, so no flag carries over from the case before.
        ScriptedPeer peer({{std::string("HTTP/1.0 200 OK\r\n") + c.headers}});
        auto t = MakeTransport(peer.Port());
        qvString reply;
        ASSERT_TRUE(t->Send(u"x", reply)) << c.headers;
        EXPECT_EQ(t->IsXMLResponse(), c.xml) << c.headers;
        EXPECT_EQ(t->CanAcceptXML(), c.accepts) << c.headers;
        EXPECT_EQ(reply, c.reply) << c.headers;
    }
}

TEST(fxCmdTransport, SetHostPicksTheScheme) {
    struct Case {
        const char16_t* text;
        const char16_t* host;
        bool secure;
    };
    const Case cases[] = {
        {u"HTTPS://AdminHost", u"adminhost", true},
        {u"https://adminhost", u"adminhost", true},
        {u"http://AdminHost", u"adminhost", false},
        {u"AdminHost", u"AdminHost", false},
        {u"ftp://x", u"x", false},
    };
    for (const Case& c : cases) {
        fxCmdTransport t(fxCmdTransport::kModeHttp);
        // Setting an https host first shows that a later SetHost also clears the secure flag.
        t.SetHost(u"https://before");
        t.SetHost(c.text);
        EXPECT_EQ(t.GetHost(), c.host);
        EXPECT_EQ(t.IsSecure(), c.secure);
    }
}

// Every bad reply fails with 1312 and its network code, within the time-out, and leaves the
// transport disconnected with its session cookie gone.
TEST(fxCmdTransport, BadRepliesFailAndDisconnect) {
    struct Case {
        const char* name;
        PeerStep step;
        int netCode;
    };
    // 13 digits parse but exceed the size cap, while 20 digits fail as a bad reply because
    // fxParseDecimal refuses more than 19 digits.
    const Case cases[] = {
        {"empty reply", {""}, 4},
        {"no status line", {"hello\r\n\r\n"}, FXNET_BAD_REPLY},
        {"binary status", {std::string("HTTP/1.0 200 \x01OK\r\n\r\n")}, FXNET_BAD_REPLY},
        {"header without colon", {"HTTP/1.0 200 OK\r\nnonsense\r\n\r\n"}, FXNET_BAD_REPLY},
        {"header name with blank", {"HTTP/1.0 200 OK\r\nBad Name: 1\r\n\r\n"}, FXNET_BAD_REPLY},
        {"bare CR in a value", {"HTTP/1.0 200 OK\r\nX: a\rb\r\n\r\n"}, FXNET_BAD_REPLY},
        {"NUL in a value",
         {std::string("HTTP/1.0 200 OK\r\nX: a\0b\r\n\r\n", 27)},
         FXNET_BAD_REPLY},
        {"head without end", {"HTTP/1.0 200 OK\r\nX: 1\r\n"}, 4},
        {"endless header",
         {"HTTP/1.0 200 OK\r\nX: " + std::string(70000, 'a')},
         FXNET_REPLY_TOO_LARGE},
        {"bad length", {"HTTP/1.0 200 OK\r\nContent-Length: 12x\r\n\r\n"}, FXNET_BAD_REPLY},
        {"negative length", {"HTTP/1.0 200 OK\r\nContent-Length: -1\r\n\r\n"}, FXNET_BAD_REPLY},
        {"length above the cap",
         {"HTTP/1.0 200 OK\r\nContent-Length: 1000000000000\r\n\r\n"},
         FXNET_REPLY_TOO_LARGE},
        {"length of 20 digits",
         {"HTTP/1.0 200 OK\r\nContent-Length: 99999999999999999999\r\n\r\n"},
         FXNET_BAD_REPLY},
        {"short body", {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nonly this"}, 4},
        {"silent peer", {"", PeerStep::End::WaitForClient}, 20},
        {"silent mid-body",
         {"HTTP/1.0 200 OK\r\nContent-Length: 9\r\n\r\nabc", PeerStep::End::WaitForClient},
         20},
        {"reset mid-reply",
         {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nabc", PeerStep::End::Reset},
         4},
    };
    // Each case probes first, so a session cookie exists that the failure must then erase.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPeer peer({{kHeadReply}, c.step});
        auto t = MakeTransport(peer.Port());
        // A 1-second time-out keeps the silent-peer cases short.
        t->SetTimeout(1);
        ASSERT_TRUE(t->Connect());
        ASSERT_FALSE(t->GetSessionCookie().empty());
        // Preset so the check below can show that a failed Send leaves the caller's reply
        // untouched.
        qvString reply = u"unchanged";
        EXPECT_FALSE(t->Send(u"DOM\tENUM\t1\t0\t\t", reply));
        EXPECT_EQ(t->QVGetLastError(), FXERR_REPLY);
        EXPECT_EQ(t->QVGetLastSubError(), c.netCode);
        EXPECT_EQ(t->QVGetLastSubErrorStr(), fxNetErrorText(c.netCode));
        EXPECT_EQ(reply, u"unchanged");
        EXPECT_FALSE(t->IsConnected());
        EXPECT_TRUE(t->GetSessionCookie().empty());
        EXPECT_TRUE(t->GetClientId().empty());
    }
}

// Three failures: a closed port, a probe reply that is not HTTP, and a name in the reserved
// .invalid domain, which never resolves.
TEST(fxCmdTransport, ConnectFailures) {
    {
        auto t = MakeTransport(ClosedPort());
        EXPECT_FALSE(t->Connect());
        EXPECT_EQ(t->QVGetLastError(), FXERR_CONNECT);
        EXPECT_EQ(t->QVGetLastSubError(), 3);
        EXPECT_EQ(t->QVGetLastSubErrorStr(), u"The connection was rejected.");
        qvString reply;
        // A Send after a failed Connect tries to connect again and fails with the connect class.
        EXPECT_FALSE(t->Send(u"x", reply));
        EXPECT_EQ(t->QVGetLastError(), FXERR_CONNECT);
    }
    {
        ScriptedPeer peer({{"not http\r\n\r\n"}});
        auto t = MakeTransport(peer.Port());
        EXPECT_FALSE(t->Connect());
        EXPECT_EQ(t->QVGetLastError(), FXERR_CONNECT);
        EXPECT_EQ(t->QVGetLastSubError(), FXNET_BAD_REPLY);
        EXPECT_FALSE(t->IsConnected());
    }
    {
        auto t = MakeTransport(1, u"no-such-host.invalid");
        EXPECT_FALSE(t->Connect());
        EXPECT_EQ(t->QVGetLastError(), FXERR_CONNECT);
        EXPECT_EQ(t->QVGetLastSubError(), 7);
    }
}

TEST(fxCmdTransport, ConnectTimesOut) {
    // A listener that accepts nothing: once its queue is full, further connections get no
    // answer at all.
    platform::NetListener listener;
    ASSERT_EQ(listener.ListenLoopback(0), platform::NetError::None);
    std::vector<std::unique_ptr<platform::NetStream>> queued;
    platform::NetError last = platform::NetError::None;
    // Connects until one does not succeed, at most 200 times; the streams stay alive in the vector
    // so the queue stays full.
    while (last == platform::NetError::None && queued.size() < 200) {
        queued.push_back(std::make_unique<platform::NetStream>());
        last = queued.back()->Connect("127.0.0.1", listener.Port(), {1, 1000, 1000}, {});
    }
    ASSERT_EQ(last, platform::NetError::ConnectTimedOut);
    auto t = MakeTransport(listener.Port());
    t->SetTimeout(1);
    EXPECT_FALSE(t->Connect());
    EXPECT_EQ(t->QVGetLastError(), FXERR_CONNECT);
    EXPECT_EQ(t->QVGetLastSubError(), 5);
    EXPECT_EQ(t->QVGetLastSubErrorStr(), u"The connection timed-out.");
}

// The time-out bounds the whole exchange as well as each wait: a peer that trickles its reply a
// byte at a time, each byte well within one wait, is cut off once the time-out has passed
// (without the bound these replies would take 13 and 18 seconds and then succeed); a slow peer
// that finishes within the time-out is still served.
TEST(fxCmdTransport, TheTimeoutBoundsTheWholeExchange) {
    using Clock = std::chrono::steady_clock;
    const std::string reply = HttpReply("", "200\tOK\t0\t\t\t");
    struct Case {
        const char* name;
        bool probe;  // drip the answer to Connect's probe, else the answer to a Send
        int dripMs;
        int timeoutSeconds;
        int netCode;  // 0: the exchange succeeds
    };
    const Case cases[] = {
        {"slow but honest reply", false, 10, 2, 0},
        {"dripping reply", false, 250, 1, 20},
        {"dripping probe", true, 250, 1, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Probe cases drip the answer to the HEAD; the peer has just this one step.
        PeerStep step{c.probe ? kHeadReply : reply};
        step.dripMs = c.dripMs;
        ScriptedPeer peer({step});
        auto t = MakeTransport(peer.Port());
        t->SetTimeout(c.timeoutSeconds);
        qvString answer;
        const auto start = Clock::now();
        const bool ok = c.probe ? t->Connect() : t->Send(u"DOM\tENUM\t1\t0\t\t", answer);
        const auto took = Clock::now() - start;
        if (c.netCode == 0) {
            EXPECT_TRUE(ok) << WideToUTF8(t->QVGetErrorText());
            EXPECT_EQ(answer, u"200\tOK\t0\t\t\t");
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_EQ(t->QVGetLastError(), c.probe ? FXERR_CONNECT : FXERR_REPLY);
        EXPECT_EQ(t->QVGetLastSubError(), c.netCode);
        // The lower bound shows the failure came from the 1-second bound rather than from an
        // earlier error, and the upper bound shows the bound was kept.
        EXPECT_GE(took, std::chrono::milliseconds(900));
        EXPECT_LT(took, std::chrono::seconds(c.timeoutSeconds + 2));
    }
}

TEST(fxCmdTransport, ASendThatFailsIs1313WithTheSocketError) {
    // The peer resets the connection after the head; a body larger than the socket buffers
    // cannot all be sent.
    ScriptedPeer peer({{"", PeerStep::End::Reset, PeerStep::Read::Head}});
    auto t = MakeTransport(peer.Port());
    // The request is 33,554,432 characters (32 × 1024 × 1024), so sending cannot finish before the
    // reset is seen.
    const qvString request(32 * 1024 * 1024, u'x');
    qvString reply;
    EXPECT_FALSE(t->Send(request, reply));
    EXPECT_EQ(t->QVGetLastError(), FXERR_SEND) << WideToUTF8(t->QVGetErrorText());
    const std::int32_t sub = t->QVGetLastSubError();
    // Either of the two socket codes is accepted.
    EXPECT_TRUE(sub == 10053 || sub == 10054) << sub;
    EXPECT_FALSE(t->QVGetLastSubErrorStr().empty());
    EXPECT_FALSE(t->IsConnected());
}

// A setting that would add or end a header line is refused before any byte is sent.
TEST(fxCmdTransport, RefusesHeaderInjection) {
    struct Case {
        const char16_t* host;
        const char16_t* user;
        const char16_t* password;
        int netCode;
    };
    // A slash in the host or an empty host is refused as well, not only line breaks.
    const Case cases[] = {
        {u"127.0.0.1\r\nX-Evil: 1", u"admin", u"secret", FXNET_BAD_HOSTNAME},
        {u"127.0.0.1\n", u"admin", u"secret", FXNET_BAD_HOSTNAME},
        {u"127.0.0.1/x", u"admin", u"secret", FXNET_BAD_HOSTNAME},
        {u"", u"admin", u"secret", FXNET_BAD_HOSTNAME},
        {u"127.0.0.1", u"admin\r\nX-Evil: 1", u"secret", FXNET_BAD_CREDENTIALS},
        {u"127.0.0.1", u"admin", u"secret\n", FXNET_BAD_CREDENTIALS},
        {u"127.0.0.1", u"admin", u"sec\rret", FXNET_BAD_CREDENTIALS},
    };
    for (const Case& c : cases) {
        ScriptedPeer peer({{kHeadReply}}, std::nullopt, 300);
        auto t = MakeTransport(peer.Port(), c.host);
        t->SetUser(c.user);
        t->SetPassword(c.password);
        EXPECT_FALSE(t->Connect());
        EXPECT_EQ(t->QVGetLastError(), FXERR_CONNECT);
        EXPECT_EQ(t->QVGetLastSubError(), c.netCode);
        qvString reply;
        EXPECT_FALSE(t->Send(u"x", reply));
        EXPECT_EQ(t->QVGetLastError(), FXERR_CONNECT);
        EXPECT_EQ(t->QVGetLastSubError(), c.netCode);
        // No accepted connection proves the check happens before connecting, for both Connect and
        // Send.
        EXPECT_EQ(peer.Accepted(), 0);
    }
}

// After Disconnect the next Send carries no Cookie line, since the stored session is gone.
TEST(fxCmdTransport, DisconnectForgetsTheSession) {
    ScriptedPeer peer({{kHeadReply}, {HttpReply("", "r")}});
    auto t = MakeTransport(peer.Port());
    ASSERT_TRUE(t->Connect());
    t->Disconnect();
    EXPECT_FALSE(t->IsConnected());
    EXPECT_TRUE(t->GetSessionCookie().empty());
    qvString reply;
    ASSERT_TRUE(t->Send(u"x", reply));
    EXPECT_EQ(peer.Finish().at(1).find("Cookie:"), std::string::npos);
}

// --- TLS --------------------------------------------------------------------------------------

platform::NetServerTls ServerTls(const std::string& leaf) {
    // The certificate and its key as PEM files under "tls/", relative to the working directory.
    return {"tls/" + leaf + ".pem", "tls/" + leaf + "-key.pem"};
}

TEST(fxCmdTransportTls, VerifiesTheServerByDefault) {
    struct Case {
        const char* name;
        const char* leaf;
        const char16_t* host;
        bool trustCa;
        bool check;
        int netCode;  // 0: the exchange succeeds
    };
    // As these cases show, the "dns" leaf matches localhost and the "ip" leaf matches 127.0.0.1.
    // With checking off, both an untrusted CA and a wrong name are accepted.
    const Case cases[] = {
        {"untrusted by default", "dns", u"https://localhost", false, true, 127},
        {"trusted CA, name", "dns", u"https://localhost", true, true, 0},
        {"trusted CA, address", "ip", u"https://127.0.0.1", true, true, 0},
        {"name for an address", "dns", u"https://127.0.0.1", true, true, 128},
        {"address for a name", "ip", u"https://localhost", true, true, 128},
        {"checking off", "dns", u"https://127.0.0.1", false, false, 0},
        {"expired, name", "expired", u"https://localhost", true, true, 132},
        {"expired, address", "expired", u"https://127.0.0.1", true, true, 132},
        {"expired and untrusted", "expired", u"https://localhost", false, true, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PeerStep> script{{kHeadReply}};
        // A POST step is added only when the handshake should succeed, since a failed one never
        // reaches Send.
        if (c.netCode == 0) script.push_back({HttpReply("QVN-XMLResponse: true\r\n", "secure")});
        ScriptedPeer peer(std::move(script), ServerTls(c.leaf));
        auto t = MakeTransport(peer.Port(), c.host);
        ASSERT_TRUE(t->IsSecure());
        if (c.trustCa) t->SetTrustedCAFile(u"tls/ca.pem");
        t->SetCertificateCheck(c.check);
        if (c.netCode != 0) {
            EXPECT_FALSE(t->Connect());
            EXPECT_EQ(t->QVGetLastError(), FXERR_CONNECT);
            EXPECT_EQ(t->QVGetLastSubError(), c.netCode);
            continue;
        }
        ASSERT_TRUE(t->Connect()) << WideToUTF8(t->QVGetErrorText());
        EXPECT_EQ(t->GetSessionCookie(), u"QVNSessionId=abc; path=/");
        qvString reply;
        ASSERT_TRUE(t->Send(u"DOM\tENUM\t1\t0\t\t", reply)) << WideToUTF8(t->QVGetErrorText());
        EXPECT_EQ(reply, u"secure");
        EXPECT_TRUE(t->IsXMLResponse());
        const auto requests = peer.Finish();
        ASSERT_EQ(requests.size(), 2u);
        // The last 20 bytes are the blank line (4), the 14-character body and the CR LF after it
        // (2).
        EXPECT_EQ(requests[1].substr(requests[1].size() - 20), "\r\n\r\nDOM\tENUM\t1\t0\t\t\r\n");
    }
}

TEST(fxCmdTransportTls, PlainOrSilentPeerAndMissingTrustFile) {
    {
        // A plain HTTP peer that reads nothing answers the TLS client with clear text.
        ScriptedPeer peer({{"HTTP/1.0 400 Bad Request\r\n\r\n", PeerStep::End::WaitForClient,
                            PeerStep::Read::Nothing}});
        auto t = MakeTransport(peer.Port(), u"https://127.0.0.1");
        EXPECT_FALSE(t->Connect());
        EXPECT_EQ(t->QVGetLastError(), FXERR_CONNECT);
        EXPECT_EQ(t->QVGetLastSubError(), 142);
    }
    {
        // A peer that never answers the handshake: the receive time-out ends it, said as a
        // handshake that did not complete in time.
        ScriptedPeer peer({{"", PeerStep::End::WaitForClient}});
        auto t = MakeTransport(peer.Port(), u"https://127.0.0.1");
        t->SetTimeout(1);
        EXPECT_FALSE(t->Connect());
        EXPECT_EQ(t->QVGetLastError(), FXERR_CONNECT);
        EXPECT_EQ(t->QVGetLastSubError(), 133);
        EXPECT_EQ(t->QVGetLastSubErrorStr(), u"The server did not complete the security handshake in time.");
    }
    {
        // A trust file that does not exist fails the connection.
        ScriptedPeer peer({{kHeadReply}}, ServerTls("dns"), 300);
        auto t = MakeTransport(peer.Port(), u"https://localhost");
        t->SetTrustedCAFile(u"tls/no-such-file.pem");
        EXPECT_FALSE(t->Connect());
        EXPECT_EQ(t->QVGetLastSubError(), 121);
    }
}

TEST(fxCmdTransportTls, AnExtraCaIsTrustedBesidesTheSystemStore) {
    struct Restore {
        // Clears the process-wide extra CA even if an assertion ends the test early, so later
        // tests start without it.
        ~Restore() { platform::NetTrustExtraCaFile({}); }
    } restore;
#ifdef _WIN32
    // The system's store alone decides here: any file is refused.
    EXPECT_EQ(platform::NetTrustExtraCaFile("tls/ca.pem"), platform::NetError::TlsInit);
    EXPECT_EQ(platform::NetTrustExtraCaFile({}), platform::NetError::None);
#else
    EXPECT_EQ(platform::NetTrustExtraCaFile("tls/no-such-file.pem"), platform::NetError::TlsTrustStore);
    // A key file holds no certificate and is refused like a missing file.
    EXPECT_EQ(platform::NetTrustExtraCaFile("tls/dns-key.pem"), platform::NetError::TlsTrustStore);
    ASSERT_EQ(platform::NetTrustExtraCaFile("tls/ca.pem"), platform::NetError::None);
    {
        ScriptedPeer peer({{kHeadReply}}, ServerTls("dns"));
        auto t = MakeTransport(peer.Port(), u"https://localhost");
        // No SetTrustedCAFile here: the extra CA set above is what makes the server trusted.
        EXPECT_TRUE(t->Connect()) << WideToUTF8(t->QVGetErrorText());
    }
    {
        // The checks stay: a wrong name, and a CA file of the connection's own, which replaces
        // the system's store and the extra CA with it.
        ScriptedPeer peer({{kHeadReply}}, ServerTls("dns"));
        auto t = MakeTransport(peer.Port(), u"https://127.0.0.1");
        EXPECT_FALSE(t->Connect());
        EXPECT_EQ(t->QVGetLastSubError(), 128);
    }
    {
        ScriptedPeer peer({{kHeadReply}}, ServerTls("dns"));
        auto t = MakeTransport(peer.Port(), u"https://localhost");
        t->SetTrustedCAFile(u"tls/dns.pem");
        EXPECT_FALSE(t->Connect());
        EXPECT_EQ(t->QVGetLastSubError(), 127);
    }
    // Once the extra CA is cleared, the same server is untrusted again.
    ASSERT_EQ(platform::NetTrustExtraCaFile({}), platform::NetError::None);
    {
        ScriptedPeer peer({{kHeadReply}}, ServerTls("dns"));
        auto t = MakeTransport(peer.Port(), u"https://localhost");
        EXPECT_FALSE(t->Connect());
        EXPECT_EQ(t->QVGetLastSubError(), 127);
    }
#endif
}

TEST(fxCmdTransportTls, LargeBodiesTakeManyRecords) {
    std::string body;
    // Decimal numbers joined by "|" until the body reaches at least 300000 bytes, far more than
    // one TLS record.
    for (int i = 0; body.size() < 300000; ++i) body += std::to_string(i) + "|";
    ScriptedPeer peer({{HttpReply("", body)}}, ServerTls("ip"));
    auto t = MakeTransport(peer.Port(), u"https://127.0.0.1");
    t->SetTrustedCAFile(u"tls/ca.pem");
    const qvString request(200000, u'r');
    qvString reply;
    ASSERT_TRUE(t->Send(request, reply)) << WideToUTF8(t->QVGetErrorText());
    // The reply comes back widened from the body's bytes.
    EXPECT_EQ(reply, AnsiToWide(body));
    const std::string seen = peer.Finish().at(0);
    EXPECT_NE(seen.find("\r\nContent-Length: 200000\r\n\r\n"), std::string::npos);
    EXPECT_EQ(seen.substr(seen.size() - 3), "r\r\n");
    EXPECT_EQ(seen.size() - seen.find("\r\n\r\n"), 4u + 200000u + 2u);
}

TEST(fxCmdTransportTls, BadRepliesOverTls) {
    const PeerStep steps[] = {
        {"HTTP/1.0 200 OK\r\nContent-Length: 100\r\n\r\nshort"},
        {"", PeerStep::End::WaitForClient},
    };
    // The sub-code expected for each step, in the same order.
    const int codes[] = {4, 20};
    for (int i = 0; i < 2; ++i) {
        ScriptedPeer peer({{kHeadReply}, steps[i]}, ServerTls("dns"));
        auto t = MakeTransport(peer.Port(), u"https://localhost");
        t->SetTrustedCAFile(u"tls/ca.pem");
        t->SetTimeout(1);
        ASSERT_TRUE(t->Connect());
        qvString reply;
        EXPECT_FALSE(t->Send(u"x", reply));
        EXPECT_EQ(t->QVGetLastError(), FXERR_REPLY);
        EXPECT_EQ(t->QVGetLastSubError(), codes[i]);
        EXPECT_TRUE(t->GetSessionCookie().empty());
    }
}

// --- FTP connection check ---------------------------------------------------------------------

// An FTP control peer: greets, answers USER and PASS, records the commands.
class FtpPeer {
public:
    // The listener is bound before the thread starts, so Port() is valid as soon as construction
    // ends.
    explicit FtpPeer(std::string passReply) : m_passReply(std::move(passReply)) {
        EXPECT_EQ(m_listener.ListenLoopback(0), platform::NetError::None);
        m_thread = std::thread([this] { Run(); });
    }
    ~FtpPeer() { Finish(); }
    std::uint16_t Port() const { return m_listener.Port(); }
    // Joins the peer thread before returning the recorded commands; the destructor calls it too,
    // so the thread is always joined.
    std::string Finish() {
        if (m_thread.joinable()) m_thread.join();
        return m_seen;
    }

private:
    // Serves a single connection. The greeting is a multi-line reply to exercise multi-line
    // parsing, and after the password reply the peer reads until the client closes, so the client
    // never sees the connection end early.
    void Run() {
        platform::NetStream s;
        if (m_listener.Accept(s, 10000, {10, 10000, 10000}) != platform::NetError::None) return;
        Say(s, "220-Welcome\r\n220 ready\r\n");
        if (!Hear(s)) return;
        Say(s, "331 password please\r\n");
        if (!Hear(s)) return;
        Say(s, m_passReply);
        char c;
        std::size_t got;
        while (s.Receive(std::span<char>(&c, 1), got) == platform::NetError::None && got > 0) {
        }
    }
    static void Say(platform::NetStream& s, const std::string& text) {
        s.Send(std::span<const char>(text));
    }
    // Records one command line up to and including its LF; it returns false if the stream fails or
    // closes first.
    bool Hear(platform::NetStream& s) {
        for (;;) {
            char c;
            std::size_t got = 0;
            if (s.Receive(std::span<char>(&c, 1), got) != platform::NetError::None || got == 0)
                return false;
            m_seen += c;
            if (c == '\n') return true;
        }
    }

    std::string m_passReply;
    platform::NetListener m_listener;
    std::string m_seen;
    std::thread m_thread;
};

// In FTP check mode Connect performs the login, and Send fails and disconnects. A 530 answer to
// PASS makes Connect fail with FXNET_LOGIN_FAILED.
TEST(fxCmdTransportFtp, LogsInAndSendDisconnects) {
    {
        FtpPeer peer("230 logged in\r\n");
        fxCmdTransport t(fxCmdTransport::kModeFtpCheck);
        t.SetHost(u"127.0.0.1");
        t.SetPort(peer.Port());
        t.SetUser(u"admin");
        t.SetPassword(u"secret");
        t.SetTimeout(5);
        ASSERT_TRUE(t.Connect());
        EXPECT_TRUE(t.IsConnected());
        qvString reply;
        EXPECT_FALSE(t.Send(u"x", reply));
        EXPECT_FALSE(t.IsConnected());
        EXPECT_EQ(peer.Finish(), "USER admin\r\nPASS secret\r\n");
    }
    {
        FtpPeer peer("530 no\r\n");
        fxCmdTransport t(fxCmdTransport::kModeFtpCheck);
        t.SetHost(u"127.0.0.1");
        t.SetPort(peer.Port());
        t.SetUser(u"admin");
        t.SetPassword(u"wrong");
        EXPECT_FALSE(t.Connect());
        EXPECT_EQ(t.QVGetLastError(), FXERR_CONNECT);
        EXPECT_EQ(t.QVGetLastSubError(), FXNET_LOGIN_FAILED);
    }
}

}  // namespace
}  // namespace qvx
