#include "service/AdminFront.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <ctime>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

#include "foundation/qvEncoder.h"
#include "service/AdminFrame.h"
#include "service/Listener.h"

namespace qvx::admind {
namespace {

using Clock = std::chrono::steady_clock;

// The largest body taken without a logged-in session: a login (name, password, server name) in
// either form fits many times over.
constexpr unsigned long long kAnonymousBodyMax = 64u << 10;

bool HeaderIsTrue(const httplib::Request& request, const char* name) {
    const std::string value = request.get_header_value(name);
    std::string_view trimmed(value);
    while (!trimmed.empty() && trimmed.front() == ' ') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == ' ') trimmed.remove_suffix(1);
    return trimmed.size() == 4 && (trimmed[0] | 0x20) == 't' && (trimmed[1] | 0x20) == 'r' &&
           (trimmed[2] | 0x20) == 'u' && (trimmed[3] | 0x20) == 'e';
}

// The value of "QVNSessionId" in any "Cookie" header (the client may send the cookie back whole,
// attributes included).
std::string SessionCookie(const httplib::Request& request) {
    const std::size_t count = request.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < count; ++i) {
        const std::string value = request.get_header_value("Cookie", i);
        const std::size_t at = value.find("QVNSessionId=");
        if (at == std::string::npos) continue;
        const std::size_t start = at + 13;
        const std::size_t end = value.find_first_of("; ", start);
        return value.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }
    return {};
}

std::optional<std::pair<qvString, qvString>> BasicCredentials(const httplib::Request& request) {
    const std::string value = request.get_header_value("Authorization");
    if (value.size() < 6 || value.compare(0, 6, "Basic ") != 0) return std::nullopt;
    qvEncoder encoder;
    std::size_t length = 0;
    const std::uint8_t* bytes = encoder.Base64Decode(FromWire(value.substr(6)), length);
    if (bytes == nullptr) return std::nullopt;
    const std::string decoded(reinterpret_cast<const char*>(bytes), length);
    const std::size_t colon = decoded.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return std::make_pair(FromWire(decoded.substr(0, colon)), FromWire(decoded.substr(colon + 1)));
}

std::string CookieHeader(const std::string& id) { return "QVNSessionId=" + id + "; path=/"; }

// One connection's bytes, plain or TLS, on a non-blocking socket: every wait ends at the
// connection's deadline, and the request's head may not exceed its limit.
class ConnectionStream : public httplib::Stream {
public:
    // Waits for the client's bytes end when `stopFd` becomes readable (the service stops); the
    // reply to a request already read still goes out.
    ConnectionStream(int fd, SSL* ssl, const FrontOptions& options, int stopFd)
        : m_fd(fd), m_ssl(ssl), m_options(options), m_stopFd(stopFd),
          m_deadline(Clock::now() + options.requestTimeout) {}

    bool Handshake() {
        if (m_ssl == nullptr) return true;
        for (;;) {
            const int rc = SSL_accept(m_ssl);
            if (rc == 1) return true;
            if (!WaitForSsl(rc, ReadDeadline())) return false;
        }
    }

    void HeadDone() { m_headDone = true; }
    void StartReply() { m_deadline = Clock::now() + m_options.requestTimeout; }

    // Ends the connection without losing the reply: TLS close, then half-close, then what the
    // client still sends is read (briefly) so the close does not reset the connection.
    void Finish() {
        if (m_ssl != nullptr) SSL_shutdown(m_ssl);
        ::shutdown(m_fd, SHUT_WR);
        const auto until = Clock::now() + std::chrono::seconds(1);
        char sink[4096];
        std::size_t drained = 0;
        while (drained < (64u << 10)) {
            if (!Wait(POLLIN, until)) break;
            const ssize_t n = ::recv(m_fd, sink, sizeof sink, 0);
            if (n <= 0) break;
            drained += static_cast<std::size_t>(n);
        }
    }

    bool is_readable() const override {
        return m_begin < m_end || (m_ssl != nullptr && SSL_pending(m_ssl) > 0) || Wait(POLLIN, ReadDeadline());
    }
    bool is_writable() const override { return Wait(POLLOUT, m_deadline); }

