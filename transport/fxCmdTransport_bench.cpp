// One Send round trip on loopback, beside a minimal client that sends the same bytes with plain
// sockets and stops reading once it has the whole reply (as the transport stops at the end of
// Content-Length).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <span>
#include <thread>

#include "transport/fxCmdTransport.h"

namespace qvx {
namespace {

const std::string kReply =
    "HTTP/1.0 200 OK\r\nQVN-XMLResponse: false\r\nContent-Length: "
    "22\r\n\r\n200\tOK\tsrv1|srv2|srv3|";

// Answers every connection with kReply after reading one request; runs until destroyed.
class LoopPeer {
public:
    LoopPeer() {
        m_listener.ListenLoopback(0);
        m_thread = std::thread([this] { Run(); });
    }
    ~LoopPeer() {
        m_stop = true;
        m_thread.join();
    }
    std::uint16_t Port() const { return m_listener.Port(); }

private:
    void Run() {
        std::vector<char> buffer(16384);
        while (!m_stop) {
            platform::NetStream s;
            if (m_listener.Accept(s, 100, {5, 5000, 5000}) != platform::NetError::None) continue;
            std::string request;
            std::size_t want = std::string::npos;
            while (request.size() < want) {
                std::size_t got = 0;
                if (s.Receive(std::span<char>(buffer), got) != platform::NetError::None || got == 0)
                    break;
                request.append(buffer.data(), got);
                if (want == std::string::npos) {
                    const std::size_t end = request.find("\r\n\r\n");
                    if (end == std::string::npos) continue;
                    const std::size_t at = request.find("Content-Length: ");
                    want = end + 4 +
                           (at != std::string::npos && at < end
                                ? std::stoul(request.substr(at + 16)) + 2
                                : 0);
                }
            }
            s.Send(std::span<const char>(kReply));
            s.Close();
        }
    }

    platform::NetListener m_listener;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

void BM_TransportSend(benchmark::State& state) {
    LoopPeer peer;
    fxCmdTransport t(fxCmdTransport::kModeHttp);
    t.SetHost(u"127.0.0.1");
    t.SetPort(peer.Port());
    t.SetUser(u"admin");
    t.SetPassword(u"secret");
    t.SetCloseConnection(true);
    t.SetWantXMLResponses(true);
    qvString reply;
    for (auto _ : state) {
        if (!t.Send(u"DOM\tENUM\t1\t0\t\t", reply)) state.SkipWithError("Send failed");
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_TransportSend)->UseRealTime();

void BM_PlainSocketClient(benchmark::State& state) {
    LoopPeer peer;
    const std::string port = std::to_string(peer.Port());
    // The same bytes the transport sends.
    const std::string request = "POST /admin.dll HTTP/1.0\r\nHost: 127.0.0.1:" + port +
                                "\r\nTranslate: f\r\nQVN-WantXMLResponses: true\r\n"
                                "Authorization: Basic YWRtaW46c2VjcmV0\r\n"
                                "Content-Length: 14\r\n\r\nDOM\tENUM\t1\t0\t\t\r\n";
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(peer.Port());
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    char buffer[4096];
    for (auto _ : state) {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
            state.SkipWithError("connect failed");
        ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string reply;
        for (ssize_t n;
             reply.size() < kReply.size() && (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<std::size_t>(n));
        ::close(fd);
        benchmark::DoNotOptimize(reply);
    }
}
BENCHMARK(BM_PlainSocketClient)->UseRealTime();

}  // namespace
}  // namespace qvx

BENCHMARK_MAIN();
