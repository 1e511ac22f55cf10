// The LDAP client seam over OpenLDAP's libldap (and Cyrus SASL for the identity bind).
#include "platform/Ldap.h"

#include <ldap.h>
#include <sasl/sasl.h>
#include <sys/time.h>

#include <algorithm>
#include <cstring>

#include "platform/SecretCipher.h"
#include "platform/Utf8.h"

namespace qvx::platform {
namespace {

// Owners of the library's allocations.
struct MemFree {
    // Deleters that let unique_ptr hand each libldap allocation back to the library's own free
    // routine rather than to delete.
    void operator()(void* p) const { ldap_memfree(p); }
};
// The 0 tells ber_free not to free the element's buffer, which is how the BerElement from
// ldap_first_attribute is released.
struct BerFree {
    void operator()(BerElement* p) const { ber_free(p, 0); }
};
// Frees the whole null-terminated berval array from ldap_get_values_len, including every value in
// it.
struct ValuesFree {
    void operator()(berval** p) const { ldap_value_free_len(p); }
};
// Frees a null-terminated array of reply controls together with each control; ControlFree below
// releases a single control.
struct ControlsFree {
    void operator()(LDAPControl** p) const { ldap_controls_free(p); }
};
struct ControlFree {
    void operator()(LDAPControl* p) const { ldap_control_free(p); }
};

std::string Utf8(std::u16string_view text) { return Utf16ToUtf8(text); }

// Host names and IP literals only: nothing that could add a path, a query or a second host to the
// URL the session is opened with.
bool IsPlainHost(std::u16string_view host) {
    // Empty names and names longer than 255 characters are rejected before the character check.
    if (host.empty() || host.size() > 255) return false;
    // Only ASCII letters, digits, '.', '-', '_', ':' and the brackets of an IPv6 literal pass. For
    // example, "dc1.example/x" fails on '/', and a space, '@', '?' or any non-ASCII unit fails as
    // well.
    return std::all_of(host.begin(), host.end(), [](char16_t c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
               c == u'.' || c == u'-' || c == u'_' || c == u':' || c == u'[' || c == u']';
    });
}

// Whole seconds only; the value-initialised timeval leaves tv_usec at zero.
timeval Seconds(int seconds) {
    timeval tv{};
    tv.tv_sec = seconds;
    return tv;
}

// What the SASL exchange asks for, answered from the identity.
struct SaslIdentity {
    // The callback hands out pointers into these strings, so the identity must outlive the bind
    // call. IdentityBind keeps it as a local for exactly that span.
    std::string user;
    std::string realm;
    std::string password;
};

// Called by ldap_sasl_interactive_bind_s with an array of prompts ending at SASL_CB_LIST_END. Each
// prompt's result and len are filled from the identity passed as `defaults`.
int SaslInteract(LDAP*, unsigned, void* defaults, void* in) {
    auto* identity = static_cast<SaslIdentity*>(defaults);
    for (auto* item = static_cast<sasl_interact_t*>(in); item->id != SASL_CB_LIST_END; ++item) {
        const std::string* answer = nullptr;
        // Static, so the pointer stored in item->result stays valid after the callback returns.
        static const std::string empty;
        switch (item->id) {
            case SASL_CB_AUTHNAME: answer = &identity->user; break;
            case SASL_CB_PASS: answer = &identity->password; break;
            case SASL_CB_GETREALM: answer = &identity->realm; break;
            case SASL_CB_USER: answer = &empty; break;  // no authorisation identity of its own
            // For prompts it does not know, it takes the library's own default when one is offered
            // and answers empty otherwise.
            default: answer = item->defresult ? nullptr : &empty; break;
        }
        // The answer is not copied: the prompt points straight into the identity string or the
        // static empty string.
        if (answer) {
            item->result = answer->c_str();
            item->len = static_cast<unsigned>(answer->size());
        } else {
            item->result = item->defresult;
            item->len = static_cast<unsigned>(std::strlen(item->defresult));
        }
    }
    // Always reports success. A wrong answer shows up later as a failed bind.
    return LDAP_SUCCESS;
}

// Attribute names as the C array libldap takes (null-terminated; null for "all").
struct AttributeArray {
    // All texts are stored before any pointer is taken, so growth of `texts` cannot leave a
    // pointer dangling. For example, {u"cn", u"mail"} becomes {"cn", "mail", nullptr}.
    explicit AttributeArray(const std::vector<std::u16string>& names) {
        for (const auto& name : names) texts.push_back(Utf8(name));
        for (auto& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
    }
    // An empty name list gives null, which libldap reads as "all user attributes".
    char** get() { return texts.empty() ? nullptr : pointers.data(); }
    // The pointers point into these strings, so the object must stay in place and unchanged while
    // get()'s result is in use.
    std::vector<std::string> texts;
    std::vector<char*> pointers;
};

}  // namespace

// --- LdapMessage -----------------------------------------------------------------------------

struct LdapMessage::Impl {
    // The handle is borrowed from the session and never freed here; only the chain is owned.
    LDAP* ld = nullptr;
    LDAPMessage* chain = nullptr;
    // Frees the chain and nulls it, so calling Reset twice, or destroying after a Reset, is
    // harmless.
    void Reset() {
        if (chain) ldap_msgfree(chain);
        chain = nullptr;
    }
};

LdapMessage::LdapMessage() : m_impl(std::make_unique<Impl>()) {}
LdapMessage::~LdapMessage() { m_impl->Reset(); }
void LdapMessage::Reset() { m_impl->Reset(); }

// An empty message yields 0, and std::max turns the library's -1 error return into 0 as well.
int LdapMessage::EntryCount() const {
    if (!m_impl->chain || !m_impl->ld) return 0;
    return std::max(0, ldap_count_entries(m_impl->ld, m_impl->chain));
}

namespace {

// One entry read into `entry` (its attribute slots reused); false when its attributes could not
// be read.
bool ReadEntry(LDAP* ld, LDAPMessage* e, LdapEntry& entry) {
    // Attribute slots already in `entry` are overwritten in order instead of rebuilt, so their
    // strings and vectors keep their capacity from one entry to the next.
    entry.dn.clear();
    std::size_t used = 0;
    // A DN the library cannot give leaves `dn` empty; reading the attributes still goes ahead.
    if (std::unique_ptr<char, MemFree> dn{ldap_get_dn(ld, e)}) entry.dn = Utf8ToUtf16(dn.get());
    BerElement* rawBer = nullptr;
    std::unique_ptr<char, MemFree> name{ldap_first_attribute(ld, e, &rawBer)};
    // Ownership of the BerElement is taken even when there is no first attribute, so it is freed
    // on every path.
    std::unique_ptr<BerElement, BerFree> ber{rawBer};
    // An entry with no attributes at all counts as not read, the same as one whose attributes
    // failed.
    const bool read = name != nullptr;
    // reset() frees the previous name before it takes the next one, so each name is released
    // exactly once.
    for (; name; name.reset(ldap_next_attribute(ld, e, ber.get()))) {
        if (used == entry.attributes.size()) entry.attributes.emplace_back();
        LdapAttribute& attribute = entry.attributes[used++];
        attribute.name = Utf8ToUtf16(name.get());
        attribute.values.clear();
        std::unique_ptr<berval*, ValuesFree> values{ldap_get_values_len(ld, e, name.get())};
        // When the values cannot be fetched, the attribute keeps its name with an empty value
        // list.
        if (!values) continue;
        // Each value is copied with bv_len, so binary values that contain zero bytes are kept
        // whole.
        for (berval** v = values.get(); *v; ++v)
            attribute.values.emplace_back((*v)->bv_val ? (*v)->bv_val : "", (*v)->bv_len);
    }
    // For example, if the previous entry filled 5 slots and this one fills 3, slots 0–2 are
    // overwritten and this drops slots 3–4.
    entry.attributes.resize(used);
    return read;
}

}  // namespace

// An empty message returns true without visiting anything. One LdapEntry is reused for every
// entry, so `visit` must copy whatever it keeps.
bool LdapMessage::ForEachEntry(const std::function<void(const LdapEntry&)>& visit) const {
    if (!m_impl->chain || !m_impl->ld) return true;
    LDAP* ld = m_impl->ld;
    bool allRead = true;
    LdapEntry entry;
    for (LDAPMessage* e = ldap_first_entry(ld, m_impl->chain); e; e = ldap_next_entry(ld, e)) {
        // ReadEntry runs first, so every entry is still read and visited after an earlier failure.
        // Entries that failed are passed to `visit` too.
        allRead = ReadEntry(ld, e, entry) && allRead;
        visit(entry);
    }
    return allRead;
}

// --- LdapSession -----------------------------------------------------------------------------

struct LdapSession::Impl {
    // The handle is owned and released by Close. `timeout` also serves as the per-message wait for
    // streamed searches that have no time limit.
    LDAP* ld = nullptr;
    int timeout = 60;
    std::u16string diagnostic;

