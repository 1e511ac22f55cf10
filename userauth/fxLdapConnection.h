#pragma once
// The LDAP session that the LDAP and Active Directory providers of one fxUserAuth object share
// the logic of: connect and bind (simple, anonymous or with the user identity), reuse for up to
// 120 seconds, and searches whose failure drops the session so the next operation connects again.
// The two providers differ only in their trace texts and in whether the connection may use TLS.
#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/qvText.h"
#include "platform/Ldap.h"

namespace qvx {

class fxUserAuth;

inline constexpr std::uint32_t FXUA_ERR_LDAP_OPEN = 1114;
inline constexpr std::uint32_t FXUA_ERR_LDAP_BIND = 1115;
inline constexpr std::uint32_t FXUA_ERR_LDAP_REFUSED = 1118;
inline constexpr std::uint32_t FXUA_ERR_LDAP_SEARCH = 1119;

// Seconds a session is used before the next operation opens a new one.
inline constexpr std::uint32_t kLdapSessionLife = 120;
// Entries per page of a paged search.
inline constexpr std::uint32_t kLdapPageSize = 10000;

class fxLdapConnection {
public:
    // `activeDirectory`: the Active Directory provider's texts and no TLS step.
    explicit fxLdapConnection(bool activeDirectory) : m_bActiveDirectory(activeDirectory) {}

    // Opens and binds unless a session younger than 120 seconds is open. Returns the object's
    // error (0, 1114, 1115, 1118).
    std::uint32_t Connect(fxUserAuth& auth);
    void Disconnect(fxUserAuth& auth);
    bool IsOpen() const { return m_session.IsOpen(); }
    platform::LdapSession& Session() { return m_session; }

    using Visitor = std::function<void(const platform::LdapEntry&)>;
    // One search (with a time limit in seconds, 0 for none); the entries of results 0, 4 and 32
    // go to `visit`. Any other result logs "<op>() ldap_search_s() failed, ...", drops the session
    // and sets 1119. Returns the object's error.
    std::uint32_t Search(fxUserAuth& auth, qvStringView op, qvStringView base,
                         platform::LdapScope scope, qvStringView filter,
                         const std::vector<qvString>& attributes, int timeLimit,
                         const Visitor& visit);
    // The same, read in pages of `pageSize` entries with the time limit LDAPServerTimeout.
    std::uint32_t PagedSearch(fxUserAuth& auth, qvStringView op, qvStringView base,
                              platform::LdapScope scope, qvStringView filter,
                              const std::vector<qvString>& attributes, const Visitor& visit);

private:
    std::uint32_t Bind(fxUserAuth& auth);
    std::uint32_t SearchFailed(fxUserAuth& auth, qvStringView op, qvStringView call, int rc);

    bool m_bActiveDirectory;
    platform::LdapSession m_session;
    std::uint32_t m_dwConnectedAt = 0;
};

// The scope setting (0 base, 1 one level, anything else the subtree).
platform::LdapScope fxLdapScope(std::int32_t scope);
// With AuthDebug: "<op>() -> Retrieving attributes:" and one line per attribute.
void fxLdapTraceAttributes(fxUserAuth& auth, qvStringView op, const std::vector<qvString>& attrs);

// The directory's answer to a search, as sub-error text: the library's text and the server's.
qvString fxLdapResultText(platform::LdapSession& session, int rc);

}  // namespace qvx
