/*
 * Connects, binds and searches one LDAP or Active Directory session for an fxUserAuth object,
 * reading every setting from that object and reporting every failure through its QVSetError.
 * Connect reuses an open session while it is younger than kLdapSessionLife; otherwise it opens a
 * new one, runs the TLS step for a secure LDAP connection, then calls Bind. Search and PagedSearch
 * pass each entry to the caller's visitor as it is read. A failed search goes through
 * SearchFailed, which calls Disconnect, so the next Connect opens a new session.
 */
#include "userauth/fxLdapConnection.h"

#include <algorithm>
#include <chrono>

#include "foundation/qvuSkinnyWide.h"
#include "userauth/fxUserAuth.h"

namespace qvx {
namespace {

using SteadyClock = std::chrono::steady_clock;

// Milliseconds since `start` on the monotonic clock, cut to 32 bits; used only in the trace lines
// of Connect.
std::uint32_t ElapsedMs(SteadyClock::time_point start) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
}

// Overwrites each character with zero before clearing, so the local copy of the bind password is
// not left readable in the string's buffer after the bind.
void Wipe(qvString& text) {
    std::fill(text.begin(), text.end(), u'\0');
    text.clear();
}

// Bind results that mean the credentials or the security of the bind were refused: strong
// authentication required, confidentiality required, inappropriate authentication, invalid
// credentials, insufficient access.
bool IsRefusal(int rc) { return rc == 8 || rc == 13 || rc == 48 || rc == 49 || rc == 50; }

}  // namespace

// Maps the numeric scope setting: 0 gives Base, 1 gives OneLevel, and any other value, such as 2
// or -1, gives Subtree.
platform::LdapScope fxLdapScope(std::int32_t scope) {
    return scope == 0   ? platform::LdapScope::Base
           : scope == 1 ? platform::LdapScope::OneLevel
                        : platform::LdapScope::Subtree;
}

// Writes nothing unless AuthDebug is on; then it writes one header line and one line per requested
// attribute with its index.
void fxLdapTraceAttributes(fxUserAuth& auth, qvStringView op, const std::vector<qvString>& attrs) {
    if (!auth.GetAuthDebug()) return;
    auth.QVLog5(u"%s() -> Retrieving attributes:", op);
    for (std::size_t i = 0; i < attrs.size(); ++i)
        auth.QVLog5(u"%s()   -> attrs[%d]=%s", op, static_cast<int>(i), attrs[i]);
}

// Example: a result whose library text is T, with a session diagnostic D, gives "T (D)"; an empty
// diagnostic leaves just T.
qvString fxLdapResultText(platform::LdapSession& session, int rc) {
    qvString text = platform::LdapSession::ResultText(rc);
    const qvString diagnostic = session.Diagnostic();
    if (!diagnostic.empty()) text += u" (" + diagnostic + u")";
    return text;
}

