// The record side of fxUserAuth: provider dispatch, lookups through the caches, member lists,
// whole-cache reads and flushes.
#include "userauth/fxUserAuth.h"

#include <chrono>
#include <ctime>

#include "platform/SystemError.h"

namespace qvx {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::uint32_t ElapsedMs(SteadyClock::time_point start) {
    return static_cast<std::uint32_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(SteadyClock::now() - start).count());
}

// now - then > life, with a clock that went back counting as past any life.
bool Outlived(std::uint32_t now, std::uint32_t then, std::uint32_t life) {
    // A clock that went back would make the unsigned `now - then` wrap to a huge age, so `now <
    // then` is tested first and counts as past any life. With life 1800 and then 100, now 1900
    // gives an age of exactly 1800, which is still fresh; now 1901 is outlived.
    return now < then || now - then > life;
}

// A name or DN holding NUL would be cut where it reaches SQL or a directory ("a\0b" would find
// "a"): such a name is refused before any cache or provider sees it.
bool HoldsNul(qvStringView text) { return text.find(u'\0') != qvStringView::npos; }

}  // namespace

// The destructor takes the lock and disconnects each provider under a catch-all that swallows
// every error. It then flushes both caches and waits for their release before the members go.
fxUserAuth::~fxUserAuth() {
    qvAutoLock lock(m_csErrorHandler);
    for (auto& provider : m_providers) {
        if (!provider) continue;
        qvGuarded([&] { provider->Disconnect(*this); }, [] {});
        provider.reset();
    }
    // Flush hands the detached maps to the releaser, so it must come before `m_releaser.Wait()`;
    // the wait then covers these releases as well as earlier ones.
    Flush(FXUA_CACHE_GROUPS);
    Flush(FXUA_CACHE_USERS);
    m_releaser.Wait();
    SetTransientBindPassword({});
}

void fxUserAuth::SetCaughtOperationError() {
    // Error 1000 carries the thread's last platform error as its sub-error, with no sub-error
    // text.
    QVSetError(1000, static_cast<std::int32_t>(platform::LastError()), {});
}

void fxUserAuth::SetClock(Clock clock) {
    qvAutoLock lock(m_csErrorHandler);
    // An empty clock restores the default: `time(nullptr)` seconds, truncated to 32 bits.
    if (clock)
        m_clock = std::move(clock);
    else
        m_clock = [] { return static_cast<std::uint32_t>(std::time(nullptr)); };
}

void fxUserAuth::SetProviderFactory(ProviderFactory factory) {
    qvAutoLock lock(m_csErrorHandler);
    for (auto& provider : m_providers) {
        // Providers made by the old factory are disconnected, with errors swallowed, and dropped,
        // so the next `Provider()` call makes them with the new factory.
        if (provider) qvGuarded([&] { provider->Disconnect(*this); }, [] {});
        provider.reset();
    }
    m_factory = std::move(factory);
}

fxUserAuthProvider* fxUserAuth::Provider() {
    fxAuthProviderKind kind;
    // AuthType 1 and 2 share the LocalAccounts slot, so both use one provider object. Any other
    // value, 0 included, sets FXUA_ERR_UNKNOWN_AUTHTYPE.
    switch (GetAuthType()) {
        case 1:
        case 2: kind = fxAuthProviderKind::LocalAccounts; break;
        case 3: kind = fxAuthProviderKind::ActiveDirectory; break;
        case 4: kind = fxAuthProviderKind::Ldap; break;
        case 5: kind = fxAuthProviderKind::Odbc; break;
        case 6: kind = fxAuthProviderKind::Adsi; break;
        default: QVSetError(FXUA_ERR_UNKNOWN_AUTHTYPE, 0); return nullptr;
    }
    auto& slot = m_providers[static_cast<std::size_t>(kind)];
    // A slot is filled lazily on first use. A null from the factory, or having no factory, leaves
    // the slot empty, so each later call asks the factory again.
    if (!slot && m_factory) slot = m_factory(kind);
    if (!slot) QVSetError(FXUA_ERR_NO_PROVIDER, 0);
    return slot.get();
}

qvRef<fxAuthUserRec> fxUserAuth::NewUserRec() {
    auto user = qvRef<fxAuthUserRec>::Adopt(new fxAuthUserRec);
    // `Reset(Now())` stamps the record's cached-at time, which is what IsExpired later measures
    // its age against.
    user->Reset(Now());
    return user;
}

qvRef<fxAuthGroupRec> fxUserAuth::NewGroupRec() {
    auto group = qvRef<fxAuthGroupRec>::Adopt(new fxAuthGroupRec);
    group->Reset(Now());
    return group;
}

