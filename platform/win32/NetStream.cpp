/*
 * Gives a TCP client stream over Winsock with optional TLS 1.2 through Schannel, plus a listener
 * bound to loopback only. NetStream::Connect resets its Impl, starts an overall deadline, resolves
 * and connects a non-blocking socket, then runs the TLS handshake and certificate checks. Send and
 * Receive branch on Impl::tls, either to plain socket calls or to Schannel record framing over
 * those same calls. Every wait goes through select, cut by both the operation's own time-out and
 * the overall deadline. Failures go through Fail, which keeps the system code in systemError and
 * in the thread's last error. NetListener::Accept fills a NetStream's Impl directly, so accepted
 * connections are always plain TCP.
 */
#include "platform/NetStream.h"
#include "platform/common/NetDeadline.h"
#include "platform/common/NetHost.h"

// winsock2 before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <wincrypt.h>
#include <schannel.h>
#define SECURITY_WIN32
#include <security.h>
#include <sspi.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <type_traits>
#include <vector>

#include "platform/SystemError.h"

namespace qvx::platform {
namespace {

using Clock = NetClock;

// System codes recorded by Fail when a failure has no socket error of its own: a time-out, a
// failed lookup, and a stream used before it was opened.
constexpr std::uint32_t kWsaTimedOut = WSAETIMEDOUT;
constexpr std::uint32_t kWsaHostNotFound = WSAHOST_NOT_FOUND;
constexpr std::uint32_t kWsaNotConnected = WSAENOTCONN;
constexpr SOCKET kNoSocket = INVALID_SOCKET;

// WSAStartup runs once per process; every later call returns that first outcome, so a failed
// startup is not retried.
bool StartWinsock() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        WSADATA data;
        ok = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return ok;
}

// Every socket here is non-blocking, so connect, send and recv return WSAEWOULDBLOCK instead of
// stalling, and the callers wait with select under their own time-outs.
void SetNonBlocking(SOCKET s) {
    u_long on = 1;
    ::ioctlsocket(s, static_cast<long>(FIONBIO), &on);
}

// Waits until `s` is readable (or writable); 1 ready, 0 time-out, -1 error.
int WaitSocket(SOCKET s, bool write, int timeoutMs) {
    // The socket also goes into the except set, so a failed non-blocking connect, which Winsock
    // reports there, ends the wait as ready (1); the caller then reads the real outcome from
    // SO_ERROR.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    fd_set except;
    FD_ZERO(&except);
    FD_SET(s, &except);
    // Milliseconds are split into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    int r = ::select(0, write ? nullptr : &set, write ? &set : nullptr, &except, &tv);
    if (r == SOCKET_ERROR) return -1;
    return r > 0 ? 1 : 0;
}

// Two passes: the first asks for the UTF-16 length, the second fills the buffer; a failed length
// query gives an empty string.
std::wstring Widen(const std::string& text) {
    if (text.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                      nullptr, 0);
    std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
    if (n > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// The binary form of an IPv4 or IPv6 literal, empty for a host name.
std::vector<unsigned char> IpLiteral(const std::string& host) {
    unsigned char buffer[16] = {};
    if (inet_pton(AF_INET, host.c_str(), buffer) == 1) return {buffer, buffer + 4};
    if (inet_pton(AF_INET6, host.c_str(), buffer) == 1) return {buffer, buffer + 16};
    return {};
}

// Deleters that let unique_ptr release the CryptoAPI store, certificate, chain and chain engine on
// every return path.
struct StoreCloser {
    void operator()(void* store) const { CertCloseStore(store, 0); }
};
using StorePtr = std::unique_ptr<void, StoreCloser>;

struct CertFreer {
    void operator()(const CERT_CONTEXT* cert) const { CertFreeCertificateContext(cert); }
};
struct ChainFreer {
    void operator()(const CERT_CHAIN_CONTEXT* chain) const { CertFreeCertificateChain(chain); }
};
struct EngineFreer {
    void operator()(HCERTCHAINENGINE engine) const { CertFreeCertificateChainEngine(engine); }
};

// A memory store with every certificate of a PEM file.
NetError LoadTrustStore(const std::string& path, StorePtr& store) {
    // The UTF-8 path is widened first so that names outside the ANSI code page still open.
    std::ifstream in(std::filesystem::path(Widen(path)), std::ios::binary);
    if (!in) return NetError::TlsTrustStore;
    std::stringstream content;
    content << in.rdbuf();
    const std::string pem = content.str();
    // A new empty memory store replaces whatever the caller's pointer held.
    store.reset(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr));
    if (!store) return NetError::TlsTrustStore;
    const std::string begin = "-----BEGIN CERTIFICATE-----";
    const std::string end = "-----END CERTIFICATE-----";
    int added = 0;
    // Each BEGIN marker is paired with the next END marker, and the search resumes after that END;
    // a BEGIN with no END ends the scan.
    for (std::size_t at = pem.find(begin); at != std::string::npos; at = pem.find(begin, at)) {
        const std::size_t stop = pem.find(end, at);
        if (stop == std::string::npos) break;
        const std::string block = pem.substr(at, stop + end.size() - at);
        at = stop + end.size();
        DWORD size = 0;
        // First call gets the decoded size, second decodes; a block that fails either call is
        // skipped instead of failing the whole file.
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, nullptr, &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()),
                                  CRYPT_STRING_BASE64HEADER, der.data(), &size, nullptr, nullptr))
            continue;
        // CERT_STORE_ADD_ALWAYS adds duplicates without comparing them to what is already there.
        if (CertAddEncodedCertificateToStore(store.get(), X509_ASN_ENCODING, der.data(), size,
                                             CERT_STORE_ADD_ALWAYS, nullptr))
            ++added;
    }
    // The load succeeds only if at least one certificate went in, so a file whose blocks all fail
    // to decode counts as a trust-store error.
    return added > 0 ? NetError::None : NetError::TlsTrustStore;
}

