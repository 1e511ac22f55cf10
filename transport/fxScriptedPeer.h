#pragma once
// Test support: a scripted byte-level peer on loopback. It accepts one connection per step of
// its script, records the exact bytes of each request and answers with the step's bytes.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/NetStream.h"

namespace qvx::test {

struct PeerStep {
    enum class End {
        Close,          // close the connection in order after the reply
        Reset,          // reset the connection after the reply
        WaitForClient,  // keep the connection open until the client closes it
    };
    enum class Read {
        Request,  // the whole request (head, and the body of its Content-Length with CR LF)
        Head,     // up to the blank line only
        Nothing,  // answer at once
    };
    std::string reply;
    End end = End::Close;
    Read read = Read::Request;
    // Above 0: the reply goes out one byte at a time, this many milliseconds apart, until it is
    // sent or the client has gone.
    int dripMs = 0;
};

class ScriptedPeer {
public:
    // With `tls`, every connection is TLS with that certificate and key (in the Windows build
    // through the native relay TlsRelay.py, as wine's Schannel has no server side; the
    // certificate is then named by its file, tls/<leaf>.pem). The peer waits up to
    // `acceptWaitMs` for each connection of its script.
    explicit ScriptedPeer(std::vector<PeerStep> script,
                          std::optional<platform::NetServerTls> tls = std::nullopt,
                          int acceptWaitMs = 20000);
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    std::uint16_t Port() const { return m_port; }

    // Waits until every step has run (or the peer gave up waiting) and returns the request
    // bytes received on each connection, in order.
    std::vector<std::string> Finish();
    // How many connections were accepted (TLS ones: with a completed handshake).
    int Accepted();

private:
    void Run();
    static std::string ReadRequest(platform::NetStream& stream, bool headOnly);

    std::vector<PeerStep> m_script;
    std::optional<platform::NetServerTls> m_tls;
    platform::NetListener m_listener;
    std::uint16_t m_port = 0;
    // Under wine: the control connection to the native TLS relay that answers TLS for us.
    platform::NetStream m_relay;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
    int m_acceptWaitMs;
    int m_accepted = 0;
    std::thread m_thread;
};

// An HTTP reply head and body with a correct Content-Length.
std::string HttpReply(const std::string& headers, const std::string& body);

}  // namespace qvx::test
