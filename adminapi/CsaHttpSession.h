#pragma once
// One administration session: the command client with its own HTTP transport, the login, the
// settings fetched during the session (the administration server's own, and a cache of server,
// group and user settings), the server list, the user and group lists, and the cursors of the
// enumerations. Used by one thread at a time.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "adminapi/qvxAdminApi.h"
#include "adminapi/saItemKey.h"
#include "foundation/qvTokens.h"
#include "parambase/qvBaseParamList.h"
#include "parambase/qvListPool.h"
#include "transport/pwApi.h"
#include "transport/pwServerList.h"
#include "transport/pwUserGroupList.h"

namespace qvx {

class fxCmdTransport;
class fxGroupParams;
class fxServerParams;
class fxUserParams;

template <class T>
using saParamsPtr = std::unique_ptr<T, qvReleaser>;

class CsaHttpSession : public pwApi {
public:
    CsaHttpSession();
    ~CsaHttpSession() override;

    // Hands the request to the transport; the transport's reply flags decide the dialect of the
    // next request. A failed send copies the transport's error into the session.
    bool SendRequest(const qvString& request, qvString& reply) override;

    // Creates the transport for `address` ("host" or "host:port"), connects it and logs in.
    // Returns an API result; on failure the session is left without a transport.
    saResult Open(const char16_t* address, const char16_t* user, const char16_t* password,
                  std::uint32_t timeoutSeconds);
    // "DOM" "LOGIN", then the administration server's own settings. Returns an API result.
    saResult Login(const char16_t* user, const char16_t* password);
    // Disconnects and drops the transport (the service forgets the session cookie).
    void Close();

    // Set when the service forgot the session and logging in again failed: the calls of this
    // session then fail with 1006 (not connected), whatever their own failure code; cleared
    // when the next call starts.
    bool m_bSessionLost = false;

    // The first time the session is used: the administration server's settings (a failure
    // leaves them unset and is not an error of the caller's call).
    void EnsureServerParams();

    // Settings of a group or user of the selected server, from the cache or, on a miss, read
    // from the service (bound to the server's settings, fetched once for the cache). With
    // `refresh` a cached set is read again. Null, and nothing kept, when the read fails.
    fxGroupParams* FetchGroup(qvStringView name, bool refresh);
    fxUserParams* FetchUser(qvStringView name, bool refresh);

    // What this session's own writes change leaves the cache: a group's or user's settings
    // (created, deleted, renamed or joined), every group and user of a server (a group's settings
    // reach its members' through their parent chain), or a server with all of its items.
    void DropGroup(qvStringView name);
    void DropUser(qvStringView name);
    void DropItemsOf(qvStringView server);
    void DropServer(qvStringView server);

    // At most this many group settings and as many user settings stay cached. The copies of the
    // server's and the groups' settings in their parent chains are shared between them (one copy
    // for every set that has an equal one, see qvListPool). Only the kLiveItems sets of each kind
    // asked for last are held as sets; the others are held as their XML form beside their parent
    // chain and made a set again when asked for (no request), so a cached set costs about the
    // size of its settings text.
    static constexpr std::size_t kItemCacheLimit = 64;
    static constexpr std::size_t kLiveItems = 2;
    std::size_t CachedGroups() const { return m_groupCache.size(); }
    std::size_t CachedUsers() const { return m_userCache.size(); }
    // The distinct parent copies the cached sets share.
    std::size_t SharedParents() { return m_parentPool.Size(); }

    // Loads the user and group lists of `server` (null: the default server) unless they are
    // held already for it and not stale (named users always load). False when the USERLIST
    // command failed; the lists are then empty.
    bool LoadUserLists(const char16_t* server);
    const pwUserGroupList& Lists() const { return *m_pLists; }
    // The lists as loaded now, for a cursor to keep: a later load replaces the session's lists
    // but not the ones a cursor walks.
    std::shared_ptr<const pwUserGroupList> SharedLists() const { return m_pLists; }
    pwServerList& Servers() { return m_servers; }

    // Selects `server` for the next commands when it differs (ASCII case ignored).
    void SelectServerIfDifferent(const char16_t* server);

    saParamsPtr<fxServerParams> m_pServerParams;  // the administration server's settings
    saParamsPtr<fxUserParams> m_pUserParams;      // the logged-in user's, bound to them
    std::unique_ptr<fxCmdTransport> m_pTransport;
    std::int32_t m_bRemote = 0;
    std::int32_t m_bNamedUser = 0;
    std::int32_t m_bPublicUser = 0;
    std::int32_t m_bLoggedIn = 0;
    std::int32_t m_bUserListStale = 0;
    qvString m_strUserName;
    qvString m_strLoginName;
    qvString m_strUserListServer;
    qvString m_strPassword;  // kept for a new login; wiped when the session goes

    // Enumeration state.
    std::int32_t m_nServerCursor = 0;
    // A cursor over the group or user list: the lists it walks and its place in them.
    struct ListCursor {
        std::shared_ptr<const pwUserGroupList> lists;
        std::int32_t index = 0;
    };
    ListCursor m_groupCursor;
    ListCursor m_memberCursor;
    qvTokens m_memberTokens{u"|"};
    std::int32_t m_nMemberCount = 0;
    bool m_bMembersMode = false;

protected:
    // The service no longer knows the session: logs in once more with the credentials of Open,
    // the administration server selected for the login and the caller's server again after it.
    bool RenewSession() override;

private:
    fxServerParams* FetchServer();
    // A cached set and when it was last asked for: the cache holds at most kItemCacheLimit
    // groups and as many users, and a new entry takes the place of the one asked for longest ago
    // (read again from the service when it is asked for next). An entry holds the set itself,
    // or (not among the kLiveItems asked for last) the set's XML form and its parent chain.
    template <class T>
    struct CachedItem {
        saParamsPtr<T> params;
        qvString text;
        std::vector<saParamsPtr<qvBaseParamList>> parents;
        std::uint64_t lastUse = 0;
    };
    template <class T>
    using ItemCache = std::map<saItemKey, CachedItem<T>, saItemKeyLess>;
    template <class T>
    T* FetchItem(ItemCache<T>& cache, qvStringView name, bool refresh);
    template <class T>
    void MakeRoom(ItemCache<T>& cache);
    // The entry's set made again from its XML form and parent chain; false (entry unchanged)
    // when the form does not read back.
    template <class T>
    bool MakeLive(CachedItem<T>& item, qvStringView name);
    // The live sets beyond kLiveItems, asked for longest ago, kept as their XML form instead.
    template <class T>
    void Condense(ItemCache<T>& cache);

    pwServerList m_servers;
    std::shared_ptr<pwUserGroupList> m_pLists;
    // The settings cache: servers by name, groups and users by (server, name).
    std::map<qvString, saParamsPtr<fxServerParams>, saNameLess> m_serverCache;
    ItemCache<fxGroupParams> m_groupCache;
    ItemCache<fxUserParams> m_userCache;
    std::uint64_t m_nCacheClock = 0;  // counts the cache's uses, for lastUse
    // The parent copies of the cached sets, each distinct one held once.
    qvListPool m_parentPool;
};

}  // namespace qvx
