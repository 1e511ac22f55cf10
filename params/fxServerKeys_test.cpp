/*
 * Checks the key table and the lists built from it. It covers the count, uniqueness and positions
 * of names, and the type, default and allow-empty of sampled keys. It also checks the lines of the
 * statistics message, the defaults that depend on server id and profile, and how values load from
 * and save to the registry.
 */
#include "params/fxServerKeys.h"

#include <gtest/gtest.h>

#include <set>

#include "foundation/qvFormat.h"
#include "foundation/qvRegistry.h"
#include "platform/System.h"
#include "platform/Utf8.h"
#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// Formats in the same way fxServerKeyDefault formats numbers, so the expected time-zone text
// matches.
qvString Number(std::int32_t n) { return qvFormat(u"%d", n); }

TEST(fxServerKeys, TableHas180UniqueKeysInOrder) {
    ASSERT_EQ(kServerKeys.size(), 180u);
    std::set<qvString> names;
    for (const fxServerKeyDef& key : kServerKeys) names.insert(key.name);
    // A set of 180 names confirms at run time what the static_assert checks at compile time.
    EXPECT_EQ(names.size(), 180u);

    struct Position {
        std::size_t index;
        const char16_t* name;
    };
    // The sampled positions cover the first and last keys, each variant, a binary and a message
    // key, and they must agree with fxServerKeyNames.
    for (const Position& p : {Position{0, u"RunAtStartup"}, Position{1, u"ServerName"}, Position{4, u"Port"},
                              Position{17, u"SSLCertTimestamp"}, Position{44, u"UserDirectory"},
                              Position{50, u"DBPWD"}, Position{64, u"BannerMsg"}, Position{68, u"StatMsg"},
                              Position{81, u"TimeZoneMinutes"}, Position{93, u"FtpsCanCCC"},
                              Position{105, u"SFTPCipherList"}, Position{110, u"SFTPFIPSEnable"},
                              Position{154, u"DoveDiroraInstallDate"}, Position{162, u"StatsMask"},
                              Position{171, u"Brand_LogoImage"}, Position{178, u"Brand_LoginDisclaimer_PREVIEW"},
                              Position{179, u"DAVEnable"}}) {
        EXPECT_EQ(qvString(kServerKeys[p.index].name), p.name) << p.index;
        EXPECT_EQ(fxServerKeyNames()[p.index], p.name);
    }
    EXPECT_EQ(fxServerKeyNames().size(), 180u);
    EXPECT_EQ(fxFindServerKey(u"Port"), &kServerKeys[4]);
    // Lookup is exact, and a key of another section is not a server key.
    EXPECT_EQ(fxFindServerKey(u"port"), nullptr) << "names match exactly";
    EXPECT_EQ(fxFindServerKey(u"ClusterHost"), nullptr);
}

