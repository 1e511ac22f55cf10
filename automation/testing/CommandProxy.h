#pragma once
// Test support: a loopback HTTP relay between the object and a real administration service. It
// keeps every request it relays (so a test can see which commands an operation sent) and can
// drop the requests a test chooses: such a request gets no reply (the connection is closed), so
// the command fails on the client side exactly as when the service refuses it. One request per
// connection, as the object's transport sends them.
#include <atomic>
#include <cstdint>
#include <cctype>
#include <functional>
#include <stdexcept>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/NetStream.h"

namespace qvx::test {

class CommandProxy {
public:
    CommandProxy(std::string serviceHost, std::uint16_t servicePort)
        : m_host(std::move(serviceHost)), m_port(servicePort) {
        if (m_listener.ListenLoopback(0) != platform::NetError::None) throw std::runtime_error("proxy listen");
        m_thread = std::thread([this] { Run(); });
    }
    ~CommandProxy() {
        m_stop = true;
        m_thread.join();
    }
    CommandProxy(const CommandProxy&) = delete;
    CommandProxy& operator=(const CommandProxy&) = delete;

    std::uint16_t Port() const { return m_listener.Port(); }

    // Requests for which `drop` answers true are not relayed.
    void DropWhen(std::function<bool(const std::string& request)> drop) {
        std::lock_guard<std::mutex> hold(m_mutex);
        m_drop = std::move(drop);
    }
    // Every request received so far (head and body), in order.
    std::vector<std::string> Requests() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_requests;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_requests.size();
    }

private:
    // One HTTP message: the head, then the body of its Content-Length.
    static bool ReadMessage(platform::NetStream& stream, std::string& request) {
        char buffer[4096];
        std::size_t headEnd = std::string::npos;
        std::size_t length = 0;
        while (true) {
            if (headEnd == std::string::npos) {
                headEnd = request.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    headEnd += 4;
                    std::string lower = request.substr(0, headEnd);
                    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                    const auto at = lower.find("content-length:");
                    if (at != std::string::npos) length = std::stoul(lower.substr(at + 15));
                }
            }
            if (headEnd != std::string::npos && request.size() >= headEnd + length) return true;
            std::size_t received = 0;
            if (stream.Receive(buffer, received) != platform::NetError::None || received == 0) return false;
            request.append(buffer, received);
        }
    }

    void Run() {
        const platform::NetTimeouts timeouts{10, 10000, 10000};
        while (!m_stop) {
            platform::NetStream client;
            if (m_listener.Accept(client, 100, timeouts) != platform::NetError::None) continue;
            std::string request;
            if (!ReadMessage(client, request)) continue;
            bool drop = false;
            {
                std::lock_guard<std::mutex> hold(m_mutex);
                m_requests.push_back(request);
                drop = m_drop && m_drop(request);
            }
            if (drop) {
                client.Close();
                continue;
            }
            platform::NetStream service;
            if (service.Connect(m_host, m_port, timeouts, platform::NetTls{}) != platform::NetError::None ||
                service.Send(request) != platform::NetError::None)
                continue;
            std::string reply;
            if (ReadMessage(service, reply)) client.Send(reply);
            client.Close();
        }
    }

    std::string m_host;
    std::uint16_t m_port;
    platform::NetListener m_listener;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::function<bool(const std::string&)> m_drop;
    std::vector<std::string> m_requests;
    std::thread m_thread;
};

}  // namespace qvx::test
