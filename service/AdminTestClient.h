/*
 * Every exchange is one HTTP/1.0 request on a fresh connection, read until the service closes it.
 * Only the session cookie, the dialect the last reply offered and an optional source address carry
 * over from one call to the next. Probe fetches the cookie with HEAD. Command then builds an XML
 * or tab-separated body, sends it with that cookie, and hands the reply to ParseReply, which fills
 * in the status, status text and fields. Given a CA file, every exchange runs over TLS instead of
 * plain bytes.
 */
#pragma once
// Test support for the service's own tests: a byte-level client that speaks to a running
// qvxadmind over loopback (plain or TLS), with the probe, the session cookie and both dialects,
// and splits replies into status and fields.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/qvEncoder.h"
#include "foundation/qvTokens.h"
#include "foundation/qvXMLParser.h"
#include "service/AdminFrame.h"

namespace qvx::admind::test {

struct HttpResult {
    bool ok = false;  // a status line and headers arrived
    std::string head;
    std::string body;
    std::string Header(const std::string& name) const {
        // The key begins with CRLF, so the status line never matches and a name must be spelled
        // exactly. Since head ends with CRLF (see Exchange), the last header is found too.
        const std::string key = "\r\n" + name + ": ";
        const std::size_t at = head.find(key);
        if (at == std::string::npos) return {};
        const std::size_t start = at + key.size();
        return head.substr(start, head.find("\r\n", start) - start);
    }
};

struct CommandResult {
    HttpResult http;
    int status = 0;
    qvString statusText;
    std::vector<qvString> fields;
    bool xml = false;
    // An index out of range gives an empty string, so tests can read optional fields without
    // checking the count.
    qvString Field(std::size_t i) const { return i < fields.size() ? fields[i] : qvString(); }
};

// Opens a TCP connection to 127.0.0.1:port, from `source` (another loopback address, such as
// "127.0.0.2", stands for another client machine) when given; -1 on failure.
inline int ConnectLoopback(std::uint16_t port, const char* source = nullptr) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Binding to another loopback address before connect chooses the client address the service
    // sees; port 0 leaves the choice of port to the kernel.
    if (source != nullptr) {
        sockaddr_in from{};
        from.sin_family = AF_INET;
        ::inet_pton(AF_INET, source, &from.sin_addr);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
            ::close(fd);
            return -1;
        }
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    // Twenty-second timeouts make a stalled service end recv or send with an error instead of
    // hanging the test.
    timeval timeout{20, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    return fd;
}

class AdminTestClient {
public:
    // `caFile` set: TLS, verifying the service's certificate against it for `tlsName`.
    explicit AdminTestClient(std::uint16_t port, std::string caFile = {}, std::string tlsName = "127.0.0.1")
        : m_port(port), m_caFile(std::move(caFile)), m_tlsName(std::move(tlsName)) {}

    // One exchange of raw bytes on a fresh connection: all of `request` is sent, then everything
    // until the service closes.
    HttpResult Exchange(const std::string& request) {
        HttpResult result;
        const int fd = ConnectLoopback(m_port, m_source.empty() ? nullptr : m_source.c_str());
        if (fd < 0) return result;
        std::string reply;
        if (m_caFile.empty()) {
            SendAll(fd, request);
            char buffer[65536];
            // Without keep-alive the reply ends when the service closes, so bytes are read until
            // recv returns 0, or -1 at the timeout.
            for (;;) {
                const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                if (n <= 0) break;
                reply.append(buffer, static_cast<std::size_t>(n));
            }
        } else if (!TlsExchange(fd, request, reply)) {
            ::close(fd);
            return result;
        }
        ::close(fd);
        const std::size_t end = reply.find("\r\n\r\n");
        if (end == std::string::npos) return result;
        result.ok = true;
        // end + 2 keeps the CRLF of the last header line, so Header can find it. For a reply of a
        // status line, one header "A: b" and a blank line, head is those two lines with their
        // CRLFs.
        result.head = reply.substr(0, end + 2);
        const std::string length = result.Header("Content-Length");
        // With no Content-Length the body is empty, as for the HEAD probe; substr stops at the
        // reply's end if fewer bytes came.
        const std::size_t bodyLength = length.empty() ? 0 : std::stoul(length);
        result.body = reply.substr(end + 4, bodyLength);
        return result;
    }

    // HEAD "/": keeps the session cookie.
    bool Probe() {
        // HEAD brings no body. The Set-Cookie value is kept whole and sent back as the Cookie
        // header of later commands, and QVN-CanAcceptXML chooses the dialect of the first command.
        const HttpResult result = Exchange("HEAD / HTTP/1.0\r\nHost: 127.0.0.1\r\nTranslate: f\r\n\r\n");
        m_cookie = result.Header("Set-Cookie");
        m_acceptsXml = result.Header("QVN-CanAcceptXML") == "true";
        return result.ok && !m_cookie.empty();
    }