TEST(fxServerKeys, DefinedListHoldsTypesDefaultsAndAllowEmpty) {
    qvBaseParamList list;
    // Server 7 in profile 6 is neither server 1 nor profile 2, so ServerName is empty and both
    // FIPS keys are 0.
    ASSERT_EQ(fxDefineServerKeys(list, 7, 6), 0u);
    EXPECT_EQ(list.GetCount(), 180);
    EXPECT_FALSE(list.IsModified());

    struct Case {
        const char16_t* name;
        std::uint32_t type;
        qvString value;
        bool allowEmpty;
    };
    const Case cases[] = {
        {u"RunAtStartup", QVPARAM_NUMBER, u"1", true},
        {u"ServerName", QVPARAM_TEXT, u"", true},
        {u"Port", QVPARAM_NUMBER, u"21", true},
        {u"LogDesktopFlags", QVPARAM_NUMBER, u"2", true},
        {u"SSLCertTimestamp", QVPARAM_BINARY, u"", true},
        {u"SSLFIPSEnable", QVPARAM_NUMBER, u"0", true},
        {u"DefaultUserQuota", QVPARAM_NUMBER, u"2000", true},
        {u"UserDirectory", QVPARAM_TEXT, u"\\usr", true},
        {u"DBPWD", QVPARAM_TEXT, u"", true},
        {u"SockSvrMaxIOBufferSize", QVPARAM_NUMBER, u"102400", true},
        {u"LogFieldsText", QVPARAM_TEXT, u"Date|Time|ServerId/Socket#|Message|", true},
        {u"LogFieldsW3C", QVPARAM_TEXT,
         u"date|time|s-ip|s-port|x-ssocket|c-ip|c-port|x-csocket|cs-username|cs-bytes|sc-bytes|cs-uri-stem|"
         u"sc-status|Message|",
         true},
        {u"UNCUser", QVPARAM_BINARY, u"", true},
        {u"ServerCreateDateTime", QVPARAM_BINARY, u"", true},
        {u"BannerMsg", QVPARAM_TEXT, u"%OEMPRODUCTDISPLAYNAME% %VER% Ready.", false},
        {u"NoAnonMsg", QVPARAM_TEXT, u"Anonymous access is not permitted on this server.", false},
        {u"OfflineMsg", QVPARAM_TEXT, u"The server is currently offline. Please try again later.", false},
        {u"GoingOfflineMsg", QVPARAM_TEXT,
         u"The server is going offline; you will now be disconnected. Please try again later.", false},
        {u"FtpsBannerMsg", QVPARAM_TEXT, u"%OEMPRODUCTDISPLAYNAME% (Secure) %VER% Ready.", false},
        {u"FtpsDisabledMsg", QVPARAM_TEXT,
         u"SSL support is not currently enabled, or is not available, for this server.", false},
        {u"TimeZoneMinutes", QVPARAM_NUMBER, Number(platform::TimeZoneBiasMinutes()), true},
        {u"FtpsCanCCC", QVPARAM_NUMBER, u"1", true},
        {u"SFTPSoftwareVer", QVPARAM_TEXT, u"SSH-2.0-QVN_1.3.1", true},
        {u"SFTPCipherList", QVPARAM_TEXT,
         u"3des-cbc,aes128-cbc,aes192-cbc,aes256-cbc,blowfish-cbc,cast128-cbc,rijndael128-cbc,rijndael192-cbc,"
         u"rijndael256-cbc,rijndael-cbc@lysator.liu.se",
         true},
        {u"SFTPMACList", QVPARAM_TEXT, u"hmac-sha1", true},
        {u"SFTPHKTimestamp", QVPARAM_BINARY, u"", true},
        {u"SFTPFIPSEnable", QVPARAM_NUMBER, u"0", true},
        {u"DMZPort", QVPARAM_NUMBER, u"45000", true},
        {u"EmailSendDate", QVPARAM_BINARY, u"", true},
        {u"EmailSendTime", QVPARAM_BINARY, u"", true},
        {u"WebUIHttpsAddress", QVPARAM_TEXT, u"0.0.0.0", true},
        {u"WebUIHtmlRootUrl", QVPARAM_TEXT, u"/", true},
        {u"ParceloRemoteFolder", QVPARAM_TEXT, u"/", true},
        {u"DoveDiroraInstallDate", QVPARAM_BINARY, u"", true},
        {u"StatsDSN", QVPARAM_TEXT, u"QVNKVDB", true},
        {u"StatsDBUID", QVPARAM_BINARY, u"", true},
        {u"StatsDBPASS", QVPARAM_BINARY, u"", true},
        {u"StatsDBSERVER", QVPARAM_TEXT, u"(local)\\SQLExpress", true},
        {u"StatsRotation", QVPARAM_NUMBER, u"3", true},
        {u"Brand_FooterBackGround_PREVIEW", QVPARAM_TEXT, u"(DEFAULT)", true},
        {u"DAVEnable", QVPARAM_NUMBER, u"1", true},
    };
    for (const Case& c : cases) {
        qvBaseParam* param = list.Find(c.name);
        ASSERT_NE(param, nullptr) << platform::Utf16ToUtf8(c.name);
        EXPECT_EQ(param->GetType(), c.type) << platform::Utf16ToUtf8(c.name);
        EXPECT_EQ(param->GetValue(), c.value) << platform::Utf16ToUtf8(c.name);
        // GetValue(true) returns the default, which right after definition equals the value.
        EXPECT_EQ(param->GetValue(true), c.value) << platform::Utf16ToUtf8(c.name) << ": the default is the value";
        EXPECT_EQ(param->GetAllowEmpty(), c.allowEmpty) << platform::Utf16ToUtf8(c.name);
    }

    std::size_t binaries = 0, messages = 0;
    for (const fxServerKeyDef& key : kServerKeys) {
        binaries += key.type == fxServerKeyType::Binary;
        messages += !key.allowEmpty;
    }
    // Nine keys use B and seven use M in the table, so these counts change whenever a binary or
    // message key is added or removed.
    EXPECT_EQ(binaries, 9u);
    EXPECT_EQ(messages, 7u);
}

TEST(fxServerKeys, StatMsgIsOneTextOfCrLfLines) {
    const qvString text = kStatMsg;
    EXPECT_TRUE(text.starts_with(u"%SERVERNAME% Statistics:\r\n Server Version: %VER%\r\n"));
    EXPECT_TRUE(text.ends_with(u"\r\n Total Connections: %USTOTCXN%"));
    std::size_t lines = 1;
    for (std::size_t at = text.find(u"\r\n"); at != qvString::npos; at = text.find(u"\r\n", at + 2)) ++lines;
    // The text has 33 CRLF separators and no trailing one, so it has 34 lines.
    EXPECT_EQ(lines, 34u);
    // This line has no space before "kb", unlike the lines around it.
    EXPECT_NE(text.find(u"  KB Uploaded: %SSUPKB%kb\r\n"), qvString::npos) << "kept as the server writes it";
}