bool fxUserAuth::IsExpired(const fxAuthUserRec& user) {
    return Outlived(Now(), user.m_dwCachedAt, GetNTUserCacheLife());
}

bool fxUserAuth::IsExpired(const fxAuthGroupRec& group) {
    return Outlived(Now(), group.m_dwCachedAt, GetNTGroupCacheLife());
}

bool fxUserAuth::IsCacheStale(std::uint32_t cachedAt, std::uint32_t life) {
    // A stamp of 0 means never cached or flushed, since Flush writes 0. Such a cache counts as
    // stale whatever the life.
    return cachedAt == 0 || Outlived(Now(), cachedAt, life);
}

// --- lookups ---------------------------------------------------------------------------------

qvRef<fxAuthUserRec> fxUserAuth::LookupUser(fxAuthLookup by, qvStringView name, std::uint32_t id) {
    // A lookup by id ignores `name`, so only name and DN lookups are checked for NUL.
    if (by != fxAuthLookup::ById && HoldsNul(name)) {
        QVSetError(QVERR_INVALID_ARGUMENT, 0);
        return {};
    }
    // The provider is resolved before the cache is read. An unusable AuthType therefore fails even
    // when a fresh record is cached.
    fxUserAuthProvider* provider = Provider();
    if (!provider) return {};
    qvRef<fxAuthUserRec> cached = by == fxAuthLookup::ById ? m_users.FindById(id)
                                  : by == fxAuthLookup::ByDN ? m_users.FindByDN(name)
                                                             : m_users.FindByName(name);
    if (cached) {
        if (!IsExpired(*cached)) return cached;
        // An expired entry leaves the cache before the fetch, so a failing fetch leaves nothing
        // cached for that key.
        m_users.Remove(cached.get());
    }
    // The new record holds only the lookup's key. The provider fills in the rest, including
    // `m_bFound`.
    auto user = NewUserRec();
    if (by == fxAuthLookup::ById)
        user->m_dwUserId = id;
    else if (by == fxAuthLookup::ByDN)
        user->m_strDN = name;
    else
        user->m_strUsername = name;
    provider->GetUserInfo(*this, *user, by);
    // A provider error is kept as it is. A provider that reports success without finding the
    // record gets FXUA_ERR_NOT_FOUND.
    if (QVGetLastError() == 0 && !user->m_bFound) QVSetError(FXUA_ERR_NOT_FOUND, 0);
    if (QVGetLastError() != 0) return {};
    // A hidden disabled account is never cached, so each lookup of it asks the provider again.
    if (user->IsDisabled() && GetAuthHideDisabled()) {
        QVSetError(FXUA_ERR_NOT_ENABLED, 0);
        return {};
    }
    m_users.Add(user.get());
    return user;
}

qvRef<fxAuthGroupRec> fxUserAuth::LookupGroup(fxAuthLookup by, qvStringView name,
                                              std::uint32_t id) {
    if (by != fxAuthLookup::ById && HoldsNul(name)) {
        QVSetError(QVERR_INVALID_ARGUMENT, 0);
        return {};
    }
    fxUserAuthProvider* provider = Provider();
    if (!provider) return {};
    qvRef<fxAuthGroupRec> cached = by == fxAuthLookup::ById ? m_groups.FindById(id)
                                   : by == fxAuthLookup::ByDN ? m_groups.FindByDN(name)
                                                              : m_groups.FindByName(name);
    if (cached) {
        if (!IsExpired(*cached)) return cached;
        m_groups.Remove(cached.get());
        // Group changes reach the users' memberships: their cache goes too.
        Flush(FXUA_CACHE_USERS);
    }
    auto group = NewGroupRec();
    if (by == fxAuthLookup::ById)
        group->m_dwGroupId = id;
    else if (by == fxAuthLookup::ByDN)
        group->m_strDN = name;
    else
        group->m_strGroupName = name;
    // Unlike LookupUser, there is no disabled check here: every group that is found is cached.
    provider->GetGroupInfo(*this, *group, by);
    if (QVGetLastError() == 0 && !group->m_bFound) QVSetError(FXUA_ERR_NOT_FOUND, 0);
    if (QVGetLastError() != 0) return {};
    m_groups.Add(group.get());
    return group;
}

qvRef<fxAuthUserRec> fxUserAuth::GetUserInfo(qvStringView userName) {
    qvAutoLock lock(m_csErrorHandler);
    const auto start = SteadyClock::now();
    qvRef<fxAuthUserRec> user;
    // Operation resets the error to 0 before the lookup. The log line then shows the error the
    // lookup left.
    Operation(true, [&] { user = LookupUser(fxAuthLookup::ByName, userName, 0); });
    QVLog5(u"GetUserInfo(%s) returned [%s], Elapsed Time: %ums", userName, QVGetErrorText(),
           ElapsedMs(start));
    return user;
}

