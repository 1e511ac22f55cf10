#pragma once
// The settings of one administered server: the 180 server keys (in the inherited parameter map,
// beside the shared keys), the directory-authentication settings (section "FXUA"), the shared
// settings (section "FXShared") and the cluster settings (section "FXCluster"). It also tells the
// server's folders from its keys and its three default roots.
// It owns a template group and a template user list made for it.
#include <cstdint>
#include <memory>

#include "foundation/qvRegistry.h"
#include "params/fxClusterParams.h"
#include "params/fxServerDirs.h"
#include "params/fxServerValues.h"
#include "params/fxSharedParams.h"
#include "userauth/fxUserAuth.h"

namespace qvx {

class fxGroupParams;
class fxUserParams;

class fxServerParams : public fxSharedParams {
public:
    // The defaults of server id 0.
    fxServerParams();
    ~fxServerParams() override;
    fxServerParams(const fxServerParams&) = delete;
    fxServerParams& operator=(const fxServerParams&) = delete;

    // Server lists alive in this process.
    static std::int32_t LiveServerCount();

    // Slots 6 and 7: the XML form under the tag "fxServerParams".
    qvString& QVGetErrorXML(qvString& out) override;
    std::uint32_t QVSetErrorXML(qvStringView xml) override;
    // "<tag>", the 180 server keys in table order and the "FXUA" section (when bit 0x01 of the
    // section mask is set), the "FXShared" and "FXCluster" sections, "</tag>".
    std::uint32_t GetXML(qvString& out, qvStringView tag) override;
    // Through SetXML, or on an already parsed document (the root is the first element named `tag`
    // in `scope`'s subtree, `scope` included): the server keys found outside the embedded
    // sections, then the "FXUA", "FXShared" and "FXCluster" sections when present. XML that does
    // not parse or lacks `tag` changes nothing.
    std::uint32_t SetXMLElement(qvXMLElement& scope, qvStringView tag) override;

    // The value of `name` from the first section that has it: the server keys (and this list's
    // map), the authentication settings, the cluster settings, then the shared part.
    bool GetParam(qvStringView name, qvString& out) override;
    // SetValue on the first of the same sections that has `name`; else the shared part decides.
    bool SetParam(qvStringView name, qvStringView value) override;
    using fxSharedParams::SetParam;

    // Level 1; the shared defaults (inherit value 0) and the authentication defaults for the
    // server; the 180 keys; the three default roots; the cluster defaults with ClusterHost :=
    // Host; the template group and user defaults for the server. Returns the error.
    std::uint32_t SetDefaults(std::uint32_t serverId);
    using fxSharedParams::SetDefaults;

    // Opens the server's key (`registryPath` joined with "\Servers\<id>"; errors 1100 and 1101),
    // moves its older value names to the current ones and, when bit 0x01 of the section mask is
    // set, loads the 180 keys; then the shared keys. Returns the error.
    std::uint32_t LoadServer(qvRegistry& registry, qvStringView registryPath, std::uint32_t serverId);

    // The group and user lists a new group or user of this server starts from.
    fxGroupParams& GetTemplateGroup() { return *m_templateGroup; }
    fxUserParams& GetTemplateUser() { return *m_templateUser; }

    // The member ids of a directory group ("5|9|"), read through the authentication settings
    // after they are configured for this server and given its id map database (DatabaseDSN,
    // DBUID, DBPWD, DBNAME). Returns the error, which is also set on this list.
    std::uint32_t GenMembers(qvStringView groupName, qvString& ids);

    fxUserAuth& GetUserAuth() { return m_auth; }
    fxClusterParams& GetClusterParams() { return m_cluster; }
    std::uint32_t GetServerId() const { return m_dwServerId; }
    const fxServerRoots& GetDefaultRoots() const { return m_roots; }

    // --- folders (each non-empty folder ends in a backslash) ---------------------------------
    // Slot 38.
    virtual qvString& GetBaseDataDir(qvString& out);
    qvString GetBaseLogDir() { return Dir(fxServerDir::BaseLog); }
    qvString GetUserDataDir() { return Dir(fxServerDir::UserData); }
    qvString GetTempDataDir() { return Dir(fxServerDir::TempData); }
    qvString GetSSLCertStoreFolder() { return Dir(fxServerDir::SSLCertStore); }
    qvString GetPGPKeyringFolder() { return Dir(fxServerDir::PGPKeyring); }
    qvString GetDoveDiroraFolder() { return Dir(fxServerDir::DoveDirora); }
    qvString GetSFTPHostKeyFolder() { return Dir(fxServerDir::SFTPHostKey); }
    qvString GetDatabaseDir() { return Dir(fxServerDir::Database); }

    // --- values read or written through a rule ------------------------------------------------
    // -1: the current LogFormat; 0: LogFieldsText; any other format: LogFieldsW3C.
    qvString& GetLogFields(qvString& out, std::int32_t format) { return out = fxGetLogFields(*this, format); }
    qvString& GetDefaultLogFields(qvString& out, std::int32_t format) {
        return out = fxGetDefaultLogFields(*this, format);
    }
    bool IsStatsMaskSet(std::int32_t index) { return fxIsStatsMaskSet(*this, index); }
    qvString& GetStatsDBName(qvString& out) { return out = fxGetStatsDBName(*this); }
    // The ODBC password, kept as an encrypted setting blob (at most 1023 bytes).
    // `key` null: the installation's secret key.
    std::uint32_t GetDBPWD(qvString& password, const qvSecretKey* key = nullptr) {
        return fxGetDBPassword(*this, password, key);
    }
    std::uint32_t SetDBPWD(qvStringView password, const qvSecretKey* key = nullptr) {
        return fxSetDBPassword(*this, password, key);
    }
    std::uint32_t SetDoveDiroraInstallDate(qvStringView date) {
        return fxSetSecretSetting(*this, u"DoveDiroraInstallDate", date);
    }