// Whether the certificate names `ip` (4 or 16 bytes) among its IP subject alternative names.
bool CertificateNamesAddress(const CERT_CONTEXT* cert, const std::vector<unsigned char>& ip) {
    const CERT_EXTENSION* ext =
        CertFindExtension(szOID_SUBJECT_ALT_NAME2, cert->pCertInfo->cExtension,
                          cert->pCertInfo->rgExtension);
    if (!ext) return false;
    CERT_ALT_NAME_INFO* names = nullptr;
    DWORD size = 0;
    // CRYPT_DECODE_ALLOC_FLAG lets the decoder allocate `names`, which is why it is released with
    // LocalFree once the scan is done.
    if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ALTERNATE_NAME, ext->Value.pbData,
                             ext->Value.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &names, &size))
        return false;
    bool found = false;
    for (DWORD i = 0; i < names->cAltEntry && !found; ++i) {
        const CERT_ALT_NAME_ENTRY& entry = names->rgAltEntry[i];
        // The lengths must match exactly, so a 4-byte IPv4 literal matches only 4-byte entries,
        // never a 16-byte one.
        found = entry.dwAltNameChoice == CERT_ALT_NAME_IP_ADDRESS &&
                entry.IPAddress.cbData == ip.size() &&
                std::memcmp(entry.IPAddress.pbData, ip.data(), ip.size()) == 0;
    }
    LocalFree(names);
    return found;
}

}  // namespace

// Per-connection state shared by NetStream and NetListener::Accept; Close or Abort returns it to
// the unopened state, so one instance can be connected again.
struct NetStream::Impl {
    SOCKET sock = kNoSocket;
    NetTimeouts timeouts;
    Clock::time_point end = Clock::time_point::max();  // the overall deadline; max: none
    // Last system code set by Fail, read through NetStream::SystemError.
    std::uint32_t systemError = 0;

    // TLS state.
    bool tls = false;
    // These two flags record which Schannel handles were actually acquired, so ResetTls frees only
    // those.
    bool haveCredentials = false;
    bool haveContext = false;
    CredHandle credentials{};
    CtxtHandle context{};
    // Header, trailer and largest plaintext size of a record, queried once the handshake succeeds
    // and used by SendTls.
    SecPkgContext_StreamSizes sizes{};
    std::vector<char> incoming;  // encrypted bytes from the peer not yet used
    std::vector<char> plain;     // decrypted bytes not yet handed out
    // Index of the next unread byte in `plain`; when it equals plain.size(), every decrypted byte
    // has been handed out.
    std::size_t plainAt = 0;
    bool peerEnded = false;
    // First byte ever received, -1 until one arrives; a TLS record starts with 0x16 (handshake) or
    // 0x15 (alert), so any other value means the peer does not speak TLS.
    int firstPeerByte = -1;

    // Returns the error it was given, so callers can write `return Fail(...)` and leave the system
    // code behind in one step.
    NetError Fail(NetError error, std::uint32_t sys) {
        systemError = sys;
        SetLastError(sys);
        return error;
    }

    void CloseSocket() {
        if (sock != kNoSocket) ::closesocket(sock);
        sock = kNoSocket;
    }

    // Starts the overall deadline of the connection (timeouts.totalMs).
    void StartClock() { end = DeadlineAfter(timeouts.totalMs); }

    // A wait's own time-out cut to what is left before the overall deadline; -1 once it passed.
    int Bounded(int timeoutMs) const { return BoundedWait(end, timeoutMs); }

    // Waits for the socket within the wait's time-out and the overall deadline.
    NetError Wait(bool write, int timeoutMs, NetError onError) {
        // A negative bound means the overall deadline has already passed, so the call reports a
        // time-out without waiting; a select time-out is reported the same way.
        const int ms = Bounded(timeoutMs);
        if (ms < 0) return Fail(NetError::Timeout, kWsaTimedOut);
        int r = WaitSocket(sock, write, ms);
        if (r == 0) return Fail(NetError::Timeout, kWsaTimedOut);
        if (r < 0) return Fail(onError, static_cast<std::uint32_t>(WSAGetLastError()));
        return NetError::None;
    }

