/*
 * Provides TCP client connections, optionally wrapped in TLS through OpenSSL, and a loopback
 * listener that hands accepted connections to the same stream type. The TLS engine never touches
 * the socket: it reads peer bytes from an in-memory rbio that FillTls fills through ReceiveRaw,
 * and writes into an in-memory wbio that FlushTls drains through SendRaw, so every wait is a poll
 * bounded by the per-call time-out and the connection's overall deadline. Failures return a
 * NetError, and Fail also records a Windows-numbered system code, both in the stream and as the
 * thread's last error. The only state shared across streams is the extra CA file set by
 * NetTrustExtraCaFile, which a client context reads each time it is checked for reuse.
 */
#include "platform/NetStream.h"
#include "platform/common/NetDeadline.h"
#include "platform/common/NetHost.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <climits>
#include <mutex>

#include "platform/SystemError.h"

namespace qvx::platform {
namespace {

// Windows socket error numbers that stand for errno values, so callers see one numbering.
constexpr std::uint32_t kWsaTimedOut = 10060;
constexpr std::uint32_t kWsaHostNotFound = 11001;
constexpr std::uint32_t kWsaNotConnected = 10057;

// Unlisted errno values are offset into the same range, e.g. errno 5 gives 10005; 0 stays 0,
// meaning no error.
std::uint32_t WsaFromErrno(int e) {
    switch (e) {
        case 0: return 0;
        case EINTR: return 10004;
        case EBADF: return 10009;
        case EACCES: return 10013;
        case EFAULT: return 10014;
        case EINVAL: return 10022;
        case EMFILE: return 10024;
        case EAGAIN: return 10035;
        case EINPROGRESS: return 10036;
        case EMSGSIZE: return 10040;
        case EAFNOSUPPORT: return 10047;
        case EADDRINUSE: return 10048;
        case EADDRNOTAVAIL: return 10049;
        case ENETDOWN: return 10050;
        case ENETUNREACH: return 10051;
        case ECONNABORTED: return 10053;
        case ECONNRESET: return 10054;
        case ENOBUFS: return 10055;
        case ENOTCONN: return 10057;
        case EPIPE: return 10054;  // written after the peer reset or closed: as Windows says
        case ETIMEDOUT: return kWsaTimedOut;
        case ECONNREFUSED: return 10061;
        case EHOSTUNREACH: return 10065;
        default: return 10000u + static_cast<std::uint32_t>(e);
    }
}

using Clock = NetClock;

// Deleters that let unique_ptr release OpenSSL and getaddrinfo objects with their own free
// functions.
struct SslCtxFree {
    void operator()(SSL_CTX* p) const { SSL_CTX_free(p); }
};
struct SslFree {
    void operator()(SSL* p) const { SSL_free(p); }
};
struct AddrInfoFree {
    void operator()(addrinfo* p) const { freeaddrinfo(p); }
};

// The CA file trusted besides the system's store (NetTrustExtraCaFile); empty: none.
struct ExtraTrust {
    // Orders the write in NetTrustExtraCaFile against the reads in ExtraCaFile.
    std::mutex lock;
    std::string file;
};
// A function-local static, so the one shared record is built on first use with thread-safe
// initialization.
ExtraTrust& Extra() {
    static ExtraTrust extra;
    return extra;
}
// Returns a copy, so the caller can use it after the lock is released.
std::string ExtraCaFile() {
    ExtraTrust& extra = Extra();
    std::lock_guard hold(extra.lock);
    return extra.file;
}

// The buffer is sized for an IPv6 address, the larger of the two, so both parses fit in it; the
// answer picks IP checking over SNI in Handshake.
bool IsIpLiteral(const std::string& host) {
    std::array<unsigned char, sizeof(in6_addr)> buffer{};
    return inet_pton(AF_INET, host.c_str(), buffer.data()) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer.data()) == 1;
}

}  // namespace