    // --- typed accessors (a missing numeric key reads as 0 and is created) --------------------
    qvString GetServerName() { return GetValue(u"ServerName"); }
    void SetServerName(qvStringView name) { SetValue(u"ServerName", name); }
    qvString GetHost() { return GetValue(u"Host"); }
    std::uint16_t GetPort() { return GetShort(u"Port", 0); }
    void SetBaseLogDir(qvStringView dir) { SetValue(u"BaseLogDir", dir); }

    std::int32_t GetLogWebUIVerbose() { return GetLong(u"LogWebUIVerbose", 0); }
    std::int32_t GetAllowGroupList() { return GetLong(u"AllowGroupList", 0); }
    std::int32_t GetAllowUserList() { return GetLong(u"AllowUserList", 0); }
    std::int32_t GetDefaultUserQuotaEnabled() { return GetLong(u"DefaultUserQuotaEnabled", 0); }
    std::int32_t GetLogToFile() { return GetLong(u"LogToFile", 0); }
    void SetLogToFile(std::int32_t value) { SetSigned(u"LogToFile", value); }
    std::int32_t GetLogToScreen() { return GetLong(u"LogToScreen", 0); }
    std::int32_t GetLogWrap() { return GetLong(u"LogWrap", 0); }
    std::int32_t GetLogNameUsePrefix() { return GetLong(u"LogNameUsePrefix", 0); }
    std::int32_t GetAllowAnonymous() { return GetLong(u"AllowAnonymous", 0); }
    void SetAllowAnonymous(std::int32_t value) { SetSigned(u"AllowAnonymous", value); }
    std::int32_t GetUseStdUnixDirs() { return GetLong(u"UseStdUnixDirs", 0); }
    std::int32_t GetFtpsImplicit() { return GetLong(u"FtpsImplicit", 0); }
    std::int32_t GetEmailServerSecure() { return GetLong(u"EmailServerSecure", 0); }
    std::int32_t GetStatsEnabled() { return GetLong(u"StatsEnabled", 0); }
    std::int32_t GetStatsArchive() { return GetLong(u"StatsArchive", 0); }

    std::uint32_t GetHttpsPort() { return GetUInt(u"HttpsPort", 0); }
    std::uint32_t GetDefaultUserQuota() { return GetUInt(u"DefaultUserQuota", 0); }
    std::uint32_t GetLogFormat() { return GetUInt(u"LogFormat", 0); }
    std::uint32_t GetLogRotation() { return GetUInt(u"LogRotation", 0); }
    void SetLogRotation(std::uint32_t value) { SetUnsigned(u"LogRotation", value); }
    std::uint32_t GetLogWrapLength() { return GetUInt(u"LogWrapLength", 0); }
    std::uint32_t GetFtpsImplicitPort() { return GetUInt(u"FtpsImplicitPort", 0); }
    std::uint32_t GetEmailServerPort() { return GetUInt(u"EmailServerPort", 0); }
    std::uint32_t GetStatsRotation() { return GetUInt(u"StatsRotation", 0); }
    std::uint32_t GetStatsArchiveDate() { return GetUInt(u"StatsArchiveDate", 0); }
    void SetStatsArchiveDate(std::uint32_t value) { SetUnsigned(u"StatsArchiveDate", value); }

    std::int32_t GetLogLevel() { return GetInt(u"LogLevel", 0); }
    void SetLogLevel(std::int32_t value) { SetSigned(u"LogLevel", value); }
    std::int32_t GetTimeZoneMinutes() { return GetInt(u"TimeZoneMinutes", 0); }

    qvString GetDatabaseDSN() { return GetValue(u"DatabaseDSN"); }
    // The id map database: set here and in the authentication settings.
    void SetDatabaseDSN(qvStringView dsn) { SetDatabaseSetting(u"DatabaseDSN", dsn); }
    qvString GetDBUID() { return GetValue(u"DBUID"); }
    void SetDBUID(qvStringView user) { SetDatabaseSetting(u"DBUID", user); }
    qvString GetDBNAME() { return GetValue(u"DBNAME"); }
    void SetDBNAME(qvStringView name) { SetDatabaseSetting(u"DBNAME", name); }

    qvString GetLogFieldsW3C() { return GetValue(u"LogFieldsW3C"); }
    qvString GetEmailServer() { return GetValue(u"EmailServer"); }
    qvString GetStatsMask() { return GetValue(u"StatsMask"); }
    qvString GetStatsDSN() { return GetValue(u"StatsDSN"); }
    qvString GetStatsDBNAME() { return GetValue(u"StatsDBNAME"); }
    qvString GetStatsDBCONNSTR() { return GetValue(u"StatsDBCONNSTR"); }
    qvString GetUserDirectory() { return GetValue(u"UserDirectory"); }

private:
    qvString Dir(fxServerDir dir);
    void SetDatabaseSetting(qvStringView name, qvStringView value);

    fxUserAuth m_auth;
    fxClusterParams m_cluster;
    fxServerRoots m_roots;
    std::uint32_t m_dwServerId = 0;
    std::unique_ptr<fxGroupParams, qvReleaser> m_templateGroup;
    std::unique_ptr<fxUserParams, qvReleaser> m_templateUser;
};

}  // namespace qvx
