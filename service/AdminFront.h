#pragma once
// The HTTP side of the service: POST "/admin.dll" carries one command, HEAD (or GET) "/" is the
// probe that hands out a session cookie. The HTTP parsing is cpp-httplib's; this layer owns the
// sockets (the listening one and its accept loop too, so that a stop is never lost): TLS (OpenSSL), the connection cap, a deadline for the whole request, the header and
// body limits (a body above the limit is refused from its Content-Length, before it is read).
#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "service/AdminCommands.h"

namespace qvx::admind {

enum class Dialect { Auto, Tab, Xml };

struct FrontOptions {
    std::string host = "127.0.0.1";
    int port = 0;  // 0: any free port
    Dialect dialect = Dialect::Auto;
    std::string tlsCert;  // PEM chain; with tlsKey, the service speaks TLS only
    std::string tlsKey;
    std::size_t maxBody = 16u << 20;
    std::size_t maxHeader = 64u << 10;
    std::size_t maxConnections = 64;
    std::size_t maxPerSource = 16;  // of those, from one client address
    // The request line, headers and body must have arrived within this time; a reply must be
    // taken by the client within it too.
    std::chrono::seconds requestTimeout{30};
    // A client that sends nothing for this long is dropped.
    std::chrono::seconds idleTimeout{10};
    LoginPolicy policy;
    // One line per command on standard error: time, client address, target, command,
    // administrator and status (never an argument).
    bool log = false;
};

class AdminFront {
public:
    // Throws std::runtime_error when the TLS files cannot be used.
    AdminFront(FrontOptions options, AdminStore& store, AdminSessions& sessions);
    ~AdminFront();
    AdminFront(const AdminFront&) = delete;
    AdminFront& operator=(const AdminFront&) = delete;

    // Binds the listening socket; returns the port (the chosen one for port 0). Throws
    // std::runtime_error when it cannot bind.
    int Bind();
    // Serves until Stop; returns when every connection taken has ended (a request already read is
    // answered; a client still sending is dropped).
    void Run();
    // Safe from any thread at any moment, before Run too: the next (or running) Run ends.
    void Stop();

private:
    class Server;
    std::unique_ptr<Server> m_server;
};

}  // namespace qvx::admind
