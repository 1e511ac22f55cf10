#pragma once
// Test support, for native test binaries only: a small LDAP test double in front of the test
// slapd that answers ranged reads of an attribute ("member;range=0-999"), which slapd itself does
// not (it drops such an attribute silently). It passes every message through unchanged except:
//   - a search request that asks for "<attr>;range=<low>-<high>" asks slapd for "<attr>" instead;
//   - the entries of that search carry the values low..high of "<attr>" under the name
//     "<attr>;range=<low>-<high>", or "<attr>;range=<low>-*" for the last piece (as Active
//     Directory answers).
// Modes: Ranges (the above), Plain (no rewriting: a directory that does not know ranges), Stall
// (requests are taken but nothing is answered: a directory that stopped answering).
//
// The messages are read with a minimal BER reader of the LDAP message framing (RFC 4511); only
// the search request's attribute list and the search entry's attributes are rewritten.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <cstdint>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qvx::testing {

class LdapRangeProxy {
public:
    enum class Mode { Ranges, Plain, Stall };

    explicit LdapRangeProxy(std::uint16_t slapdPort) : m_slapdPort(slapdPort) {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
            ::listen(m_listener, 16) != 0 ||
            ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            throw std::runtime_error("LdapRangeProxy: no listening socket");
        m_port = ntohs(address.sin_port);
        m_acceptor = std::thread([this] { Accept(); });
    }
    ~LdapRangeProxy() {
        m_stop = true;
        ::shutdown(m_listener, SHUT_RDWR);
        ::close(m_listener);
        m_acceptor.join();
        std::vector<std::thread> threads;
        {
            std::lock_guard lock(m_lock);
            for (int fd : m_sockets) ::shutdown(fd, SHUT_RDWR);
            threads.swap(m_threads);
        }
        for (auto& t : threads) t.join();
        for (int fd : m_sockets) ::close(fd);
    }
    LdapRangeProxy(const LdapRangeProxy&) = delete;
    LdapRangeProxy& operator=(const LdapRangeProxy&) = delete;

    std::uint16_t Port() const { return m_port; }
    void SetMode(Mode mode) { m_mode = mode; }
    // Ranged reads answered so far.
    int RangedReads() const { return m_rangedReads; }

private:
    struct Tlv {
        unsigned char tag = 0;
        std::size_t headerSize = 0;
        std::size_t length = 0;
    };
    struct Ranged {
        std::string attribute;
        std::size_t low = 0, high = 0;
    };

    // The tag and length at `at`; false when the bytes do not hold a whole header.
    static bool Header(const std::string& bytes, std::size_t at, Tlv& tlv) {
        if (at + 2 > bytes.size()) return false;
        tlv.tag = static_cast<unsigned char>(bytes[at]);
        const auto first = static_cast<unsigned char>(bytes[at + 1]);
        if (first < 0x80) {
            tlv.length = first;
            tlv.headerSize = 2;
            return true;
        }
        const std::size_t count = first & 0x7F;
        if (count == 0 || count > 4 || at + 2 + count > bytes.size()) return false;
        tlv.length = 0;
        for (std::size_t i = 0; i < count; ++i)
            tlv.length = tlv.length << 8 | static_cast<unsigned char>(bytes[at + 2 + i]);
        tlv.headerSize = 2 + count;
        return true;
    }
    static std::string Encode(unsigned char tag, const std::string& content) {
        std::string out(1, static_cast<char>(tag));
        const std::size_t n = content.size();
        if (n < 0x80) {
            out.push_back(static_cast<char>(n));
        } else {
            std::string length;
            for (std::size_t v = n; v; v >>= 8) length.insert(length.begin(), static_cast<char>(v & 0xFF));
            out.push_back(static_cast<char>(0x80 | length.size()));
            out += length;
        }
        return out + content;
    }
    // The elements of a constructed value's content.
    static std::vector<std::pair<unsigned char, std::string>> Elements(const std::string& content) {
        std::vector<std::pair<unsigned char, std::string>> out;
        for (std::size_t at = 0; at < content.size();) {
            Tlv tlv;
            if (!Header(content, at, tlv) || at + tlv.headerSize + tlv.length > content.size())
                throw std::runtime_error("LdapRangeProxy: bad BER");
            out.emplace_back(tlv.tag, content.substr(at + tlv.headerSize, tlv.length));
            at += tlv.headerSize + tlv.length;
        }
        return out;
    }
    static std::string Join(const std::vector<std::pair<unsigned char, std::string>>& elements) {
        std::string out;
        for (const auto& [tag, content] : elements) out += Encode(tag, content);
        return out;
    }
    static std::string Lower(std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    }
    static std::string Id(const std::string& message) {
        return Elements(message).at(0).second;  // the messageID's content bytes
    }