    // ldap_unbind_ext_s also frees the handle, so it is nulled straight after, whatever the unbind
    // returned.
    void Close() {
        if (ld) ldap_unbind_ext_s(ld, nullptr, nullptr);
        ld = nullptr;
    }
    // Keeps the server's or library's text about the last failure.
    int Note(int rc) {
        // Cleared on every call, so a success leaves no stale text behind. Returning rc lets
        // callers wrap a library call in Note.
        diagnostic.clear();
        if (rc != LDAP_SUCCESS && ld) {
            char* text = nullptr;
            if (ldap_get_option(ld, LDAP_OPT_DIAGNOSTIC_MESSAGE, &text) == LDAP_OPT_SUCCESS && text) {
                diagnostic = Utf8ToUtf16(text);
                ldap_memfree(text);
            }
        }
        return rc;
    }
};

LdapSession::LdapSession() : m_impl(std::make_unique<Impl>()) {}
LdapSession::~LdapSession() { m_impl->Close(); }
void LdapSession::Close() { m_impl->Close(); }
bool LdapSession::IsOpen() const { return m_impl->ld != nullptr; }
// The handle's address as an integer; it is 0 while the session is closed.
std::uint64_t LdapSession::HandleValue() const {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(m_impl->ld));
}
std::u16string LdapSession::Diagnostic() const { return m_impl->diagnostic; }

// A null text from the library becomes an empty string.
std::u16string LdapSession::ResultText(int code) {
    const char* text = ldap_err2string(code);
    return Utf8ToUtf16(text ? text : "");
}

// Any previous handle is closed first, and every failure path leaves the session closed.
int LdapSession::Open(std::u16string_view host, std::uint16_t port, const LdapTls& tls,
                      int timeoutSeconds) {
    Close();
    m_impl->diagnostic.clear();
    // A port of 0 is rejected together with any host that fails IsPlainHost.
    if (!IsPlainHost(host) || port == 0) {
        m_impl->diagnostic = u"the host name or port is not usable";
        return LDAP_PARAM_ERROR;
    }
    std::string hostText = Utf8(host);
    if (hostText.find(':') != std::string::npos && hostText.front() != '[')
        hostText = "[" + hostText + "]";  // an IPv6 literal
    const std::string url =
        std::string(tls.enabled ? "ldaps://" : "ldap://") + hostText + ":" + std::to_string(port);
    LDAP* ld = nullptr;
    int rc = ldap_initialize(&ld, url.c_str());
    // The handle is not stored on failure, so the session stays closed.
    if (rc != LDAP_SUCCESS) return rc;
    // Stored before the options are set, so Close can release it if one of them fails.
    m_impl->ld = ld;

    const int version = LDAP_VERSION3;
    // Zero or negative falls back to 60 seconds, which is then used for both the network and the
    // operation time-out.
    m_impl->timeout = timeoutSeconds > 0 ? timeoutSeconds : 60;
    const timeval timeout = Seconds(m_impl->timeout);
    // The chain stops at the first option that fails, and rc keeps that option's code. NOCANON
    // keeps SASL from rewriting the host name through DNS.
    if ((rc = ldap_set_option(ld, LDAP_OPT_PROTOCOL_VERSION, &version)) != LDAP_OPT_SUCCESS ||
        (rc = ldap_set_option(ld, LDAP_OPT_REFERRALS, LDAP_OPT_OFF)) != LDAP_OPT_SUCCESS ||
        (rc = ldap_set_option(ld, LDAP_OPT_NETWORK_TIMEOUT, &timeout)) != LDAP_OPT_SUCCESS ||
        (rc = ldap_set_option(ld, LDAP_OPT_TIMEOUT, &timeout)) != LDAP_OPT_SUCCESS ||
        (rc = ldap_set_option(ld, LDAP_OPT_X_SASL_NOCANON, LDAP_OPT_ON)) != LDAP_OPT_SUCCESS) {
        Close();
        return rc;
    }
    // TLS: always verified (chain and host name), TLS 1.2 at least, this session's own CA file.
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    const int minimum = LDAP_OPT_X_TLS_PROTOCOL_TLS1_2;
    // A NEWCTX value of 0 asks for a client context.
    const int client = 0;
    // NEWCTX comes last, so the fresh TLS context is built with the options set before it. An
    // empty CA file path skips that option and leaves the library's default trust in place.
    if ((rc = ldap_set_option(ld, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand)) != LDAP_OPT_SUCCESS ||
        (rc = ldap_set_option(ld, LDAP_OPT_X_TLS_PROTOCOL_MIN, &minimum)) != LDAP_OPT_SUCCESS ||
        (!tls.trustedCaFile.empty() &&
         (rc = ldap_set_option(ld, LDAP_OPT_X_TLS_CACERTFILE, tls.trustedCaFile.c_str())) !=
             LDAP_OPT_SUCCESS) ||
        (rc = ldap_set_option(ld, LDAP_OPT_X_TLS_NEWCTX, &client)) != LDAP_OPT_SUCCESS) {
        m_impl->diagnostic = u"the TLS settings could not be applied";
        Close();
        // The generic option failure is reported as LDAP_LOCAL_ERROR; any other code is passed
        // through.
        return rc == LDAP_OPT_ERROR ? LDAP_LOCAL_ERROR : rc;
    }
    return LDAP_SUCCESS;
}

// Needs Open first. Otherwise it returns LDAP_PARAM_ERROR without touching the diagnostic.
int LdapSession::Connect() {
    if (!m_impl->ld) return LDAP_PARAM_ERROR;
    return m_impl->Note(ldap_connect(m_impl->ld));
}

// An empty DN is sent as null, which is an anonymous bind. The password lives in a local string so
// it can be wiped once the bind has returned.
int LdapSession::SimpleBind(std::u16string_view dn, std::u16string_view password) {
    if (!m_impl->ld) return LDAP_PARAM_ERROR;
    const std::string who = Utf8(dn);
    std::string secret = Utf8(password);
    berval credentials{static_cast<ber_len_t>(secret.size()), secret.data()};
    const int rc = ldap_sasl_bind_s(m_impl->ld, who.empty() ? nullptr : who.c_str(),
                                    LDAP_SASL_SIMPLE, &credentials, nullptr, nullptr, nullptr);
    SecureClear(secret);
    return m_impl->Note(rc);
}

// Any method not listed maps to an empty name, which IdentityBind rejects with LDAP_AUTH_UNKNOWN.
std::u16string LdapSession::MechanismOf(std::int32_t method) {
    switch (method) {
        case 0x486: return u"GSS-SPNEGO";   // LDAP_AUTH_NEGOTIATE
        case 0x4086: return u"DIGEST-MD5";  // LDAP_AUTH_DIGEST
        case 0x1086: return u"NTLM";        // LDAP_AUTH_NTLM
        case 0xa6: return u"EXTERNAL";      // LDAP_AUTH_EXTERNAL
        default: return {};
    }
}

int LdapSession::IdentityBind(std::int32_t method, std::u16string_view user,
                              std::u16string_view domain, std::u16string_view password) {
    if (!m_impl->ld) return LDAP_PARAM_ERROR;
    const std::u16string mechanism = MechanismOf(method);
    if (mechanism.empty()) {
        m_impl->diagnostic = u"bind method " + Utf8ToUtf16(std::to_string(method)) +
                             u" has no SASL mechanism on this system";
        return LDAP_AUTH_UNKNOWN;
    }
    SaslIdentity identity;
    identity.user = Utf8(user);
    identity.realm = Utf8(domain);
    identity.password = Utf8(password);
    // "user@realm": SASL takes the realm on its own.
    if (identity.realm.empty()) {
        if (const auto at = identity.user.rfind('@'); at != std::string::npos) {
            identity.realm = identity.user.substr(at + 1);
            identity.user.erase(at);
        }
    }
    const std::string mech = Utf8(mechanism);
    // No DN is sent, and LDAP_SASL_QUIET keeps the library from prompting on its own; every answer
    // comes from SaslInteract.
    const int rc = ldap_sasl_interactive_bind_s(m_impl->ld, nullptr, mech.c_str(), nullptr,
                                                nullptr, LDAP_SASL_QUIET, &SaslInteract, &identity);
    // Only the password copy is wiped; the user and realm strings are not.
    SecureClear(identity.password);
    m_impl->Note(rc);
    if (rc != LDAP_SUCCESS) {
        // Failures name the mechanism, for example "SASL mechanism NTLM" alone, or followed by ":
        // " and the server's text when there is any.
        std::u16string named = u"SASL mechanism " + mechanism;
        m_impl->diagnostic =
            m_impl->diagnostic.empty() ? named : named + u": " + m_impl->diagnostic;
    }
    return rc;
}

int LdapSession::Search(std::u16string_view base, LdapScope scope, std::u16string_view filter,
                        const std::vector<std::u16string>& attributes, int timeLimitSeconds,
                        LdapMessage& result) {
    // The old chain is freed first, even when the call then fails early.
    result.Reset();
    if (!m_impl->ld) return LDAP_PARAM_ERROR;
    const std::string baseText = Utf8(base);
    const std::string filterText = Utf8(filter);
    AttributeArray attrs(attributes);
    // A limit of zero or less sends no client time limit; the size limit is always LDAP_NO_LIMIT.
    timeval limit = Seconds(timeLimitSeconds);
    LDAPMessage* chain = nullptr;
    const int rc = ldap_search_ext_s(m_impl->ld, baseText.c_str(), static_cast<int>(scope),
                                     filterText.c_str(), attrs.get(), 0, nullptr, nullptr,
                                     timeLimitSeconds > 0 ? &limit : nullptr, LDAP_NO_LIMIT, &chain);
    // Whatever chain the call produced is handed over even on failure, so entries that did arrive
    // can still be read.
    result.Native().ld = m_impl->ld;
    result.Native().chain = chain;
    return m_impl->Note(rc);
}

namespace {

struct MessageFree {
    void operator()(LDAPMessage* m) const { ldap_msgfree(m); }
};

// Runs a search and reads its answer one message at a time: entries go to `visit` as they come,
// the final result gives the search's code and (with `cookie`) the paged-results position.
int StreamSearch(LDAP* ld, const std::string& base, LdapScope scope, const std::string& filter,
                 char** attrs, LDAPControl** controls, int timeLimit, int waitSeconds,
                 const std::function<void(const LdapEntry&)>& visit, int& entries, bool& allRead,
                 std::string* cookie) {
    // The outputs are reset before any check, so callers see 0 entries and allRead true on early
    // failures.
    entries = 0;
    allRead = true;
    if (!ld) return LDAP_PARAM_ERROR;
    timeval limit = Seconds(timeLimit);
    int msgid = 0;
    int rc = ldap_search_ext(ld, base.c_str(), static_cast<int>(scope), filter.c_str(), attrs, 0,
                             controls, nullptr, timeLimit > 0 ? &limit : nullptr, LDAP_NO_LIMIT,
                             &msgid);
    if (rc != LDAP_SUCCESS) return rc;
    // The cookie is cleared only once the request has gone out. An empty cookie after a reply
    // means there is no further page.
    if (cookie) cookie->clear();
    LdapEntry entry;
    for (;;) {
        // A fresh wait for each message: the time-out bounds the gap between messages, not the
        // whole search.
        timeval wait = Seconds(waitSeconds);
        LDAPMessage* raw = nullptr;
        const int type = ldap_result(ld, msgid, LDAP_MSG_ONE, &wait, &raw);
        std::unique_ptr<LDAPMessage, MessageFree> message{raw};
        // The search is abandoned so the server stops working on it after a local time-out.
        if (type == 0) {  // nothing within the time-out
            ldap_abandon_ext(ld, msgid, nullptr, nullptr);
            return LDAP_TIMEOUT;
        }
        if (type < 0) {
            // The handle's result code is used; if it reads as success, LDAP_SERVER_DOWN is
            // reported instead.
            int code = LDAP_SERVER_DOWN;
            ldap_get_option(ld, LDAP_OPT_RESULT_CODE, &code);
            return code != LDAP_SUCCESS ? code : LDAP_SERVER_DOWN;
        }
        if (type == LDAP_RES_SEARCH_ENTRY) {
            // Entries are counted and visited even when their attributes could not be read.
            allRead = ReadEntry(ld, message.get(), entry) && allRead;
            ++entries;
            visit(entry);
            continue;
        }
        if (type != LDAP_RES_SEARCH_RESULT) continue;  // references are not followed
        int err = LDAP_SUCCESS;
        LDAPControl** rawReplies = nullptr;
        // Reply controls are only requested when a cookie is wanted.
        rc = ldap_parse_result(ld, message.get(), &err, nullptr, nullptr, nullptr,
                               cookie ? &rawReplies : nullptr, 0);
        if (rc != LDAP_SUCCESS) return rc;
        std::unique_ptr<LDAPControl*, ControlsFree> replies{rawReplies};
        if (cookie && rawReplies) {
            if (LDAPControl* page = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, rawReplies, nullptr)) {
                ber_int_t estimate = 0;
                berval next{0, nullptr};
                if (ldap_parse_pageresponse_control(ld, page, &estimate, &next) == LDAP_SUCCESS) {
                    // An absent or empty cookie leaves `cookie` empty, which ends paging.
                    if (next.bv_val && next.bv_len) cookie->assign(next.bv_val, next.bv_len);
                    ber_memfree(next.bv_val);
                }
            }
        }
        // The server's result code for the search is returned, not the parse code.
        return err;
    }
}

}  // namespace