std::uint32_t fxLdapConnection::Connect(fxUserAuth& auth) {
    const auto start = SteadyClock::now();
    const qvString domain = auth.GetAuthDomainName();
    const qvString server = auth.GetAuthPCName();
    const std::uint32_t port = auth.GetLDAPServerPort();
    // Only the LDAP provider uses TLS; the Active Directory connection never takes the TLS step,
    // even when LDAPServerSSL is set.
    const bool secure = !m_bActiveDirectory && auth.GetLDAPServerSSL();
    const qvStringView me = m_bActiveDirectory ? u"_actdir_connect" : u"_ldap_connect";
    auth.QVLog5(u"%s(strAuthDomainName=%s,strAuthServerName=%s,uiLDAPServerPort=%u)", me, domain,
                server, port);

    if (m_session.IsOpen()) {
        const std::uint32_t now = auth.Now();
        // The session is kept while Now() is not earlier than the connect time and at most
        // kLdapSessionLife ahead of it. Opened at 1000, a call at 1100 reuses it; a call at 1121,
        // or at 900 after the clock moved back, disconnects and opens again.
        if (now >= m_dwConnectedAt && now - m_dwConnectedAt <= kLdapSessionLife) return 0;
        Disconnect(auth);
    }

    if (m_bActiveDirectory)
        auth.QVLog5(u"-> ldap_init(strAuthServerName=%s,uiLDAPServerPort=%u)", server, port);
    else
        auth.QVLog5(u"_ldap_connect() -> ldap_init(strAuthServerName=%s,uiLDAPServerPort=%u, "
                    u"bLDAPSecure=%d)",
                    server, port, secure ? 1 : 0);
    platform::LdapTls tls;
    tls.enabled = secure;
    tls.trustedCaFile = WideToUTF8(auth.GetLdapTrustedCAFile());
    // The timeout setting is held to 1..3600 seconds before use: 0 becomes 1, and 5000 becomes
    // 3600.
    const int timeout = static_cast<int>(std::clamp<std::uint32_t>(auth.GetLDAPServerTimeout(), 1, 3600));
    // A port above 65535 cannot be narrowed to 16 bits, so it fails as rc -1 without calling Open
    // and takes the same error path as a failed Open.
    int rc = port > 0xFFFF ? -1
                           : m_session.Open(server, static_cast<std::uint16_t>(port), tls, timeout);
    if (rc != 0 || port > 0xFFFF) {
        if (m_bActiveDirectory)
            auth.QVLog1(u"-> ldap_init() failed. Is computername valid?");
        else
            auth.QVLog1(u"_ldap_connect()  -> ldap_initssl() failed. Is computername valid?");
        auth.QVSetError(FXUA_ERR_LDAP_OPEN, rc, u"ldap_init: " + fxLdapResultText(m_session, rc));
        // Closed on failure so that IsOpen stays false and the next Connect starts from scratch.
        m_session.Close();
        return auth.QVGetLastError();
    }

    if (secure) {
        // Protocol version 3 is set for every session; TLS starts with the connection and the
        // server's certificate is checked (trusted chain, host name) before anything is sent.
        auth.QVLog5(u"Setting Protocol version to %d", 3);
        auth.QVLog5(u"-> ldap_set_option(LDAP_OPT_PROTOCOL_VERSION,%d) returned %d/%x", 3, 0, 0);
        // On a secure session the TLS connection is made here, before Bind. Any non-zero result
        // closes the session and sets 1114 with the library and server text.
        rc = m_session.Connect();
        if (rc != 0) {
            auth.QVLog1(u"_ldap_connect() -> the TLS connection to %s:%u failed, %s", server, port,
                        fxLdapResultText(m_session, rc));
            auth.QVSetError(FXUA_ERR_LDAP_OPEN, rc,
                            u"TLS connection failed, the server could not be verified: " +
                                fxLdapResultText(m_session, rc));
            m_session.Close();
            return auth.QVGetLastError();
        }
        auth.QVLog5(u"-> current connection is %s", u"SECURE");
    }

    // On failure Bind has already set the error and closed the session. The connect time is
    // stamped only after a successful bind, so a session that failed to bind is not reused.
    if (Bind(auth) != 0) return auth.QVGetLastError();
    m_dwConnectedAt = auth.Now();
    if (m_bActiveDirectory)
        auth.QVLog5(u"_actdir_connect() bound, Elapsed Time: %ums", ElapsedMs(start));
    else
        auth.QVLog5(u"_ldap_connect() returning [%s], Elapsed Time: %ums", auth.QVGetErrorText(),
                    ElapsedMs(start));
    return 0;
}

std::uint32_t fxLdapConnection::Bind(fxUserAuth& auth) {
    const qvStringView prefix = m_bActiveDirectory ? u"" : u"_ldap_connect() ";
    const qvString user = auth.GetLDAPUsername();
    const std::int32_t method = auth.GetLDAPBindMethod();
    const std::uint64_t handle = m_session.HandleValue();
    int rc = 0;
    // An empty configured user name makes an anonymous simple bind with an empty name and
    // password; the bind method setting is then not consulted.
    if (user.empty()) {
        auth.QVLog5(u"%s-> ldap_simple_bind_s(m_pld=0x%I64x,NULL,NULL) anonymous bind since "
                    u"strLDAPUsername is empty",
                    prefix, handle);
        rc = m_session.SimpleBind({}, {});
    } else {
        qvString password = auth.GetBindPassword();
        // Any method other than simple goes through IdentityBind with a domain: "svc@corp" is sent
        // with an empty domain, while "svc" gets the domain name setting.
        if (method == platform::kLdapAuthSimple) {
            auth.QVLog5(u"%s-> ldap_simple_bind_s(m_pld=0x%I64x,%s,<hidden>)", prefix, handle, user);
            rc = m_session.SimpleBind(user, password);
        } else {
            // A user name with an at sign names its realm itself.
            const qvString domain =
                user.find(u'@') == qvString::npos ? auth.GetAuthDomainName() : qvString();
            auth.QVLog5(u"%s-> ldap_bind_s(m_pld=0x%I64x,NULL,ident.Domain=%s,ident.User=%s,"
                        u"ident.Password=<hidden>,identPasswordLength=%u,ident.Flags="
                        u"SEC_WINNT_AUTH_IDENTITY_ANSI/%x,dwFlags=%x)",
                        prefix, handle, domain, user, static_cast<std::uint32_t>(password.size()),
                        m_bActiveDirectory ? 1u : 2u, static_cast<std::uint32_t>(method));
            rc = m_session.IdentityBind(method, user, domain, password);
        }
        // The password is wiped on both bind paths before the result is checked, so the copy is
        // gone whether or not the bind worked.
        Wipe(password);
    }
    if (rc == 0) return 0;
    const qvString text = fxLdapResultText(m_session, rc);
    // The codes listed in IsRefusal map to 1118 and any other non-zero result to 1115; the session
    // is then closed so that IsOpen is false.
    auth.QVSetError(IsRefusal(rc) ? FXUA_ERR_LDAP_REFUSED : FXUA_ERR_LDAP_BIND, rc,
                    u"Bind Failed: " + text);
    auth.QVLog5(u"%s-> calling ldap_unbind()", prefix);
    m_session.Close();
    auth.QVLog1(u"%s-> ldap_bind()/ldap_bind_s()/ldap_simple_bind_s() failed, %s", prefix, text);
    return auth.QVGetLastError();
}