// Holds one connection; with no ssl the stream is plain TCP, and with ssl every peer byte passes
// through rbio and wbio.
struct NetStream::Impl {
    // -1 means closed; IsOpen, Send and Receive test this alone.
    int fd = -1;
    NetTimeouts timeouts;
    Clock::time_point end = Clock::time_point::max();  // the overall deadline; max: none
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx;
    NetTls ctxSettings;    // the settings `ctx` was made with
    std::string ctxExtra;  // and the extra CA file it trusts besides the system's store
    std::unique_ptr<SSL, SslFree> ssl;
    BIO* rbio = nullptr;  // owned by ssl: bytes from the peer
    BIO* wbio = nullptr;  // owned by ssl: bytes for the peer
    // Set once recv returns 0; the TLS loops stop calling FillTls after that.
    bool peerEof = false;
    // The first byte the peer ever sent, or -1 until one arrives; RunHandshake uses it to
    // recognise a peer that is not speaking TLS.
    int firstPeerByte = -1;
    // Last code passed to Fail; Connect and Accept reset it to 0, and SystemError reports it.
    std::uint32_t systemError = 0;
    // Scratch space shared by FlushTls, FillTls and Close; each finishes with it before the next
    // use.
    std::array<char, 16384> io{};

    // Returns the error unchanged, so callers can write `return Fail(...)`.
    NetError Fail(NetError error, std::uint32_t sys) {
        systemError = sys;
        SetLastError(sys);
        return error;
    }

    // Starts the overall deadline of the connection (timeouts.totalMs).
    void StartClock() { end = DeadlineAfter(timeouts.totalMs); }

    // A wait's own time-out cut to what is left before the overall deadline; -1 once it passed.
    int Bounded(int timeoutMs) const { return BoundedWait(end, timeoutMs); }

    // EINTR retries with the bound recomputed; readiness returns None even when only error flags
    // are set, leaving the next send or recv to report the actual error.
    NetError Wait(short events, int timeoutMs, NetError onTimeout) {
        pollfd p{fd, events, 0};
        for (;;) {
            const int ms = Bounded(timeoutMs);
            if (ms < 0) return Fail(onTimeout, kWsaTimedOut);
            int r = ::poll(&p, 1, ms);
            if (r > 0) return NetError::None;
            if (r == 0) return Fail(onTimeout, kWsaTimedOut);
            if (errno != EINTR) return Fail(NetError::ReceiveFailed, WsaFromErrno(errno));
        }
    }