    // Frees only the handles that were acquired and clears every buffer and marker, so the next
    // connection starts fresh; it sends nothing to the peer.
    void ResetTls() {
        if (haveContext) DeleteSecurityContext(&context);
        if (haveCredentials) FreeCredentialsHandle(&credentials);
        haveContext = haveCredentials = false;
        tls = false;
        incoming.clear();
        plain.clear();
        plainAt = 0;
        peerEnded = false;
        firstPeerByte = -1;
    }

    // noDelay: TLS writes its handshake in several small records, which Nagle would hold.
    NetError ConnectTcp(const std::string& host, std::uint16_t port, bool noDelay) {
        if (!StartWinsock())
            return Fail(NetError::SocketCreate, static_cast<std::uint32_t>(WSAGetLastError()));
        addrinfo hints{};
        // AF_UNSPEC returns IPv4 and IPv6 addresses alike; they are tried in the order getaddrinfo
        // gives them.
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        hints.ai_protocol = IPPROTO_TCP;
        addrinfo* list = nullptr;
        const std::string service = std::to_string(port);
        if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &list) != 0 || !list)
            return Fail(NetError::NameLookup, kWsaHostNotFound);
        // Frees the address list on every return from here on.
        std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> owned(list, &::freeaddrinfo);

        // One connect deadline covers all addresses together and is capped by the overall
        // deadline: 10 connectSeconds with 3 s left overall gives 3 s.
        auto deadline = Clock::now() + std::chrono::seconds(timeouts.connectSeconds);
        if (end < deadline) deadline = end;
        NetError last = NetError::SocketConnect;
        std::uint32_t lastSys = 0;
        for (addrinfo* a = list; a; a = a->ai_next) {
            // The socket is stored straight into `sock`, so on success the connected socket stays
            // in place with no further step.
            sock = ::socket(a->ai_family, a->ai_socktype, a->ai_protocol);
            if (sock == kNoSocket) {
                last = NetError::SocketCreate;
                lastSys = static_cast<std::uint32_t>(WSAGetLastError());
                continue;
            }
            // Non-blocking before connect, so connect returns WSAEWOULDBLOCK and the wait below
            // can honor the deadline.
            SetNonBlocking(sock);
            if (noDelay) {
                BOOL one = TRUE;
                ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one),
                             sizeof one);
            }
            int err = 0;
            if (::connect(sock, a->ai_addr, static_cast<int>(a->ai_addrlen)) == SOCKET_ERROR) {
                err = WSAGetLastError();
                if (err == WSAEWOULDBLOCK) {
                    int r = WaitSocket(sock, true, RemainingMs(deadline));
                    // A time-out ends the whole attempt; the remaining addresses are not tried.
                    if (r == 0) {
                        CloseSocket();
                        return Fail(NetError::ConnectTimedOut, kWsaTimedOut);
                    }
                    // After the wait, SO_ERROR holds the connect result: 0 means connected,
                    // otherwise the error decides the report below.
                    int len = sizeof err;
                    if (r < 0 || ::getsockopt(sock, SOL_SOCKET, SO_ERROR,
                                              reinterpret_cast<char*>(&err), &len) != 0)
                        err = WSAGetLastError();
                }
            }
            if (err == 0) return NetError::None;
            last = err == WSAECONNREFUSED ? NetError::Rejected
                   : err == WSAETIMEDOUT  ? NetError::ConnectTimedOut
                                          : NetError::SocketConnect;
            lastSys = static_cast<std::uint32_t>(err);
            CloseSocket();
            // Once RemainingMs gives 0, the remaining addresses are not tried.
            if (RemainingMs(deadline) == 0) return Fail(NetError::ConnectTimedOut, kWsaTimedOut);
        }
        // Every address failed: the error of the last one tried is reported.
        return Fail(last, lastSys);
    }

    // Loops until every byte is sent; a partial send advances the pointer, and WSAEWOULDBLOCK
    // waits for writability within sendMs and the overall deadline.
    NetError SendRaw(const char* data, std::size_t size) {
        while (size > 0) {
            // send takes an int length, so larger buffers go out in pieces of at most INT_MAX
            // bytes.
            const int chunk = size > INT_MAX ? INT_MAX : static_cast<int>(size);
            int n = ::send(sock, data, chunk, 0);
            if (n > 0) {
                data += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            const int e = WSAGetLastError();
            if (e == WSAEWOULDBLOCK) {
                if (NetError w = Wait(true, timeouts.sendMs, NetError::SendFailed);
                    w != NetError::None)
                    return w;
                continue;
            }
            return Fail(e == WSAECONNRESET || e == WSAECONNABORTED ? NetError::Terminated
                                                                   : NetError::SendFailed,
                        static_cast<std::uint32_t>(e));
        }
        return NetError::None;
    }

    // Returns after the first recv that succeeds, with however many bytes it brought; 0 bytes
    // means the peer closed its side.
    NetError ReceiveRaw(char* data, std::size_t size, std::size_t& received) {
        received = 0;
        const int cap = size > INT_MAX ? INT_MAX : static_cast<int>(size);
        // Past the overall deadline nothing more is taken, however steadily bytes come.
        if (Bounded(0) < 0) return Fail(NetError::Timeout, kWsaTimedOut);
        for (;;) {
            int n = ::recv(sock, data, cap, 0);
            if (n >= 0) {
                received = static_cast<std::size_t>(n);
                return NetError::None;
            }
            const int e = WSAGetLastError();
            if (e == WSAEWOULDBLOCK) {
                if (NetError w = Wait(false, timeouts.receiveMs, NetError::ReceiveFailed);
                    w != NetError::None)
                    return w;
                continue;
            }
            return Fail(e == WSAECONNRESET || e == WSAECONNABORTED ? NetError::Terminated
                                                                   : NetError::ReceiveFailed,
                        static_cast<std::uint32_t>(e));
        }
    }

    // Appends the next bytes from the peer to `incoming`; sets peerEnded at the end of stream.
    NetError ReadMore() {
        // Takes at most 16 KiB per read; a read of 0 bytes marks the end of the stream instead of
        // adding data.
        char buffer[16384];
        std::size_t got = 0;
        if (NetError e = ReceiveRaw(buffer, sizeof buffer, got); e != NetError::None) return e;
        if (got == 0) {
            peerEnded = true;
            return NetError::None;
        }
        if (firstPeerByte < 0) firstPeerByte = static_cast<unsigned char>(buffer[0]);
        incoming.insert(incoming.end(), buffer, buffer + got);
        return NetError::None;
    }

    // The token was allocated by Schannel (ISC_REQ_ALLOCATE_MEMORY), so it is freed even if
    // sending fails, then zeroed so it is never freed twice.
    NetError SendToken(SecBuffer& token) {
        NetError e = NetError::None;
        if (token.cbBuffer > 0 && token.pvBuffer)
            e = SendRaw(static_cast<const char*>(token.pvBuffer), token.cbBuffer);
        if (token.pvBuffer) FreeContextBuffer(token.pvBuffer);
        token.pvBuffer = nullptr;
        token.cbBuffer = 0;
        return e;
    }

    NetError Handshake(const std::string& host, const NetTls& settings) {
        SCHANNEL_CRED cred{};
        cred.dwVersion = SCHANNEL_CRED_VERSION;
        // Only TLS 1.2 is enabled for the client.
        cred.grbitEnabledProtocols = SP_PROT_TLS1_2_CLIENT;
        // Schannel's own validation is not relied on (wine's accepts anything): the chain and
        // the name are checked below.
        cred.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
        // Copied into a writable array because AcquireCredentialsHandleW takes a non-const package
        // name.
        wchar_t package[] = UNISP_NAME_W;
        TimeStamp expiry;
        if (AcquireCredentialsHandleW(nullptr, package, SECPKG_CRED_OUTBOUND, nullptr, &cred,
                                      nullptr, nullptr, &credentials, &expiry) != SEC_E_OK)
            return Fail(NetError::TlsInit, 0);
        haveCredentials = true;
        // `tls` is set as soon as credentials exist, so a failure later in the handshake still
        // leaves Abort something to release.
        tls = true;

        std::wstring target = Widen(host);
        const DWORD request = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT |
                              ISC_REQ_CONFIDENTIALITY | ISC_REQ_ALLOCATE_MEMORY |
                              ISC_REQ_STREAM | ISC_REQ_EXTENDED_ERROR |
                              ISC_REQ_MANUAL_CRED_VALIDATION;
        DWORD flags = 0;
        SECURITY_STATUS status = SEC_I_CONTINUE_NEEDED;
        bool first = true;
        // The first pass has no input and produces the client's opening message; every later pass
        // feeds the peer's bytes from `incoming` back into Schannel.
        while (status == SEC_I_CONTINUE_NEEDED || status == SEC_E_INCOMPLETE_MESSAGE || first) {
            // More bytes are read when the last step found the message incomplete or when nothing
            // is buffered.
            if (!first && (status == SEC_E_INCOMPLETE_MESSAGE || incoming.empty())) {
                if (NetError e = ReadMore(); e != NetError::None) {
                    // A peer that does not answer in time: said as such for TLS, since a
                    // plain service that waits for more of its own request ends this way too.
                    if (e == NetError::Timeout)
                        return Fail(firstPeerByte >= 0 && firstPeerByte != 0x16 &&
                                            firstPeerByte != 0x15
                                        ? NetError::TlsNotSupported
                                        : NetError::TlsHandshakeTimedOut,
                                    kWsaTimedOut);
                    return e;
                }
                // A close before any byte means TLS was not spoken at all; a close after some
                // bytes means a broken handshake.
                if (peerEnded)
                    return Fail(firstPeerByte < 0 ? NetError::TlsNotSupported
                                                  : NetError::TlsHandshake, 0);
                // Checked after every read, but firstPeerByte is fixed by the first read, so only
                // the peer's first byte decides.
                if (firstPeerByte != 0x16 && firstPeerByte != 0x15)
                    return Fail(NetError::TlsNotSupported, 0);
            }
            SecBuffer in[2] = {};
            in[0].BufferType = SECBUFFER_TOKEN;
            in[0].pvBuffer = incoming.data();
            in[0].cbBuffer = static_cast<unsigned long>(incoming.size());
            // The empty second buffer is where Schannel reports, as SECBUFFER_EXTRA, the trailing
            // bytes this step did not use.
            in[1].BufferType = SECBUFFER_EMPTY;
            SecBufferDesc inDesc{SECBUFFER_VERSION, 2, in};
            SecBuffer out[1] = {};
            out[0].BufferType = SECBUFFER_TOKEN;
            SecBufferDesc outDesc{SECBUFFER_VERSION, 1, out};
            // The first call creates `context` and takes no input; later calls continue that
            // context with the input buffers.
            status = InitializeSecurityContextW(
                &credentials, first ? nullptr : &context, target.data(), request, 0, 0,
                first ? nullptr : &inDesc, 0, first ? &context : nullptr, &outDesc, &flags,
                &expiry);
            // The context exists, and must later be deleted, only if the first call succeeded.
            if (first) haveContext = status == SEC_I_CONTINUE_NEEDED || status == SEC_E_OK;
            first = false;
            // An incomplete message sends nothing and keeps `incoming` whole; the next pass reads
            // more and retries.
            if (status == SEC_E_INCOMPLETE_MESSAGE) continue;
            // Any token produced, even with a failing status, is sent and freed before the failure
            // is returned.
            if (NetError e = SendToken(out[0]); e != NetError::None) return e;
            if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED)
                return Fail(NetError::TlsHandshake, static_cast<std::uint32_t>(status));
            // Keep only what the step did not use.
            if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 &&
                in[1].cbBuffer <= incoming.size())
                incoming.erase(incoming.begin(),
                               incoming.end() - static_cast<std::ptrdiff_t>(in[1].cbBuffer));
            else
                incoming.clear();
        }
        // Record sizes are needed by SendTls for every later send.
        if (QueryContextAttributesW(&context, SECPKG_ATTR_STREAM_SIZES, &sizes) != SEC_E_OK)
            return Fail(NetError::TlsHandshake, 0);
        return settings.verifyPeer ? VerifyPeer(host, settings) : NetError::None;
    }

    NetError VerifyPeer(const std::string& host, const NetTls& settings) {
        const CERT_CONTEXT* raw = nullptr;
        if (QueryContextAttributesW(&context, SECPKG_ATTR_REMOTE_CERT_CONTEXT, &raw) != SEC_E_OK ||
            !raw)
            return Fail(NetError::TlsUntrusted, 0);
        // Owns the peer's certificate so it is freed on every return below.
        std::unique_ptr<const CERT_CONTEXT, CertFreer> cert(raw);

        StorePtr roots;
        // A null engine means the system's default chain engine and its usual roots.
        HCERTCHAINENGINE engine = nullptr;  // the system's default engine
        std::unique_ptr<std::remove_pointer_t<HCERTCHAINENGINE>, EngineFreer> ownEngine;
        // With a CA file, the exclusive root store makes only that file's certificates count as
        // roots.
        if (!settings.trustedCaFile.empty()) {
            if (NetError e = LoadTrustStore(settings.trustedCaFile, roots); e != NetError::None)
                return Fail(e, 0);
            // The Windows 7 layout of the engine configuration (80 bytes) is the one every
            // system accepts with an exclusive root store.
            CERT_CHAIN_ENGINE_CONFIG config{};
            static_assert(sizeof config >= 80);
            config.cbSize = 80;
            config.hExclusiveRoot = roots.get();
            if (!CertCreateCertificateChainEngine(&config, &engine))
                return Fail(NetError::TlsTrustStore, GetLastError());
            ownEngine.reset(engine);
        }

        // Writable copies because CERT_USAGE_MATCH takes non-const string pointers; the chain must
        // allow server authentication.
        char serverAuth[] = szOID_PKIX_KP_SERVER_AUTH;
        char* usages[] = {serverAuth};
        CERT_CHAIN_PARA para{};
        para.cbSize = sizeof para;
        para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
        para.RequestedUsage.Usage.cUsageIdentifier = 1;
        para.RequestedUsage.Usage.rgpszUsageIdentifier = usages;
        const CERT_CHAIN_CONTEXT* chainRaw = nullptr;
        // The peer's own store supplies the intermediate certificates it sent.
        if (!CertGetCertificateChain(engine, cert.get(), nullptr, cert->hCertStore, &para, 0,
                                     nullptr, &chainRaw) ||
            !chainRaw)
            return Fail(NetError::TlsUntrusted, GetLastError());
        std::unique_ptr<const CERT_CHAIN_CONTEXT, ChainFreer> chain(chainRaw);
        // A chain whose only fault is a certificate out of its validity period is said as
        // such; any other fault makes it untrusted.
        constexpr DWORD kTimeFaults = CERT_TRUST_IS_NOT_TIME_VALID | CERT_TRUST_IS_NOT_TIME_NESTED;
        const DWORD faults = chain->TrustStatus.dwErrorStatus;
        // For example, NOT_TIME_VALID alone gives TlsExpired, while NOT_TIME_VALID together with
        // an untrusted root gives TlsUntrusted.
        if ((faults & CERT_TRUST_IS_NOT_TIME_VALID) != 0 && (faults & ~kTimeFaults) == 0)
            return Fail(NetError::TlsExpired, 0);
        if (chain->TrustStatus.dwErrorStatus != CERT_TRUST_NO_ERROR)
            return Fail(NetError::TlsUntrusted, 0);

        // The policy checks a host name; an address is matched against the IP names below.
        const std::vector<unsigned char> ip = IpLiteral(host);
        std::wstring name = Widen(host);
        SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
        ssl.cbSize = sizeof ssl;
        ssl.dwAuthType = AUTHTYPE_SERVER;
        // For an address literal the server name is left null so the policy checks no name; the
        // address is matched against the certificate afterwards.
        ssl.pwszServerName = ip.empty() ? name.data() : nullptr;
        CERT_CHAIN_POLICY_PARA policy{};
        policy.cbSize = sizeof policy;
        policy.pvExtraPolicyPara = &ssl;
        CERT_CHAIN_POLICY_STATUS verdict{};
        verdict.cbSize = sizeof verdict;
        // FALSE here means the check itself could not run; the policy's verdict is in
        // verdict.dwError.
        if (!CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy,
                                              &verdict))
            return Fail(NetError::TlsUntrusted, GetLastError());
        if (verdict.dwError == static_cast<DWORD>(CERT_E_CN_NO_MATCH))
            return Fail(NetError::TlsHostMismatch, 0);
        if (verdict.dwError == static_cast<DWORD>(CERT_E_EXPIRED))
            return Fail(NetError::TlsExpired, 0);
        if (verdict.dwError != 0) return Fail(NetError::TlsUntrusted, 0);
        if (!ip.empty() && !CertificateNamesAddress(cert.get(), ip))
            return Fail(NetError::TlsHostMismatch, 0);
        return NetError::None;
    }

    NetError SendTls(std::span<const char> bytes) {
        // Each record carries at most cbMaximumMessage plaintext bytes: with 16384 and 40000 bytes
        // to send, records of 16384, 16384 and 7232 go out.
        const std::size_t most = sizes.cbMaximumMessage;
        std::vector<char> record;
        while (!bytes.empty()) {
            const std::size_t n = std::min(bytes.size(), most);
            // One buffer laid out as header, data, trailer, encrypted in place by EncryptMessage.
            record.assign(sizes.cbHeader + n + sizes.cbTrailer, '\0');
            std::memcpy(record.data() + sizes.cbHeader, bytes.data(), n);
            SecBuffer parts[4] = {};
            parts[0] = {sizes.cbHeader, SECBUFFER_STREAM_HEADER, record.data()};
            parts[1] = {static_cast<unsigned long>(n), SECBUFFER_DATA,
                        record.data() + sizes.cbHeader};
            parts[2] = {sizes.cbTrailer, SECBUFFER_STREAM_TRAILER,
                        record.data() + sizes.cbHeader + n};
            parts[3].BufferType = SECBUFFER_EMPTY;
            SecBufferDesc desc{SECBUFFER_VERSION, 4, parts};
            if (EncryptMessage(&context, 0, &desc, 0) != SEC_E_OK)
                return Fail(NetError::TlsEncrypt, 0);
            // Uses the lengths EncryptMessage leaves in the buffers, which may differ from the
            // sizes reserved for them.
            const std::size_t total = parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer;
            if (NetError e = SendRaw(record.data(), total); e != NetError::None) return e;
            bytes = bytes.subspan(n);
        }
        return NetError::None;
    }

    // Decrypts whole records into `plain` only when every earlier plaintext byte has been handed
    // out; at the end of the stream it returns with 0 received.
    NetError ReceiveTls(std::span<char> buffer, std::size_t& received) {
        received = 0;
        while (plainAt == plain.size()) {
            plain.clear();
            plainAt = 0;
            // After the end of the stream every call returns at once with 0 received.
            if (peerEnded) return NetError::None;
            if (incoming.empty()) {
                if (NetError e = ReadMore(); e != NetError::None) return e;
                continue;
            }
            SecBuffer parts[4] = {};
            // DecryptMessage works in place on `incoming`, so the data and extra buffers it
            // returns point into it.
            parts[0] = {static_cast<unsigned long>(incoming.size()), SECBUFFER_DATA,
                        incoming.data()};
            parts[1].BufferType = SECBUFFER_EMPTY;
            parts[2].BufferType = SECBUFFER_EMPTY;
            parts[3].BufferType = SECBUFFER_EMPTY;
            SecBufferDesc desc{SECBUFFER_VERSION, 4, parts};
            SECURITY_STATUS status = DecryptMessage(&context, &desc, 0, nullptr);
            // A partial record needs more bytes; the loop then retries with the grown `incoming`.
            if (status == SEC_E_INCOMPLETE_MESSAGE) {
                if (NetError e = ReadMore(); e != NetError::None) return e;
                continue;
            }
            if (status == SEC_I_CONTEXT_EXPIRED) {
                peerEnded = true;
                return NetError::None;
            }
            if (status != SEC_E_OK)
                return Fail(NetError::TlsDecrypt, static_cast<std::uint32_t>(status));
            // Plaintext and leftover bytes are copied out before `incoming` is replaced, since
            // both point into it; the leftover becomes the start of the next record.
            std::vector<char> extra;
            bool data = false;
            for (const SecBuffer& part : parts) {
                if (part.BufferType == SECBUFFER_DATA && part.cbBuffer > 0) {
                    const char* p = static_cast<const char*>(part.pvBuffer);
                    plain.insert(plain.end(), p, p + part.cbBuffer);
                    data = true;
                } else if (part.BufferType == SECBUFFER_EXTRA && part.cbBuffer > 0) {
                    const char* p = static_cast<const char*>(part.pvBuffer);
                    extra.assign(p, p + part.cbBuffer);
                }
            }
            incoming.swap(extra);
            // A close_notify decrypts to nothing: the end of the stream.
            if (!data) {
                peerEnded = true;
                return NetError::None;
            }
        }
        // Hands out what fits: with 10 decrypted bytes and a 4-byte buffer, 4 go now, plainAt
        // becomes 4, and the other 6 come on later calls.
        const std::size_t n = std::min(buffer.size(), plain.size() - plainAt);
        std::memcpy(buffer.data(), plain.data() + plainAt, n);
        plainAt += n;
        received = n;
        return NetError::None;
    }

    // Says close_notify without waiting for anything.
    void ShutdownTls() {
        // Needs both the context and the socket; without either there is nothing to send.
        if (!haveContext || sock == kNoSocket) return;
        DWORD type = SCHANNEL_SHUTDOWN;
        SecBuffer token{sizeof type, SECBUFFER_TOKEN, &type};
        SecBufferDesc tokenDesc{SECBUFFER_VERSION, 1, &token};
        // Applying the shutdown token makes the next InitializeSecurityContextW call produce the
        // close message.
        if (ApplyControlToken(&context, &tokenDesc) != SEC_E_OK) return;
        SecBuffer out{0, SECBUFFER_TOKEN, nullptr};
        SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out};
        DWORD flags = 0;
        TimeStamp expiry;
        SECURITY_STATUS status = InitializeSecurityContextW(
            &credentials, &context, nullptr,
            ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM,
            0, 0, nullptr, 0, &context, &outDesc, &flags, &expiry);
        if ((status == SEC_E_OK || status == SEC_I_CONTEXT_EXPIRED) && out.pvBuffer &&
            out.cbBuffer > 0)
            ::send(sock, static_cast<const char*>(out.pvBuffer), static_cast<int>(out.cbBuffer), 0);
        if (out.pvBuffer) FreeContextBuffer(out.pvBuffer);
    }

    void Close() {
        // The close message needs the context and the socket, so it goes out before ResetTls and
        // CloseSocket.
        ShutdownTls();
        ResetTls();
        CloseSocket();
    }

    void Abort() {
        if (sock != kNoSocket) {
            // Linger on with a zero time-out makes closesocket reset the connection and drop
            // unsent data; no close message is sent.
            linger hard{1, 0};
            ::setsockopt(sock, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard),
                         sizeof hard);
        }
        ResetTls();
        CloseSocket();
    }
};

