#pragma once
// A server's directory authentication: its settings (a parameter list with the tag "FXUA") and a
// cache of the user and group records read from the directory through the provider that
// AuthType selects, with the id map that gives directory ids their numbers.
//
// Secrets: the bind password (LDAPCreationDateTime), the ODBC directory's login
// (AuthODBCTimestamp) and the id map database's password (DBPWD) are kept only in their sealed
// form and decoded at the moment of use; no log line of this layer shows them ("<hidden>").
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>

#include "parambase/qvBaseParamList.h"
#include "platform/ComApartment.h"
#include "userauth/fxAuthCache.h"
#include "userauth/fxAuthIdMap.h"
#include "userauth/fxBackgroundRelease.h"
#include "userauth/fxUserAuthProvider.h"

namespace qvx {

class qvDatabase;

// Error of an AuthType this layer does not know.
inline constexpr std::uint32_t FXUA_ERR_UNKNOWN_AUTHTYPE = 65535;
// Error of a lookup that found nothing (or only a hidden disabled account) without a provider
// error to tell.
inline constexpr std::uint32_t FXUA_ERR_NOT_FOUND = 1116;
inline constexpr std::uint32_t FXUA_ERR_NOT_ENABLED = 1117;
// Error of an AuthType whose provider this build lacks.
inline constexpr std::uint32_t FXUA_ERR_NO_PROVIDER = 1113;

// The kinds FlushEntireCache takes.
inline constexpr std::uint32_t FXUA_CACHE_GROUPS = 1;
inline constexpr std::uint32_t FXUA_CACHE_USERS = 2;

class fxUserAuth : public qvBaseParamList {
public:
    static constexpr char16_t kTag[] = u"FXUA";

    // Seconds since 1970.
    using Clock = std::function<std::uint32_t()>;
    using ProviderFactory = std::function<std::unique_ptr<fxUserAuthProvider>(fxAuthProviderKind)>;

    fxUserAuth();
    ~fxUserAuth() override;

    // The XML form under the tag "FXUA".
    qvString& QVGetErrorXML(qvString& out) override;
    std::uint32_t QVSetErrorXML(qvStringView xml) override;

    // Error := 0; a non-zero server id becomes the server id; empty base DNs take the default
    // made from AuthDomainName; the Active Directory SID prefixes are forgotten.
    std::uint32_t Configure(std::uint32_t serverId);

    // A referenced record, or none (the error says why).
    qvRef<fxAuthUserRec> GetUserInfo(qvStringView userName);
    qvRef<fxAuthUserRec> GetUserInfo(std::uint32_t userId);
    qvRef<fxAuthGroupRec> GetGroupInfo(qvStringView groupName);
    qvRef<fxAuthGroupRec> GetGroupInfo(std::uint32_t groupId);

    // The group's members as an id list and a member list; on failure both stay empty.
    std::uint32_t GenMembers(qvStringView groupName, qvString& ids, qvString& list);
    // The user's groups as an id list and a member list.
    std::uint32_t GenMembership(qvStringView userName, qvString& ids, qvString& list);
    std::uint32_t CacheUsers();
    // `names`: group names separated by bars; empty for every group.
    std::uint32_t CacheGroups(qvStringView names);
    // FXUA_CACHE_GROUPS or FXUA_CACHE_USERS: the old records are released on a background
    // thread; the caller does not wait.
    std::uint32_t FlushEntireCache(std::uint32_t kind);
    std::uint32_t MakeListUnique(qvString& ids, qvString& list);