    // noDelay: TLS writes its handshake in several small records, which Nagle would hold.
    NetError ConnectTcp(const std::string& host, std::uint16_t port, bool noDelay) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* raw = nullptr;
        const std::string service = std::to_string(port);
        // Any lookup failure or an empty list gives NameLookup; `list` frees whatever was returned
        // either way.
        int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &raw);
        std::unique_ptr<addrinfo, AddrInfoFree> list(raw);
        if (rc != 0 || !raw) return Fail(NetError::NameLookup, kWsaHostNotFound);

        // E.g. connectSeconds 10 with 4 s left before the overall deadline gives a 4 s connect
        // deadline.
        auto deadline = Clock::now() + std::chrono::seconds(timeouts.connectSeconds);
        if (end < deadline) deadline = end;
        NetError last = NetError::SocketConnect;
        std::uint32_t lastSys = 0;
        // Addresses are tried in order; one that fails closes its socket and moves on, and its
        // failure is kept in case all fail.
        for (addrinfo* a = raw; a; a = a->ai_next) {
            // Non-blocking so connect returns EINPROGRESS and the wait can be bounded; CLOEXEC
            // keeps the socket out of executed child programs.
            int s = ::socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC,
                             a->ai_protocol);
            if (s < 0) {
                last = NetError::SocketCreate;
                lastSys = WsaFromErrno(errno);
                continue;
            }
            // Set before connect so CloseSocket releases this socket when the address fails.
            fd = s;
            if (noDelay) {
                int one = 1;
                ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            }
            int err = 0;
            if (::connect(fd, a->ai_addr, a->ai_addrlen) != 0) {
                err = errno;
                // After EINTR the connect continues in the background, so it is waited on as if in
                // progress.
                if (err == EINPROGRESS || err == EINTR) {
                    pollfd p{fd, POLLOUT, 0};
                    int r;
                    do {
                        // The same deadline covers every address, so all attempts together never
                        // outlast it.
                        r = ::poll(&p, 1, RemainingMs(deadline));
                    } while (r < 0 && errno == EINTR);
                    // A time-out ends the whole connect; the remaining addresses are not tried.
                    if (r == 0) {
                        CloseSocket();
                        return Fail(NetError::ConnectTimedOut, kWsaTimedOut);
                    }
                    // Writable without an error flag: connected; otherwise ask for the error.
                    socklen_t len = sizeof err;
                    // A failing poll keeps its own errno; writable without POLLERR or POLLHUP
                    // means connected; otherwise SO_ERROR holds the connect's result.
                    if (r < 0)
                        err = errno;
                    else if ((p.revents & (POLLERR | POLLHUP)) == 0)
                        err = 0;
                    else if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                        err = errno;
                }
            }
            // Success leaves fd open on the connected, still non-blocking socket.
            if (err == 0) return NetError::None;
            last = err == ECONNREFUSED ? NetError::Rejected
                   : err == ETIMEDOUT  ? NetError::ConnectTimedOut
                                       : NetError::SocketConnect;
            lastSys = WsaFromErrno(err);
            CloseSocket();
            // With no time left after a failed address, a time-out is reported rather than trying
            // the next one.
            if (RemainingMs(deadline) == 0) return Fail(NetError::ConnectTimedOut, kWsaTimedOut);
        }
        // When every address failed to even create a socket, this reports SocketCreate.
        return Fail(last, lastSys);
    }

    // Safe to call repeatedly; fd is -1 afterwards.
    void CloseSocket() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }

    // Loops until every byte is written, advancing past partial sends; MSG_NOSIGNAL turns a closed
    // peer into EPIPE instead of SIGPIPE.
    NetError SendRaw(const char* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // A full send buffer waits for writability under sendMs and the overall deadline.
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                if (NetError e = Wait(POLLOUT, timeouts.sendMs, NetError::Timeout);
                    e != NetError::None)
                    return e;
                continue;
            }
            // A send that returns 0 is treated as EPIPE, i.e. Terminated.
            int e = n < 0 ? errno : EPIPE;
            return Fail(e == EPIPE || e == ECONNRESET ? NetError::Terminated : NetError::SendFailed,
                        WsaFromErrno(e));
        }
        return NetError::None;
    }

    // Receives raw bytes; received == 0 means the peer ended the stream.
    NetError ReceiveRaw(char* data, std::size_t size, std::size_t& received) {
        // Cleared first, so every failure path reports 0 bytes.
        received = 0;
        // The reply is rarely there yet: wait first, then read.
        if (NetError e = Wait(POLLIN, timeouts.receiveMs, NetError::Timeout); e != NetError::None)
            return e;
        for (;;) {
            ssize_t n = ::recv(fd, data, size, 0);
            // n == 0 is passed through as received == 0, the end-of-stream signal.
            if (n >= 0) {
                received = static_cast<std::size_t>(n);
                return NetError::None;
            }
            if (errno == EINTR) continue;
            // Readiness without data, so the wait is repeated.
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (NetError e = Wait(POLLIN, timeouts.receiveMs, NetError::Timeout);
                    e != NetError::None)
                    return e;
                continue;
            }
            int e = errno;
            return Fail(e == ECONNRESET || e == ECONNABORTED ? NetError::Terminated
                                                              : NetError::ReceiveFailed,
                        WsaFromErrno(e));
        }
    }

    // Sends whatever the TLS engine has queued for the peer.
    NetError FlushTls() {
        // Drains wbio in io-sized chunks; since SendRaw returns only after sending everything,
        // nothing stays queued on success.
        while (BIO_ctrl_pending(wbio) > 0) {
            int n = BIO_read(wbio, io.data(), static_cast<int>(io.size()));
            if (n <= 0) break;
            if (NetError e = SendRaw(io.data(), static_cast<std::size_t>(n)); e != NetError::None)
                return e;
        }
        return NetError::None;
    }

    // Feeds the TLS engine with the next bytes from the peer.
    NetError FillTls() {
        // One recv of up to io.size() bytes per call; at end of stream nothing is written to rbio,
        // so the engine next sees an empty rbio.
        std::size_t got = 0;
        if (NetError e = ReceiveRaw(io.data(), io.size(), got); e != NetError::None) return e;
        if (got == 0) {
            peerEof = true;
            return NetError::None;
        }
        // Recorded only once, from the first chunk ever received.
        if (firstPeerByte < 0) firstPeerByte = static_cast<unsigned char>(io[0]);
        BIO_write(rbio, io.data(), static_cast<int>(got));
        return NetError::None;
    }

    // Reuses ctx while verifyPeer, the CA file and the extra CA resolved now all match what it was
    // built with, so a new extra CA file takes effect at the next connection.
    NetError MakeContext(const NetTls& tls) {
        // The extra CA counts only where the system's store is used.
        const std::string extra = tls.verifyPeer && tls.trustedCaFile.empty() ? ExtraCaFile() : "";
        if (ctx && ctxSettings.verifyPeer == tls.verifyPeer &&
            ctxSettings.trustedCaFile == tls.trustedCaFile && ctxExtra == extra)
            return NetError::None;
        ctx.reset(SSL_CTX_new(TLS_client_method()));
        if (!ctx) return Fail(NetError::TlsInit, 0);
        // TLS 1.2 is the lowest version offered.
        SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
        if (tls.verifyPeer) {
            SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_PEER, nullptr);
            int ok = tls.trustedCaFile.empty()
                         ? SSL_CTX_set_default_verify_paths(ctx.get())
                         : SSL_CTX_load_verify_locations(ctx.get(), tls.trustedCaFile.c_str(),
                                                         nullptr);
            if (ok == 1 && !extra.empty())
                ok = SSL_CTX_load_verify_locations(ctx.get(), extra.c_str(), nullptr);
            // Dropping ctx makes the next call rebuild it instead of reusing a half-loaded
            // context.
            if (ok != 1) {
                ERR_clear_error();
                ctx.reset();
                return Fail(NetError::TlsTrustStore, 0);
            }
        } else {
            SSL_CTX_set_verify(ctx.get(), SSL_VERIFY_NONE, nullptr);
        }
        // Recorded only after a successful build, so a failed build is never matched for reuse.
        ctxSettings = tls;
        ctxExtra = extra;
        return NetError::None;
    }

    // Builds the SSL object on the given context (the stream's own or the listener's); SSL_set_bio
    // hands both BIOs to ssl, so resetting ssl frees them, while the failure path here frees them
    // itself since they are not attached yet.
    NetError AttachTls(SSL_CTX* context) {
        ssl.reset(SSL_new(context));
        if (!ssl) return Fail(NetError::TlsInit, 0);
        rbio = BIO_new(BIO_s_mem());
        wbio = BIO_new(BIO_s_mem());
        if (!rbio || !wbio) {
            BIO_free(rbio);
            BIO_free(wbio);
            rbio = wbio = nullptr;
            return Fail(NetError::TlsInit, 0);
        }
        // An empty rbio then reads as "retry" (SSL_ERROR_WANT_READ) rather than end of file;
        // peerEof tracks the real end.
        BIO_set_mem_eof_return(rbio, -1);
        SSL_set_bio(ssl.get(), rbio, wbio);
        return NetError::None;
    }

    // Runs the handshake to its end; the failure is classified from what the peer sent and from
    // the certificate check.
    NetError RunHandshake() {
        // Each round flushes whatever the step produced before judging its result, so an alert
        // from a failed handshake is still sent.
        for (;;) {
            ERR_clear_error();
            int r = SSL_do_handshake(ssl.get());
            if (NetError e = FlushTls(); e != NetError::None) return e;
            if (r == 1) return NetError::None;
            int err = SSL_get_error(ssl.get(), r);
            // After peerEof no more bytes can come, so the failure is classified below.
            if (err == SSL_ERROR_WANT_READ && !peerEof) {
                if (NetError e = FillTls(); e != NetError::None) {
                    ERR_clear_error();
                    // A peer that does not answer in time: said as such for TLS, since a
                    // plain service that waits for more of its own request ends this way too.
                    if (e == NetError::Timeout)
                        return Fail(firstPeerByte >= 0 && firstPeerByte != 0x16 &&
                                            firstPeerByte != 0x15
                                        ? NetError::TlsNotSupported
                                        : NetError::TlsHandshakeTimedOut,
                                    kWsaTimedOut);
                    // Other receive failures, such as a reset, are returned as they are.
                    return e;
                }
                continue;
            }
            ERR_clear_error();
            // 0x16 and 0x15 are the TLS handshake and alert record types; any other first byte,
            // e.g. 'H' from a plain-text reply, means the service does not speak TLS.
            if (firstPeerByte >= 0 && firstPeerByte != 0x16 && firstPeerByte != 0x15)
                return Fail(NetError::TlsNotSupported, 0);
            // Certificate results are mapped in this order: name or IP mismatch, then validity
            // period, then any other rejection.
            long verify = SSL_get_verify_result(ssl.get());
            if (verify == X509_V_ERR_HOSTNAME_MISMATCH || verify == X509_V_ERR_IP_ADDRESS_MISMATCH)
                return Fail(NetError::TlsHostMismatch, 0);
            if (verify == X509_V_ERR_CERT_HAS_EXPIRED || verify == X509_V_ERR_CERT_NOT_YET_VALID)
                return Fail(NetError::TlsExpired, 0);
            if (verify != X509_V_OK) return Fail(NetError::TlsUntrusted, 0);
            // A peer that closed without sending a single byte is taken as not speaking TLS.
            if (peerEof && firstPeerByte < 0) return Fail(NetError::TlsNotSupported, 0);
            return Fail(NetError::TlsHandshake, 0);
        }
    }

    // An IP literal is checked against the certificate's addresses and gets no SNI; a name is
    // always sent as SNI and checked only when verifyPeer is set.
    NetError Handshake(const std::string& host, const NetTls& tls) {
        if (NetError e = MakeContext(tls); e != NetError::None) return e;
        if (NetError e = AttachTls(ctx.get()); e != NetError::None) return e;
        if (IsIpLiteral(host)) {
            if (tls.verifyPeer)
                X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl.get()), host.c_str());
        } else {
            // SSL_set_tlsext_host_name, without the macro's C cast.
            SSL_ctrl(ssl.get(), SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                     const_cast<char*>(host.c_str()));
            if (tls.verifyPeer) SSL_set1_host(ssl.get(), host.c_str());
        }
        // Puts ssl in the client role before the first handshake step.
        SSL_set_connect_state(ssl.get());
        return RunHandshake();
    }

    // Writes at most INT_MAX bytes per call since SSL_write takes an int, and flushes after each
    // call so the records reach the peer.
    NetError SendTls(std::span<const char> bytes) {
        while (!bytes.empty()) {
            const int chunk = bytes.size() > INT_MAX ? INT_MAX : static_cast<int>(bytes.size());
            ERR_clear_error();
            int n = SSL_write(ssl.get(), bytes.data(), chunk);
            if (NetError e = FlushTls(); e != NetError::None) return e;
            if (n > 0) {
                bytes = bytes.subspan(static_cast<std::size_t>(n));
                continue;
            }
            // The engine may need peer bytes before it can write; once peerEof is set this ends in
            // TlsEncrypt.
            if (SSL_get_error(ssl.get(), n) == SSL_ERROR_WANT_READ && !peerEof) {
                if (NetError e = FillTls(); e != NetError::None) return e;
                continue;
            }
            ERR_clear_error();
            return Fail(NetError::TlsEncrypt, 0);
        }
        return NetError::None;
    }

    // received == 0 with None means the stream ended, by close_notify or by the peer closing the
    // socket.
    NetError ReceiveTls(std::span<char> buffer, std::size_t& received) {
        received = 0;
        const int cap = buffer.size() > INT_MAX ? INT_MAX : static_cast<int>(buffer.size());
        for (;;) {
            ERR_clear_error();
            int n = SSL_read(ssl.get(), buffer.data(), cap);
            if (n > 0) {
                received = static_cast<std::size_t>(n);
                return NetError::None;
            }
            int err = SSL_get_error(ssl.get(), n);
            // Flushed before the result is acted on, since SSL_read can queue bytes for the peer.
            if (NetError e = FlushTls(); e != NetError::None) return e;
            if (err == SSL_ERROR_ZERO_RETURN) return NetError::None;  // close_notify
            if (err == SSL_ERROR_WANT_READ) {
                // A peer that closes without close_notify ends the stream as well; the reader
                // above checks the length it was promised.
                if (peerEof) return NetError::None;
                if (NetError e = FillTls(); e != NetError::None) return e;
                continue;
            }
            ERR_clear_error();
            return Fail(NetError::TlsDecrypt, 0);
        }
    }

    // SO_LINGER {1, 0} makes close reset the connection and drop unsent data; no close_notify is
    // sent. The state is reset so the stream can be connected again.
    void Abort() {
        if (fd >= 0) {
            linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        if (ssl) ERR_clear_error();
        ssl.reset();
        rbio = wbio = nullptr;
        CloseSocket();
        peerEof = false;
        firstPeerByte = -1;
    }

    // Sends close_notify only after a finished handshake, without ever waiting: MSG_DONTWAIT, and
    // a short send stops the loop; then tears down like Abort, but with a normal close.
    void Close() {
        if (ssl && fd >= 0 && SSL_is_init_finished(ssl.get())) {
            SSL_shutdown(ssl.get());
            while (BIO_ctrl_pending(wbio) > 0) {  // close_notify, best effort, never waits
                int n = BIO_read(wbio, io.data(), static_cast<int>(io.size()));
                if (n <= 0 || ::send(fd, io.data(), static_cast<std::size_t>(n),
                                     MSG_NOSIGNAL | MSG_DONTWAIT) != n)
                    break;
            }
        }
        if (ssl) ERR_clear_error();
        ssl.reset();
        rbio = wbio = nullptr;
        CloseSocket();
        peerEof = false;
        firstPeerByte = -1;
    }
};

