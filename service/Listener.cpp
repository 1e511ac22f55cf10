/*
 * Opens a listening TCP socket and a self-pipe that ends blocking waits. The constructor makes a
 * non-blocking, close-on-exec pipe. Bind tries each resolved address until one binds and listens,
 * then keeps that descriptor. Accept polls the pipe's read end together with the socket and
 * returns fd -1 once the pipe is readable. Stop writes a byte that is never read, so every later
 * poll on the read end sees it. PeerText renders a connected socket's numeric peer address.
 */
#include "service/Listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <stdexcept>
#include <thread>

namespace qvx::admind {
namespace {

struct AddrInfoFree {
    void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

}  // namespace

// Returns an empty string when getpeername fails. For any family other than IPv4 and IPv6 it also
// returns empty text, because the buffer starts zeroed.
std::string PeerText(int fd) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return {};
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        ::inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&address)->sin_addr, text, sizeof text);
    } else if (address.ss_family == AF_INET6) {
        const in6_addr& in = reinterpret_cast<const sockaddr_in6*>(&address)->sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&in))
            ::inet_ntop(AF_INET, &in.s6_addr[12], text, sizeof text);
        else
            ::inet_ntop(AF_INET6, &in, text, sizeof text);
    }
    return text;
}

Listener::Listener() {
    // The write end is non-blocking, so Stop cannot hang even if the pipe were full.
    if (::pipe2(m_stop, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("cannot make the stop pipe");
}

Listener::~Listener() {
    if (m_fd >= 0) ::close(m_fd);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
}

int Listener::Bind(const std::string& host, int port) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // With an empty host, AI_PASSIVE yields wildcard addresses. AI_NUMERICSERV fits because the
    // service is the port's decimal text.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (::getaddrinfo(host.empty() ? nullptr : host.c_str(), service.c_str(), &hints, &found) != 0 || !found)
        throw std::runtime_error("cannot listen on " + host + ": unknown address");
    std::unique_ptr<addrinfo, AddrInfoFree> list(found);
    // The first entry that both binds and listens wins. An entry that fails is closed and skipped.
    for (const addrinfo* entry = list.get(); entry != nullptr; entry = entry->ai_next) {
        const int fd = ::socket(entry->ai_family, entry->ai_socktype | SOCK_CLOEXEC, entry->ai_protocol);
        if (fd < 0) continue;
        const int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (::bind(fd, entry->ai_addr, entry->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
            ::close(fd);
            continue;
        }
        // The bound port is read back, so a request for port 0 returns the port the kernel picked.
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
        m_fd = fd;
        return bound.ss_family == AF_INET6 ? ntohs(reinterpret_cast<const sockaddr_in6*>(&bound)->sin6_port)
                                           : ntohs(reinterpret_cast<const sockaddr_in*>(&bound)->sin_port);
    }
    throw std::runtime_error("cannot listen on " + host + ":" + service);
}

Accepted Listener::Accept() {
    for (;;) {
        pollfd entries[2] = {{m_stop[0], POLLIN, 0}, {m_fd, POLLIN, 0}};
        // Without a bound socket only the stop pipe is polled, so Accept simply waits for Stop. A
        // timeout of -1 waits without limit.
        const int rc = ::poll(entries, m_fd >= 0 ? 2 : 1, -1);
        // EINTR retries the loop. Any other poll error returns fd -1, just as a stop does.
        if (rc < 0 && errno != EINTR) return {};
        // The stop is checked before the socket, so a connection still pending after Stop is not
        // accepted.
        if (entries[0].revents != 0) return {};
        if (rc <= 0 || entries[1].revents == 0) continue;
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        // Other accept failures, such as a client that left before it was accepted, loop straight
        // back to poll.
        if (fd >= 0) return {fd, PeerText(fd)};
        // Out of descriptors: give the open connections a moment to end.
        if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void Listener::Stop() {
    // One byte makes the pipe readable for good; a full pipe is already readable.
    const char byte = 1;
    // The result is ignored: on EAGAIN the pipe is full and so already readable.
    [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &byte, 1);
}

bool Listener::Stopped() const {
    pollfd entry{m_stop[0], POLLIN, 0};
    // A zero timeout makes this a non-blocking check. It stays true after the first Stop.
    return ::poll(&entry, 1, 0) > 0;
}

}  // namespace qvx::admind
