#pragma once
// One outgoing TCP connection, plain or TLS, with connect, send and receive time-outs.
//
// Failures are reported as network error codes (the numbers of the network client's error list;
// the texts live with the transport) plus the operating system's error number of the failure in
// Windows numbering (WSAECONNRESET and so on), which is also left in platform::LastError().
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace qvx::platform {

enum class NetError : int {
    None = 0,
    ConnectFailed = 2,           // the connection failed
    Rejected = 3,                // the peer refused the connection
    Terminated = 4,              // the peer closed or reset the connection
    ConnectTimedOut = 5,         // no connection within the connect time-out
    NameLookup = 7,              // the host name could not be resolved
    NotOpened = 15,              // no connection is open
    SocketCreate = 17,           // no socket could be created
    SocketConnect = 19,          // connecting the socket failed for another reason
    Timeout = 20,                // a send or receive time-out elapsed
    ReceiveFailed = 21,          // receiving failed
    SendFailed = 22,             // sending failed
    BadAddress = 100,            // the host text or port is not usable
    TlsInit = 120,               // the TLS library could not be set up
    TlsTrustStore = 121,         // the trusted CA file or store could not be loaded
    TlsCredentials = 122,        // TLS credentials (a server's certificate and key) are not usable
    TlsHandshake = 126,          // the TLS handshake failed
    TlsUntrusted = 127,          // the peer's certificate chain is not trusted
    TlsHostMismatch = 128,       // the peer's certificate does not name the host
    TlsEncrypt = 130,            // encrypting outgoing data failed
    TlsDecrypt = 131,            // decrypting incoming data failed
    TlsExpired = 132,            // the peer's certificate has expired or is not valid yet
    TlsHandshakeTimedOut = 133,  // the peer did not complete the TLS handshake in time
    TlsNotSupported = 142,       // the peer does not speak TLS
};

struct NetTimeouts {
    int connectSeconds = 180;  // all addresses of the host together
    int sendMs = 180000;       // each wait for the socket to take more bytes
    int receiveMs = 180000;    // each wait for more bytes
    // The whole life of the connection from the start of Connect (or Accept): connecting, the
    // TLS handshake, every send and receive. Once it has passed, every wait fails with Timeout
    // (ConnectTimedOut while connecting), however steadily the peer trickles bytes. 0: no bound.
    int totalMs = 0;
};

struct NetTls {
    bool enabled = false;
    // Checks the peer's certificate chain and host name. Only an explicit setting turns it off.
    bool verifyPeer = true;
    // A PEM file of trusted CA certificates (UTF-8 path); empty = the system's trust store.
    std::string trustedCaFile;
};

// Trusts the CA certificates of a PEM file (UTF-8 path) as well as the system's trust store, for
// every later TLS connection of this process that checks against the system's store (those given
// a CA file of their own keep to it). Meant for a program's own run, as a command-line tool sets
// it once at its start; an empty path trusts the system's store alone again. TlsTrustStore when
// the file cannot be read or holds no certificate (nothing changes then); TlsInit where the
// system decides trust by itself and takes no extra CA (Windows).
NetError NetTrustExtraCaFile(std::string_view pemFile);

// The server side of TLS, for listeners: PEM files (UTF-8 paths) of the certificate and its key.
struct NetServerTls {
    std::string certificateFile;
    std::string privateKeyFile;
};

class NetListener;

class NetStream {
public:
    NetStream();
    ~NetStream();
    NetStream(const NetStream&) = delete;
    NetStream& operator=(const NetStream&) = delete;

    // Resolves `host` (a name or an IPv4/IPv6 literal, brackets allowed), connects to `port`
    // and, when tls.enabled, completes the TLS handshake with `host` as the server name. Closes
    // any earlier connection first. timeouts.totalMs starts counting here.
    NetError Connect(std::string_view host, std::uint16_t port, const NetTimeouts& timeouts,
                     const NetTls& tls);

    // Sends every byte or fails.
    NetError Send(std::span<const char> bytes);

    // Receives at least one byte into `buffer` (received > 0), or reports the orderly end of the
    // stream (None with received == 0), or fails.
    NetError Receive(std::span<char> buffer, std::size_t& received);

    // Closes the connection (a TLS connection says close_notify first, without waiting).
    void Close();
    // Closes at once with a reset, without an orderly shutdown.
    void Abort();
    bool IsOpen() const;

    // The operating system's error number (Windows numbering) of the last failure, 0 if none.
    std::uint32_t SystemError() const;

    struct Impl;

private:
    friend class NetListener;
    std::unique_ptr<Impl> m_impl;
};

// Accepts TCP connections on the loopback interface, plain or TLS.
class NetListener {
public:
    NetListener();
    ~NetListener();
    NetListener(const NetListener&) = delete;
    NetListener& operator=(const NetListener&) = delete;

    // Listens on 127.0.0.1 at `port`; 0 lets the system choose a free port.
    NetError ListenLoopback(std::uint16_t port);
    std::uint16_t Port() const;

    // Waits up to `timeoutMs` for the next connection and hands it to `stream` (closing what
    // `stream` held); with `tls`, completes the server side of the TLS handshake first.
    NetError Accept(NetStream& stream, int timeoutMs, const NetTimeouts& timeouts,
                    const NetServerTls* tls = nullptr);
    void Close();

    struct Impl;

private:
    std::unique_ptr<Impl> m_impl;
};

}  // namespace qvx::platform