// An empty name clears the extra CA; a file that fails to load into a throwaway context is refused
// and the earlier setting stays.
NetError NetTrustExtraCaFile(std::string_view pemFile) {
    const std::string file(pemFile);
    if (!file.empty()) {
        // Read once here, so that a file that cannot be used is said at once, not at the first
        // connection.
        std::unique_ptr<SSL_CTX, SslCtxFree> probe(SSL_CTX_new(TLS_client_method()));
        if (!probe) return NetError::TlsInit;
        const int ok = SSL_CTX_load_verify_locations(probe.get(), file.c_str(), nullptr);
        ERR_clear_error();
        if (ok != 1) return NetError::TlsTrustStore;
    }
    ExtraTrust& extra = Extra();
    std::lock_guard hold(extra.lock);
    extra.file = file;
    return NetError::None;
}

// Destroying a stream closes it gracefully.
NetStream::NetStream() : m_impl(std::make_unique<Impl>()) {}
NetStream::~NetStream() { m_impl->Close(); }

// Closes any earlier connection first; the overall clock starts before the name lookup; Nagle is
// turned off only for TLS. A failed handshake closes the socket, so IsOpen is false after any
// failure.
NetError NetStream::Connect(std::string_view host, std::uint16_t port,
                            const NetTimeouts& timeouts, const NetTls& tls) {
    Impl& s = *m_impl;
    s.Close();
    s.systemError = 0;
    s.timeouts = timeouts;
    s.StartClock();
    const std::string name = ConnectHostName(host);
    if (name.empty()) return s.Fail(NetError::BadAddress, 0);
    if (NetError e = s.ConnectTcp(name, port, tls.enabled); e != NetError::None) return e;
    if (tls.enabled) {
        if (NetError e = s.Handshake(name, tls); e != NetError::None) {
            s.Close();
            return e;
        }
    }
    return NetError::None;
}