int LdapSession::SearchEach(std::u16string_view base, LdapScope scope, std::u16string_view filter,
                            const std::vector<std::u16string>& attributes, int timeLimitSeconds,
                            const std::function<void(const LdapEntry&)>& visit, int& entries,
                            bool& allRead) {
    AttributeArray attrs(attributes);
    // The wait exceeds the server-side limit by 5 seconds, so 30 gives 35, letting the server
    // report its own limit first. With no limit, the session time-out is used.
    const int wait = timeLimitSeconds > 0 ? timeLimitSeconds + 5 : m_impl->timeout;
    const int rc = StreamSearch(m_impl->ld, Utf8(base), scope, Utf8(filter), attrs.get(), nullptr,
                                timeLimitSeconds, wait, visit, entries, allRead, nullptr);
    return m_impl->Note(rc);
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

namespace {

// One page request; `size` 0 with a cookie tells the server to drop the search (RFC 2696).
int PageRequest(LDAP* ld, const std::string& base, LdapScope scope, const std::string& filter,
                AttributeArray& attrs, std::uint32_t size, std::string& cookie, int timeLimit,
                LDAPMessage** chain) {
    // Paging requests are always marked non-critical (the 0 argument), both here and in
    // NextPageEach.
    if (!ld) return LDAP_PARAM_ERROR;
    berval cookieValue{static_cast<ber_len_t>(cookie.size()), cookie.data()};
    LDAPControl* rawControl = nullptr;
    int rc = ldap_create_page_control(ld, static_cast<ber_int_t>(size),
                                      cookie.empty() ? nullptr : &cookieValue, 0, &rawControl);
    if (rc != LDAP_SUCCESS) return rc;
    std::unique_ptr<LDAPControl, ControlFree> control{rawControl};
    LDAPControl* controls[] = {control.get(), nullptr};
    timeval limit = Seconds(timeLimit);
    rc = ldap_search_ext_s(ld, base.c_str(), static_cast<int>(scope), filter.c_str(), attrs.get(),
                           0, controls, nullptr, timeLimit > 0 ? &limit : nullptr, LDAP_NO_LIMIT,
                           chain);
    // The cookie is cleared before the reply is read, so a reply without a page control ends
    // paging.
    cookie.clear();
    if (*chain) {
        int err = LDAP_SUCCESS;
        LDAPControl** rawReplies = nullptr;
        // The page control arrives on the final search-result message, so the chain is walked past
        // the entries to find it.
        LDAPMessage* last = ldap_first_message(ld, *chain);
        while (last && ldap_msgtype(last) != LDAP_RES_SEARCH_RESULT) last = ldap_next_message(ld, last);
        if (last && ldap_parse_result(ld, last, &err, nullptr, nullptr, nullptr, &rawReplies, 0) ==
                        LDAP_SUCCESS) {
            std::unique_ptr<LDAPControl*, ControlsFree> replies{rawReplies};
            if (LDAPControl* page = ldap_control_find(LDAP_CONTROL_PAGEDRESULTS, rawReplies, nullptr)) {
                ber_int_t estimate = 0;
                berval next{0, nullptr};
                if (ldap_parse_pageresponse_control(ld, page, &estimate, &next) == LDAP_SUCCESS) {
                    if (next.bv_val && next.bv_len) cookie.assign(next.bv_val, next.bv_len);
                    ber_memfree(next.bv_val);
                }
            }
        }
    }
    // The search call's own code is returned; `err` from the parsed result is not used.
    return rc;
}

}  // namespace

// Once paging is done, this returns success with an empty page. m_started tells the destructor
// that server-side state may exist.
int LdapPagedSearch::NextPage(LdapMessage& page) {
    page.Reset();
    if (m_done) return LDAP_SUCCESS;
    m_started = true;
    const std::string base = Utf8(m_base);
    const std::string filter = Utf8(m_filter);
    AttributeArray attrs(m_attributes);
    LDAPMessage* chain = nullptr;
    LDAP* ld = m_session.Native().ld;
    const int rc =
        PageRequest(ld, base, m_scope, filter, attrs, m_pageSize, m_cookie, m_timeLimit, &chain);
    page.Native().ld = ld;
    page.Native().chain = chain;
    m_session.Native().Note(rc);
    // Paging ends on any error or when no cookie comes back. For example, 250 entries with a page
    // size of 100 come in pages of 100, 100 and 50, and the third page carries no cookie.
    if (rc != LDAP_SUCCESS || m_cookie.empty()) m_done = true;
    return rc;
}

// The streamed form of NextPage: entries go to `visit` as they arrive, and m_cookie is updated
// from the final result.
int LdapPagedSearch::NextPageEach(const std::function<void(const LdapEntry&)>& visit, int& entries,
                                  bool& allRead) {
    entries = 0;
    allRead = true;
    if (m_done) return LDAP_SUCCESS;
    m_started = true;
    LDAP* ld = m_session.Native().ld;
    if (!ld) {
        m_done = true;
        return LDAP_PARAM_ERROR;
    }
    berval cookieValue{static_cast<ber_len_t>(m_cookie.size()), m_cookie.data()};
    LDAPControl* rawControl = nullptr;
    int rc = ldap_create_page_control(ld, static_cast<ber_int_t>(m_pageSize),
                                      m_cookie.empty() ? nullptr : &cookieValue, 0, &rawControl);
    if (rc == LDAP_SUCCESS) {
        std::unique_ptr<LDAPControl, ControlFree> control{rawControl};
        LDAPControl* controls[] = {control.get(), nullptr};
        AttributeArray attrs(m_attributes);
        // Same wait rule as SearchEach: the time limit plus 5 seconds, or the session time-out
        // when there is no limit.
        const int wait = m_timeLimit > 0 ? m_timeLimit + 5 : m_session.Native().timeout;
        rc = StreamSearch(ld, Utf8(m_base), m_scope, Utf8(m_filter), attrs.get(), controls,
                          m_timeLimit, wait, visit, entries, allRead, &m_cookie);
    }
    m_session.Native().Note(rc);
    if (rc != LDAP_SUCCESS || m_cookie.empty()) m_done = true;
    return rc;
}

// If the server may still hold an unfinished search, a page of size 0 with the current cookie asks
// it to drop the search. Its result is ignored and the chain is freed.
LdapPagedSearch::~LdapPagedSearch() {
    if (!m_started || m_done || m_cookie.empty() || !m_session.IsOpen()) return;
    const std::string base = Utf8(m_base);
    const std::string filter = Utf8(m_filter);
    AttributeArray attrs(m_attributes);
    LDAPMessage* chain = nullptr;
    PageRequest(m_session.Native().ld, base, m_scope, filter, attrs, 0, m_cookie, m_timeLimit,
                &chain);
    if (chain) ldap_msgfree(chain);
}

}  // namespace qvx::platform
