// The LDAP client seam over the Windows LDAP client (wldap32), wide functions only.
#include "platform/Ldap.h"

#include <windows.h>
// windows.h first: the LDAP and RPC headers need its types.
#include <rpc.h>
#include <winldap.h>
// winber.h after winldap.h: it uses the BerElement and BERVAL types that winldap.h defines.
#include <winber.h>

#include <algorithm>
#include <map>
#include <mutex>

#include "platform/SecretCipher.h"
#include "platform/Utf8.h"
#include "platform/win32/ServerCertificate.h"
#include "platform/win32/Wide.h"

namespace qvx::platform {
namespace {

using win32::Utf16;
using win32::Wide;

// Host names and IP literals only.
bool IsPlainHost(std::u16string_view host) {
    // Rejects empty names and names over 255 units. Only ASCII letters, digits and . - _ : [ ]
    // pass, which covers dotted names and IPv4 and bracketed IPv6 literals and keeps spaces and
    // other characters out.
    if (host.empty() || host.size() > 255) return false;
    return std::all_of(host.begin(), host.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'.' || c == u'-' || c == u'_' || c == u':' || c == u'[' || c == u']';
    });
}

// Whole seconds only; the microsecond part stays zero.
l_timeval Seconds(int seconds) {
    l_timeval tv{};
    tv.tv_sec = seconds;
    return tv;
}

// Attribute names as the null-terminated array wldap32 takes (null for "all").
struct AttributeArray {
    // The names are copied first and the pointers taken into those copies, so texts must stay
    // unchanged while pointers is in use. The trailing null ends the array.
    explicit AttributeArray(const std::vector<std::u16string>& names) : texts(names) {
        for (auto& text : texts) pointers.push_back(Wide(text));
        pointers.push_back(nullptr);
    }
    PWCHAR* get() { return texts.empty() ? nullptr : pointers.data(); }
    std::vector<std::u16string> texts;
    std::vector<PWCHAR> pointers;
};

// What the certificate callback checks a session's server against (the callback is given only
// the session).
struct TlsCheck {
    std::string host;
    std::string caFile;
};
// Guards the map from sessions to their checks, which Open fills and Impl::Close empties while the
// callback reads it.
std::mutex g_tlsLock;
std::map<LDAP*, TlsCheck>& TlsChecks() {
    static std::map<LDAP*, TlsCheck> checks;
    return checks;
}

// wldap32 asks this before it uses a TLS connection; the certificate context is ours to free.
BOOLEAN __cdecl VerifyServer(PLDAP ld, PCCERT_CONTEXT certificate) {
    // The entry is copied under the lock and checked outside it, so a slow certificate check does
    // not hold up other sessions. A session without an entry is rejected.
    TlsCheck check;
    bool known = false;
    {
        std::lock_guard lock(g_tlsLock);
        const auto found = TlsChecks().find(ld);
        if (found != TlsChecks().end()) check = found->second, known = true;
    }
    const bool trusted =
        known && win32::VerifyServerCertificate(certificate, check.host, check.caFile) ==
                     win32::ServerCertificateVerdict::Trusted;
    if (certificate) CertFreeCertificateContext(certificate);
    return trusted ? TRUE : FALSE;
}

}  // namespace

// --- LdapMessage -----------------------------------------------------------------------------

struct LdapMessage::Impl {
    // ld is the session's handle and is borrowed; chain is the message list this object owns and
    // frees.
    LDAP* ld = nullptr;
    LDAPMessage* chain = nullptr;
    void Reset() {
        if (chain) ldap_msgfree(chain);
        chain = nullptr;
    }
};

LdapMessage::LdapMessage() : m_impl(std::make_unique<Impl>()) {}
LdapMessage::~LdapMessage() { m_impl->Reset(); }
void LdapMessage::Reset() { m_impl->Reset(); }

int LdapMessage::EntryCount() const {
    if (!m_impl->chain || !m_impl->ld) return 0;
    const ULONG n = ldap_count_entries(m_impl->ld, m_impl->chain);
    // ldap_count_entries reports an error as (ULONG)-1, which is shown here as 0 entries.
    return n == static_cast<ULONG>(-1) ? 0 : static_cast<int>(n);
}