qvRef<fxAuthUserRec> fxUserAuth::GetUserInfo(std::uint32_t userId) {
    qvAutoLock lock(m_csErrorHandler);
    const auto start = SteadyClock::now();
    qvRef<fxAuthUserRec> user;
    Operation(true, [&] { user = LookupUser(fxAuthLookup::ById, {}, userId); });
    QVLog5(u"GetUserInfo(%u) returned [%s], Elapsed Time: %ums", userId, QVGetErrorText(),
           ElapsedMs(start));
    return user;
}

qvRef<fxAuthGroupRec> fxUserAuth::GetGroupInfo(qvStringView groupName) {
    qvAutoLock lock(m_csErrorHandler);
    qvRef<fxAuthGroupRec> group;
    // Unlike the other three lookups, this one keeps no timer and writes no log line.
    Operation(true, [&] { group = LookupGroup(fxAuthLookup::ByName, groupName, 0); });
    return group;
}

qvRef<fxAuthGroupRec> fxUserAuth::GetGroupInfo(std::uint32_t groupId) {
    qvAutoLock lock(m_csErrorHandler);
    const auto start = SteadyClock::now();
    qvRef<fxAuthGroupRec> group;
    Operation(true, [&] { group = LookupGroup(fxAuthLookup::ById, {}, groupId); });
    QVLog5(u"GetGroupInfo(%u) returned [%s], Elapsed Time: %ums", groupId, QVGetErrorText(),
           ElapsedMs(start));
    return group;
}

// --- member lists ----------------------------------------------------------------------------

std::uint32_t fxUserAuth::GenMembers(qvStringView groupName, qvString& ids, qvString& list) {
    qvAutoLock lock(m_csErrorHandler);
    const auto start = SteadyClock::now();
    // The outputs are cleared first, so any return from the body before rendering leaves them
    // empty.
    ids.clear();
    list.clear();
    const std::uint32_t result = Operation(true, [&] {
        auto group = LookupGroup(fxAuthLookup::ByName, groupName, 0);
        if (!group) return;
        // A group with zero members counts as not generated, so an empty group asks the provider
        // on every call. The flag is cleared before the provider call, so a failing call leaves it
        // false.
        if (!group->m_bMembersGenerated || group->GetMemberCount() == 0) {
            group->m_members.clear();
            group->m_bMembersGenerated = false;
            if (Provider()->GenMembers(*this, *group) != 0) return;
            group->m_bMembersGenerated = true;
        }
        group->RenderMembers(ids, list);
    });
    // Clearing again covers a body that threw after writing part of the outputs.
    if (result != 0) {
        ids.clear();
        list.clear();
    }
    QVLog5(u"GenMembers(%s) returned [%s], Elapsed Time: %ums", groupName, QVGetErrorText(),
           ElapsedMs(start));
    return QVGetLastError();
}

std::uint32_t fxUserAuth::GenMembership(qvStringView userName, qvString& ids, qvString& list) {
    qvAutoLock lock(m_csErrorHandler);
    const auto start = SteadyClock::now();
    ids.clear();
    list.clear();
    const std::uint32_t result = Operation(true, [&] {
        auto user = LookupUser(fxAuthLookup::ByName, userName, 0);
        if (!user) return;
        // Membership is generated once per cached user record. A flushed or expired record starts
        // again without it.
        if (!user->m_bMembershipGenerated) {
            user->m_strMembership.clear();
            user->m_strMembershipIds.clear();
            if (Provider()->GenMembership(*this, *user) != 0) return;
            user->m_bMembershipGenerated = true;
        }
        const std::uint32_t gid = user->m_dwPrimaryGID;
        if (gid != 0 && !user->HasMembershipId(gid)) {
            // The public GetGroupInfo runs its own Operation, which resets the error first. It may
            // also flush the user cache when the group has expired; the local `user` reference
            // keeps the record being filled.
            if (auto group = GetGroupInfo(gid)) {
                user->AddMembership(gid, group->m_strGroupName);
            } else {
                QVLog1(u"GenMembership(%s), made call to GetGroupInfo(GID=%u) which failed: %s",
                       userName, gid, QVGetErrorText());
                // A failed primary-group lookup is only logged. The error is cleared so the call
                // still succeeds with the lists the provider gave.
                QVSetError(0, 0);  // the list goes out without the primary group
            }
        }
        ids = user->m_strMembershipIds;
        list = user->m_strMembership;
    });
    if (result != 0) {
        ids.clear();
        list.clear();
    }
    QVLog5(u"GenMembership(%s) returning: [%s], Elapsed Time: %ums", userName, QVGetErrorText(),
           ElapsedMs(start));
    return QVGetLastError();
}

