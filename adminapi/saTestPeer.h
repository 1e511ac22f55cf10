#pragma once
// Test support: an administration session opened against the scripted loopback peer. The peer
// answers the probe, the login and the administration server's settings, then the replies a test
// scripts, in the tab or the XML dialect; the test reads back the exact request bodies.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "adminapi/qvxAdminApi.h"
#include "foundation/qvEncoder.h"
#include "params/fxServerParams.h"
#include "platform/testing/TemporaryRegistry.h"
#include "transport/fxScriptedPeer.h"

namespace qvx::test {

enum class Dialect { Tab, Xml };

inline const char* DialectName(Dialect dialect) { return dialect == Dialect::Tab ? "Tab" : "Xml"; }

// A literal as the API's wide text.
inline const saChar* W(const char16_t* text) { return reinterpret_cast<const saChar*>(text); }
inline qvString Text(const saChar* text) { return text ? qvString(reinterpret_cast<const char16_t*>(text)) : u""; }

inline std::string Narrow(qvStringView text) {
    std::string out;
    for (char16_t c : text) out.push_back(static_cast<char>(c));
    return out;
}
inline std::string Encode(const std::string& text) {
    qvEncoder encoder;
    return Narrow(encoder.EncodeValue(qvString(text.begin(), text.end())));
}
inline std::string Base64(const std::string& text) {
    qvEncoder encoder;
    return Narrow(encoder.Base64Encode(text.data(), text.size()));
}

// A reply with a status and fields, in the dialect's framing.
inline std::string Reply(Dialect dialect, int status, const std::string& statusText,
                         const std::vector<std::string>& fields) {
    std::string joined;
    for (std::size_t i = 0; i < fields.size(); ++i) joined += (i ? "\t" : "") + fields[i];
    if (dialect == Dialect::Tab)
        return HttpReply("QVN-CanAcceptXML: false\r\n",
                         std::to_string(status) + "\t" + statusText + "\t0\t\t\t" + joined);
    return HttpReply("QVN-XMLResponse: true\r\nQVN-CanAcceptXML: true\r\n",
                     "<PWAPIXML><PWAPIResponse><PWAPIStatus>" + std::to_string(status) +
                         "</PWAPIStatus><PWAPIErrorText>" + Encode(statusText) +
                         "</PWAPIErrorText></PWAPIResponse><QVResponse>" + Encode(joined) +
                         "</QVResponse></PWAPIXML>");
}

// The body the session sends for one command (after the login, which is always tab framed).
inline std::string Request(Dialect dialect, const std::string& target, const std::string& command,
                           const std::string& server, const std::string& arguments) {
    if (dialect == Dialect::Tab) return target + "\t" + command + "\t1\t0\t" + server + "\t" + arguments;
    auto element = [](const std::string& name, const std::string& value) {
        return value.empty() ? "<" + name + "/>" : "<" + name + ">" + Encode(value) + "</" + name + ">";
    };
    return "<QVRequest>" + element("QVTarget", target) + element("QVAction", command) +
           element("QVServerName", server) + "<QVPayload>" +
           (!arguments.empty() && arguments[0] == '<' ? arguments : Encode(arguments)) + "</QVPayload></QVRequest>";
}

// The XML form of a settings list.
template <class T>
std::string XmlOf(T& list) {
    qvString xml;
    list.QVGetErrorXML(xml);
    return Narrow(xml);
}

// The administration server's settings the login reads.
inline std::string AdminServerXml() {
    std::unique_ptr<fxServerParams, qvReleaser> params(new fxServerParams);
    params->SetServerName(u"Admin");
    params->SetValue(u"Port", u"2121");
    return XmlOf(*params);
}

class SessionPeer {
public:
    // Opens a session (user "admin") on a peer that answers the login and then `steps`.
    SessionPeer(Dialect dialect, std::vector<std::string> replies, const char16_t* user = u"admin")
        : m_dialect(dialect) {
        std::vector<PeerStep> steps{{"HTTP/1.0 200 OK\r\nSet-Cookie: QVNSessionId=abc\r\n\r\n"},
                                    {Login(dialect)},
                                    {Reply(dialect, 200, "OK", {AdminServerXml()})}};
        for (auto& reply : replies) steps.push_back({std::move(reply)});
        m_peer = std::make_unique<ScriptedPeer>(std::move(steps), std::nullopt, 10000);
        const std::u16string address = u"127.0.0.1:" + qvString(WideDigits(m_peer->Port()));
        m_result = saOpenRemoteHttpSessionEx(&m_handle, W(address.c_str()), W(user), W(u"secret"), 5);
    }
    ~SessionPeer() {
        if (m_handle) saHelpCloseHttpSession(m_handle);
    }
    SessionPeer(const SessionPeer&) = delete;
    SessionPeer& operator=(const SessionPeer&) = delete;

    saHandle Handle() const { return m_handle; }
    saResult OpenResult() const { return m_result; }

    // The bodies of the requests after the login, without the transport's closing CR LF.
    std::vector<std::string> Requests() {
        std::vector<std::string> bodies;
        const auto requests = m_peer->Finish();
        for (std::size_t i = 3; i < requests.size(); ++i) {
            std::string body = requests[i].substr(requests[i].find("\r\n\r\n") + 4);
            if (body.size() >= 2 && body.compare(body.size() - 2, 2, "\r\n") == 0) body.resize(body.size() - 2);
            bodies.push_back(body);
        }
        return bodies;
    }
    std::vector<std::string> AllRequests() { return m_peer->Finish(); }

    // The session's last error text.
    qvString ErrorText() {
        saChar* text = nullptr;
        if (saGetLastErrorText(m_handle, &text) != SA_OK) return u"(none)";
        qvString out = Text(text);
        saFree(text);
        return out;
    }

    static std::string Login(Dialect dialect) {
        return HttpReply(dialect == Dialect::Xml ? "QVN-CanAcceptXML: true\r\n" : "", "200\tOK\t0\t\t\t");
    }

private:
    static std::u16string WideDigits(unsigned number) {
        const std::string digits = std::to_string(number);
        return std::u16string(digits.begin(), digits.end());
    }

    Dialect m_dialect;
    std::unique_ptr<ScriptedPeer> m_peer;
    saHandle m_handle = nullptr;
    saResult m_result = -1;
};

inline std::string DialectParamName(const ::testing::TestParamInfo<Dialect>& param) {
    return DialectName(param.param);
}

// Both dialects, for parameterised tests.
class DialectTest : public ::testing::TestWithParam<Dialect> {
protected:
    Dialect D() const { return GetParam(); }
    std::string Ok(const std::vector<std::string>& fields = {}) const { return Reply(D(), 200, "OK", fields); }
    std::string Refused(int status = 500, const std::string& text = "refused") const {
        return Reply(D(), status, text, {});
    }
    std::string Req(const std::string& target, const std::string& command, const std::string& server,
                    const std::string& arguments = "") const {
        return Request(D(), target, command, server, arguments);
    }
};

}  // namespace qvx::test