NetError NetStream::Send(std::span<const char> bytes) {
    Impl& s = *m_impl;
    if (s.fd < 0) return s.Fail(NetError::NotOpened, kWsaNotConnected);
    // The presence of ssl alone picks the TLS or plain path.
    return s.ssl ? s.SendTls(bytes) : s.SendRaw(bytes.data(), bytes.size());
}

NetError NetStream::Receive(std::span<char> buffer, std::size_t& received) {
    Impl& s = *m_impl;
    received = 0;
    if (s.fd < 0) return s.Fail(NetError::NotOpened, kWsaNotConnected);
    // An empty buffer returns None with 0 without touching the socket, so 0 here does not mean end
    // of stream.
    if (buffer.empty()) return NetError::None;
    return s.ssl ? s.ReceiveTls(buffer, received)
                 : s.ReceiveRaw(buffer.data(), buffer.size(), received);
}

void NetStream::Close() { m_impl->Close(); }
void NetStream::Abort() { m_impl->Abort(); }
bool NetStream::IsOpen() const { return m_impl->fd >= 0; }
std::uint32_t NetStream::SystemError() const { return m_impl->systemError; }

// A listening socket, its bound port, and a server TLS context reused while the certificate and
// key file names stay the same.
struct NetListener::Impl {
    int fd = -1;
    std::uint16_t port = 0;
    std::unique_ptr<SSL_CTX, SslCtxFree> ctx;
    NetServerTls ctxSettings;

    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        port = 0;
    }

    // Only the names are compared, so new contents under the same names are not reloaded.
    NetError MakeContext(const NetServerTls& tls) {
        if (ctx && ctxSettings.certificateFile == tls.certificateFile &&
            ctxSettings.privateKeyFile == tls.privateKeyFile)
            return NetError::None;
        ctx.reset(SSL_CTX_new(TLS_server_method()));
        if (!ctx) return NetError::TlsInit;
        SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
        // Loads the chain, then the key, then checks they match; any failure clears the context
        // and gives TlsCredentials.
        if (SSL_CTX_use_certificate_chain_file(ctx.get(), tls.certificateFile.c_str()) != 1 ||
            SSL_CTX_use_PrivateKey_file(ctx.get(), tls.privateKeyFile.c_str(), SSL_FILETYPE_PEM) !=
                1 ||
            SSL_CTX_check_private_key(ctx.get()) != 1) {
            ERR_clear_error();
            ctx.reset();
            return NetError::TlsCredentials;
        }
        ctxSettings = tls;
        return NetError::None;
    }
};

