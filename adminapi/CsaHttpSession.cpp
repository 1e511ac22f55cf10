/*
 * Runs one administration session over an HTTP command transport: Open builds and connects the
 * transport, Login issues the domain login and reads the administration server's settings, and
 * SendRequest carries every later command. Server, group and user settings read through the
 * session are cached by server name or by (server, name). FetchItem answers hits, reads misses
 * from the service, and evicts the entry used longest ago once kItemCacheLimit is reached.
 * Condense keeps all but the kLiveItems most recent sets as XML text plus held parent references,
 * and m_parentPool is pruned after removals so unheld parent copies are released. RenewSession
 * logs in again with the stored password.
 */
#include "adminapi/CsaHttpSession.h"

#include <algorithm>

#include "foundation/qvNumbers.h"
#include "params/fxGroupParams.h"
#include "params/fxServerParams.h"
#include "params/fxUserParams.h"
#include "platform/SecretCipher.h"
#include "transport/fxCmdTransport.h"

namespace qvx {
namespace {

// Stands in as the list server key when LoadUserLists gets a null server, so a later null call can
// match the remembered one.
constexpr char16_t kNullServer[] = u"<NULLSERVER>";

// The user name up to its first "@".
qvString LoginNameOf(qvStringView user) { return qvString(user.substr(0, user.find(u'@'))); }

// Case is ignored, so "Public" and "PUBLIC" count too; Open and Login use it to set m_bPublicUser.
bool IsPublic(qvStringView name) { return EqualsNoCase(name, u"public"); }

// Reads the settings of `item` from the service (the user's with its groups).
bool Refresh(pwApi& api, qvStringView name, fxGroupParams& group) {
    // The view need not end in a terminator, so it is copied into a string before c_str is handed
    // on.
    const qvString text(name);
    return api.GetGroupConfig(text.c_str(), group);
}
bool Refresh(pwApi& api, qvStringView name, fxUserParams& user) {
    const qvString text(name);
    return api.GetUserConfig(text.c_str(), user);
}

// The unused pointer argument only picks the overload, so the FetchItem and MakeLive templates can
// build a group or user set by type; the set is constructed with `server`.
saParamsPtr<fxGroupParams> MakeItem(fxServerParams* server, qvStringView name, fxGroupParams*) {
    saParamsPtr<fxGroupParams> group(new fxGroupParams(server));
    group->SetGroupName(name);
    return group;
}
saParamsPtr<fxUserParams> MakeItem(fxServerParams* server, qvStringView name, fxUserParams*) {
    saParamsPtr<fxUserParams> user(new fxUserParams(server));
    user->SetUsername(name);
    return user;
}

}  // namespace

CsaHttpSession::CsaHttpSession() : m_pLists(std::make_shared<pwUserGroupList>()) {}

CsaHttpSession::~CsaHttpSession() {
    // The cached sets first, then the session's own (the user's is bound to the server's).
    m_userCache.clear();
    m_groupCache.clear();
    m_serverCache.clear();
    // Pruning after the caches are emptied releases every parent copy that no entry holds any
    // longer.
    m_parentPool.Prune();
    m_pServerParams.reset();
    m_pUserParams.reset();
    // Overwrites the stored password's characters before the string's storage is freed; only the
    // characters up to size() are cleared.
    platform::SecureZero(m_strPassword.data(), m_strPassword.size() * sizeof(char16_t));
}

bool CsaHttpSession::SendRequest(const qvString& request, qvString& reply) {
    if (!m_pTransport) {
        QVSetError(FXERR_SEND, 0, u"The session has no transport");
        return false;
    }
    // The flag reflects what TakeTransportReply recorded from the previous reply, so the dialect
    // follows the service's last answer.
    m_pTransport->SetXMLRequest(LastRequestWasXML());
    const bool sent = m_pTransport->Send(request, reply);
    // The transport's error is copied only on failure; the reply flags below are taken either way.
    if (!sent) QVCopyError(*m_pTransport);
    TakeTransportReply(*m_pTransport);  // the reply's dialect, XML acceptance and HTTP status
    return sent;
}

saResult CsaHttpSession::Open(const char16_t* address, const char16_t* user, const char16_t* password,
                              std::uint32_t timeoutSeconds) {
    // Set before any check, so a session whose connect fails is still marked remote and named.
    m_bRemote = 1;
    m_bNamedUser = 1;
    // A null user skips this check and leaves the session marked as a named user; Login then
    // refuses it with SA_E_ARGUMENT.
    if (user != nullptr && IsPublic(user)) {
        m_bNamedUser = 0;
        m_bPublicUser = 1;
    }
    m_pTransport = std::make_unique<fxCmdTransport>(fxCmdTransport::kModeHttp);

    // "host:port"; a scheme ("https://host:port") stays with the host, which picks TLS by it.
    const qvStringView text = address ? qvStringView(address) : qvStringView();
    const std::size_t scheme = text.find(u"://");
    const std::size_t colon = text.find(u':', scheme == qvStringView::npos ? 0 : scheme + 3);
    m_pTransport->SetHost(text.substr(0, colon));
    if (colon != qvStringView::npos) {
        const std::int32_t port = qvParseInt(text.substr(colon + 1));
        // A parsed value outside 1..65535 is ignored, leaving the port as the transport has it.
        if (port > 0 && port <= 0xFFFF) m_pTransport->SetPort(static_cast<std::uint16_t>(port));
    }
    m_pTransport->SetUser(user ? qvStringView(user) : qvStringView());
    m_pTransport->SetPassword(password ? qvStringView(password) : qvStringView());
    // Clamped to INT32_MAX so a large unsigned timeout does not turn negative in the int cast.
    m_pTransport->SetTimeout(static_cast<int>(timeoutSeconds > 0x7FFFFFFFu ? 0x7FFFFFFFu : timeoutSeconds));
    m_pTransport->SetCloseConnection(true);
    m_pTransport->SetWantXMLResponses(true);

    if (!m_pTransport->Connect()) {
        QVCopyError(*m_pTransport);
        // Close drops the transport, so a failed Open leaves no half-open connection for later
        // calls.
        Close();
        return SA_E_NOT_CONNECTED;
    }
    // Stored before the login so RenewSession can log in again with the same password; Close does
    // not clear it, only the destructor wipes it.
    m_strPassword = password ? qvStringView(password) : qvStringView();
    const saResult result = Login(user, password);
    if (result != SA_OK) {
        // Only a transport-level error replaces the error Login set; a refused login keeps the
        // service's status and text.
        if (m_pTransport->QVGetLastError() != 0) QVCopyError(*m_pTransport);
        Close();
    }
    return result;
}

saResult CsaHttpSession::Login(const char16_t* user, const char16_t* password) {
    if (user == nullptr) return SA_E_ARGUMENT;
    m_strUserName = user;
    // For "admin@host" the login name is "admin"; a name with no "@" is kept whole, since find
    // gives npos and substr then takes everything.
    m_strLoginName = LoginNameOf(m_strUserName);
    m_bPublicUser = IsPublic(m_strLoginName) ? 1 : 0;

    // Cleared first so any error left after a failed LoginDomain is the login's own.
    QVSetError(0, 0);
    if (!LoginDomain(m_strUserName, password ? qvStringView(password) : qvStringView())) {
        // GetStatus holds the service's status for the refused login; for example 600 gives
        // SA_E_LOGIN_PUBLIC (1033) for "public" and SA_E_LOGIN_USER (1032) for anyone else.
        switch (GetStatus()) {
            case 600: return m_bPublicUser ? SA_E_LOGIN_PUBLIC : SA_E_LOGIN_USER;
            case 602: return SA_E_LOGIN_602;
            case 603: return SA_E_LOGIN_603;
            case 604: return SA_E_LOGIN_604;
            default: return SA_E_LOGIN;
        }
    }
    // The server set is kept across a renewed login, while the user's set is replaced each time
    // and constructed with the server set.
    if (!m_pServerParams) m_pServerParams.reset(new fxServerParams);
    m_pUserParams.reset(new fxUserParams(m_pServerParams.get()));
    // On this failure m_bLoggedIn stays unset even though the domain login worked, so RenewSession
    // will not try again.
    if (!GetServerConfig(*m_pServerParams)) return SA_E_SERVER_CONFIG;
    m_bLoggedIn = 1;
    return SA_OK;
}

bool CsaHttpSession::RenewSession() {
    // Renewal needs a transport and an earlier completed login, since it reuses m_strUserName and
    // the stored password.
    if (!m_pTransport || !m_bLoggedIn) return false;
    m_bSessionLost = false;
    const qvString server = GetServerName();
    const qvString user = m_strUserName;
    // With no server selected the login goes to the administration server; the caller's selection
    // is put back afterwards whether or not the login worked.
    SetServerName(nullptr);
    QVSetError(0, 0);
    // A new session cookie first (the service hands it out on connecting), then the login.
    saResult result = SA_E_NOT_CONNECTED;
    if (m_pTransport->Connect()) {
        result = Login(user.c_str(), m_strPassword.c_str());
    } else {
        QVCopyError(*m_pTransport);
    }
    SetServerName(server.c_str());
    if (result == SA_OK) return true;
    // The login's own failure (the service's status and text) is what the caller is told.
    m_bSessionLost = true;
    // Only when nothing else set an error does the session report 1006 with the last status and
    // its text.
    if (QVGetLastError() == 0)
        QVSetError(static_cast<std::uint32_t>(SA_E_NOT_CONNECTED), GetStatus(), GetStatusText());
    return false;
}

void CsaHttpSession::Close() {
    if (m_pTransport) {
        // After the reset a null m_pTransport marks a session with no connection; SendRequest
        // checks for exactly that.
        m_pTransport->Disconnect();
        m_pTransport.reset();
    }
}

void CsaHttpSession::EnsureServerParams() {
    if (m_pServerParams) return;
    saParamsPtr<fxServerParams> params(new fxServerParams);
    // On failure the temporary set is released and m_pServerParams stays null, so the next call
    // tries again.
    if (GetServerConfig(*params)) m_pServerParams = std::move(params);
}

void CsaHttpSession::SelectServerIfDifferent(const char16_t* server) {
    const qvStringView name = server ? qvStringView(server) : qvStringView();
    // A match that differs only in ASCII case sends no new selection; null compares as the empty
    // name.
    if (!EqualsNoCase(name, GetServerName())) SetServerName(server);
}

fxServerParams* CsaHttpSession::FetchServer() {
    const qvString& server = GetServerName();
    // Keyed by the selected server name under saNameLess, so one set serves every group and user
    // of that server.
    auto found = m_serverCache.find(server);
    if (found != m_serverCache.end()) return found->second.get();
    saParamsPtr<fxServerParams> params(new fxServerParams);
    // A server whose settings cannot be read still gets a set (its defaults).
    GetServerConfig(*params);
    fxServerParams* raw = params.get();
    // The returned raw pointer stays valid while the map entry lives; DropServer or the destructor
    // destroys it.
    m_serverCache.emplace(server, std::move(params));
    return raw;
}

template <class T>
void CsaHttpSession::MakeRoom(ItemCache<T>& cache) {
    // Evicts until a slot is free: with the limit of 64 and 64 entries, the single entry with the
    // smallest lastUse goes.
    while (cache.size() >= kItemCacheLimit) {
        auto oldest = std::min_element(cache.begin(), cache.end(), [](const auto& a, const auto& b) {
            return a.second.lastUse < b.second.lastUse;
        });
        cache.erase(oldest);
    }
    // Evicted entries may have held the last references to parent copies; pruning releases those.
    m_parentPool.Prune();
}

template <class T>
bool CsaHttpSession::MakeLive(CachedItem<T>& item, qvStringView name) {
    // A fresh set is built from the cached XML; if parsing fails the entry's text and parents are
    // left untouched.
    saParamsPtr<T> params = MakeItem(FetchServer(), name, static_cast<T*>(nullptr));
    if (params->SetXML(item.text, T::kTag) != 0) return false;
    // Each held parent reference passes to the set by release, so the set now owns it and the
    // vector holds nulls until it is cleared.
    for (saParamsPtr<qvBaseParamList>& parent : item.parents) params->AddParent(parent.release());
    item.params = std::move(params);
    item.parents.clear();
    // Swapping with an empty string frees the text's storage, which clear() would keep.
    qvString().swap(item.text);
    return true;
}

template <class T>
void CsaHttpSession::Condense(ItemCache<T>& cache) {
    std::vector<CachedItem<T>*> live;
    for (auto& entry : cache)
        if (entry.second.params) live.push_back(&entry.second);
    // Example: with 5 live sets and kLiveItems 2, the 3 with the smallest lastUse are condensed;
    // with 2 or fewer nothing changes.
    if (live.size() <= kLiveItems) return;
    std::sort(live.begin(), live.end(), [](const auto* a, const auto* b) { return a->lastUse < b->lastUse; });
    // After the ascending sort, keeping the first size minus kLiveItems pointers leaves exactly
    // the oldest sets.
    live.resize(live.size() - kLiveItems);
    for (CachedItem<T>* item : live) {
        qvString text;
        if (item->params->GetXML(text, T::kTag) != 0) continue;  // stays a set
        T& params = *item->params;
        const std::size_t count = params.GetParentCount();
        item->parents.reserve(count);
        for (std::size_t i = 0; i < count; ++i) {
            qvBaseParamList* parent = params.GetParent(i);
            // AddRef gives the entry its own reference, so the parent outlives the set reset
            // below; a null parent is stored as null.
            if (parent) parent->AddRef();
            item->parents.emplace_back(parent);
        }
        item->text = std::move(text);
        item->text.shrink_to_fit();
        // The set is freed only after its text and its parent references are saved.
        item->params.reset();
    }
}

template <class T>
T* CsaHttpSession::FetchItem(ItemCache<T>& cache, qvStringView name, bool refresh) {
    // The key is (selected server, name), so the same name on two servers gives two entries.
    saItemKey key{GetServerName(), qvString(name)};
    auto found = cache.find(key);
    // A condensed entry is made live first; if its XML does not read back, the entry is dropped
    // and handled as a miss.
    if (found != cache.end() && !found->second.params && !MakeLive(found->second, name)) {
        cache.erase(found);  // read again below
        found = cache.end();
    }
    if (found == cache.end()) {
        fxServerParams* server = FetchServer();
        // Room is made before inserting, so the map never exceeds kItemCacheLimit; the server set
        // lives in its own cache and is not evicted here.
        MakeRoom(cache);
        CachedItem<T> item;
        item.params = MakeItem(server, name, static_cast<T*>(nullptr));
        found = cache.emplace(std::move(key), std::move(item)).first;
    } else if (!refresh) {
        found->second.lastUse = ++m_nCacheClock;
        Condense(cache);
        return found->second.params.get();
    }
    found->second.lastUse = ++m_nCacheClock;
    // A set the service cannot give (a group or user that does not exist, or no longer does)
    // is not kept: defaults or an older state must not pass for its settings.
    if (!Refresh(*this, name, *found->second.params)) {
        cache.erase(found);
        // Pruning releases parent copies that only the dropped set held.
        m_parentPool.Prune();
        return nullptr;
    }
    // Only after a successful read are the set's parents swapped for pooled copies, so equal
    // server or group settings are held once.
    m_parentPool.ShareParents(*found->second.params);
    // Runs after this entry got the newest lastUse, so the set returned is never the one condensed
    // by this call.
    Condense(cache);
    return found->second.params.get();
}

fxGroupParams* CsaHttpSession::FetchGroup(qvStringView name, bool refresh) {
    return FetchItem(m_groupCache, name, refresh);
}

fxUserParams* CsaHttpSession::FetchUser(qvStringView name, bool refresh) {
    return FetchItem(m_userCache, name, refresh);
}

void CsaHttpSession::DropGroup(qvStringView name) {
    // The key uses the currently selected server, so only the entry under that server is dropped.
    m_groupCache.erase(saItemKey{GetServerName(), qvString(name)});
    m_parentPool.Prune();
}

void CsaHttpSession::DropUser(qvStringView name) {
    m_userCache.erase(saItemKey{GetServerName(), qvString(name)});
    m_parentPool.Prune();
}

void CsaHttpSession::DropItemsOf(qvStringView server) {
    const saNameLess less;
    // Two names count as the same when neither orders before the other, the same equivalence the
    // cache maps use.
    auto sameServer = [&](const saItemKey& key) { return !less(key.server, server) && !less(server, key.server); };
    std::erase_if(m_groupCache, [&](const auto& entry) { return sameServer(entry.first); });
    std::erase_if(m_userCache, [&](const auto& entry) { return sameServer(entry.first); });
    m_parentPool.Prune();
}

void CsaHttpSession::DropServer(qvStringView server) {
    DropItemsOf(server);
    // The server's groups and users are dropped before the server set they were built with.
    if (auto found = m_serverCache.find(qvString(server)); found != m_serverCache.end()) m_serverCache.erase(found);
}

bool CsaHttpSession::LoadUserLists(const char16_t* server) {
    const qvStringView wanted = server ? qvStringView(server) : qvStringView(kNullServer);
    // Held lists are reused only for the same server, when not stale and for a session that is not
    // a named user; a named user reloads on every call.
    if (m_strUserListServer == wanted && !m_bUserListStale && !m_bNamedUser) return true;
    SelectServerIfDifferent(server);
    // A new object replaces the shared lists instead of refilling them, so a cursor holding
    // SharedLists keeps walking its old lists.
    m_pLists = std::make_shared<pwUserGroupList>();
    if (!GetUserList(*m_pLists)) {
        // Lists of another server (or an older state) must not pass for this one's.
        m_pLists = std::make_shared<pwUserGroupList>();
        m_strUserListServer.clear();
        return false;
    }
    // The wanted name, or kNullServer for null, is recorded only after a successful load.
    m_strUserListServer = wanted;
    m_bUserListStale = 0;
    return true;
}

}  // namespace qvx