    // A search request asking for a ranged attribute asks for the attribute itself.
    std::string FromClient(const std::string& message) {
        auto parts = Elements(message);
        if (parts.size() < 2 || parts[1].first != 0x63) return Encode(0x30, message);
        auto fields = Elements(parts[1].second);
        auto attributes = Elements(fields.back().second);
        for (auto& [tag, name] : attributes) {
            const std::size_t at = Lower(name).find(";range=");
            const std::size_t dash = name.find('-', at == std::string::npos ? 0 : at);
            if (at == std::string::npos || dash == std::string::npos) continue;
            Ranged ranged{name.substr(0, at), std::stoul(name.substr(at + 7, dash - at - 7)), 0};
            const std::string high = name.substr(dash + 1);
            ranged.high = high == "*" ? SIZE_MAX : std::stoul(high);
            {
                std::lock_guard lock(m_lock);
                m_ranged[Id(message)] = ranged;
            }
            name = ranged.attribute;
        }
        fields.back().second = Join(attributes);
        parts[1].second = Join(fields);
        return Encode(0x30, Join(parts));
    }

    // The entries of a ranged search carry the range asked for.
    std::string FromServer(const std::string& message) {
        auto parts = Elements(message);
        Ranged ranged;
        {
            std::lock_guard lock(m_lock);
            auto it = m_ranged.find(Id(message));
            if (it == m_ranged.end()) return Encode(0x30, message);
            ranged = it->second;
            if (parts.size() >= 2 && parts[1].first == 0x65) m_ranged.erase(it);  // search done
        }
        if (parts.size() < 2 || parts[1].first != 0x64) return Encode(0x30, message);
        auto fields = Elements(parts[1].second);
        auto attributes = Elements(fields.at(1).second);
        std::vector<std::pair<unsigned char, std::string>> kept;
        for (auto& attribute : attributes) {
            auto typeAndValues = Elements(attribute.second);
            if (Lower(typeAndValues.at(0).second) != Lower(ranged.attribute)) {
                kept.push_back(attribute);
                continue;
            }
            const auto values = Elements(typeAndValues.at(1).second);
            if (ranged.low >= values.size()) continue;  // past the end: nothing
            const std::size_t last = std::min(ranged.high, values.size() - 1);
            std::vector<std::pair<unsigned char, std::string>> slice(
                values.begin() + static_cast<std::ptrdiff_t>(ranged.low),
                values.begin() + static_cast<std::ptrdiff_t>(last) + 1);
            const std::string name = ranged.attribute + ";range=" + std::to_string(ranged.low) +
                                     "-" + (last + 1 == values.size() ? "*" : std::to_string(last));
            typeAndValues[0].second = name;
            typeAndValues[1].second = Join(slice);
            kept.emplace_back(attribute.first, Join(typeAndValues));
            ++m_rangedReads;
        }
        fields[1].second = Join(kept);
        parts[1].second = Join(fields);
        return Encode(0x30, Join(parts));
    }

    void Accept() {
        while (!m_stop) {
            const int client = ::accept(m_listener, nullptr, nullptr);
            if (client < 0) return;
            const int server = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            address.sin_port = htons(m_slapdPort);
            if (::connect(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
                ::close(client);
                ::close(server);
                continue;
            }
            // Each message goes out at once (no waiting for the peer's acknowledgement).
            const int on = 1;
            ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            std::lock_guard lock(m_lock);
            m_sockets.push_back(client);
            m_sockets.push_back(server);
            m_threads.emplace_back([this, client, server] { Pump(client, server, true); });
            m_threads.emplace_back([this, client, server] { Pump(server, client, false); });
        }
    }

    // Moves whole messages from `from` to `to`, rewriting them on the way.
    void Pump(int from, int to, bool fromClient) {
        std::string buffer;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(from, chunk, sizeof chunk, 0);
            if (n <= 0) break;
            buffer.append(chunk, static_cast<std::size_t>(n));
            for (;;) {
                Tlv tlv;
                if (!Header(buffer, 0, tlv) || buffer.size() < tlv.headerSize + tlv.length) break;
                const std::string message = buffer.substr(tlv.headerSize, tlv.length);
                buffer.erase(0, tlv.headerSize + tlv.length);
                if (m_mode == Mode::Stall && !fromClient) continue;  // the answer never comes
                std::string out = Encode(0x30, message);
                if (m_mode == Mode::Ranges) {
                    try {
                        out = fromClient ? FromClient(message) : FromServer(message);
                    } catch (const std::exception&) {
                        // Not a message this double understands: passed on as it came.
                    }
                }
                for (std::size_t sent = 0; sent < out.size();) {
                    const ssize_t s = ::send(to, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
                    if (s <= 0) return;
                    sent += static_cast<std::size_t>(s);
                }
            }
        }
        ::shutdown(to, SHUT_WR);
    }

    std::uint16_t m_slapdPort;
    std::uint16_t m_port = 0;
    int m_listener = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<Mode> m_mode{Mode::Ranges};
    std::atomic<int> m_rangedReads{0};
    std::mutex m_lock;
    std::map<std::string, Ranged> m_ranged;  // by message id bytes
    std::vector<int> m_sockets;
    std::vector<std::thread> m_threads;
    std::thread m_acceptor;
};

}  // namespace qvx::testing