    // --- settings ----------------------------------------------------------------------------
    std::uint32_t GetAuthType() { return GetULong(u"AuthType", 0); }
    qvString GetAuthDomainName(qvString* out = nullptr) { return Text(u"AuthDomainName", out); }
    std::uint32_t GetLDAPServerPort() { return GetULong(u"LDAPServerPort", 389); }
    std::uint32_t GetNTUserCacheLife() { return GetULong(u"NTUserCacheLife", 1800); }
    std::uint32_t GetNTGroupCacheLife() { return GetULong(u"NTGroupCacheLife", 1800); }
    qvString GetAuthPCName(qvString* out = nullptr) { return Text(u"AuthPCName", out); }
    qvString GetLDAPUsername(qvString* out = nullptr) { return Text(u"LDAPUsername", out); }
    // The bind password, decoded (empty when none is set or it cannot be decoded; the error
    // then says why).
    qvString GetLDAPCreationDateTime(qvString* out = nullptr);
    qvString GetLDAPUsersBaseDN(qvString* out = nullptr) { return Text(u"LDAPUsersBaseDN", out); }
    qvString GetLDAPGroupsBaseDN(qvString* out = nullptr) { return Text(u"LDAPGroupsBaseDN", out); }
    qvString GetLDAPUserCategoryFilter(qvString* out = nullptr) {
        return Text(u"LDAPUserCategoryFilter", out);
    }
    qvString GetLDAPUserClassFilter(qvString* out = nullptr) {
        return Text(u"LDAPUserClassFilter", out);
    }
    qvString GetLDAPGroupCategoryFilter(qvString* out = nullptr) {
        return Text(u"LDAPGroupCategoryFilter", out);
    }
    qvString GetLDAPGroupClassFilter(qvString* out = nullptr) {
        return Text(u"LDAPGroupClassFilter", out);
    }
    std::uint32_t GetUseNTImpersonation() { return GetULong(u"UseNTImpersonation", 0); }
    bool GetAuthLocalGroups() { return GetULong(u"AuthLocalGroups", 0) != 0; }
    bool GetAuthHideDisabled() { return GetULong(u"AuthHideDisabled", 0) != 0; }
    bool GetUseNTHomeDir() { return GetULong(u"UseNTHomeDir", 0) != 0; }
    std::uint32_t GetAuthPassCipher() { return GetULong(u"AuthPassCipher", 0); }
    bool GetAuthDebug() { return GetULong(u"AuthDebug", 0) != 0; }
    std::uint32_t GetAuthUseSSPI() { return GetULong(u"AuthUseSSPI", 0); }
    std::int32_t GetLDAPBindMethod() { return GetInt(u"LDAPBindMethod", 1158); }
    std::int32_t GetLDAPGroupSearchScope() { return GetInt(u"LDAPGroupSearchScope", 2); }
    std::int32_t GetLDAPUserSearchScope() { return GetInt(u"LDAPUserSearchScope", 2); }
    bool GetLDAPUsePagedSearch() { return GetULong(u"LDAPUsePagedSearch", 1) != 0; }
    qvString GetAuthSidPrefix(qvString* out = nullptr) { return Text(u"AuthSidPrefix", out); }
    std::uint32_t GetLDAPServerTimeout() { return GetULong(u"LDAPServerTimeout", 60); }
    bool GetLDAPServerSSL() { return GetULong(u"LDAPServerSSL", 0) != 0; }
    qvString GetAuthMapDBDir(qvString* out = nullptr) { return Text(u"AuthMapDBDir", out); }
    qvString GetLDAPAttrGroupId(qvString* out = nullptr) { return Text(u"LDAPAttrGroupId", out); }
    qvString GetLDAPAttrGroupName(qvString* out = nullptr) {
        return Text(u"LDAPAttrGroupName", out);
    }
    qvString GetLDAPAttrGroupDN(qvString* out = nullptr) { return Text(u"LDAPAttrGroupDN", out); }
    qvString GetLDAPAttrGroupMembers(qvString* out = nullptr) {
        return Text(u"LDAPAttrGroupMembers", out);
    }
    qvString GetLDAPAttrOrgUnitName(qvString* out = nullptr) {
        return Text(u"LDAPAttrOrgUnitName", out);
    }
    qvString GetLDAPAttrUserId(qvString* out = nullptr) { return Text(u"LDAPAttrUserId", out); }
    qvString GetLDAPAttrUserName(qvString* out = nullptr) { return Text(u"LDAPAttrUserName", out); }
    qvString GetLDAPAttrUserDN(qvString* out = nullptr) { return Text(u"LDAPAttrUserDN", out); }
    qvString GetLDAPAttrUserMemberOf(qvString* out = nullptr) {
        return Text(u"LDAPAttrUserMemberOf", out);
    }
    qvString GetLDAPAttrUserFullName(qvString* out = nullptr) {
        return Text(u"LDAPAttrUserFullName", out);
    }
    qvString GetLDAPAttrUserHomeDir(qvString* out = nullptr) {
        return Text(u"LDAPAttrUserHomeDir", out);
    }
    qvString GetLDAPAttrUserPrimGID(qvString* out = nullptr) {
        return Text(u"LDAPAttrUserPrimGID", out);
    }
    qvString GetLDAPAttrUserEnabled(qvString* out = nullptr) {
        return Text(u"LDAPAttrUserEnabled", out);
    }
    qvString GetLDAPAttrUserEmail(qvString* out = nullptr) {
        return Text(u"LDAPAttrUserEmail", out);
    }
    qvString GetAuthODBCDSN(qvString* out = nullptr) { return Text(u"AuthODBCDSN", out); }
    // The ODBC directory's login, decoded: user name and password joined by a bar.
    qvString GetAuthODBCTimestamp(qvString* out = nullptr);
    qvString GetDatabaseDSN(qvString* out = nullptr) { return Text(u"DatabaseDSN", out); }
    qvString GetDBUID(qvString* out = nullptr) { return Text(u"DBUID", out); }
    // The id map database's password, decoded.
    qvString GetDBPWD(qvString* out = nullptr);
    qvString GetDBNAME(qvString* out = nullptr) { return Text(u"DBNAME", out); }

