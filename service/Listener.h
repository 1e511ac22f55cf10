#pragma once
// The service's listening socket and its stop: Accept waits for a connection or for Stop, and once
// Stop has been called (from any thread, at any moment, even before the first Accept) every
// Accept and every wait on StopFd() sees it at once. The stop is a pipe that is written once and
// never drained.
#include <string>

namespace qvx::admind {

struct Accepted {
    int fd = -1;       // -1: the listener was stopped
    std::string peer;  // the client's address, "127.0.0.1" or "::1"
};

class Listener {
public:
    Listener();
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Binds and listens on host:port; returns the port (the chosen one for port 0). Throws
    // std::runtime_error when it cannot.
    int Bind(const std::string& host, int port);
    // The next connection (blocking, close-on-exec), or fd -1 once stopped.
    Accepted Accept();
    // Safe from any thread and more than once.
    void Stop();
    bool Stopped() const;
    // Readable once stopped: for waits that must end at the stop.
    int StopFd() const { return m_stop[0]; }

private:
    int m_fd = -1;
    int m_stop[2] = {-1, -1};
};

// The numeric address of a socket address: "127.0.0.1", "::1" (an IPv4-mapped IPv6 address is
// given in its IPv4 form).
std::string PeerText(int fd);

}  // namespace qvx::admind
