#pragma once
// Benchmark support (native only): a loopback peer that answers every connection with one fixed
// HTTP reply, the same exchange made with bare blocking sockets (the yardstick of the command
// path), and a runner that times two exchanges interleaved and reports their medians and ratio.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "platform/NetStream.h"
#include "transport/fxCmdTransport.h"
#include "transport/pwApi.h"

namespace qvx::bench {

// Reads each request whole (its head and the body its Content-Length announces, with the CR LF
// after it), answers with the reply and closes; runs until destroyed.
class LoopPeer {
public:
    explicit LoopPeer(std::string reply) : m_reply(std::move(reply)) {
        m_listener.ListenLoopback(0);
        m_thread = std::thread([this] { Run(); });
    }
    ~LoopPeer() {
        m_stop = true;
        m_thread.join();
    }
    LoopPeer(const LoopPeer&) = delete;
    LoopPeer& operator=(const LoopPeer&) = delete;

    std::uint16_t Port() const { return m_listener.Port(); }
    const std::string& Reply() const { return m_reply; }

private:
    void Run() {
        std::vector<char> buffer(16384);
        std::string request;
        while (!m_stop) {
            platform::NetStream s;
            if (m_listener.Accept(s, 100, {5, 5000, 5000}) != platform::NetError::None) continue;
            request.clear();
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
            s.Send(std::span<const char>(m_reply));
            s.Close();
        }
    }

    std::string m_reply;
    platform::NetListener m_listener;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// The exchange with bare blocking sockets: connect, send the request, read until the whole reply
// (as long as the peer's) has arrived, close.
class RawClient {
public:
    RawClient(std::uint16_t port, std::string request, std::size_t replySize)
        : m_request(std::move(request)), m_reply(replySize, '\0') {
        m_addr.sin_family = AF_INET;
        m_addr.sin_port = htons(port);
        m_addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    }

    // The reply bytes, or an empty view when the exchange failed.
    std::string_view Exchange() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        std::size_t have = 0;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&m_addr), sizeof m_addr) == 0 &&
            ::send(fd, m_request.data(), m_request.size(), MSG_NOSIGNAL) ==
                static_cast<ssize_t>(m_request.size())) {
            for (ssize_t n = 0; have < m_reply.size(); have += static_cast<std::size_t>(n)) {
                n = ::recv(fd, m_reply.data() + have, m_reply.size() - have, 0);
                if (n <= 0) break;
            }
        }
        ::close(fd);
        return have == m_reply.size() ? std::string_view(m_reply) : std::string_view();
    }

private:
    std::string m_request;
    std::string m_reply;
    sockaddr_in m_addr{};
};

// The transport as the administration session sets it up (without the probe, whose cookies would
// only add a header line), for a peer on the loopback port.
inline void SetUpTransport(fxCmdTransport& transport, std::uint16_t port) {
    transport.SetHost(u"127.0.0.1");
    transport.SetPort(port);
    transport.SetUser(u"admin");
    transport.SetPassword(u"secret");
    transport.SetTimeout(5);
    transport.SetCloseConnection(true);
    transport.SetWantXMLResponses(true);
}

// The request bytes that transport sends for `body` (no cookies).
inline std::string RequestBytes(std::uint16_t port, const std::string& body) {
    return "POST /admin.dll HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
           "\r\nTranslate: f\r\nQVN-WantXMLResponses: true\r\n"
           "Authorization: Basic YWRtaW46c2VjcmV0\r\n"
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body + "\r\n";
}

// The command client over a transport, sending the way the administration session does.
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

// The body of an HTTP reply (what follows the blank line).
inline std::string_view Body(std::string_view reply) {
    const std::size_t end = reply.find("\r\n\r\n");
    return end == std::string_view::npos ? std::string_view() : reply.substr(end + 4);
}

inline double Median(std::vector<double>& samples) {
    if (samples.empty()) return 0;
    auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end());
    return *middle;
}

// Runs `baseline` and `measured` once each per iteration, taking turns at going first, and
// reports the median of each in microseconds ("base_us", "ours_us") and their ratio ("ratio").
// Either returning false fails the benchmark.
// As Interleaved below, with `before` run (and not timed) right ahead of each timed call, the
// measured one and the baseline alike: the call as it comes after other work of the same client,
// against the bare exchange made in the same state (caches that work has filled with its own
// data), so that the ratio shows what the call itself costs more.
template <class Baseline, class Before, class Measured>
void InterleavedAfter(benchmark::State& state, Baseline&& baseline, Before&& before, Measured&& measured);

template <class Baseline, class Measured>
void Interleaved(benchmark::State& state, Baseline&& baseline, Measured&& measured) {
    InterleavedAfter(state, baseline, [] { return true; }, measured);
}

template <class Baseline, class Before, class Measured>
void InterleavedAfter(benchmark::State& state, Baseline&& baseline, Before&& before, Measured&& measured) {
    using Clock = std::chrono::steady_clock;
    std::vector<double> base;
    std::vector<double> ours;
    auto time = [](auto& run, std::vector<double>& into) {
        const auto start = Clock::now();
        const bool ok = run();
        into.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
        return ok;
    };
    bool ok = true;
    for (auto _ : state) {
        if (base.size() % 2 == 0)
            ok = before() && time(baseline, base) && before() && time(measured, ours);
        else
            ok = before() && time(measured, ours) && before() && time(baseline, base);
        if (!ok) {
            state.SkipWithError("an exchange failed");
            break;
        }
    }
    const double b = Median(base);
    const double o = Median(ours);
    state.counters["base_us"] = b;
    state.counters["ours_us"] = o;
    state.counters["ratio"] = b > 0 ? o / b : 0;
}

}  // namespace qvx::bench
