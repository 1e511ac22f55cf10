// Benchmark: commands per second and p50/p99 latency of a running qvxadmind with 1 and 8
// concurrent clients (SVR GCFG of a server with every key, USR GCFG), each request on its own
// connection as the component sends them, against a bare loopback server that answers the same
// request bytes with the same reply bytes.
//   service_bench [seconds per run, default 3]
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "platform/Utf8.h"
#include "service/AdminTestClient.h"
#include "service/testing/AdmindProcess.h"

namespace {

using namespace qvx;
using namespace qvx::admind;
using Clock = std::chrono::steady_clock;

// Answers every connection with `reply` once it has read `requestSize` bytes, then closes.
class EchoServer {
public:
    // The zeroed address leaves the port at 0, so bind picks a free loopback port, which
    // getsockname then reads back.
    EchoServer(std::size_t requestSize, std::string reply) : m_requestSize(requestSize), m_reply(std::move(reply)) {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(m_fd, 128);
        socklen_t length = sizeof address;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Accept(); });
    }
    // The shutdown makes the blocked accept return, so the loop sees m_stop. The accept thread is
    // joined first because it is the only one that adds to m_workers.
    ~EchoServer() {
        m_stop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        m_thread.join();
        for (std::thread& worker : m_workers) worker.join();
    }
    std::uint16_t Port() const { return m_port; }