// The system's store decides which CAs are trusted; it takes no extra file for one program.
NetError NetTrustExtraCaFile(std::string_view pemFile) {
    // An empty name succeeds; any file is refused with TlsInit.
    return pemFile.empty() ? NetError::None : NetError::TlsInit;
}

NetStream::NetStream() : m_impl(std::make_unique<Impl>()) {}
NetStream::~NetStream() { m_impl->Close(); }

NetError NetStream::Connect(std::string_view host, std::uint16_t port,
                            const NetTimeouts& timeouts, const NetTls& tls) {
    Impl& s = *m_impl;
    // Any earlier connection is closed first, so one NetStream can be connected again.
    s.Close();
    s.systemError = 0;
    s.timeouts = timeouts;
    // The overall deadline starts before lookup and connect, so the connect and the handshake
    // share it.
    s.StartClock();
    const std::string name = ConnectHostName(host);
    // An empty result from ConnectHostName is reported as a bad address.
    if (name.empty()) return s.Fail(NetError::BadAddress, 0);
    // Nagle is turned off only for TLS connections.
    if (NetError e = s.ConnectTcp(name, port, tls.enabled); e != NetError::None) return e;
    if (tls.enabled) {
        if (NetError e = s.Handshake(name, tls); e != NetError::None) {
            const std::uint32_t sys = s.systemError;
            // A failed handshake drops the TLS state and resets the connection instead of closing
            // it gracefully.
            s.Abort();
            s.systemError = sys;
            return e;
        }
    }
    return NetError::None;
}