std::uint32_t fxUserAuth::MakeListUnique(qvString& ids, qvString& list) {
    qvAutoLock lock(m_csErrorHandler);
    const auto start = SteadyClock::now();
    // With `false`, a throw inside fxMakeListUnique leaves the error Operation just set to 0.
    Operation(false, [&] { fxMakeListUnique(ids, list); });
    QVLog5(u"MakeListUnique() Elapsed Time: %ums", ElapsedMs(start));
    return QVGetLastError();
}

// --- whole caches ----------------------------------------------------------------------------

std::uint32_t fxUserAuth::CacheUsers() {
    qvAutoLock lock(m_csErrorHandler);
    const auto start = SteadyClock::now();
    Operation(true, [&] {
        fxUserAuthProvider* provider = Provider();
        if (!provider) return;
        // A non-empty cache that is still fresh is kept and the call succeeds; an empty cache
        // always reloads. For example, cached at 1000 with life 1800, a call at now 2500 returns
        // without touching the provider.
        if (!m_users.Empty() && !IsCacheStale(m_dwUsersCachedAt, GetNTUserCacheLife())) return;
        FlushEntireCache(FXUA_CACHE_USERS);
        if (provider->CacheUsers(*this) != 0) return;
        // The stamp and flag are set only after the provider succeeds. A failed load leaves the
        // cache flushed with stamp 0, so the next call retries.
        m_dwUsersCachedAt = Now();
        m_bUsersCached = true;
    });
    QVLog5(u"CacheUsers() returning [%s], Elapsed Time: %ums", QVGetErrorText(), ElapsedMs(start));
    return QVGetLastError();
}

std::uint32_t fxUserAuth::CacheGroups(qvStringView names) {
    qvAutoLock lock(m_csErrorHandler);
    // Unlike CacheUsers, this returns Operation's result directly and writes no log line.
    return Operation(false, [&] {
        if (HoldsNul(names)) {
            QVSetError(QVERR_INVALID_ARGUMENT, 0);
            return;
        }
        fxUserAuthProvider* provider = Provider();
        if (!provider) return;
        if (!m_groups.Empty() && !IsCacheStale(m_dwGroupsCachedAt, GetNTGroupCacheLife())) return;
        FlushEntireCache(FXUA_CACHE_GROUPS);
        // Reloading groups also empties the user cache, which matches the flush LookupGroup does
        // when a group expires.
        FlushEntireCache(FXUA_CACHE_USERS);
        if (provider->CacheGroups(*this, names) != 0) return;
        m_dwGroupsCachedAt = Now();
        m_bGroupsCached = true;
    });
}

// Flush takes no lock itself; each caller in this file already holds it or runs inside an
// Operation. The stamps are reset even when the cache is already empty.
void fxUserAuth::Flush(std::uint32_t kind) {
    std::shared_ptr<void> old;
    if (kind == FXUA_CACHE_GROUPS) {
        m_dwGroupsCachedAt = 0;
        m_bGroupsCached = false;
        if (m_groups.Empty()) return;
        // Detach leaves the cache empty. Converting to `shared_ptr<void>` keeps the Maps deleter,
        // so the maps are destroyed as their own type on the thread.
        old = std::shared_ptr<fxAuthGroupCache::Maps>(m_groups.Detach());
    } else {
        m_dwUsersCachedAt = 0;
        m_bUsersCached = false;
        if (m_users.Empty()) return;
        old = std::shared_ptr<fxAuthUserCache::Maps>(m_users.Detach());
    }
    // The thread is the only holder of the old maps: dropping them there releases every record.
    m_releaser.Run([maps = std::move(old)]() mutable { maps.reset(); });
}

std::uint32_t fxUserAuth::FlushEntireCache(std::uint32_t kind) {
    qvAutoLock lock(m_csErrorHandler);
    const auto start = SteadyClock::now();
    Operation(false, [&] {
        // An unknown kind sets QVERR_INVALID_ARGUMENT and, by the branches below, writes no log
        // line.
        if (kind != FXUA_CACHE_GROUPS && kind != FXUA_CACHE_USERS) {
            QVSetError(QVERR_INVALID_ARGUMENT, 0);
            return;
        }
        Flush(kind);
    });
    if (kind == FXUA_CACHE_GROUPS)
        QVLog5(u"FlushEntireCache(GROUP) Elapsed Time: %ums", ElapsedMs(start));
    else if (kind == FXUA_CACHE_USERS)
        QVLog5(u"FlushEntireCache(USER) Elapsed Time: %ums", ElapsedMs(start));
    return QVGetLastError();
}

}  // namespace qvx