private:
    void Accept() {
        while (!m_stop) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            // A failed accept, including the one caused by the destructor's shutdown, goes back to
            // the m_stop check.
            if (client < 0) continue;
            m_workers.emplace_back([this, client] { Serve(client); });
            // Joining the front thread blocks if it is still serving; the list never exceeds 64
            // after a pass.
            if (m_workers.size() > 64) {
                // Keep the thread list short: join the oldest (long finished).
                m_workers.front().join();
                m_workers.erase(m_workers.begin());
            }
        }
    }
    // Reads the request's byte count without parsing it, stopping early on end of stream or error.
    // It then sends the stored reply whatever arrived.
    void Serve(int client) {
        std::vector<char> buffer(m_requestSize);
        std::size_t got = 0;
        while (got < m_requestSize) {
            const ssize_t n = ::recv(client, buffer.data() + got, m_requestSize - got, 0);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        std::size_t sent = 0;
        while (sent < m_reply.size()) {
            const ssize_t n = ::send(client, m_reply.data() + sent, m_reply.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<std::size_t>(n);
        }
        ::shutdown(client, SHUT_WR);
        char sink[256];
        while (::recv(client, sink, sizeof sink, 0) > 0) {
        }
        ::close(client);
    }

    int m_fd = -1;
    std::uint16_t m_port = 0;
    // Set from Request's output, which includes the CRLF after the body.
    std::size_t m_requestSize;
    std::string m_reply;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_workers;
};

struct Figures {
    double perSecond = 0;
    double p50 = 0;  // microseconds
    double p99 = 0;
    std::size_t failures = 0;
};

// `clients` threads send `request` for `seconds`, each on a new connection, and read to close.
Figures Measure(std::uint16_t port, const std::string& request, std::size_t replySize, int clients, double seconds) {
    // Each thread fills only its own list; the lists are merged and sorted after the joins.
    std::vector<std::vector<double>> latencies(static_cast<std::size_t>(clients));
    std::atomic<std::size_t> failures{0};
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<std::thread> threads;
    // Elapsed time runs to after the joins, so it includes thread start-up and each thread's last
    // request, which may run past `until`.
    const auto start = Clock::now();
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            std::string reply;
            while (Clock::now() < until) {
                const auto begin = Clock::now();
                // A new client each iteration gives every request its own connection, and the
                // latency includes connecting.
                test::AdminTestClient client(port);
                reply = client.Exchange(request).body;
                // replySize counts head and body, but only the body is compared, so 200 bytes are
                // allowed for the head. For example, a 1500-byte reply with a 1318-byte body
                // passes, since 1318 + 200 ≥ 1500. A failure still records its latency.
                if (reply.size() + 200 < replySize) ++failures;
                latencies[static_cast<std::size_t>(c)].push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (auto& list : latencies) all.insert(all.end(), list.begin(), list.end());
    std::sort(all.begin(), all.end());
    Figures figures;
    figures.failures = failures;
    if (all.empty()) return figures;
    figures.perSecond = static_cast<double>(all.size()) / elapsed;
    // These are nearest-rank percentiles: with 1000 samples, p50 is index 500 and p99 index 990.
    // With one sample, the min makes both index 0.
    figures.p50 = all[all.size() / 2];
    figures.p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    return figures;
}

// The request bytes of one command as the component frames it (XML dialect, after login).
std::string Request(const std::string& cookie, const std::string& body) {
    // HTTP/1.0, so each connection carries one request. The CRLF after the body is outside
    // Content-Length but counts toward the bytes the echo server waits for.
    return "POST /admin.dll HTTP/1.0\r\nHost: 127.0.0.1\r\nTranslate: f\r\nQVN-WantXMLResponses: true\r\n"
           "QVN-XMLRequest: true\r\nCookie: " + cookie + "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    // atof gives 0 for a non-numeric argument, and the runs then collect no samples.
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    testing::AdmindProcess service;
    test::AdminTestClient client(service.Port());
    // The probe obtains the session cookie that Login and every later request carry.
    client.Probe();
    client.Login(platform::Utf8ToUtf16(service.AdminUser()), platform::Utf8ToUtf16(service.AdminPassword()));
    // Both measured GCFG commands read this server and this user.
    client.Command(u"SVR", u"CREATE", u"Full", u"");
    client.Command(u"USR", u"CREATE", u"Full",
                   u"alice\t<fxUserParams><FullName>Alice%20Example</FullName><EmailAddress>alice@example.org"
                   u"</EmailAddress></fxUserParams>");

    struct Command {
        const char* name;
        std::string body;
    };
    const Command commands[] = {
        {"SVR GCFG (server with every key)",
         "<QVRequest><QVTarget>SVR</QVTarget><QVAction>GCFG</QVAction><QVServerName>Full</QVServerName>"
         "<QVPayload></QVPayload></QVRequest>"},
        {"USR GCFG",
         "<QVRequest><QVTarget>USR</QVTarget><QVAction>GCFG</QVAction><QVServerName>Full</QVServerName>"
         "<QVPayload>alice</QVPayload></QVRequest>"},
    };
    // x rate is echo/s over svc/s, and x p50 is the service median over the echo median, so values
    // above 1 show the service's cost.
    std::printf("%-34s %7s %9s %9s %9s %9s %9s %9s %8s %8s %8s\n", "command", "clients", "reply B", "svc/s",
                "echo/s", "svc p50", "echo p50", "svc p99", "echo p99", "x rate", "x p50");
    for (const Command& command : commands) {
        const std::string request = Request(client.Cookie(), command.body);
        // One real exchange captures the service's reply, which the echo server then sends
        // unchanged, so both sides move the same bytes.
        test::AdminTestClient probe(service.Port());
        const test::HttpResult sample = probe.Exchange(request);
        const std::string reply = sample.head + "\r\n" + sample.body;
        EchoServer echo(request.size(), reply);
        // Reply B is the body size only.
        for (int clients : {1, 8}) {
            const Figures svc = Measure(service.Port(), request, reply.size(), clients, seconds);
            const Figures bare = Measure(echo.Port(), request, reply.size(), clients, seconds);
            std::printf("%-34s %7d %9zu %9.0f %9.0f %7.0fus %7.0fus %7.0fus %7.0fus %8.2f %8.2f%s\n", command.name,
                        clients, sample.body.size(), svc.perSecond, bare.perSecond, svc.p50, bare.p50, svc.p99,
                        bare.p99, bare.perSecond / svc.perSecond, svc.p50 / bare.p50,
                        svc.failures + bare.failures ? "  (failures!)" : "");
        }
    }
    return 0;
}
