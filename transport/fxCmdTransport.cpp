#include "transport/fxCmdTransport.h"

#include <charconv>
#include <climits>
#include <span>

#include "foundation/qvDebugTrace.h"
#include "foundation/qvuSkinnyWide.h"
#include "platform/SecretCipher.h"
#include "transport/fxFtpLogin.h"
#include "transport/fxHttpReply.h"
#include "transport/fxNetErrors.h"
#include "transport/fxNetReader.h"

namespace qvx {
namespace {

using platform::NetError;

// Room for a request's head: the request line and header lines without the Authorization line's
// credentials and the cookies, whose sizes are added to it.
constexpr std::size_t kHeadRoom = 1024;

// Appends the Base64 form of `bytes` to `out`.
void AppendBase64(std::string_view bytes, std::string& out) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    out.reserve(out.size() + (bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const auto n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16 |
                                                  static_cast<unsigned char>(bytes[i + 1]) << 8 |
                                                  static_cast<unsigned char>(bytes[i + 2]));
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += kAlphabet[n >> 6 & 63];
        out += kAlphabet[n & 63];
    }
    if (const std::size_t rest = bytes.size() - i; rest > 0) {
        std::uint32_t n = static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i]) << 16);
        if (rest == 2)
            n |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i + 1]) << 8);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += rest == 2 ? kAlphabet[n >> 6 & 63] : '=';
        out += '=';
    }
}

// A host goes into the request's URL and its Host line: only printable ASCII that cannot end
// the line or change the URL's meaning.
bool IsSendableHost(qvStringView host) {
    if (host.empty()) return false;
    for (char16_t c : host) {
        if (c <= 0x20 || c >= 0x7F) return false;
        if (qvStringView(u"/\\?#@").find(c) != qvStringView::npos) return false;
    }
    return true;
}

bool HoldsLineBreak(qvStringView text) {
    return text.find_first_of(qvStringView(u"\r\n\0", 3)) != qvStringView::npos;
}

// Wipes and empties two texts when it goes out of scope, however the scope is left; their room
// stays for the next use.
class WipeOnExit {
public:
    WipeOnExit(std::string& first, std::string& second) : m_first(first), m_second(second) {}
    ~WipeOnExit() {
        platform::SecureClear(m_first);
        platform::SecureClear(m_second);
    }
    WipeOnExit(const WipeOnExit&) = delete;
    WipeOnExit& operator=(const WipeOnExit&) = delete;

private:
    std::string& m_first;
    std::string& m_second;
};

}  // namespace

fxCmdTransport::fxCmdTransport(int mode)
    : m_nMode(mode),
      m_pHttpClient(std::make_unique<platform::NetStream>()),
      m_pFtpClient(std::make_unique<platform::NetStream>()),
      m_httpReader(*m_pHttpClient) {}

fxCmdTransport::~fxCmdTransport() {
    // The password does not outlive the object in its memory, nor does its encoded form.
    for (auto& c : m_strPassword) c = u'\0';
    platform::SecureClear(m_strAuthorization);
}

void fxCmdTransport::SetHost(qvStringView text) {
    qvGuarded([&] {
        m_bSecure = false;
        const std::size_t scheme = text.find(u"://");
        if (scheme == qvStringView::npos) {
            m_strHost = qvString(text);
        } else {
            const qvString lower = ToLowerAscii(text);
            m_strHost = lower.substr(scheme + 3);
            m_bSecure = lower.find(u"https://") != qvString::npos;
        }
        m_strHostAnsi = WideToAnsi(m_strHost);
    }, [] {});
}

void fxCmdTransport::SetPort(std::uint16_t port) { m_nPort = port; }
void fxCmdTransport::SetUser(qvStringView text) {
    qvGuarded([&] {
        m_strUser = qvString(text);
        UpdateAuthorization();
    }, [] {});
}
void fxCmdTransport::SetPassword(qvStringView text) {
    qvGuarded([&] {
        for (auto& c : m_strPassword) c = u'\0';
        m_strPassword = qvString(text);
        UpdateAuthorization();
    }, [] {});
}