    ssize_t read(char* ptr, std::size_t size) override {
        if (m_begin == m_end && !Fill()) return m_eof ? 0 : -1;
        std::size_t n = std::min(size, m_end - m_begin);
        if (!m_headDone) {
            // The request line and headers together stay within the limit.
            if (m_headBytes + n > m_options.maxHeader) return -1;
            m_headBytes += n;
        }
        std::memcpy(ptr, m_buffer + m_begin, n);
        m_begin += n;
        return static_cast<ssize_t>(n);
    }

    ssize_t write(const char* ptr, std::size_t size) override {
        std::size_t done = 0;
        while (done < size) {
            if (m_ssl != nullptr) {
                const int rc = SSL_write(m_ssl, ptr + done, static_cast<int>(std::min<std::size_t>(size - done, 1 << 20)));
                if (rc > 0) {
                    done += static_cast<std::size_t>(rc);
                } else if (!WaitForSsl(rc, m_deadline)) {
                    return -1;
                }
            } else {
                const ssize_t rc = ::send(m_fd, ptr + done, size - done, MSG_NOSIGNAL);
                if (rc > 0) {
                    done += static_cast<std::size_t>(rc);
                } else if (rc < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                    if (!Wait(POLLOUT, m_deadline)) return -1;
                } else {
                    return -1;
                }
            }
        }
        return static_cast<ssize_t>(done);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override { Address(true, ip, port); }
    void get_local_ip_and_port(std::string& ip, int& port) const override { Address(false, ip, port); }
    socket_t socket() const override { return m_fd; }

private:
    Clock::time_point ReadDeadline() const { return std::min(m_deadline, Clock::now() + m_options.idleTimeout); }

    // Waits for `events` until `until`; a wait for the client's bytes also ends at the stop.
    bool Wait(short events, Clock::time_point until) const {
        const bool watchStop = (events & POLLIN) != 0;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return false;
            pollfd entries[2] = {{m_fd, events, 0}, {m_stopFd, POLLIN, 0}};
            const int rc = ::poll(entries, watchStop ? 2 : 1, static_cast<int>(std::min<long long>(left, 1000)));
            if (watchStop && entries[1].revents != 0) return false;
            if (rc > 0) return true;
            if (rc < 0 && errno != EINTR) return false;
        }
    }

    bool WaitForSsl(int rc, Clock::time_point until) const {
        switch (SSL_get_error(m_ssl, rc)) {
        case SSL_ERROR_WANT_READ:
            return Wait(POLLIN, until);
        case SSL_ERROR_WANT_WRITE:
            return Wait(POLLOUT, until);
        default:
            ERR_clear_error();
            return false;
        }
    }

    bool Fill() {
        m_begin = m_end = 0;
        for (;;) {
            if (m_ssl != nullptr) {
                const int rc = SSL_read(m_ssl, m_buffer, sizeof m_buffer);
                if (rc > 0) {
                    m_end = static_cast<std::size_t>(rc);
                    return true;
                }
                if (SSL_get_error(m_ssl, rc) == SSL_ERROR_ZERO_RETURN) {
                    m_eof = true;
                    return false;
                }
                if (!WaitForSsl(rc, ReadDeadline())) return false;
            } else {
                const ssize_t rc = ::recv(m_fd, m_buffer, sizeof m_buffer, 0);
                if (rc > 0) {
                    m_end = static_cast<std::size_t>(rc);
                    return true;
                }
                if (rc == 0) {
                    m_eof = true;
                    return false;
                }
                if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
                if (!Wait(POLLIN, ReadDeadline())) return false;
            }
        }
    }

    void Address(bool remote, std::string& ip, int& port) const {
        sockaddr_storage address{};
        socklen_t length = sizeof address;
        const int rc = remote ? ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&address), &length)
                              : ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length);
        ip.clear();
        port = -1;
        if (rc != 0) return;
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(&address);
            ::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text);
            port = ntohs(in->sin_port);
        } else if (address.ss_family == AF_INET6) {
            // An IPv4-mapped address in its IPv4 form, as the listener counts sources.
            const auto* in = reinterpret_cast<const sockaddr_in6*>(&address);
            if (IN6_IS_ADDR_V4MAPPED(&in->sin6_addr))
                ::inet_ntop(AF_INET, &in->sin6_addr.s6_addr[12], text, sizeof text);
            else
                ::inet_ntop(AF_INET6, &in->sin6_addr, text, sizeof text);
            port = ntohs(in->sin6_port);
        }
        ip = text;
    }

    int m_fd;
    SSL* m_ssl;
    const FrontOptions& m_options;
    int m_stopFd;
    Clock::time_point m_deadline;
    char m_buffer[4096];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    bool m_eof = false;
    bool m_headDone = false;
    std::size_t m_headBytes = 0;
};