// Hands each entry to visit through one reused LdapEntry, so visit sees data that the next entry
// overwrites. Returns false when some entry yielded no first attribute.
bool LdapMessage::ForEachEntry(const std::function<void(const LdapEntry&)>& visit) const {
    if (!m_impl->chain || !m_impl->ld) return true;
    LDAP* ld = m_impl->ld;
    bool allRead = true;
    LdapEntry entry;
    for (LDAPMessage* e = ldap_first_entry(ld, m_impl->chain); e; e = ldap_next_entry(ld, e)) {
        entry.dn.clear();
        if (PWCHAR dn = ldap_get_dnW(ld, e)) {
            entry.dn = Utf16(dn);
            ldap_memfreeW(dn);
        }
        std::size_t used = 0;
        BerElement* ber = nullptr;
        PWCHAR name = ldap_first_attributeW(ld, e, &ber);
        if (!name) allRead = false;
        while (name) {
            // Attribute slots from the previous entry are reused and trimmed to used afterwards,
            // so an entry with 3 attributes read after one with 5 keeps 3.
            if (used == entry.attributes.size()) entry.attributes.emplace_back();
            LdapAttribute& attribute = entry.attributes[used++];
            attribute.name = Utf16(name);
            attribute.values.clear();
            if (berval** values = ldap_get_values_lenW(ld, e, name)) {
                for (berval** v = values; *v; ++v)
                    attribute.values.emplace_back((*v)->bv_val ? (*v)->bv_val : "", (*v)->bv_len);
                ldap_value_free_len(values);
            }
            ldap_memfreeW(name);
            name = ldap_next_attributeW(ld, e, ber);
        }
        // The second argument 0 frees only the element, not a buffer it refers to.
        if (ber) ber_free(ber, 0);
        entry.attributes.resize(used);
        visit(entry);
    }
    return allRead;
}

// --- LdapSession -----------------------------------------------------------------------------

struct LdapSession::Impl {
    LDAP* ld = nullptr;
    // Seconds used for connecting and for searches without a limit of their own; Open replaces
    // this value.
    int timeout = 60;
    std::u16string diagnostic;

    // The certificate check entry is removed before the handle is unbound, so a later session at
    // the same address cannot find a stale entry.
    void Close() {
        if (ld) {
            {
                std::lock_guard lock(g_tlsLock);
                TlsChecks().erase(ld);
            }
            ldap_unbind(ld);
        }
        ld = nullptr;
    }
    // Clears the last diagnostic on every call. On a failure it stores the server's error text
    // when the handle can supply one, and the code is returned unchanged.
    int Note(ULONG rc) {
        diagnostic.clear();
        if (rc != LDAP_SUCCESS && ld) {
            PWCHAR text = nullptr;
            if (ldap_get_optionW(ld, LDAP_OPT_SERVER_ERROR, &text) == LDAP_SUCCESS && text) {
                diagnostic = Utf16(text);
                ldap_memfreeW(text);
            }
        }
        return static_cast<int>(rc);
    }
};

LdapSession::LdapSession() : m_impl(std::make_unique<Impl>()) {}
LdapSession::~LdapSession() { m_impl->Close(); }
void LdapSession::Close() { m_impl->Close(); }
bool LdapSession::IsOpen() const { return m_impl->ld != nullptr; }
std::uint64_t LdapSession::HandleValue() const {
    // 0 while no session is open.
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(m_impl->ld));
}
std::u16string LdapSession::Diagnostic() const { return m_impl->diagnostic; }

std::u16string LdapSession::ResultText(int code) {
    const PWCHAR text = ldap_err2stringW(static_cast<ULONG>(code));
    return text ? std::u16string(Utf16(text)) : std::u16string();
}

// Windows hands the bind method to its security packages itself.
std::u16string LdapSession::MechanismOf(std::int32_t method) {
    // Unknown methods give an empty name, which IdentityBind shows as "?".
    switch (method) {
        case 0x486: return u"Negotiate";
        case 0x4086: return u"Digest";
        case 0x1086: return u"NTLM";
        default: return {};
    }
}