void fxCmdTransport::UpdateAuthorization() {
    platform::SecureClear(m_strAuthorization);
    if (m_strUser.empty() || m_strPassword.empty()) return;
    // "user:password" in the code page, in room made before the password goes in (a growing
    // text would leave a copy behind), wiped once encoded.
    std::string password;
    WideToAnsi(m_strPassword, password);
    std::string credentials = WideToAnsi(m_strUser);
    credentials.reserve(credentials.size() + 1 + password.size());
    credentials += ':';
    credentials += password;
    AppendBase64(credentials, m_strAuthorization);
    platform::SecureClear(credentials);
    platform::SecureClear(password);
}
void fxCmdTransport::SetTimeout(int seconds) { m_nTimeout = seconds; }
void fxCmdTransport::SetCloseConnection(bool flag) { m_bCloseConnection = flag; }
void fxCmdTransport::SetWantXMLResponses(bool flag) { m_bWantXMLResponses = flag; }
void fxCmdTransport::SetXMLRequest(bool flag) { m_bXMLRequest = flag; }
void fxCmdTransport::SetTrustedCAFile(qvStringView path) {
    qvGuarded([&] { m_strTrustedCAFile = WideToUTF8(path); }, [] {});
}
void fxCmdTransport::SetCertificateCheck(bool check) { m_bCertificateCheck = check; }

platform::NetTimeouts fxCmdTransport::Timeouts() const {
    // At least one second; at most what fits in milliseconds. The time-out bounds each wait and
    // also the whole exchange (connect, send, receive), so a peer that trickles its reply byte by
    // byte cannot hold a command longer than the time-out either.
    int seconds = m_nTimeout < 1 ? 1 : m_nTimeout;
    if (seconds > INT_MAX / 1000) seconds = INT_MAX / 1000;
    return {seconds, seconds * 1000, seconds * 1000, seconds * 1000};
}

platform::NetError fxCmdTransport::OpenStream() {
    platform::NetTls tls;
    tls.enabled = m_bSecure;
    tls.verifyPeer = m_bCertificateCheck;
    tls.trustedCaFile = m_strTrustedCAFile;
    // Port 0 (none given) is the scheme's own port, as in a URL without one.
    const std::uint16_t port = m_nPort != 0 ? m_nPort : (m_bSecure ? 443 : 80);
    return m_pHttpClient->Connect(m_strHostAnsi, port, Timeouts(), tls);
}

int fxCmdTransport::BuildHeaderLines(bool forSend, std::string& lines) const {
    if (!IsSendableHost(m_strHost)) return FXNET_BAD_HOSTNAME;
    if (HoldsLineBreak(m_strUser) || HoldsLineBreak(m_strPassword)) return FXNET_BAD_CREDENTIALS;
    // Appended piece by piece, from texts made when the settings or the cookies were set: the
    // lines go out with every command.
    lines += "Host: ";
    lines += m_strHostAnsi;
    lines += ':';
    char port[8];
    lines.append(port, std::to_chars(port, port + sizeof port, m_nPort).ptr);
    lines += "\r\nTranslate: f\r\n";
    if (!m_bCloseConnection) lines += "Connection: Keep-Alive\r\n";
    if (m_bWantXMLResponses) lines += "QVN-WantXMLResponses: true\r\n";
    if (forSend && m_bXMLRequest) lines += "QVN-XMLRequest: true\r\n";
    if (!m_strAuthorization.empty()) {
        lines += "Authorization: Basic ";
        lines += m_strAuthorization;
        lines += "\r\n";
    }
    if (forSend) lines += m_strCookieLines;
    return 0;
}

void fxCmdTransport::FailWithNet(std::uint32_t code, int netCode) {
    QVSetError(code, netCode, fxNetErrorText(netCode));
}

bool fxCmdTransport::FailConnect(int netCode, std::uint32_t code) {
    m_pHttpClient->Close();
    m_pFtpClient->Close();
    m_bConnected = false;
    FailWithNet(code, netCode);
    return false;
}

