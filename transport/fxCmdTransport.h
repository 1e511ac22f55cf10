#pragma once
// The HTTP command transport: carries one administration command at a time to the
// administration service ("POST /admin.dll" over TCP or TLS, a fresh connection per command),
// keeps the service's session cookie and reports whether the service speaks the XML dialect.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/qvErrorHandler.h"
#include "platform/NetStream.h"
#include "transport/fxNetReader.h"

namespace qvx {

// Error codes of the transport.
inline constexpr std::uint32_t FXERR_CONNECT = 1304;  // probe or connection failed
inline constexpr std::uint32_t FXERR_REPLY = 1312;    // no valid reply received
inline constexpr std::uint32_t FXERR_SEND = 1313;     // sending the request failed

class fxCmdTransport : public qvErrorHandler {
public:
    static constexpr int kModeFtpCheck = 0;
    static constexpr int kModeHttp = 1;
    // A reply body announced larger than this is refused before anything is read or allocated.
    static constexpr std::uint64_t kMaxReplyBody = 64ull * 1024 * 1024;

    explicit fxCmdTransport(int mode);
    ~fxCmdTransport() override;

    // "http://host" or "https://host" (any case) pick the scheme; text without "://" is the
    // host as given, over plain HTTP.
    void SetHost(qvStringView text);
    void SetPort(std::uint16_t port);
    void SetUser(qvStringView text);
    void SetPassword(qvStringView text);
    void SetTimeout(int seconds);
    void SetCloseConnection(bool flag);
    void SetWantXMLResponses(bool flag);
    void SetXMLRequest(bool flag);

    // Certificate checking of TLS connections: on by default against the system's trust store.
    // A PEM file of trusted CA certificates replaces the system's store; checking can only be
    // turned off explicitly.
    void SetTrustedCAFile(qvStringView path);
    void SetCertificateCheck(bool check);

    // Probes the service with a HEAD request and learns its cookies and client id.
    bool Connect();
    // One request/reply exchange; `reply` receives the reply body (converted into the room it
    // has). The buffers of the exchange (the request's bytes, the reply's head and bytes) belong
    // to the transport and are kept from one command to the next, so that a command allocates
    // nothing once they have grown; the request's bytes are wiped after each send.
    bool Send(qvStringView request, qvString& reply);
    // Closes the connection and forgets the cookies and the client id.
    void Disconnect();

    bool IsXMLResponse() const { return m_bXMLResponse; }
    // The HTTP status code and reason text of the last reply; 0 and empty when no reply head was
    // read.
    int GetHttpStatus() const { return m_nHttpStatus; }
    const qvString& GetHttpReason() const { return m_strHttpReason; }
    bool CanAcceptXML() const { return m_bCanAcceptXML; }
    bool IsConnected() const { return m_bConnected; }
    qvString GetSessionCookie() const { return m_strSessionCookie; }
    qvString GetClientId() const { return m_strClientId; }
    qvString GetOtherCookie() const { return m_strOtherCookie; }
    qvString GetHost() const { return m_strHost; }
    std::uint16_t GetPort() const { return m_nPort; }
    bool IsSecure() const { return m_bSecure; }

private:
    bool ConnectHttp();
    bool ConnectFtp();
    bool SendHttp(qvStringView request, qvString& reply);
    // Appends the extra header lines of a request to `lines`; 0 or the network error code of a
    // setting that cannot be sent (a host, user name or password that would change the request's
    // framing).
    int BuildHeaderLines(bool forSend, std::string& lines) const;
    // Encodes the credentials for the Authorization line (none without a user and a password).
    void UpdateAuthorization();
    platform::NetError OpenStream();
    platform::NetTimeouts Timeouts() const;
    bool FailConnect(int netCode, std::uint32_t code);
    void FailWithNet(std::uint32_t code, int netCode);

    const int m_nMode;
    qvString m_strHost;
    std::string m_strHostAnsi;  // the host in the code page the request is sent in
    std::uint16_t m_nPort = 0;
    qvString m_strUser;
    qvString m_strPassword;
    bool m_bSecure = false;
    int m_nTimeout = 180;
    bool m_bCloseConnection = false;
    bool m_bWantXMLResponses = false;
    bool m_bXMLRequest = false;
    bool m_bXMLResponse = false;
    int m_nHttpStatus = 0;
    qvString m_strHttpReason;
    bool m_bCanAcceptXML = false;
    bool m_bConnected = false;
    qvString m_strSessionCookie;
    qvString m_strClientId;
    qvString m_strOtherCookie;
    std::string m_strAuthorization;  // Base64 of "user:password", wiped when replaced
    std::string m_strCookieLines;    // the "Cookie:" lines of the cookies above
    std::string m_strTrustedCAFile;
    bool m_bCertificateCheck = true;
    std::unique_ptr<platform::NetStream> m_pHttpClient;
    std::unique_ptr<platform::NetStream> m_pFtpClient;
    // Kept across commands: what is read from the HTTP connections, the head of the last reply,
    // and the request in both code pages (empty between sends).
    fxNetReader m_httpReader;
    std::string m_strStatusLine;
    std::vector<std::string> m_headerLines;
    std::string m_strRequestBody;
    std::string m_strWire;
};

}  // namespace qvx
