// The command client over the real HTTP transport, against the scripted loopback peer: the first
// command goes in the tab dialect, the service's "QVN-CanAcceptXML" switches later commands to
// the XML dialect, and the replies' "QVN-XMLResponse" picks the reply parser.
#include <gtest/gtest.h>

#include <string>

#include "foundation/qvEncoder.h"
#include "transport/fxCmdTransport.h"
#include "transport/fxScriptedPeer.h"
#include "transport/pwApi.h"
#include "transport/pwServerList.h"
#include "transport/pwUserGroupList.h"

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
        if (!m_transport.Send(request, reply)) {
            QVCopyError(m_transport);
            return false;
        }
        SetReplyIsXML(m_transport.IsXMLResponse());
        SetXMLRequests(m_transport.CanAcceptXML());
        return true;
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