NetListener::NetListener() : m_impl(std::make_unique<Impl>()) {}
NetListener::~NetListener() { m_impl->Close(); }

NetError NetListener::ListenLoopback(std::uint16_t port) {
    Impl& l = *m_impl;
    l.Close();
    l.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (l.fd < 0) return NetError::SocketCreate;
    int one = 1;
    ::setsockopt(l.fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(l.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(l.fd, 16) != 0 ||
        ::getsockname(l.fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // Recorded before Close, whose own call could change errno.
        SetLastError(WsaFromErrno(errno));
        l.Close();
        return NetError::SocketConnect;
    }
    l.port = ntohs(addr.sin_port);
    return NetError::None;
}

std::uint16_t NetListener::Port() const { return m_impl->port; }

// Fills the stream's Impl directly: resets it, waits up to timeoutMs for a client (a negative
// value waits without limit, as poll does), accepts a non-blocking socket, starts the stream's
// overall clock at accept time, and then runs the server handshake when tls is given. Errors are
// recorded on the stream.
NetError NetListener::Accept(NetStream& stream, int timeoutMs, const NetTimeouts& timeouts,
                             const NetServerTls* tls) {
    Impl& l = *m_impl;
    NetStream::Impl& s = *stream.m_impl;
    s.Close();
    s.systemError = 0;
    s.timeouts = timeouts;
    if (l.fd < 0) return s.Fail(NetError::NotOpened, kWsaNotConnected);
    pollfd p{l.fd, POLLIN, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeoutMs);
    } while (r < 0 && errno == EINTR);
    if (r == 0) return s.Fail(NetError::Timeout, kWsaTimedOut);
    if (r < 0) return s.Fail(NetError::SocketConnect, WsaFromErrno(errno));
    int c = ::accept4(l.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (c < 0) return s.Fail(NetError::SocketConnect, WsaFromErrno(errno));
    s.fd = c;
    s.StartClock();
    int one = 1;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (tls) {
        // A context failure also closes the just-accepted connection.
        if (NetError e = l.MakeContext(*tls); e != NetError::None) {
            s.Close();
            return s.Fail(e, 0);
        }
        NetError e = s.AttachTls(l.ctx.get());
        if (e == NetError::None) {
            SSL_set_accept_state(s.ssl.get());
            e = s.RunHandshake();
        }
        if (e != NetError::None) {
            s.Close();
            return e;
        }
    }
    return NetError::None;
}

// Closes only the listening socket; accepted streams stay open and the TLS context is kept.
void NetListener::Close() { m_impl->Close(); }

}  // namespace qvx::platform