    void SetLDAPUsersBaseDN(qvStringView dn) { SetValue(u"LDAPUsersBaseDN", dn); }
    void SetLDAPGroupsBaseDN(qvStringView dn) { SetValue(u"LDAPGroupsBaseDN", dn); }
    void SetDatabaseDSN(qvStringView dsn) { SetValue(u"DatabaseDSN", dsn); }
    void SetDBUID(qvStringView user) { SetValue(u"DBUID", user); }
    void SetDBNAME(qvStringView name) { SetValue(u"DBNAME", name); }
    // The secrets are sealed into the encrypted setting blob before they are stored; a secret
    // that cannot be sealed is not stored (the error says why) and the key keeps its value.
    std::uint32_t SetDBPWD(qvStringView password) { return SetSecret(u"DBPWD", password); }
    std::uint32_t SetLDAPCreationDateTime(qvStringView password) {
        return SetSecret(u"LDAPCreationDateTime", password);
    }
    std::uint32_t SetAuthODBCTimestamp(qvStringView login) {
        return SetSecret(u"AuthODBCTimestamp", login);
    }

    // --- for the providers (run under the object's lock) --------------------------------------
    std::uint32_t GetServerId() const { return m_dwServerId; }
    // AuthPCName with two backslashes in front (unless it has them); empty for this computer.
    qvString GetMachineName();
    std::uint32_t Now() const { return m_clock(); }
    // New records with CachedAt := now.
    qvRef<fxAuthUserRec> NewUserRec();
    qvRef<fxAuthGroupRec> NewGroupRec();
    fxAuthUserCache& UserCache() { return m_users; }
    fxAuthGroupCache& GroupCache() { return m_groups; }
    // Whether a cached record has outlived its cache life (age strictly greater than the life).
    bool IsExpired(const fxAuthUserRec& user);
    bool IsExpired(const fxAuthGroupRec& group);
    // The Active Directory SID prefixes (Configure clears them).
    qvString m_strSidPrefix;
    qvString m_strShortSidPrefix;
    std::uint32_t m_dwFirstSubAuthority = 0;

    // The id map: load (LDAP and ADSI operations start with it), number assignment, save (they
    // end with it). Load and save return their own result (0 when there was nothing to do) and
    // set the object's error only when they fail.
    std::uint32_t _idmap_loadmaps();
    void _idmap_userid_fixup(fxAuthUserRec& user);
    void _idmap_groupid_fixup(fxAuthGroupRec& group);
    std::uint32_t _idmap_savemaps();
    fxAuthIdMap& UserIdMap() { return m_userIds; }
    fxAuthIdMap& GroupIdMap() { return m_groupIds; }