bool fxCmdTransport::Connect() {
    return qvGuarded([&] { return m_nMode == kModeFtpCheck ? ConnectFtp() : ConnectHttp(); },
                     [&] {
                         m_pHttpClient->Close();
                         return m_bConnected = false;
                     });
}

bool fxCmdTransport::ConnectHttp() {
    m_strSessionCookie.clear();
    m_strClientId.clear();
    m_strOtherCookie.clear();
    m_strCookieLines.clear();
    m_bConnected = false;

    std::string request;
    request.reserve(kHeadRoom + m_strAuthorization.size());
    request = "HEAD / HTTP/1.0\r\n";
    if (int e = BuildHeaderLines(false, request)) {
        for (auto& c : request) c = '\0';
        return FailConnect(e, FXERR_CONNECT);
    }
    request += "\r\n";

    if (NetError e = OpenStream(); e != NetError::None)
        return FailConnect(fxNetCode(e), FXERR_CONNECT);
    NetError sent = m_pHttpClient->Send(std::span<const char>(request));
    for (auto& c : request) c = '\0';
    if (sent != NetError::None) return FailConnect(fxNetCode(sent), FXERR_CONNECT);

    m_httpReader.Restart();
    if (int e = fxReadReplyHead(m_httpReader, m_strStatusLine, m_headerLines))
        return FailConnect(e, FXERR_CONNECT);
    m_pHttpClient->Close();

    for (const std::string& line : m_headerLines) {
        const fxHeaderField field = fxSplitHeader(line);
        if (fxEqualsNoCase(field.name, "Pellway-ClientID")) {
            m_strClientId = AnsiToWide(field.value);
        } else if (fxEqualsNoCase(field.name, "Set-Cookie")) {
            if (field.value.find("QVNSessionId") != std::string_view::npos)
                m_strSessionCookie = AnsiToWide(field.value);
            else
                m_strOtherCookie = AnsiToWide(field.value);
        }
    }
    for (const qvString* cookie : {&m_strSessionCookie, &m_strOtherCookie}) {
        if (cookie->empty()) continue;
        m_strCookieLines += "Cookie: ";
        m_strCookieLines += WideToAnsi(*cookie);
        m_strCookieLines += "\r\n";
    }
    QVLog4(u"Connected to the administration service at %s:%u", m_strHost, m_nPort);
    return m_bConnected = true;
}

bool fxCmdTransport::ConnectFtp() {
    m_bConnected = false;
    if (!IsSendableHost(m_strHost)) return FailConnect(FXNET_BAD_HOSTNAME, FXERR_CONNECT);
    if (HoldsLineBreak(m_strUser) || HoldsLineBreak(m_strPassword))
        return FailConnect(FXNET_BAD_CREDENTIALS, FXERR_CONNECT);
    platform::NetTls tls;
    tls.enabled = m_bSecure;
    tls.verifyPeer = m_bCertificateCheck;
    tls.trustedCaFile = m_strTrustedCAFile;
    if (NetError e = m_pFtpClient->Connect(WideToAnsi(m_strHost), m_nPort, Timeouts(), tls);
        e != NetError::None)
        return FailConnect(fxNetCode(e), FXERR_CONNECT);
    fxNetReader reader(*m_pFtpClient);
    if (int e = fxFtpLogin(*m_pFtpClient, reader, WideToAnsi(m_strUser), WideToAnsi(m_strPassword)))
        return FailConnect(e, FXERR_CONNECT);
    return m_bConnected = true;
}

bool fxCmdTransport::Send(qvStringView request, qvString& reply) {
    return qvGuarded(
        [&] {
            if (m_nMode == kModeFtpCheck) {
                Disconnect();
                return false;
            }
            if (SendHttp(request, reply)) return true;
            m_pHttpClient->Close();
            Disconnect();
            return false;
        },
        [&] {
            m_pHttpClient->Close();
            Disconnect();
            return false;
        });
}