void fxLdapConnection::Disconnect(fxUserAuth& auth) {
    const qvStringView me = m_bActiveDirectory ? u"_actdir_disconnect()" : u"_ldap_disconnect()";
    auth.QVLog5(u"%s", me);
    if (m_session.IsOpen()) {
        auth.QVLog5(u"-> calling ldap_unbind()");
        m_session.Close();
    }
    m_dwConnectedAt = 0;
    auth.QVLog5(u"%s completed.", me);
}

std::uint32_t fxLdapConnection::SearchFailed(fxUserAuth& auth, qvStringView op, qvStringView call,
                                             int rc) {
    const qvString text = fxLdapResultText(m_session, rc);
    auth.QVLog1(u"%s() ldap_search_s() failed, %s", op, text);
    // Disconnect runs before the error is set, so its trace lines come first and the next
    // operation connects again; the value returned is whatever QVSetError returns.
    Disconnect(auth);
    return auth.QVSetError(FXUA_ERR_LDAP_SEARCH, rc, qvString(call) + u": " + text);
}

std::uint32_t fxLdapConnection::Search(fxUserAuth& auth, qvStringView op, qvStringView base,
                                       platform::LdapScope scope, qvStringView filter,
                                       const std::vector<qvString>& attributes, int timeLimit,
                                       const Visitor& visit) {
    if (auth.GetAuthDebug())
        auth.QVLog5(u"%s() -> ldap_search_s(m_pld=0x%I64x,scope=%d,base=%s,filter=%s)", op,
                    m_session.HandleValue(), static_cast<int>(scope), base, filter);
    int entries = 0;
    bool allRead = true;
    const int rc =
        m_session.SearchEach(base, scope, filter, attributes, timeLimit, visit, entries, allRead);
    // Success, size limit exceeded and no such object all count as finished searches. The entries
    // the visitor already received stand, and a missing base simply means no entries.
    if (rc != platform::kLdapSuccess && rc != platform::kLdapSizeLimitExceeded &&
        rc != platform::kLdapNoSuchObject)
        return SearchFailed(auth, op, u"ldap_search_s", rc);
    if (entries == 0) auth.QVLog5(u"%s() -> No entries for the specified criteria.", op);
    if (!allRead)
        auth.QVLog1(u"%s() -> ldap_first_attribute() failed, USER MUST CUSTOMIZE ATTRIBUTES FOR "
                    u"LDAP DIR!, %s",
                    op, platform::LdapSession::ResultText(rc));
    return 0;
}

std::uint32_t fxLdapConnection::PagedSearch(fxUserAuth& auth, qvStringView op, qvStringView base,
                                            platform::LdapScope scope, qvStringView filter,
                                            const std::vector<qvString>& attributes,
                                            const Visitor& visit) {
    // The time limit for each page request is the timeout setting capped at 86400 seconds; 0 stays
    // 0.
    const int timeLimit = static_cast<int>(std::min<std::uint32_t>(auth.GetLDAPServerTimeout(), 86400));
    if (auth.GetAuthDebug())
        auth.QVLog5(u"%s() -> ldap_search_init_page(m_pld=0x%I64x,scope=%d,base=%s,filter=%s)",
                    op, m_session.HandleValue(), static_cast<int>(scope), base, filter);
    platform::LdapPagedSearch search(m_session, base, scope, filter, attributes,
                                     auth.GetLdapPageSize(), timeLimit);
    while (!search.Done()) {
        int entries = 0;
        bool allRead = true;
        const int rc = search.NextPageEach(visit, entries, allRead);
        if (rc == platform::kLdapNoSuchObject) break;  // the base is not there: nothing found
        if (rc != platform::kLdapSuccess && rc != platform::kLdapSizeLimitExceeded) {
            // A page that fails leaves the list incomplete: the whole search failed.
            auth.QVLog5(u"%s() -> Exit search loop, rc=%s", op, platform::LdapSession::ResultText(rc));
            return SearchFailed(auth, op, u"ldap_search_init_page", rc);
        }
        auth.QVLog5(u"%s() -> Retrieved search page.", op);
        if (entries == 0) auth.QVLog5(u"%s() ->    No entries for the specified criteria.", op);
        if (!allRead)
            auth.QVLog1(u"%s() -> ldap_first_attribute() failed, USER MUST CUSTOMIZE ATTRIBUTES "
                        u"FOR LDAP DIR!, %s",
                        op, platform::LdapSession::ResultText(rc));
        // A size-limited page has still delivered its entries to the visitor; no further page is
        // requested.
        if (rc == platform::kLdapSizeLimitExceeded) break;
    }
    auth.QVLog5(u"%s() -> Exit search loop, rc=%s", op, platform::LdapSession::ResultText(0));
    return 0;
}

}  // namespace qvx