int LdapSession::Open(std::u16string_view host, std::uint16_t port, const LdapTls& tls,
                      int timeoutSeconds) {
    // Opening again drops any earlier session first.
    Close();
    m_impl->diagnostic.clear();
    if (!IsPlainHost(host) || port == 0) {
        m_impl->diagnostic = u"the host name or port is not usable";
        return LDAP_PARAM_ERROR;
    }
    std::u16string hostText(host);
    // The last argument asks for a secure connection when TLS is on; the connection itself is made
    // later by Connect.
    LDAP* ld = ldap_sslinitW(Wide(hostText), port, tls.enabled ? 1 : 0);
    // On failure nothing is stored, so the session stays closed.
    if (!ld) return static_cast<int>(LdapGetLastError());
    m_impl->ld = ld;
    m_impl->timeout = timeoutSeconds > 0 ? timeoutSeconds : 60;
    ULONG version = LDAP_VERSION3;
    ULONG rc = ldap_set_optionW(ld, LDAP_OPT_PROTOCOL_VERSION, &version);
    // Referrals are switched off, so a referral comes back as a result instead of being followed.
    if (rc == LDAP_SUCCESS) rc = ldap_set_optionW(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF);
    if (rc != LDAP_SUCCESS) {
        Close();
        return static_cast<int>(rc);
    }
    if (tls.enabled) {
        // The server's certificate is checked here (chain to the CA file's CAs or the machine's
        // roots, and the host name); a client that cannot hand it over is not used for TLS.
        {
            std::lock_guard lock(g_tlsLock);
            // The check is registered before the callback is set, so the callback finds it from
            // the first handshake on; the host is stored as UTF-8.
            TlsChecks()[ld] = {Utf16ToUtf8(host), tls.trustedCaFile};
        }
        rc = ldap_set_optionW(ld, LDAP_OPT_SERVER_CERTIFICATE, reinterpret_cast<void*>(&VerifyServer));
        if (rc != LDAP_SUCCESS) {
            m_impl->diagnostic = u"this LDAP client cannot have the server's certificate checked";
            Close();
            return static_cast<int>(rc);
        }
    }
    return LDAP_SUCCESS;
}

int LdapSession::Connect() {
    if (!m_impl->ld) return LDAP_PARAM_ERROR;
    // Uses the time-out from Open; if Open has not succeeded, the call reports LDAP_PARAM_ERROR.
    l_timeval timeout = Seconds(m_impl->timeout);
    return m_impl->Note(ldap_connect(m_impl->ld, &timeout));
}

int LdapSession::SimpleBind(std::u16string_view dn, std::u16string_view password) {
    if (!m_impl->ld) return LDAP_PARAM_ERROR;
    std::u16string who(dn);
    std::u16string secret(password);
    // An empty dn with an empty password binds anonymously with both passed as null; a non-empty
    // dn with an empty password is sent as given.
    const ULONG rc = ldap_simple_bind_sW(m_impl->ld, who.empty() ? nullptr : Wide(who),
                                         secret.empty() && who.empty() ? nullptr : Wide(secret));
    // The local copy of the password is wiped once the bind returns, whatever its result.
    SecureClear(secret);
    return m_impl->Note(rc);
}

int LdapSession::IdentityBind(std::int32_t method, std::u16string_view user,
                              std::u16string_view domain, std::u16string_view password) {
    if (!m_impl->ld) return LDAP_PARAM_ERROR;
    std::u16string userText(user), domainText(domain), secret(password);
    SEC_WINNT_AUTH_IDENTITY_W identity{};
    identity.User = reinterpret_cast<unsigned short*>(Wide(userText));
    // Lengths count characters without the terminator. The user is always passed, even when empty,
    // while an empty domain is passed as null.
    identity.UserLength = static_cast<unsigned long>(userText.size());
    identity.Domain = domainText.empty() ? nullptr : reinterpret_cast<unsigned short*>(Wide(domainText));
    identity.DomainLength = static_cast<unsigned long>(domainText.size());
    identity.Password = reinterpret_cast<unsigned short*>(Wide(secret));
    identity.PasswordLength = static_cast<unsigned long>(secret.size());
    identity.Flags = SEC_WINNT_AUTH_IDENTITY_UNICODE;
    const ULONG rc = ldap_bind_sW(m_impl->ld, nullptr, reinterpret_cast<PWCHAR>(&identity),
                                  static_cast<ULONG>(method));
    SecureClear(secret);
    m_impl->Note(rc);
    if (rc != LDAP_SUCCESS) {
        const std::u16string mechanism = MechanismOf(method);
        // A failure is prefixed with the method's name: NTLM failing with server text X reads
        // "bind method NTLM: X", and with no server text just "bind method NTLM".
        const std::u16string named = u"bind method " + (mechanism.empty() ? u"?" : mechanism);
        m_impl->diagnostic =
            m_impl->diagnostic.empty() ? named : named + u": " + m_impl->diagnostic;
    }
    return static_cast<int>(rc);
}