NetError NetStream::Send(std::span<const char> bytes) {
    Impl& s = *m_impl;
    if (s.sock == kNoSocket) return s.Fail(NetError::NotOpened, kWsaNotConnected);
    return s.tls ? s.SendTls(bytes) : s.SendRaw(bytes.data(), bytes.size());
}

NetError NetStream::Receive(std::span<char> buffer, std::size_t& received) {
    Impl& s = *m_impl;
    received = 0;
    if (s.sock == kNoSocket) return s.Fail(NetError::NotOpened, kWsaNotConnected);
    // An empty buffer returns at once with 0 received and reads nothing.
    if (buffer.empty()) return NetError::None;
    return s.tls ? s.ReceiveTls(buffer, received)
                 : s.ReceiveRaw(buffer.data(), buffer.size(), received);
}

void NetStream::Close() { m_impl->Close(); }
void NetStream::Abort() { m_impl->Abort(); }
// Stays true after the peer ends the stream, until Close or Abort.
bool NetStream::IsOpen() const { return m_impl->sock != kNoSocket; }
std::uint32_t NetStream::SystemError() const { return m_impl->systemError; }

struct NetListener::Impl {
    SOCKET sock = kNoSocket;
    std::uint16_t port = 0;

    void Close() {
        if (sock != kNoSocket) ::closesocket(sock);
        sock = kNoSocket;
        port = 0;
    }
};