    // One command in the dialect the last reply allowed (or the one forced by `xml`).
    CommandResult Command(qvStringView target, qvStringView command, qvStringView server, qvStringView arguments,
                          std::optional<bool> xml = std::nullopt) {
        const bool asXml = xml.value_or(m_acceptsXml);
        std::string body;
        qvEncoder encoder;
        if (asXml) {
            auto element = [&](const char* name, qvStringView value) {
                // An empty value becomes a self-closing element; any other value is encoded by
                // qvEncoder.
                if (value.empty()) return std::string("<") + name + "/>";
                return std::string("<") + name + ">" + ToWire(encoder.EncodeValue(value)) + "</" + name + ">";
            };
            // Arguments that begin with '<' go into QVPayload as raw XML; anything else is encoded
            // like the other elements.
            body = "<QVRequest>" + element("QVTarget", target) + element("QVAction", command) +
                   element("QVServerName", server) + "<QVPayload>" +
                   (!arguments.empty() && arguments[0] == u'<' ? ToWire(arguments) : ToWire(encoder.EncodeValue(arguments))) +
                   "</QVPayload></QVRequest>";
        } else {
            // In the tab dialect the fields are target, command, two fixed fields, server and
            // arguments, in that order.
            body = ToWire(qvString(target) + u"\t" + qvString(command) + u"\t1\t0\t" + qvString(server) + u"\t" +
                          qvString(arguments));
        }
        std::string request = "POST /admin.dll HTTP/1.0\r\nHost: 127.0.0.1\r\nTranslate: f\r\n"
                              "QVN-WantXMLResponses: true\r\n";
        // QVN-WantXMLResponses goes with every command, while QVN-XMLRequest marks only an XML
        // body.
        if (asXml) request += "QVN-XMLRequest: true\r\n";
        if (!m_cookie.empty()) request += "Cookie: " + m_cookie + "\r\n";
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n";
        CommandResult result;
        result.http = Exchange(request);
        if (!result.http.ok) return result;
        // Each reply updates the dialect, so the next command follows what the service offered
        // last.
        m_acceptsXml = result.http.Header("QVN-CanAcceptXML") == "true";
        result.xml = result.http.Header("QVN-XMLResponse") == "true";
        ParseReply(result);
        return result;
    }

    CommandResult Login(qvStringView user, qvStringView password) {
        // User and password go tab-separated as the arguments, in the current dialect, with the
        // cookie of the last Probe if there is one.
        return Command(u"DOM", u"LOGIN", u"", qvString(user) + u"\t" + qvString(password));
    }

    const std::string& Cookie() const { return m_cookie; }
    // Connects from another loopback address ("127.0.0.2"): another client machine.
    void SetSource(std::string source) { m_source = std::move(source); }
    void SetCookie(std::string cookie) { m_cookie = std::move(cookie); }

private:
    // MSG_NOSIGNAL turns a closed peer into an error rather than SIGPIPE. On any error the loop
    // stops, and the read that follows shows whatever came back.
    static void SendAll(int fd, const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    bool TlsExchange(int fd, const std::string& request, std::string& reply) {
        std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
        SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
        // Only the given CA file is trusted; if it cannot be loaded the exchange fails at once.
        if (SSL_CTX_load_verify_locations(ctx.get(), m_caFile.c_str(), nullptr) != 1) return false;
        std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
        SSL_set_fd(ssl.get(), fd);
        // SSL_connect checks the certificate's names against m_tlsName and fails on a mismatch.
        SSL_set1_host(ssl.get(), m_tlsName.c_str());
        if (SSL_connect(ssl.get()) != 1) return false;
        // One SSL_write sends the whole request, because partial writes are off by default.
        if (SSL_write(ssl.get(), request.data(), static_cast<int>(request.size())) <= 0) return false;
        char buffer[65536];
        // Reads until close or error and keeps whatever arrived, so after a successful handshake
        // and write this returns true.
        for (;;) {
            const int n = SSL_read(ssl.get(), buffer, sizeof buffer);
            if (n <= 0) break;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

    static void ParseReply(CommandResult& result) {
        qvString text = FromWire(result.http.body);
        qvEncoder encoder;
        // Tab replies begin with five fixed tokens, status and status text first, so fields start
        // at index 5. For example, 0, OK, a, b, c, X, Y gives status 0, text OK and fields X, Y.
        std::size_t first = 5;
        if (result.xml) {
            qvXMLParser parser;
            // A body that cannot be parsed leaves status 0 and no fields.
            if (parser.Parse(text) != 0) return;
            if (qvXMLElement* status = parser.FindElement(u"PWAPIStatus"))
                result.status = std::stoi(ToWire(status->GetText()));
            if (qvXMLElement* error = parser.FindElement(u"PWAPIErrorText"))
                result.statusText = encoder.DecodeValue(error->GetText());
            qvXMLElement* response = parser.FindElement(u"QVResponse");
            text = response ? encoder.DecodeValue(response->GetText()) : qvString();
            // In XML the status has its own elements and QVResponse holds only the tab-separated
            // fields, so they start at index 0.
            first = 0;
        }
        qvTokens tokens(u"\t");
        tokens.Split(text);
        if (!result.xml) {
            // With fewer than five tokens, the status stays 0 and no fields are taken.
            if (tokens.GetCount() < 5) return;
            result.status = std::stoi(ToWire(tokens.GetToken(0)));
            result.statusText = qvString(tokens.GetToken(1));
        }
        for (int i = static_cast<int>(first); i < tokens.GetCount(); ++i) result.fields.emplace_back(tokens.GetToken(i));
    }

    std::uint16_t m_port;
    std::string m_caFile;
    std::string m_tlsName;
    std::string m_cookie;
    std::string m_source;
    bool m_acceptsXml = false;
};

}  // namespace qvx::admind::test