// One worker per allowed connection. A connection is counted, in total and for its source address,
// from its acceptance until its worker has closed it; one beyond either cap is not taken (the
// listening thread refuses it), so one source cannot take every place.
class ConnectionPool {
public:
    ConnectionPool(std::size_t workers, std::size_t perSource) : m_limit(workers), m_perSource(perSource) {
        for (std::size_t i = 0; i < workers; ++i) m_threads.emplace_back([this] { Work(); });
    }
    ~ConnectionPool() { Shutdown(); }
    ConnectionPool(const ConnectionPool&) = delete;
    ConnectionPool& operator=(const ConnectionPool&) = delete;

    bool TryEnqueue(const std::string& source, std::function<void()> fn) {
        {
            std::lock_guard lock(m_lock);
            if (m_open >= m_limit) return false;
            std::size_t& fromSource = m_bySource[source];
            if (fromSource >= m_perSource) return false;
            ++fromSource;
            ++m_open;
            m_jobs.push_back(Job{source, std::move(fn)});
        }
        m_ready.notify_one();
        return true;
    }

    // Runs what is queued, then ends the workers.
    void Shutdown() {
        {
            std::lock_guard lock(m_lock);
            if (m_stopping) return;
            m_stopping = true;
        }
        m_ready.notify_all();
        for (std::thread& thread : m_threads) thread.join();
    }

private:
    struct Job {
        std::string source;
        std::function<void()> run;
    };

    void Work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(m_lock);
                m_ready.wait(lock, [&] { return m_stopping || !m_jobs.empty(); });
                if (m_jobs.empty()) return;
                job = std::move(m_jobs.front());
                m_jobs.pop_front();
            }
            job.run();
            std::lock_guard lock(m_lock);
            --m_open;
            auto it = m_bySource.find(job.source);
            if (it != m_bySource.end() && --it->second == 0) m_bySource.erase(it);
        }
    }

    std::size_t m_limit;
    std::size_t m_perSource;
    std::size_t m_open = 0;
    std::unordered_map<std::string, std::size_t> m_bySource;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::deque<Job> m_jobs;
    std::vector<std::thread> m_threads;
    bool m_stopping = false;
};

struct SslCtxFree {
    void operator()(SSL_CTX* ctx) const { SSL_CTX_free(ctx); }
};
struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};

}  // namespace

class AdminFront::Server : public httplib::Server {
public:
    Server(FrontOptions options, AdminStore& store, AdminSessions& sessions)
        : m_options(std::move(options)), m_store(store), m_sessions(sessions) {
        if (!m_options.tlsCert.empty() || !m_options.tlsKey.empty()) LoadTls();
        set_payload_max_length(m_options.maxBody);
        set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
            return PreRoute(request, response);
        });
        Get("/", [this](const httplib::Request& request, httplib::Response& response) { Probe(request, response); });
        Post("/admin.dll",
             [this](const httplib::Request& request, httplib::Response& response) { Command(request, response); });
    }

    int Bind() { return m_listener.Bind(m_options.host, m_options.port); }

    // Takes connections until the stop, then waits for the ones taken to end.
    void Run() {
        ConnectionPool pool(m_options.maxConnections, m_options.maxPerSource);
        for (;;) {
            const Accepted accepted = m_listener.Accept();
            if (accepted.fd < 0) break;
            if (!pool.TryEnqueue(accepted.peer, [this, fd = accepted.fd] { ServeConnection(fd); }))
                Refuse(accepted.fd);
        }
        pool.Shutdown();
    }

    void Stop() { m_listener.Stop(); }

    FrontOptions m_options;

