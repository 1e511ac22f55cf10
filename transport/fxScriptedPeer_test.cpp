// Test support (no tests here): the scripted loopback peer of the transport tests and benchmark.
#include "transport/fxScriptedPeer.h"

#include <chrono>
#include <fstream>
#include <span>
#include <stdexcept>

namespace qvx::test {
namespace {

// This is also the wait given to every accepted stream in Run.
constexpr int kPeerWaitMs = 20000;  // the peer gives up on a client that never comes or closes

// Returns the body length plus 2 for the CR LF that follows the body, or 0 when the head has no
// such line. The key starts with CR LF and has one space, so it matches only that exact spelling
// at the start of a line after the first.
std::size_t ContentLength(const std::string& head) {
    // The request's own framing: a Content-Length line, then the body and one CR LF.
    const std::string key = "\r\nContent-Length: ";
    const std::size_t at = head.find(key);
    if (at == std::string::npos) return 0;
    return std::stoul(head.substr(at + key.size())) + 2;
}

#if defined(_WIN32)
// Asks the native TLS relay for a TLS port in front of `plainPort`; the relay keeps it while
// `control` stays open.
std::uint16_t OpenRelay(platform::NetStream& control, const std::string& certificateFile,
                        std::uint16_t plainPort) {
    // The control port is read as a decimal number from tls/relay.port in the working directory.
    std::ifstream portFile("tls/relay.port");
    int controlPort = 0;
    if (!(portFile >> controlPort))
        throw std::runtime_error("no TLS relay (tls/relay.port): run the tests through ctest");
    if (control.Connect("127.0.0.1", static_cast<std::uint16_t>(controlPort), {10, 10000, 10000},
                        {}) != platform::NetError::None)
        throw std::runtime_error("the TLS relay does not answer");
    // The relay is told the certificate's bare name. For example, "tls/leaf.pem" becomes "leaf".
    // When there is no slash, rfind gives npos, npos + 1 is 0, and the whole name is kept.
    std::string leaf = certificateFile.substr(certificateFile.rfind('/') + 1);
    leaf = leaf.substr(0, leaf.rfind(".pem"));
    const std::string line = leaf + " " + std::to_string(plainPort) + "\n";
    control.Send(std::span<const char>(line));
    std::string answer;
    char c = 0;
    std::size_t got = 0;
    // The answer is read one byte at a time up to LF, so nothing past the answer line is taken
    // from the control stream.
    while (control.Receive(std::span<char>(&c, 1), got) == platform::NetError::None && got == 1 &&
           c != '\n')
        answer += c;
    return static_cast<std::uint16_t>(std::stoul(answer));
}
#endif

}  // namespace

ScriptedPeer::ScriptedPeer(std::vector<PeerStep> script, std::optional<platform::NetServerTls> tls,
                           int acceptWaitMs)
    : m_script(std::move(script)), m_tls(std::move(tls)), m_acceptWaitMs(acceptWaitMs) {
    // Port 0 lets the system choose the port, which is read back right after.
    if (m_listener.ListenLoopback(0) != platform::NetError::None)
        throw std::runtime_error("the scripted peer cannot listen");
    m_port = m_listener.Port();
#if defined(_WIN32)
    if (m_tls) {
        m_port = OpenRelay(m_relay, m_tls->certificateFile, m_port);
        // With m_tls emptied, Run accepts plain connections, and m_port becomes the relay's TLS
        // port that clients must use.
        m_tls.reset();  // the relay does the TLS; the connections reach us in plain text
    }
#endif
    // The thread starts last, once m_port and m_tls are final, because Run reads m_tls.
    m_thread = std::thread([this] { Run(); });
}

ScriptedPeer::~ScriptedPeer() { Finish(); }

std::vector<std::string> ScriptedPeer::Finish() {
    // Finish may be called again, from Accepted or from the destructor. After the first join, the
    // thread is no longer joinable and each call just returns a copy of the requests.
    if (m_thread.joinable()) m_thread.join();
    m_relay.Close();
    std::lock_guard lock(m_mutex);
    return m_requests;
}

std::string ScriptedPeer::ReadRequest(platform::NetStream& stream, bool headOnly) {
    std::string bytes;
    std::vector<char> buffer(16384);
    std::size_t want = 0;
    bool headDone = false;
    for (;;) {
        if (!headDone) {
            const std::size_t end = bytes.find("\r\n\r\n");
            if (end != std::string::npos) {
                headDone = true;
                // Only the head, up to the CR LF that ends its last line, is searched, so a body
                // holding the key is never matched.
                want = end + 4 + (headOnly ? 0 : ContentLength(bytes.substr(0, end + 2)));
            }
        }
        // In Head mode, bytes received past the blank line are returned too, so the result may
        // exceed want.
        if (headDone && bytes.size() >= want) return bytes;
        std::size_t got = 0;
        // An error or the peer closing ends the read with whatever has arrived, which may be a
        // partial request.
        if (stream.Receive(std::span<char>(buffer), got) != platform::NetError::None || got == 0)
            return bytes;
        bytes.append(buffer.data(), got);
    }
}

void ScriptedPeer::Run() {
    platform::NetTimeouts timeouts{20, kPeerWaitMs, kPeerWaitMs};
    for (const PeerStep& step : m_script) {
        platform::NetStream stream;
        if (m_listener.Accept(stream, m_acceptWaitMs, timeouts, m_tls ? &*m_tls : nullptr) !=
            platform::NetError::None) {
            // A client that refused the handshake still counts as one step.
            std::lock_guard lock(m_mutex);
            // A failed accept still records an empty request, so Finish returns one entry per
            // step, in script order. m_accepted is not raised.
            m_requests.emplace_back();
            continue;
        }
        std::string request;
        if (step.read != PeerStep::Read::Nothing)
            request = ReadRequest(stream, step.read == PeerStep::Read::Head);
        {
            std::lock_guard lock(m_mutex);
            ++m_accepted;
            m_requests.push_back(std::move(request));
        }
        if (step.dripMs > 0) {
            for (std::size_t i = 0; i < step.reply.size(); ++i) {
                // The pause falls between bytes, never before the first one.
                if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(step.dripMs));
                // The first failed send means the client has gone, and the rest of the reply is
                // dropped.
                if (stream.Send(std::span<const char>(&step.reply[i], 1)) !=
                    platform::NetError::None)
                    break;
            }
        } else if (!step.reply.empty()) {
            stream.Send(std::span<const char>(step.reply));
        }
        switch (step.end) {
            case PeerStep::End::Close:
                stream.Close();
                break;
            case PeerStep::End::Reset:
                // Abort resets the connection instead of closing it in order.
                stream.Abort();
                break;
            case PeerStep::End::WaitForClient: {
                char sink[256];
                std::size_t got = 0;
                // Received bytes are thrown away until the client closes, an error occurs, or the
                // stream's wait runs out.
                while (stream.Receive(std::span<char>(sink), got) == platform::NetError::None &&
                       got > 0) {
                }
                stream.Close();
                break;
            }
        }
    }
}

int ScriptedPeer::Accepted() {
    Finish();
    std::lock_guard lock(m_mutex);
    return m_accepted;
}

std::string HttpReply(const std::string& headers, const std::string& body) {
    // Each line in headers must end with its own CR LF, because Content-Length is appended right
    // after it. For example, headers "X: 1\r\n" and body "abc" give "...X: 1\r\nContent-Length:
    // 3\r\n\r\nabc". No CR LF follows the body.
    return "HTTP/1.0 200 OK\r\n" + headers + "Content-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
}

}  // namespace qvx::test
