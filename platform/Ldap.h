#pragma once
// An LDAP v3 client session: OpenLDAP's libldap on Linux, wldap32 on Windows. One session owns
// one connection handle; result chains are owned by LdapMessage and freed with it, a paged search
// abandons itself when it is dropped before its last page. Nothing of either library's headers
// leaks out of this seam.
//
// Result codes are the LDAP protocol's (0 success, 4 size limit exceeded, 32 no such object,
// 49 invalid credentials, ...) as both libraries return them; the client-side failures keep the
// numbers of the library underneath (libldap's are negative, -1 "Can't contact LDAP server";
// wldap32's are 0x51 and up).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::platform {

inline constexpr int kLdapSuccess = 0;
inline constexpr int kLdapSizeLimitExceeded = 4;
inline constexpr int kLdapNoSuchObject = 32;

// The bind method number of a simple bind (LDAP_AUTH_SIMPLE).
inline constexpr std::int32_t kLdapAuthSimple = 0x80;

enum class LdapScope : int { Base = 0, OneLevel = 1, Subtree = 2 };

struct LdapTls {
    bool enabled = false;  // ldaps: TLS from the first byte
    // A PEM file of trusted CA certificates (UTF-8 path); empty = the system's trust store. The
    // server's certificate is always verified: trusted chain and host name.
    std::string trustedCaFile;
};

// One attribute of an entry with its values as raw bytes (binary values as they are, text
// values in UTF-8).
struct LdapAttribute {
    std::u16string name;
    std::vector<std::string> values;
};

struct LdapEntry {
    std::u16string dn;
    std::vector<LdapAttribute> attributes;
};

// A search result chain.
class LdapMessage {
public:
    LdapMessage();
    ~LdapMessage();
    LdapMessage(const LdapMessage&) = delete;
    LdapMessage& operator=(const LdapMessage&) = delete;

    int EntryCount() const;
    // Calls `visit` once per entry, in the order the server sent them. The entry object is
    // reused between calls. Returns false when an entry could not be read (its attributes are
    // unreadable: the caller is told, the walk goes on).
    bool ForEachEntry(const std::function<void(const LdapEntry&)>& visit) const;
    void Reset();

    struct Impl;
    Impl& Native() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

class LdapSession {
public:
    LdapSession();
    ~LdapSession();
    LdapSession(const LdapSession&) = delete;
    LdapSession& operator=(const LdapSession&) = delete;

    // Makes the session handle for host:port (closing an earlier one) with protocol version 3,
    // no referral chasing and `timeoutSeconds` for connecting and for each operation's reply.
    // Sends nothing yet.
    int Open(std::u16string_view host, std::uint16_t port, const LdapTls& tls, int timeoutSeconds);
    // Connects now: TCP, and for TLS the handshake with the checks of the server's certificate.
    int Connect();
    // Simple bind; an empty DN and password bind anonymously.
    int SimpleBind(std::u16string_view dn, std::u16string_view password);
    // Bind with a user identity and the bind method number of the Windows LDAP client (a
    // method other than LDAP_AUTH_SIMPLE). Windows hands the identity to its security package;
    // elsewhere the method selects a SASL mechanism (MechanismOf). `domain` is empty for a user
    // name that holds its realm ("user@realm").
    int IdentityBind(std::int32_t method, std::u16string_view user, std::u16string_view domain,
                     std::u16string_view password);
    // One search with a time limit in seconds (0: none); the entries returned before a size or
    // time limit stay in `result`.
    int Search(std::u16string_view base, LdapScope scope, std::u16string_view filter,
               const std::vector<std::u16string>& attributes, int timeLimitSeconds,
               LdapMessage& result);
    // The same search with each entry handed to `visit` as it arrives (and freed after it), so a
    // large result is never held whole. `entries` counts them; `allRead` turns false when an
    // entry's attributes could not be read.
    int SearchEach(std::u16string_view base, LdapScope scope, std::u16string_view filter,
                   const std::vector<std::u16string>& attributes, int timeLimitSeconds,
                   const std::function<void(const LdapEntry&)>& visit, int& entries, bool& allRead);
    // Unbinds and frees the handle.
    void Close();
    bool IsOpen() const;
    // The handle's value, for traces.
    std::uint64_t HandleValue() const;
    // The library's or the server's further text about the last failure (may be empty).
    std::u16string Diagnostic() const;

    // The library's text for a result code.
    static std::u16string ResultText(int code);
    // The SASL mechanism a bind method selects outside Windows ("DIGEST-MD5" for
    // LDAP_AUTH_DIGEST); empty for a method that has none.
    static std::u16string MechanismOf(std::int32_t method);

    struct Impl;
    Impl& Native() { return *m_impl; }

private:
    std::unique_ptr<Impl> m_impl;
};

// A search read in pages with the paged-results control (RFC 2696).
class LdapPagedSearch {
public:
    LdapPagedSearch(LdapSession& session, std::u16string_view base, LdapScope scope,
                    std::u16string_view filter, std::vector<std::u16string> attributes,
                    std::uint32_t pageSize, int timeLimitSeconds);
    // Abandons the search when pages are left.
    ~LdapPagedSearch();
    LdapPagedSearch(const LdapPagedSearch&) = delete;
    LdapPagedSearch& operator=(const LdapPagedSearch&) = delete;

    // Reads the next page into `page`: 0 with the page (possibly empty), or the failure. After
    // the last page Done() is true.
    int NextPage(LdapMessage& page);
    // The next page with each entry handed to `visit` as it arrives (see SearchEach).
    int NextPageEach(const std::function<void(const LdapEntry&)>& visit, int& entries, bool& allRead);
    bool Done() const { return m_done; }

private:
    LdapSession& m_session;
    std::u16string m_base;
    LdapScope m_scope;
    std::u16string m_filter;
    std::vector<std::u16string> m_attributes;
    std::uint32_t m_pageSize;
    int m_timeLimit;
    std::string m_cookie;  // the server's position between pages
    bool m_done = false;
    bool m_started = false;
    [[maybe_unused]] void* m_native = nullptr;  // wldap32's page handle (unused with libldap)
};

}  // namespace qvx::platform