int LdapSession::Search(std::u16string_view base, LdapScope scope, std::u16string_view filter,
                        const std::vector<std::u16string>& attributes, int timeLimitSeconds,
                        LdapMessage& result) {
    // result is emptied first, so an early return leaves no stale entries.
    result.Reset();
    if (!m_impl->ld) return LDAP_PARAM_ERROR;
    std::u16string baseText(base), filterText(filter);
    AttributeArray attrs(attributes);
    // Without a time limit of its own a search still ends after the session's time-out.
    l_timeval limit = Seconds(timeLimitSeconds > 0 ? timeLimitSeconds : m_impl->timeout);
    LDAPMessage* chain = nullptr;
    const ULONG rc = ldap_search_ext_sW(m_impl->ld, Wide(baseText), static_cast<ULONG>(scope),
                                        Wide(filterText), attrs.get(), 0, nullptr, nullptr,
                                        &limit, 0, &chain);
    // The chain is kept whatever rc is, so result frees anything wldap32 returned and its entries
    // can still be read.
    result.Native().ld = m_impl->ld;
    result.Native().chain = chain;
    return m_impl->Note(rc);
}

// wldap32 reads a search's answer whole; the entries are handed on from it.
int LdapSession::SearchEach(std::u16string_view base, LdapScope scope, std::u16string_view filter,
                            const std::vector<std::u16string>& attributes, int timeLimitSeconds,
                            const std::function<void(const LdapEntry&)>& visit, int& entries,
                            bool& allRead) {
    LdapMessage result;
    const int rc = Search(base, scope, filter, attributes, timeLimitSeconds, result);
    // The count is taken before the entries are visited, and rc is returned even when entries were
    // handed on.
    entries = result.EntryCount();
    allRead = result.ForEachEntry(visit);
    return rc;
}

// --- LdapPagedSearch -------------------------------------------------------------------------

LdapPagedSearch::LdapPagedSearch(LdapSession& session, std::u16string_view base, LdapScope scope,
                                 std::u16string_view filter, std::vector<std::u16string> attributes,
                                 std::uint32_t pageSize, int timeLimitSeconds)
    : m_session(session),
      m_base(base),
      m_scope(scope),
      m_filter(filter),
      m_attributes(std::move(attributes)),
      m_pageSize(pageSize),
      m_timeLimit(timeLimitSeconds) {}

// Returns one page per call and starts the paged search on the first call; once done, it returns
// LDAP_SUCCESS with an empty page. The session given to the constructor is held by reference and
// must outlive this object.
int LdapPagedSearch::NextPage(LdapMessage& page) {
    page.Reset();
    if (m_done) return LDAP_SUCCESS;
    LDAP* ld = m_session.Native().ld;
    // A closed session ends the search for good.
    if (!ld) {
        m_done = true;
        return LDAP_PARAM_ERROR;
    }
    if (!m_started) {
        m_started = true;
        AttributeArray attrs(m_attributes);
        m_native = ldap_search_init_pageW(ld, Wide(m_base), static_cast<ULONG>(m_scope),
                                          Wide(m_filter), attrs.get(), 0, nullptr, nullptr,
                                          static_cast<ULONG>(std::max(m_timeLimit, 0)), 0, nullptr);
        if (!m_native) {
            m_done = true;
            return m_session.Native().Note(LdapGetLastError());
        }
    }
    // Each page waits up to the time limit, or 60 seconds without one, not the session's time-out.
    l_timeval timeout = Seconds(m_timeLimit > 0 ? m_timeLimit : 60);
    ULONG total = 0;
    LDAPMessage* chain = nullptr;
    const ULONG rc = ldap_get_next_page_s(ld, static_cast<PLDAPSearch>(m_native), &timeout,
                                          m_pageSize, &total, &chain);
    page.Native().ld = ld;
    page.Native().chain = chain;
    // This is not an error: it ends the search with LDAP_SUCCESS and clears the diagnostic.
    if (rc == LDAP_NO_RESULTS_RETURNED) {  // past the last page
        m_done = true;
        return m_session.Native().Note(LDAP_SUCCESS);
    }
    // Any other failure also ends the search, and later calls return success with empty pages.
    if (rc != LDAP_SUCCESS) m_done = true;
    return m_session.Native().Note(rc);
}

int LdapPagedSearch::NextPageEach(const std::function<void(const LdapEntry&)>& visit, int& entries,
                                  bool& allRead) {
    LdapMessage page;
    const int rc = NextPage(page);
    entries = page.EntryCount();
    allRead = page.ForEachEntry(visit);
    return rc;
}

LdapPagedSearch::~LdapPagedSearch() {
    // The paged search is abandoned only while the session is still open.
    if (m_native && m_session.Native().ld)
        ldap_search_abandon_page(m_session.Native().ld, static_cast<PLDAPSearch>(m_native));
}

}  // namespace qvx::platform