TEST(fxServerKeys, ServerOneAndProfileTwoDefaults) {
    struct Case {
        std::uint32_t serverId;
        std::uint32_t profile;
        const char16_t* serverName;
        const char16_t* fips;  // SSLFIPSEnable and SFTPFIPSEnable
        const char16_t* canCCC;
    };
    // Server 0 and server 2 both get an empty name. Profile 10 behaves like profile 6, because
    // only profile 2 switches the numbers.
    for (const Case& c : {Case{1, 6, u"Local Administration Server", u"0", u"1"}, Case{2, 6, u"", u"0", u"1"},
                          Case{0, 6, u"", u"0", u"1"}, Case{1, 2, u"Local Administration Server", u"1", u"0"},
                          Case{5, 2, u"", u"1", u"0"}, Case{5, 10, u"", u"0", u"1"}}) {
        qvBaseParamList list;
        ASSERT_EQ(fxDefineServerKeys(list, c.serverId, c.profile), 0u);
        EXPECT_EQ(list.GetValue(u"ServerName"), c.serverName) << c.serverId;
        EXPECT_EQ(list.GetValue(u"SSLFIPSEnable"), c.fips) << c.profile;
        EXPECT_EQ(list.GetValue(u"SFTPFIPSEnable"), c.fips) << c.profile;
        EXPECT_EQ(list.GetValue(u"FtpsCanCCC"), c.canCCC) << c.profile;
        EXPECT_EQ(list.GetValue(u"Port"), u"21");
    }

    // Only those three keys differ between the profiles.
    std::size_t differing = 0;
    // TimeZoneMinutes is skipped because its default is read from the machine, not from the table.
    // Server 3 keeps ServerName the same in both profiles, so only SSLFIPSEnable, FtpsCanCCC and
    // SFTPFIPSEnable differ.
    for (const fxServerKeyDef& key : kServerKeys)
        if (key.variant != fxServerKeyVariant::TimeZoneBias)
            differing += fxServerKeyDefault(key, 3, 6) != fxServerKeyDefault(key, 3, 2);
    EXPECT_EQ(differing, 3u);
}

TEST(fxServerKeys, DefaultLogFields) {
    EXPECT_EQ(fxDefaultLogFields(0), u"Date|Time|ServerId/Socket#|Message|");
    EXPECT_EQ(fxDefaultLogFields(1), kW3CLogFields);
    // Any nonzero format gives the W3C list.
    EXPECT_EQ(fxDefaultLogFields(7), kW3CLogFields);
}

// An empty stored message falls back to its default, an empty stored text does not; binary keys
// travel as binary registry values.
TEST(fxServerKeys, RegistryFormFollowsTypeAndAllowEmpty) {
    // This test writes under CurrentUser, apart from the server-forms root, and deletes its own
    // tree at the end.
    const qvString path = u"SoftWare\\qvxTest\\ServerKeys";
    qvRegistry registry;
    ASSERT_TRUE(registry.CreateKey(qvRegRoot::CurrentUser, path));
    // The same empty string is treated differently: BannerMsg forbids empty and falls back to its
    // default, while SFTPMACList allows empty and keeps it.
    ASSERT_TRUE(registry.SetString(u"BannerMsg", u""));
    ASSERT_TRUE(registry.SetString(u"SFTPMACList", u""));
    ASSERT_TRUE(registry.SetString(u"Port", u"2121"));
    const std::uint8_t stamp[] = {1, 2, 3, 250};
    // The bytes 01 02 03 FA encode in base64 as "AQID+g==", which is the text the list holds for a
    // binary key.
    ASSERT_TRUE(registry.SetBinary(u"SFTPHKTimestamp", stamp, sizeof(stamp)));

    qvBaseParamList list;
    ASSERT_EQ(fxDefineServerKeys(list, 1, 6), 0u);
    // Loads by the table's names from the key opened above.
    ASSERT_EQ(list.LoadFromRegistry(registry, fxServerKeyNames().data(), fxServerKeyNames().size()), 0u);
    EXPECT_EQ(list.GetValue(u"BannerMsg"), kBannerMsg);
    EXPECT_EQ(list.GetValue(u"SFTPMACList"), u"");
    EXPECT_EQ(list.GetValue(u"Port"), u"2121");
    EXPECT_EQ(list.GetValue(u"SFTPHKTimestamp"), u"AQID+g==");

    qvRegistry saved;
    ASSERT_TRUE(saved.CreateKey(qvRegRoot::CurrentUser, path + u"\\Saved"));
    ASSERT_EQ(list.SaveToRegistry(saved), 0u);
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    ASSERT_TRUE(saved.GetValue(u"SFTPHKTimestamp", type, data));
    EXPECT_EQ(type, 3u);  // REG_BINARY
    EXPECT_EQ(data, std::vector<std::uint8_t>(std::begin(stamp), std::end(stamp)));
    // ServerCreateDateTime was never set, yet it is still saved as an empty binary value.
    ASSERT_TRUE(saved.GetValue(u"ServerCreateDateTime", type, data));
    EXPECT_EQ(type, 3u);
    EXPECT_TRUE(data.empty());
    ASSERT_TRUE(saved.GetValue(u"Port", type, data));
    // Port is a number in the list but is stored as a string value.
    EXPECT_EQ(type, 1u);  // REG_SZ
    // The saved key is closed before the tree that contains it is deleted.
    saved.CloseKey();

    ASSERT_TRUE(registry.OpenKey(qvRegRoot::CurrentUser, u"SoftWare"));
    registry.DeleteKey(u"qvxTest");
}

}  // namespace
}  // namespace qvx