private:
    void LoadTls() {
        std::unique_ptr<SSL_CTX, SslCtxFree> ctx(SSL_CTX_new(TLS_server_method()));
        if (!ctx) throw std::runtime_error("TLS cannot be set up");
        SSL_CTX_set_min_proto_version(ctx.get(), TLS1_2_VERSION);
        // TLS 1.2: forward-secret key exchanges with AEAD ciphers only (TLS 1.3's suites are all
        // of that kind); the server's order wins; no renegotiation.
        if (SSL_CTX_set_cipher_list(ctx.get(), "ECDHE+AESGCM:ECDHE+CHACHA20:DHE+AESGCM:DHE+CHACHA20:!aNULL") != 1)
            throw std::runtime_error("TLS cannot be set up (cipher list)");
        SSL_CTX_set_dh_auto(ctx.get(), 1);
        SSL_CTX_set_options(ctx.get(), SSL_OP_CIPHER_SERVER_PREFERENCE | SSL_OP_NO_RENEGOTIATION);
        struct stat key {};
        if (::stat(m_options.tlsKey.c_str(), &key) == 0 && (key.st_mode & S_IRWXO) != 0)
            throw std::runtime_error("the TLS key " + m_options.tlsKey +
                                     " can be read or changed by other users; make it private (chmod 600) first");
        if (SSL_CTX_use_certificate_chain_file(ctx.get(), m_options.tlsCert.c_str()) != 1)
            throw std::runtime_error("cannot read the TLS certificate " + m_options.tlsCert);
        if (SSL_CTX_use_PrivateKey_file(ctx.get(), m_options.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1)
            throw std::runtime_error("cannot use the TLS key " + m_options.tlsKey + " (unreadable, or not the certificate's key)");
        if (SSL_CTX_check_private_key(ctx.get()) != 1)
            throw std::runtime_error("the TLS key does not match the certificate");
        m_tls = std::move(ctx);
    }

    // A connection over the cap gets 503 at once, on the listening thread.
    static void Refuse(int sock) {
        static constexpr char kBusy[] =
            "HTTP/1.0 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        [[maybe_unused]] const ssize_t sent = ::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
        // Half-close and take what the client sent already (without waiting: this is the
        // listening thread), so the close does not reset the connection under the reply.
        ::shutdown(sock, SHUT_WR);
        char sink[4096];
        while (::recv(sock, sink, sizeof sink, MSG_DONTWAIT) > 0) {
        }
        ::close(sock);
    }

    // One request per connection (on a worker), then a graceful close. The HTTP parsing is
    // cpp-httplib's, on the service's own stream.
    void ServeConnection(int sock) {
        const int flags = ::fcntl(sock, F_GETFL, 0);
        ::fcntl(sock, F_SETFL, flags | O_NONBLOCK);
        // The reply goes out in two writes (head, body): no wait for the first one's ACK.
        const int on = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        std::unique_ptr<SSL, SslFree> ssl;
        if (m_tls) {
            ssl.reset(SSL_new(m_tls.get()));
            if (ssl) SSL_set_fd(ssl.get(), sock);
        }
        if (!m_tls || ssl) {
            ConnectionStream stream(sock, ssl.get(), m_options, m_listener.StopFd());
            if (stream.Handshake()) {
                bool closed = false;
                process_request(stream, true, closed, [&](httplib::Request& request) {
                    stream.HeadDone();
                    // Range has no meaning here: the library would build one copy of the reply
                    // per range asked for.
                    request.ranges.clear();
                });
                stream.Finish();
            }
        }
        ssl.reset();
        ::close(sock);
    }

    httplib::Server::HandlerResponse PreRoute(const httplib::Request& request, httplib::Response& response) {
        using R = httplib::Server::HandlerResponse;
        if (request.method == "POST") {
            if (request.path != "/admin.dll") {
                response.status = 404;
                return R::Handled;
            }
            if (request.has_header("Transfer-Encoding")) {
                response.status = 411;  // the body must come with a Content-Length
                return R::Handled;
            }
            if (request.has_header("Content-Encoding")) {
                // The library would inflate it without a limit: only plain bodies are taken.
                response.status = 415;
                return R::Handled;
            }
            const std::string length = request.get_header_value("Content-Length");
            if (length.empty() || length.size() > 12 || length.find_first_not_of("0123456789") != std::string::npos) {
                response.status = length.empty() ? 411 : 400;
                return R::Handled;
            }
            const unsigned long long size = std::stoull(length);
            if (size > m_options.maxBody) {
                response.status = 413;  // refused from the header: the body is never read
                return R::Handled;
            }
            // Without a logged-in session only a login can be done, and a login is small: a
            // larger body is answered 401 from its headers, before it is read or parsed.
            if (size > kAnonymousBodyMax && !m_sessions.LoggedInAdmin(SessionCookie(request))) {
                AdminReply reply;
                reply.status = kStatusNotLoggedIn;
                reply.statusText = u"Not logged in";
                SetReply(request, response, reply, false, {});
                return R::Handled;
            }
            return R::Unhandled;
        }
        if ((request.method == "HEAD" || request.method == "GET") && request.path == "/") return R::Unhandled;
        response.status = request.method == "HEAD" || request.method == "GET" ? 404 : 405;
        return R::Handled;
    }

    void Probe(const httplib::Request& request, httplib::Response& response) {
        response.set_header("Set-Cookie", CookieHeader(m_sessions.Open(request.remote_addr)));
        if (m_options.dialect != Dialect::Tab) response.set_header("QVN-CanAcceptXML", "true");
        response.status = 200;
    }

    // The reply in the form the service's dialect and the request ask for.
    void SetReply(const httplib::Request& request, httplib::Response& response, const AdminReply& reply,
                  bool xmlBody, const std::string& newCookie) {
        const bool answerXml =
            m_options.dialect == Dialect::Xml ||
            (m_options.dialect == Dialect::Auto &&
             (xmlBody || HeaderIsTrue(request, "QVN-XMLRequest") || HeaderIsTrue(request, "QVN-WantXMLResponses")));
        if (!newCookie.empty()) response.set_header("Set-Cookie", CookieHeader(newCookie));
        if (m_options.dialect != Dialect::Tab) response.set_header("QVN-CanAcceptXML", "true");
        if (answerXml) {
            response.set_header("QVN-XMLResponse", "true");
            response.set_content(FormatXmlReply(reply, 1), "text/xml");
        } else {
            response.set_content(FormatTabReply(reply), "text/plain");
        }
        response.status = 200;
    }

    void Command(const httplib::Request& request, httplib::Response& response) {
        const bool xmlRequest = HeaderIsTrue(request, "QVN-XMLRequest");
        const std::optional<AdminRequest> parsed = ParseRequest(request.body, xmlRequest);
        AdminReply reply;
        std::string newCookie;
        if (!parsed) {
            reply.status = kStatusBadRequest;
            reply.statusText = u"The request is neither a tab nor an XML command";
        } else {
            CommandContext context{m_store,         m_sessions,
                                   m_throttle,      *parsed,
                                   m_options.policy, SessionCookie(request),
                                   false,           BasicCredentials(request),
                                   {},              request.remote_addr};
            reply = RunCommand(context);
            if (context.newSession) newCookie = context.sessionId;
            if (m_options.log) Log(request, *parsed, context.admin, reply.status);
        }
        SetReply(request, response, reply, parsed && parsed->xml, newCookie);
    }

    void Log(const httplib::Request& http, const AdminRequest& request, const qvString& admin, int status) {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        ::gmtime_r(&now, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
        // Words from the request are cut short and keep no control characters or blanks.
        auto word = [](qvStringView text) {
            std::string out = ToWire(text.substr(0, 64));
            for (char& c : out)
                if (static_cast<unsigned char>(c) <= ' ' || c == '\x7f') c = '?';
            return out.empty() ? std::string("-") : out;
        };
        const std::string line = std::string(stamp) + " " + http.remote_addr + " " + word(request.target) + " " +
                                 word(request.command) + " " + word(admin) + " " + std::to_string(status) + "\n";
        std::lock_guard lock(m_logLock);
        std::fputs(line.c_str(), stderr);
    }

    AdminStore& m_store;
    AdminSessions& m_sessions;
    std::unique_ptr<SSL_CTX, SslCtxFree> m_tls;
    std::mutex m_logLock;
    LoginThrottle m_throttle;
    Listener m_listener;
};

AdminFront::AdminFront(FrontOptions options, AdminStore& store, AdminSessions& sessions)
    : m_server(std::make_unique<Server>(std::move(options), store, sessions)) {}

AdminFront::~AdminFront() { Stop(); }

int AdminFront::Bind() { return m_server->Bind(); }

void AdminFront::Run() { m_server->Run(); }

void AdminFront::Stop() { m_server->Stop(); }

}  // namespace qvx::admind
