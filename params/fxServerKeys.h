#pragma once
// The server settings: the 180 keys of a server in their fixed order (the order of the XML form
// and of loading), each with its type, whether an empty stored text is allowed, and its default.
// A few defaults depend on the server id, the product profile or the machine; the rest are fixed.
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "parambase/qvBaseParamList.h"

namespace qvx {

enum class fxServerKeyType : std::uint8_t {
    Number,  // signed decimal text, defined with AddSigned
    Text,
    Binary,  // base64 text of bytes (parameter type 2), stored as a binary registry value
};

// Defaults that are not one fixed value.
enum class fxServerKeyVariant : std::uint8_t {
    None,
    ServerOne,     // text: `text` for server id 1, else empty
    ProfileTwo,    // number: `profileTwoNumber` in product profile 2, else `number`
    TimeZoneBias,  // number: the local time-zone bias in minutes
};

struct fxServerKeyDef {
    const char16_t* name;
    fxServerKeyType type;
    std::int32_t number = 0;
    const char16_t* text = u"";
    bool allowEmpty = true;
    fxServerKeyVariant variant = fxServerKeyVariant::None;
    std::int32_t profileTwoNumber = 0;
};

inline constexpr std::size_t kServerKeyCount = 180;

// The server name of server 1 when none is set.
inline constexpr char16_t kLocalAdminServerName[] = u"Local Administration Server";

// Message defaults (the percent-delimited macros are expanded by the server).
inline constexpr char16_t kBannerMsg[] = u"%OEMPRODUCTDISPLAYNAME% %VER% Ready.";
inline constexpr char16_t kNoAnonMsg[] = u"Anonymous access is not permitted on this server.";
inline constexpr char16_t kOfflineMsg[] = u"The server is currently offline. Please try again later.";
inline constexpr char16_t kGoingOfflineMsg[] =
    u"The server is going offline; you will now be disconnected. Please try again later.";
inline constexpr char16_t kStatMsg[] =
    u"%SERVERNAME% Statistics:\r\n"
    u" Server Version: %VER%\r\n"
    u" Running on Machine: %DOMAINNAME%\r\n"
    u" Server Stats for %SERVERNAME%\r\n"
    u"  Server Start Time: %SSSTARTTIME%\r\n"
    u"  Server Running Time: %SSRUNTIME%\r\n"
    u"  Files Uploaded: %SSUPCNT%\r\n"
    u"  Files Downloaded: %SSDNCNT%\r\n"
    u"  KB Uploaded: %SSUPKB%kb\r\n"
    u"  KB Downloaded: %SSDNKB% kb\r\n"
    u"  Time Uploading: %SSUPTIME%\r\n"
    u"  Time Downloading: %SSDNTIME%\r\n"
    u"  Upload Bandwidth (KPS): %SSUPKPS% kb/s\r\n"
    u"  Download Bandwidth (KPS): %SSDNKPS% kb/s\r\n"
    u"  Files Transferred: %SSTOTCNT%\r\n"
    u"  KB Transferred: %SSTOTKB% kb\r\n"
    u"  Time Transferring: %SSTOTTIME%\r\n"
    u"  UL/DL Bandwidth (KPS): %SSTOTKPS% kb/s\r\n"
    u" Total Active Connections: %SSTOTCXN%\r\n"
    u" Total Active Users: %SSTOTUSRS%\r\n"
    u" User Stats for %USERNAME% from %CIP%\r\n"
    u"  Files Uploaded: %USUPCNT%\r\n"
    u"  Files Downloaded: %USDNCNT%\r\n"
    u"  KB Uploaded: %USUPKB% kb\r\n"
    u"  KB Downloaded: %USDNKB% kb\r\n"
    u"  Time Uploading: %USUPTIME%\r\n"
    u"  Time Downloading: %USDNTIME%\r\n"
    u"  Upload Bandwidth (KPS): %USUPKPS% kb/s\r\n"
    u"  Download Bandwidth (KPS): %USDNKPS% kb/s\r\n"
    u"  Files Transferred: %USTOTCNT%\r\n"
    u"  KB Transferred: %USTOTKB% kb\r\n"
    u"  Time Transferring: %USTOTTIME%\r\n"
    u"  UL/DL Bandwidth (KPS): %USTOTKPS% kb/s\r\n"
    u" Total Connections: %USTOTCXN%";
inline constexpr char16_t kFtpsBannerMsg[] = u"%OEMPRODUCTDISPLAYNAME% (Secure) %VER% Ready.";
inline constexpr char16_t kFtpsDisabledMsg[] =
    u"SSL support is not currently enabled, or is not available, for this server.";

// The default SFTP ciphers; the last is the SSH name under which Rijndael in CBC mode was
// registered before "aes256-cbc" (still accepted by SSH servers that know the older name).
inline constexpr char16_t kSFTPCipherList[] =
    u"3des-cbc,aes128-cbc,aes192-cbc,aes256-cbc,blowfish-cbc,cast128-cbc,rijndael128-cbc,"
    u"rijndael192-cbc,rijndael256-cbc,rijndael-cbc@lysator.liu.se";

// The default log field lists, each name followed by "|": the text log format (0) and the W3C
// format (every other format).
inline constexpr char16_t kTextLogFields[] = u"Date|Time|ServerId/Socket#|Message|";
inline constexpr char16_t kW3CLogFields[] =
    u"date|time|s-ip|s-port|x-ssocket|c-ip|c-port|x-csocket|cs-username|cs-bytes|sc-bytes|"
    u"cs-uri-stem|sc-status|Message|";

namespace server_keys {
constexpr fxServerKeyDef N(const char16_t* name, std::int32_t number) {
    return {name, fxServerKeyType::Number, number};
}
constexpr fxServerKeyDef N2(const char16_t* name, std::int32_t number, std::int32_t profileTwo) {
    return {name, fxServerKeyType::Number, number, u"", true, fxServerKeyVariant::ProfileTwo, profileTwo};
}
constexpr fxServerKeyDef T(const char16_t* name, const char16_t* text = u"") {
    return {name, fxServerKeyType::Text, 0, text};
}
constexpr fxServerKeyDef M(const char16_t* name, const char16_t* text) {
    return {name, fxServerKeyType::Text, 0, text, false};
}
constexpr fxServerKeyDef B(const char16_t* name) { return {name, fxServerKeyType::Binary}; }
}  // namespace server_keys

inline constexpr std::array<fxServerKeyDef, kServerKeyCount> kServerKeys = [] {
    using namespace server_keys;
    return std::array<fxServerKeyDef, kServerKeyCount>{{
        N(u"RunAtStartup", 1),
        {u"ServerName", fxServerKeyType::Text, 0, kLocalAdminServerName, true, fxServerKeyVariant::ServerOne},
        T(u"ServerDesc"), T(u"Host"), N(u"Port", 21), T(u"BaseLogDir"), T(u"BaseDataDir"),
        T(u"UserDataDir"), T(u"TempDataDir"), T(u"DatabaseDir"),
        // 10
        N(u"LogToFile", 1), N(u"LogToScreen", 1), N(u"LogFormat", 0), N(u"LogRotation", 1),
        N(u"LogDesktopFlags", 2), N(u"LogWebUIVerbose", 0), T(u"SSLCertName"), B(u"SSLCertTimestamp"),
        N(u"HttpPort", 80), N(u"SSLEnable", 0),
        // 20
        N2(u"SSLFIPSEnable", 0, 1), N(u"HttpEnable", 0), N(u"HttpsPort", 443), N(u"HttpsRequireCerts", 0),
        N(u"SSLDisableWeakEncryption", 1), N(u"SSLAllowNonSSL", 1), T(u"SSLCertStoreFolder"),
        N(u"AllowGroupList", 1), N(u"AllowUserList", 1), N(u"DirQuotaEnabled", 0),
        // 30
        N(u"DefaultUserQuotaEnabled", 0), N(u"DefaultUserQuota", 2000), N(u"SessionTimeout", 5),
        N(u"ClientSessionTimeout", 5), N(u"OpLockTimeout", 30), N(u"DormantFileTimeout", 4),
        N(u"KeepAliveMaxRequests", 0), N(u"KeepAliveMaxRequestsCnt", 0), N(u"AuthNTLMEnable", 0),
        N(u"AuthBasicEnable", 1),
        // 40
        N(u"AuthDigestEnable", 1), N(u"AllowPublicAccess", 1), N(u"AllowUsersChangePassword", 1),
        N(u"UseNTFSAcls", 0), T(u"UserDirectory", u"\\usr"), N(u"TicketExpireEditEnable", 1),
        N(u"TicketExpireDefaultType", 0), N(u"TicketExpireDefaultValue", 5), T(u"DatabaseDSN"), T(u"DBUID"),
        // 50
        T(u"DBPWD"), T(u"DBNAME"), N(u"SockSvrMaxFreeSockets", 10), N(u"SockSvrMaxIOBuffers", 10),
        N(u"SockSvrMaxIOBufferSize", 102400), N(u"SockSvrNumThreads", 2), N(u"LogWrap", 0),
        N(u"LogWrapLength", 80), T(u"LogFieldsText", kTextLogFields), T(u"LogFieldsW3C", kW3CLogFields),
        // 60
        N(u"LogLevel", 1), N(u"LogNameUsePrefix", 0), B(u"UNCUser"), B(u"ServerCreateDateTime"),
        M(u"BannerMsg", kBannerMsg), M(u"NoAnonMsg", kNoAnonMsg), M(u"OfflineMsg", kOfflineMsg),
        M(u"GoingOfflineMsg", kGoingOfflineMsg), M(u"StatMsg", kStatMsg), N(u"AllowAnonymous", 0),
        // 70
        N(u"CheckAnonymousPWD", 0), N(u"UseStdUnixDirs", 0), N(u"FolderCase", 0), N(u"FileCase", 0),
        N(u"UTF8Support", 1), N(u"UseRouterHost", 0), N(u"FtpPasvUseLocalIP", 1), T(u"FtpPasvUseLocalIPMask"),
        T(u"RouterHost"), N(u"ModeZ", 1),
        // 80
        N(u"ModeZLevel", 7),
        {u"TimeZoneMinutes", fxServerKeyType::Number, 0, u"", true, fxServerKeyVariant::TimeZoneBias},
        N(u"TimeZoneAdjust", 1), N(u"WSSendTimeout", 60), N(u"WSRecvTimeout", 60), N(u"FtpRecvBufSize", 8192),
        N(u"FtpSendBufSize", 8192), N(u"FtpRandomUserDelay", 1), N(u"FtpNLSTReturnsDirs", 0),
        N(u"FTPLockFileOnWrite", 0),
        // 90
        N(u"FtpsExplicit", 1), N(u"FtpsImplicit", 1), N(u"FtpsImplicitPort", 990), N2(u"FtpsCanCCC", 1, 0),
        M(u"FtpsBannerMsg", kFtpsBannerMsg), M(u"FtpsDisabledMsg", kFtpsDisabledMsg), N(u"FtpsProtoVer", 1),
        N(u"FtpsRequireCerts", 0), N(u"SFTPPort", 22), N(u"SFTPVer", 3),
        // 100
        T(u"SFTPSoftwareVer", u"SSH-2.0-QVN_1.3.1"), N(u"SFTPRequireHK", 0), N(u"SFTPAllowHostKeys", 1),
        T(u"SFTPHostKeyFolder"), N(u"SFTPUseCompression", 0), T(u"SFTPCipherList", kSFTPCipherList),
        T(u"SFTPMACList", u"hmac-sha1"), T(u"SFTPHostKeyName"), B(u"SFTPHKTimestamp"),
        N(u"SFTPLockFileOnWrite", 0),
        // 110
        N2(u"SFTPFIPSEnable", 0, 1), N(u"SrvrFloodProtEnabled", 1), N(u"SrvrFloodProtInterval", 5),
        N(u"SrvrFloodProtValue", 200), N(u"SrvrFloodBanTimeout", 60), N(u"SrvrHackProtEnabled", 1),
        N(u"SrvrHackProtInterval", 5), N(u"SrvrHackProtValue", 10), N(u"SrvrHackBanTimeout", 60), T(u"DMZUrl"),
        // 120
        N(u"DMZPort", 45000), N(u"DMZHTTPEnable", 0), N(u"DMZHTTPListenPort", 80), N(u"DMZHTTPSEnable", 0),
        N(u"DMZHTTPSListenPort", 443), N(u"DMZFTPEnable", 0), N(u"DMZFTPListenPort", 21),
        N(u"DMZFTPSEnable", 0), N(u"DMZFTPSListenPort", 990), N(u"DMZSFTPEnable", 0),
        // 130
        N(u"DMZSFTPListenPort", 22), T(u"EmailServer"), B(u"EmailSendDate"), B(u"EmailSendTime"),
        N(u"EmailServerPort", 25), N(u"EmailServerSecure", 0), N(u"WebUIHttpEnable", 0),
        T(u"WebUIHttpAddress"), N(u"WebUIHttpsEnable", 0), T(u"WebUIHttpsAddress", u"0.0.0.0"),
        // 140
        T(u"WebUIHtmlFolder"), T(u"WebUIHtmlRootUrl", u"/"), T(u"HttpWANAddress"), T(u"HttpsWANAddress"),
        N(u"WebUINoAutoComplete", 0), T(u"PGPKeyringFolder"), T(u"ParceloFolder"), N(u"ParceloEnabledHTTP", 0),
        N(u"ParceloEnabledHTTPS", 0), T(u"ParceloLocalFolder"),
        // 150
        T(u"ParceloRemoteFolder", u"/"), T(u"DoveDiroraFolder"), N(u"DoveDiroraEnabledHTTP", 0),
        N(u"DoveDiroraEnabledHTTPS", 0), B(u"DoveDiroraInstallDate"), N(u"StatsEnabled", 0),
        T(u"StatsDSN", u"QVNKVDB"), B(u"StatsDBUID"), B(u"StatsDBPASS"), T(u"StatsDBNAME"),
        // 160
        T(u"StatsDBSERVER", u"(local)\\SQLExpress"), T(u"StatsDBCONNSTR"), T(u"StatsMask"),
        N(u"StatsRotation", 3), N(u"StatsArchive", 1), N(u"StatsArchiveDate", 0),
        T(u"StatsTrackQVNReportFolder"), T(u"StatsTrackCustomReportFolder"), N(u"NotificationsEnabled", 0),
        N(u"MultihomeType", 0),
        // 170
        N(u"MultihomeMasterId", 0), T(u"Brand_LogoImage", u"(DEFAULT)"), T(u"Brand_BackGround", u"(DEFAULT)"),
        T(u"Brand_FooterBackGround", u"(DEFAULT)"), T(u"Brand_LoginDisclaimer", u"(DEFAULT)"),
        T(u"Brand_LogoImage_PREVIEW", u"(DEFAULT)"), T(u"Brand_BackGround_PREVIEW", u"(DEFAULT)"),
        T(u"Brand_FooterBackGround_PREVIEW", u"(DEFAULT)"), T(u"Brand_LoginDisclaimer_PREVIEW", u"(DEFAULT)"),
        N(u"DAVEnable", 1),
    }};
}();

// The default of one key as the list holds it: decimal text for a number, else the text.
qvString fxServerKeyDefault(const fxServerKeyDef& key, std::uint32_t serverId, std::uint32_t profile);

// Defines the 180 keys on `list` with their defaults for the server id and product profile
// (numbers with AddSigned, texts and binary values with AddString), then sets type 2 on the
// binary keys and allow-empty false on the message keys. Returns the list's error code.
std::uint32_t fxDefineServerKeys(qvBaseParamList& list, std::uint32_t serverId, std::uint32_t profile);

// The key of the table named exactly `name`, or null.
const fxServerKeyDef* fxFindServerKey(qvStringView name);

// The key names in table order (for registry loading and saving).
const std::vector<qvString>& fxServerKeyNames();

// The default log field list of a format: 0 is the text format, any other the W3C format.
qvString fxDefaultLogFields(std::int32_t format);

}  // namespace qvx