    // --- seams for tests and owners -----------------------------------------------------------
    // The LDAP client's options that are not settings of the server: the PEM file of the CAs that
    // TLS connections trust (empty: the system's trust store, or LDAPTLS_CACERT) and the page
    // size of paged searches.
    void SetLdapTrustedCAFile(qvStringView path) { m_strLdapCAFile = path; }
    const qvString& GetLdapTrustedCAFile() const { return m_strLdapCAFile; }
    // A bind password for this object only, used instead of LDAPCreationDateTime: never stored,
    // never part of the settings or their XML, wiped when replaced and with the object (a tool
    // that tries settings before they are applied). Empty: the stored password.
    void SetTransientBindPassword(qvStringView password);
    // The password a bind uses: the transient one, else LDAPCreationDateTime decoded.
    qvString GetBindPassword();
    void SetLdapPageSize(std::uint32_t size) { m_dwLdapPageSize = size ? size : 10000; }
    std::uint32_t GetLdapPageSize() const { return m_dwLdapPageSize; }
    void SetClock(Clock clock);
    // Providers already made are disconnected and dropped.
    void SetProviderFactory(ProviderFactory factory);
    // The folder whose "fxuserauth.mdb" is the default id map database.
    void SetInstallFolder(qvStringView folder) { m_strInstallFolder = folder; }
    // Waits until the records of earlier flushes are released.
    void WaitForReleases() { m_releaser.Wait(); }
    // Times of the last full caching (0 = never) and whether it completed.
    std::uint32_t GetUsersCachedAt() const { return m_dwUsersCachedAt; }
    std::uint32_t GetGroupsCachedAt() const { return m_dwGroupsCachedAt; }

    // The default id map database: its data source name and file.
    static constexpr char16_t kDefaultIdMapDSN[] = u"qvn_fxuserauth";
    static constexpr char16_t kDefaultIdMapFile[] = u"fxuserauth.mdb";

private:
    qvString Text(qvStringView key, qvString* out);
    qvString Secret(qvStringView key, qvString* out);
    std::uint32_t SetSecret(qvStringView key, qvStringView secret);
    void DefineSettings();
    // The provider AuthType selects, made on first use; null with the error set otherwise.
    fxUserAuthProvider* Provider();
    template <class Body>
    std::uint32_t Operation(bool setErrorOnCatch, Body&& body,
                            std::source_location where = std::source_location::current());
    void SetCaughtOperationError();
    qvRef<fxAuthUserRec> LookupUser(fxAuthLookup by, qvStringView name, std::uint32_t id);
    qvRef<fxAuthGroupRec> LookupGroup(fxAuthLookup by, qvStringView name, std::uint32_t id);
    void Flush(std::uint32_t kind);
    bool IsCacheStale(std::uint32_t cachedAt, std::uint32_t life);
    // Opens the id map database (DatabaseDSN or the default). Null with the error set on failure.
    qvRef<qvDatabase> OpenIdMapDatabase(bool logDefault);
    // Gives the records whose directory id changed number their new one, in the caches too.
    void RenumberUsers(const std::vector<qvString>& nativeIds);
    void RenumberGroups(const std::vector<qvString>& nativeIds);

    platform::ComApartment m_com;
    Clock m_clock;
    ProviderFactory m_factory;
    std::array<std::unique_ptr<fxUserAuthProvider>, kAuthProviderKinds> m_providers;
    std::uint32_t m_dwServerId = 0;
    qvString m_strInstallFolder;
    qvString m_strLdapCAFile;
    qvString m_strTransientBindPassword;
    std::uint32_t m_dwLdapPageSize = 10000;

    fxAuthUserCache m_users;
    fxAuthGroupCache m_groups;
    std::uint32_t m_dwUsersCachedAt = 0;
    std::uint32_t m_dwGroupsCachedAt = 0;
    bool m_bUsersCached = false;
    bool m_bGroupsCached = false;

    fxAuthIdMap m_userIds;
    fxAuthIdMap m_groupIds;
    // The records numbered with pairs not stored yet: a save that finds a number taken renumbers
    // them (and their cache entries).
    std::vector<qvRef<fxAuthUserRec>> m_idmapUserRecs;
    std::vector<qvRef<fxAuthGroupRec>> m_idmapGroupRecs;

    fxBackgroundRelease m_releaser;  // last: joined before the caches and maps go
};

// Runs a public operation: error := 0, the body under the lock and the catch-all. A caught
// exception sets 1000 with the thread's last Windows error where `setErrorOnCatch` says so and
// leaves the error as it was otherwise.
template <class Body>
std::uint32_t fxUserAuth::Operation(bool setErrorOnCatch, Body&& body,
                                    std::source_location where) {
    qvAutoLock lock(m_csErrorHandler);
    QVSetError(0, 0);
    return qvGuarded(
        [&] {
            body();
            return QVGetLastError();
        },
        [&] {
            if (setErrorOnCatch) SetCaughtOperationError();
            return QVGetLastError();
        },
        where);
}

}  // namespace qvx