bool fxCmdTransport::SendHttp(qvStringView request, qvString& reply) {
    m_nHttpStatus = 0;
    m_strHttpReason.clear();
    // The whole request goes out in one piece: request line, header lines, the length line
    // when there is a body, the blank line, the body and one more CR LF after it. It is built in
    // the kept buffer with room made first (while it holds nothing), so that no copy of the
    // credentials is left behind in memory given back by a growing buffer; both texts are wiped
    // however this ends.
    NetError sent = NetError::None;
    {
        WipeOnExit wipe(m_strRequestBody, m_strWire);
        WideToAnsi(request, m_strRequestBody);
        const std::size_t room = kHeadRoom + m_strAuthorization.size() + m_strCookieLines.size() +
                                 m_strRequestBody.size();
        if (m_strWire.capacity() < room) m_strWire.reserve(room);
        m_strWire = "POST /admin.dll HTTP/1.0\r\n";
        if (int e = BuildHeaderLines(true, m_strWire)) {
            FailWithNet(FXERR_CONNECT, e);
            return false;
        }
        if (NetError e = OpenStream(); e != NetError::None) {
            FailWithNet(FXERR_CONNECT, fxNetCode(e));
            return false;
        }
        if (!m_strRequestBody.empty()) {
            char length[24];
            const auto written = std::to_chars(length, length + sizeof length, m_strRequestBody.size());
            m_strWire += "Content-Length: ";
            m_strWire.append(length, written.ptr);
            m_strWire += "\r\n\r\n";
            m_strWire += m_strRequestBody;
        }
        m_strWire += "\r\n";
        sent = m_pHttpClient->Send(std::span<const char>(m_strWire));
    }
    if (sent != NetError::None) {
        const std::uint32_t system = m_pHttpClient->SystemError();
        if (system != 0)
            QVSetError(FXERR_SEND, static_cast<std::int32_t>(system));
        else
            FailWithNet(FXERR_SEND, fxNetCode(sent));
        return false;
    }

    m_bXMLResponse = false;
    m_bCanAcceptXML = false;
    m_httpReader.Restart();
    if (int e = fxReadReplyHead(m_httpReader, m_strStatusLine, m_headerLines)) {
        FailWithNet(FXERR_REPLY, e);
        return false;
    }
    const fxStatusLine statusLine = fxSplitStatusLine(m_strStatusLine);
    m_nHttpStatus = statusLine.code;
    AnsiToWide(statusLine.reason, m_strHttpReason);

    std::uint64_t length = 0;
    for (const std::string& line : m_headerLines) {
        const fxHeaderField field = fxSplitHeader(line);
        if (fxEqualsNoCase(field.name, "Content-Length")) {
            const auto n = fxParseDecimal(field.value);
            if (!n) {
                FailWithNet(FXERR_REPLY, FXNET_BAD_REPLY);
                return false;
            }
            length = *n;
        } else if (fxEqualsNoCase(field.name, "QVN-XMLResponse")) {
            m_bXMLResponse = fxEqualsNoCase(field.value, "true");
        } else if (fxEqualsNoCase(field.name, "QVN-CanAcceptXML")) {
            m_bCanAcceptXML = fxEqualsNoCase(field.value, "true");
        }
    }
    if (length > kMaxReplyBody) {
        FailWithNet(FXERR_REPLY, FXNET_REPLY_TOO_LARGE);
        return false;
    }

    // The body is received into the reader's buffer and converted from there, once, into the
    // room the caller's text already has.
    std::string_view bytes;
    if (int e = m_httpReader.ReadView(static_cast<std::size_t>(length), bytes)) {
        FailWithNet(FXERR_REPLY, e);
        return false;
    }
    AnsiToWide(bytes, reply);
    m_pHttpClient->Close();
    return true;
}

void fxCmdTransport::Disconnect() {
    qvGuarded([&] {
        m_pHttpClient->Close();
        m_pFtpClient->Close();
        m_strSessionCookie.clear();
        m_strClientId.clear();
        m_strOtherCookie.clear();
        m_strCookieLines.clear();
        m_bConnected = false;
    }, [] {});
}

}  // namespace qvx
