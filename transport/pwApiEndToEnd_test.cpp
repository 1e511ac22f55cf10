// The command client over the real HTTP transport, against the scripted loopback peer: the first
// command goes in the tab dialect, the service's "QVN-CanAcceptXML" switches later commands to
// the XML dialect, and the replies' "QVN-XMLResponse" picks the reply parser.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <new>
#include <string>

#include "foundation/qvEncoder.h"
#include "params/fxServerParams.h"
#include "transport/fxCmdTransport.h"
#include "transport/fxScriptedPeer.h"
#include "transport/pwApi.h"
#include "transport/pwServerList.h"
#include "transport/pwSettingsReply.h"
#include "transport/pwUserGroupList.h"

// Every operator new of this test program passes here, so that a test can count what one thread
// allocates while it asks to (the allocations of the C library, such as a name lookup's result,
// are not seen). Native builds only: under Windows the C++ runtime's own allocations would not
// pass here.
#ifndef _WIN32
namespace {
thread_local bool t_countAllocations = false;
thread_local int t_allocations = 0;
}  // namespace

// The compiler sees the C library's pair behind these two and would take them for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// Every form but the aligned ones (which keep to the runtime's pair).
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (t_countAllocations) ++t_allocations;
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new(std::size_t size) {
    if (void* block = operator new(size, std::nothrow)) return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

namespace qvx {
namespace {

using test::HttpReply;
using test::PeerStep;
using test::ScriptedPeer;

// Sends through the transport and reads its reply flags the way an admin connection does.
class TransportApi : public pwApi {
public:
    explicit TransportApi(fxCmdTransport& transport) : m_transport(transport) {}

    bool SendRequest(const qvString& request, qvString& reply) override {
        m_transport.SetXMLRequest(LastRequestWasXML());
        const bool sent = m_transport.Send(request, reply);
        if (!sent) QVCopyError(m_transport);
        TakeTransportReply(m_transport);
        return sent;
    }

private:
    fxCmdTransport& m_transport;
};

const std::string kXmlHeaders = "QVN-XMLResponse: true\r\nQVN-CanAcceptXML: true\r\n";

std::string Base64(const std::string& text) {
    qvEncoder encoder;
    const qvString wide = encoder.Base64Encode(text.data(), text.size());
    return std::string(wide.begin(), wide.end());
}

TEST(pwApiEndToEnd, LoginThenXmlCommandsOverTheTransport) {
    const std::string users = Base64("u\tu\t10\talice\t11\tbob\t");
    const std::string groups = Base64("g\tg\t1\tEveryone\t");
    ScriptedPeer peer({
        {"HTTP/1.0 200 OK\r\nSet-Cookie: QVNSessionId=abc\r\n\r\n"},
        {HttpReply("QVN-CanAcceptXML: true\r\n", "200\tOK\t0\t\t\t")},
        {HttpReply(kXmlHeaders,
                   "<PWAPIXML><PWAPIResponse><PWAPIStatus>200</PWAPIStatus><PWAPIVersion>2</PWAPIVersion>"
                   "</PWAPIResponse><QVResponse><QVServerParams><ServerName>Main%20Site</ServerName>"
                   "<ServerId>1</ServerId></QVServerParams></QVResponse></PWAPIXML>")},
        {HttpReply(kXmlHeaders, "<PWAPIXML><PWAPIResponse><PWAPIStatus>200</PWAPIStatus></PWAPIResponse>"
                                "<QVResponse>1%092%09" + groups + "%09" + users + "</QVResponse></PWAPIXML>")},
        {HttpReply(kXmlHeaders,
                   "<PWAPIXML><PWAPIResponse><PWAPIStatus>500</PWAPIStatus><PWAPIErrorText>no%20such%20server"
                   "</PWAPIErrorText></PWAPIResponse></PWAPIXML>")},
    });

    fxCmdTransport transport(fxCmdTransport::kModeHttp);
    transport.SetHost(u"127.0.0.1");
    transport.SetPort(peer.Port());
    transport.SetTimeout(5);
    transport.SetCloseConnection(true);
    transport.SetWantXMLResponses(true);
    ASSERT_TRUE(transport.Connect());

    TransportApi api(transport);
    ASSERT_TRUE(api.LoginDomain(u"admin", u"secret")) << api.QVGetLastError();
    EXPECT_FALSE(api.LastRequestWasXML());
    EXPECT_TRUE(api.GetXMLRequests());

    pwServerList servers;
    ASSERT_TRUE(api.EnumServers(servers));
    EXPECT_TRUE(api.LastRequestWasXML());
    ASSERT_EQ(servers.GetCount(), 1);
    EXPECT_EQ(servers.GetName(0), u"Main Site");
    EXPECT_EQ(servers.GetId(0), 1u);
    EXPECT_EQ(api.GetApiVersion(), 2);

    api.SetServerName(u"Main Site");
    pwUserGroupList lists;
    ASSERT_TRUE(api.GetUserList(lists));
    qvString name;
    ASSERT_TRUE(lists.Users().LookupName(11, name));
    EXPECT_EQ(name, u"bob");
    ASSERT_TRUE(lists.Groups().LookupName(1, name));
    EXPECT_EQ(name, u"Everyone");

    EXPECT_FALSE(api.Execute(u"SVR", u"START", u""));
    EXPECT_EQ(api.GetStatus(), 500);
    EXPECT_EQ(api.GetStatusText(), u"no such server");

    const auto requests = peer.Finish();
    ASSERT_EQ(requests.size(), 5u);
    auto body = [](const std::string& request) { return request.substr(request.find("\r\n\r\n") + 4); };
    EXPECT_EQ(body(requests[1]), "DOM\tLOGIN\t1\t0\t\tadmin\tsecret\r\n");
    EXPECT_EQ(requests[1].find("QVN-XMLRequest"), std::string::npos);
    EXPECT_NE(requests[2].find("QVN-XMLRequest: true\r\n"), std::string::npos);
    EXPECT_EQ(body(requests[2]),
              "<QVRequest><QVTarget>DOM</QVTarget><QVAction>ENUM</QVAction><QVServerName/><QVPayload>"
              "</QVPayload></QVRequest>\r\n");
    EXPECT_EQ(body(requests[3]),
              "<QVRequest><QVTarget>SVR</QVTarget><QVAction>USERLIST</QVAction>"
              "<QVServerName>Main%20Site</QVServerName><QVPayload></QVPayload></QVRequest>\r\n");
}

// A reply that carries no status of its own fails the command when its HTTP status is not 2xx:
// error 1312, the HTTP status and reason as the sub-error and as the command's status. A status
// in the reply itself decides as before, whatever the HTTP status.
TEST(pwApiEndToEnd, AnHttpErrorWithoutAReplyStatusFails) {
    struct Case {
        const char* name;
        std::string reply;
        bool ok;
        int status;  // the command's status afterwards
        const char16_t* reason;  // the sub-error text of a failure (and the status text)
    };
    const std::string xmlOk =
        "<PWAPIXML><PWAPIResponse><PWAPIStatus>200</PWAPIStatus></PWAPIResponse></PWAPIXML>";
    const Case cases[] = {
        {"500, empty body", "HTTP/1.0 500 Internal Server Error\r\nContent-Length: 0\r\n\r\n",
         false, 500, u"Internal Server Error"},
        {"503, no length", "HTTP/1.1 503 Service Unavailable\r\n\r\n", false, 503,
         u"Service Unavailable"},
        {"404, an error page", "HTTP/1.0 404 Not Found\r\nContent-Length: 9\r\n\r\nNot found",
         false, 404, u"Not Found"},
        {"302, no reason", "HTTP/1.0 302\r\nContent-Length: 4\r\n\r\na\tb\t", false, 302, u"HTTP status 302"},
        {"500, XML flag, empty body",
         "HTTP/1.0 500 Oops\r\nQVN-XMLResponse: true\r\nContent-Length: 0\r\n\r\n", false, 500,
         u"Oops"},
        {"500 with a tab status", "HTTP/1.0 500 Oops\r\nContent-Length: 11\r\n\r\n200\tOK\t0\t\t\t",
         true, 200, nullptr},
        {"500 with an XML status",
         "HTTP/1.0 500 Oops\r\nQVN-XMLResponse: true\r\nContent-Length: " +
             std::to_string(xmlOk.size()) + "\r\n\r\n" + xmlOk,
         true, 200, nullptr},
        {"200, empty body", "HTTP/1.0 200 OK\r\nContent-Length: 0\r\n\r\n", true, 250, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A first command leaves a successful status behind.
        ScriptedPeer peer({{HttpReply("", "250\tOK\t0\t\t\t")}, {c.reply}});
        fxCmdTransport transport(fxCmdTransport::kModeHttp);
        transport.SetHost(u"127.0.0.1");
        transport.SetPort(peer.Port());
        transport.SetTimeout(5);
        TransportApi api(transport);
        ASSERT_TRUE(api.Execute(u"SVR", u"START", u""));
        ASSERT_EQ(api.GetStatus(), 250);
        EXPECT_EQ(api.Execute(u"SVR", u"STOP", u""), c.ok);
        EXPECT_EQ(api.GetStatus(), c.status);
        if (c.ok) {
            EXPECT_EQ(api.QVGetLastError(), 0u);
            continue;
        }
        EXPECT_EQ(api.QVGetLastError(), FXERR_REPLY);
        EXPECT_EQ(api.QVGetLastSubError(), c.status);
        EXPECT_EQ(api.QVGetLastSubErrorStr(), c.reason);
        EXPECT_EQ(api.GetStatusText(), c.reason);
    }
}

// Once its buffers have grown, a command allocates nothing of its own: the request is framed and
// encoded into kept room, the reply's head and bytes are read into kept room, and the reply text
// and its fields reuse theirs. So a command right after a settings list was loaded and dropped
// (thousands of blocks given back) does not pay the allocator's tidying of them. Short and long
// credentials, with and without a session cookie, a small reply and a whole server's settings.
TEST(pwApiEndToEnd, AWarmCommandAllocatesNothing) {
#ifdef _WIN32
    GTEST_SKIP() << "counted in native builds";
#else
    struct Case {
        const char* name;
        const char16_t* user;
        const char16_t* password;
        bool cookie;
        bool settings;  // the reply is a whole server's settings, loaded into a new list between commands
    };
    const Case cases[] = {
        {"short credentials, small reply", u"admin", u"secret", false, false},
        {"long credentials, cookie, small reply", u"administrator@files.example.net",
         u"a rather long pass phrase of the administrator", true, false},
        {"long credentials, cookie, settings between commands", u"administrator@files.example.net",
         u"a rather long pass phrase of the administrator", true, true},
    };
    const bench::SettingsReply& settings = bench::TheSettingsReply();
    const std::string small = HttpReply("QVN-XMLResponse: false\r\nQVN-CanAcceptXML: false\r\n",
                                        "200\tOK\t0\t\t\t1\tMain\t");
    constexpr int kWarm = 2;
    constexpr int kCounted = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<PeerStep> script;
        if (c.cookie) script.push_back({"HTTP/1.0 200 OK\r\nSet-Cookie: QVNSessionId=0123456789abcdef; path=/\r\n\r\n"});
        const std::string& reply = c.settings ? settings.http : small;
        for (int i = 0; i < kWarm + kCounted * (c.settings ? 2 : 1); ++i) script.push_back({reply});
        ScriptedPeer peer(script);
        fxCmdTransport transport(fxCmdTransport::kModeHttp);
        transport.SetHost(u"127.0.0.1");
        transport.SetPort(peer.Port());
        transport.SetUser(c.user);
        transport.SetPassword(c.password);
        transport.SetTimeout(5);
        transport.SetCloseConnection(true);
        transport.SetWantXMLResponses(true);
        if (c.cookie) {
            ASSERT_TRUE(transport.Connect());
        }
        TransportApi api(transport);
        for (int i = 0; i < kWarm; ++i) ASSERT_TRUE(api.Execute(u"SVR", u"GCFG", u""));
        for (int i = 0; i < kCounted; ++i) {
            if (c.settings) {
                std::unique_ptr<fxServerParams, qvReleaser> list{new fxServerParams};
                ASSERT_TRUE(api.GetServerConfig(*list));
            }
            t_allocations = 0;
            t_countAllocations = true;
            const bool ok = api.Execute(u"SVR", u"GCFG", u"");
            t_countAllocations = false;
            ASSERT_TRUE(ok);
            EXPECT_EQ(t_allocations, 0) << "command " << i;
            EXPECT_EQ(api.GetField(0), c.settings ? qvStringView(settings.xml) : qvStringView(u"1"));
        }
        const auto requests = peer.Finish();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.back().find(c.cookie ? "Cookie: QVNSessionId=0123456789abcdef; path=/\r\n" : "Cookie:") !=
                      std::string::npos,
                  c.cookie);
    }
#endif
}

TEST(pwApiEndToEnd, AFailedSendCarriesTheTransportError) {
    ScriptedPeer peer({{"", PeerStep::End::Reset, PeerStep::Read::Head}});
    fxCmdTransport transport(fxCmdTransport::kModeHttp);
    transport.SetHost(u"127.0.0.1");
    transport.SetPort(peer.Port());
    transport.SetTimeout(5);
    TransportApi api(transport);
    EXPECT_FALSE(api.LoginDomain(u"admin", u"secret"));
    const std::uint32_t code = api.QVGetLastError();
    EXPECT_TRUE(code == FXERR_REPLY || code == FXERR_SEND) << code;
    peer.Finish();
}

}  // namespace
}  // namespace qvx