NetListener::NetListener() : m_impl(std::make_unique<Impl>()) {}
NetListener::~NetListener() { m_impl->Close(); }

NetError NetListener::ListenLoopback(std::uint16_t port) {
    Impl& l = *m_impl;
    l.Close();
    if (!StartWinsock()) return NetError::SocketCreate;
    l.sock = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (l.sock == kNoSocket) return NetError::SocketCreate;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    // Up to 16 pending connections may wait in the backlog.
    if (::bind(l.sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(l.sock, 16) != 0 ||
        ::getsockname(l.sock, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // The Winsock error is kept as the thread's last error before the socket is closed.
        SetLastError(static_cast<std::uint32_t>(WSAGetLastError()));
        l.Close();
        return NetError::SocketConnect;
    }
    l.port = ntohs(addr.sin_port);
    return NetError::None;
}

std::uint16_t NetListener::Port() const { return m_impl->port; }

NetError NetListener::Accept(NetStream& stream, int timeoutMs, const NetTimeouts& timeouts,
                             const NetServerTls* tls) {
    Impl& l = *m_impl;
    NetStream::Impl& s = *stream.m_impl;
    // The target stream is closed and reset first, even if the accept then fails.
    s.Close();
    s.systemError = 0;
    s.timeouts = timeouts;
    if (l.sock == kNoSocket) return s.Fail(NetError::NotOpened, kWsaNotConnected);
    // The server side of TLS is not offered here (wine's Schannel has none).
    if (tls) return s.Fail(NetError::TlsInit, 0);
    // The listening socket turns readable when a connection is waiting, within timeoutMs.
    int r = WaitSocket(l.sock, false, timeoutMs);
    if (r == 0) return s.Fail(NetError::Timeout, kWsaTimedOut);
    if (r < 0)
        return s.Fail(NetError::SocketConnect, static_cast<std::uint32_t>(WSAGetLastError()));
    SOCKET c = ::accept(l.sock, nullptr, nullptr);
    if (c == kNoSocket)
        return s.Fail(NetError::SocketConnect, static_cast<std::uint32_t>(WSAGetLastError()));
    // The accepted socket gets the same setup as a client's: overall deadline from now,
    // non-blocking, no Nagle; it stays plain TCP.
    s.sock = c;
    s.StartClock();
    SetNonBlocking(c);
    BOOL one = TRUE;
    ::setsockopt(c, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&one), sizeof one);
    return NetError::None;
}

void NetListener::Close() { m_impl->Close(); }

}  // namespace qvx::platform
