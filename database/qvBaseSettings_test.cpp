/*
 * Tests qvBaseSettings against a temporary SQLite database opened fresh for each test. The tests
 * cover defaults and case-blind key lookup, saving and loading under separate names, the rollback
 * of a save that the database refuses, logged failures on a closed database, sealed secrets under
 * a key taken from the environment, placeholder substitution and version texts. Stored reads a
 * value straight from the table, bypassing the list, so the tests can check what was actually
 * written.
 */
#include "database/qvBaseSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "database/qvDBTestSupport.h"
#include "database/qvSettingSecret.h"
#include "platform/Odbc.h"

namespace qvx {
namespace {

using testing::LogCapture;
using testing::Narrow;
using testing::TempSqliteFile;

// Sets (or with nullptr removes) an environment variable for the life of the object.
class ScopedEnv {
public:
    // Remembers whether the variable existed and its old text, so the destructor can restore it or
    // remove it.
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old, m_had = true;
        Set(value);
    }
    // Nested instances restore in reverse order, so in the secrets test the second key is undone
    // before the first.
    ~ScopedEnv() { Set(m_had ? m_old.c_str() : nullptr); }

private:
    void Set(const char* value) {
#ifdef _WIN32
        // Windows has no unsetenv; an empty value is passed instead when the variable is to be
        // removed.
        _putenv_s(m_name.c_str(), value ? value : "");
#else
        if (value)
            ::setenv(m_name.c_str(), value, 1);
        else
            ::unsetenv(m_name.c_str());
#endif
    }
    std::string m_name, m_old;
    bool m_had = false;
};

// A fixed secret key in hex text, set into QVX_SECRET_KEY for the secrets test.
constexpr char kTestKey[] = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

class qvBaseSettingsTest : public ::testing::Test {
protected:
    // Each test opens its own database on the temporary file, and TearDown drops the reference.
    void SetUp() override {
        m_db = new qvDatabase();
        ASSERT_EQ(m_db->DBOpen({}, {}, {}, {}, file.ConnectionText()), 0u)
            << Narrow(m_db->QVGetErrorText());
    }
    void TearDown() override { m_db->Release(); }

    // The stored value of one key, read straight from the table.
    std::optional<qvString> Stored(qvStringView name, qvStringView key) {
        // The table is described with the same columns the settings list uses, so the raw stored
        // text can be read back.
        qvDBTable table(m_db, qvBaseSettings::kTableName,
                        {{u"setname", qvDBType::FixedText, 132, false},
                         {u"setkey", qvDBType::FixedText, 132, false},
                         {u"setvalue", qvDBType::LongText, 0, false}});
        // Returns nothing when the query fails or no row exists for that name and key.
        if (table.QueryOpen(
                {{u"setname", u"=", qvString(name)}, {u"setkey", u"=", qvString(key)}}) != 0 ||
            table.IsEOF())
            return std::nullopt;
        return table.GetText(u"setvalue");
    }

    TempSqliteFile file;
    qvDatabase* m_db = nullptr;
};

TEST_F(qvBaseSettingsTest, ProductKeysHaveDefaults) {
    qvBaseSettings settings(m_db);
    EXPECT_FALSE(settings.GetSetting(u"InstallDir").empty());
    EXPECT_EQ(settings.GetSetting(u"ResDll"), u"qvResDll.dll");
    for (qvStringView key :
         {u"CompanyNameLong", u"CompanyNameShort", u"ProductNameLong", u"ProductCopyright"})
        EXPECT_FALSE(settings.GetSetting(key).empty()) << Narrow(key);
    EXPECT_EQ(settings.GetSetting(u"NoSuchKey"), u"");
    EXPECT_EQ(settings.SetSetting(u"NoSuchKey", u"x"), QVERR_INVALID_ARGUMENT);
    // Setting a key spelled in lower case changes the stored key, and SetDefaults puts it back.
    ASSERT_EQ(settings.SetSetting(u"companynamelong", u"Other"), 0u);
    EXPECT_EQ(settings.GetSetting(u"CompanyNameLong"), u"Other");
    settings.SetDefaults();
    EXPECT_EQ(settings.GetSetting(u"CompanyNameLong"), u"Quorvane Software");
}

TEST_F(qvBaseSettingsTest, SavedSettingsLoadBackUnderTheirName) {
    {
        qvBaseSettings settings(m_db);
        settings.AddKey(u"Port", u"21");
        ASSERT_EQ(settings.SetSetting(u"CompanyNameLong", u"Acme; 'Quoted' \u00e9 Ltd"), 0u);
        ASSERT_EQ(settings.SetSetting(u"Port", u"2121"), 0u);
        // The settings name contains quotes and statement text; loading it back under the very
        // same name shows it is stored and matched as plain data.
        ASSERT_EQ(settings.BASE_SaveSettings(u"main'; drop table qv_settings; --"), 0u)
            << Narrow(settings.QVGetErrorText());
        // Saving again updates the rows in place.
        ASSERT_EQ(settings.SetSetting(u"Port", u"2122"), 0u);
        ASSERT_EQ(settings.BASE_SaveSettings(u"main'; drop table qv_settings; --"), 0u);
        ASSERT_EQ(settings.SetSetting(u"Port", u"9"), 0u);
        ASSERT_EQ(settings.BASE_SaveSettings(u"other"), 0u);
    }
    qvBaseSettings loaded(m_db);
    loaded.AddKey(u"Port", u"21");
    ASSERT_EQ(loaded.BASE_LoadSettings(u"main'; drop table qv_settings; --"), 0u)
        << Narrow(loaded.QVGetErrorText());
    EXPECT_EQ(loaded.GetSetting(u"CompanyNameLong"), u"Acme; 'Quoted' \u00e9 Ltd");
    EXPECT_EQ(loaded.GetSetting(u"Port"), u"2122");
    // Port was saved as 2122 under the first name and as 9 under "other", so the two names are
    // kept apart.
    ASSERT_EQ(loaded.BASE_LoadSettings(u"other"), 0u);
    EXPECT_EQ(loaded.GetSetting(u"Port"), u"9");
    // A name with nothing stored leaves the values as they are.
    ASSERT_EQ(loaded.BASE_LoadSettings(u"never saved"), 0u);
    EXPECT_EQ(loaded.GetSetting(u"Port"), u"9");
    // Keys stored but not defined here are ignored.
    qvBaseSettings plain(m_db);
    ASSERT_EQ(plain.BASE_LoadSettings(u"other"), 0u);
    EXPECT_EQ(plain.GetSetting(u"Port"), u"");
}

TEST_F(qvBaseSettingsTest, AFailedSaveLeavesTheStoredSettingsAsTheyWere) {
    // A settings table whose database refuses one value.
    {
        platform::OdbcStatement statement(*m_db->Connection());
        // The table is created before the list first uses it, with a check constraint that refuses
        // the value 'refused'.
        ASSERT_EQ(statement.ExecDirect(
                      u"create table qv_settings (setname varchar(132), setkey varchar(132), "
                      u"setvalue clob check (setvalue <> 'refused'))"),
                  platform::OdbcResult::Ok);
    }
    qvBaseSettings settings(m_db);
    settings.AddKey(u"Zeta", u"");
    ASSERT_EQ(settings.SetSetting(u"CompanyNameShort", u"First"), 0u);
    ASSERT_EQ(settings.BASE_SaveSettings(u"main"), 0u) << Narrow(settings.QVGetErrorText());
    ASSERT_EQ(settings.SetSetting(u"CompanyNameShort", u"Second"), 0u);
    ASSERT_EQ(settings.SetSetting(u"Zeta", u"refused"), 0u);  // the last key written
    LogCapture log;
    log.Attach(settings);
    // The whole save fails with the update error, and the rollback leaves the CompanyNameShort row
    // written by the first save, so it still reads "First".
    EXPECT_EQ(settings.BASE_SaveSettings(u"main"), QVERR_DB_UPDATE);
    EXPECT_TRUE(log.Has(u"qvBaseSettings::BASE_SaveSettings(main) failed, error: Error: 2009,"));
    EXPECT_EQ(Stored(u"main", u"CompanyNameShort"), u"First");
    // The connection is usable afterwards.
    ASSERT_EQ(settings.SetSetting(u"Zeta", u"fine"), 0u);
    // After the rollback the same list and connection save normally.
    EXPECT_EQ(settings.BASE_SaveSettings(u"main"), 0u);
    EXPECT_EQ(Stored(u"main", u"CompanyNameShort"), u"Second");
}

TEST_F(qvBaseSettingsTest, FailuresAreLoggedWithTheErrorReport) {
    qvBaseSettings settings(m_db);
    LogCapture log;
    log.Attach(settings);
    // With the database closed, both load and save stop at the open check and return
    // QVERR_DB_OPEN.
    m_db->DBClose();
    EXPECT_EQ(settings.BASE_LoadSettings(u"main"), QVERR_DB_OPEN);
    EXPECT_TRUE(
        log.Has(u"qvBaseSettings::BASE_LoadSettings(main) failed, error: Error: 2002, The database "
                u"cannot be opened."));
    EXPECT_EQ(settings.BASE_SaveSettings(u"main"), QVERR_DB_OPEN);
    EXPECT_TRUE(log.Has(u"qvBaseSettings::BASE_SaveSettings(main) failed, error: Error: 2002,"));
}

TEST_F(qvBaseSettingsTest, SecretsAreNeverStoredInTheClear) {
    ScopedEnv key("QVX_SECRET_KEY", kTestKey);
    {
        qvBaseSettings settings(m_db);
        LogCapture log;
        log.Attach(settings);
        settings.AddKey(u"AdminPassword", u"", true);
        settings.AddKey(u"Port", u"21");
        ASSERT_EQ(settings.SetSetting(u"AdminPassword", u"pa55;'word"), 0u);
        ASSERT_EQ(settings.SetSetting(u"Port", u"2121"), 0u);
        const std::uint32_t saved = settings.BASE_SaveSettings(u"main");
        ASSERT_EQ(saved, 0u) << Narrow(settings.QVGetErrorText());
        const auto stored = Stored(u"main", u"AdminPassword");
        ASSERT_TRUE(stored);
        // Neither the stored value nor the log may contain the clear password.
        EXPECT_EQ(stored->find(u"pa55"), qvString::npos);
        EXPECT_FALSE(log.Has(u"pa55"));
    }
    qvBaseSettings loaded(m_db);
    loaded.AddKey(u"AdminPassword", u"", true);
    ASSERT_EQ(loaded.BASE_LoadSettings(u"main"), 0u) << Narrow(loaded.QVGetErrorText());
    EXPECT_EQ(loaded.GetSetting(u"AdminPassword"), u"pa55;'word");

    // Under another key the secret cannot be read, and nothing is changed by the failed load.
    ScopedEnv otherKey("QVX_SECRET_KEY",
                       "ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");
    // The load fails while opening the secret, before anything is applied, so both AdminPassword
    // and the stored Port keep their defaults.
    qvBaseSettings wrong(m_db);
    wrong.AddKey(u"AdminPassword", u"default", true);
    wrong.AddKey(u"Port", u"21");
    EXPECT_NE(wrong.BASE_LoadSettings(u"main"), 0u);
    EXPECT_EQ(wrong.GetSetting(u"AdminPassword"), u"default");
    EXPECT_EQ(wrong.GetSetting(u"Port"), u"21");
}

TEST_F(qvBaseSettingsTest, OEMPlaceholdersAreReplacedOnce) {
    qvBaseSettings settings(m_db);
    ASSERT_EQ(settings.SetSetting(u"CompanyNameLong", u"Acme Corporation"), 0u);
    ASSERT_EQ(settings.SetSetting(u"CompanyNameShort", u"Acme"), 0u);
    ASSERT_EQ(settings.SetSetting(u"CompanyURL", u"acme.example"), 0u);
    ASSERT_EQ(settings.SetSetting(u"CompanyURLText", u"Acme on the web"), 0u);
    ASSERT_EQ(settings.SetSetting(u"CompanySalesURL", u"sales.acme.example"), 0u);
    ASSERT_EQ(settings.SetSetting(u"CompanySalesURLText", u"Buy"), 0u);
    // This value contains a placeholder itself, which lets the case below show that it is not
    // expanded a second time.
    ASSERT_EQ(settings.SetSetting(u"ProductNameLong", u"Acme %OEMCOMPANYNAMESHORT% Server"), 0u);
    struct Case {
        qvStringView in, out;
    } cases[] = {
        {u"%OEMCOMPANYNAMELONG%", u"Acme Corporation"},
        {u"(c) %OEMCOMPANYNAMESHORT%, see %OEMCOMPANYURL% [%OEMCOMPANYURLTEXT%]",
         u"(c) Acme, see acme.example [Acme on the web]"},
        {u"%OEMCOMPANYSALESURL%|%OEMCOMPANYSALESURLTEXT%", u"sales.acme.example|Buy"},
        // A replacement is not searched again.
        {u"%OEMPRODUCTNAMELONG%", u"Acme %OEMCOMPANYNAMESHORT% Server"},
        {u"100% sure %OEMUNKNOWN% %", u"100% sure %OEMUNKNOWN% %"},
        {u"%OEMCOMPANYNAME", u"%OEMCOMPANYNAME"},
        {u"", u""},
    };
    for (const auto& c : cases) EXPECT_EQ(settings.SubstituteOEM(c.in), c.out) << Narrow(c.in);
}

TEST(qvBaseSettingsVersion, VersionTexts) {
    EXPECT_EQ(qvBaseSettings::FormatVersion(9, 0), u"9.00");
    EXPECT_EQ(qvBaseSettings::FormatVersion(9, 5), u"9.05");
    EXPECT_EQ(qvBaseSettings::FormatVersion(10, 123), u"10.123");
    EXPECT_EQ(qvBaseSettings::FormatVersion(9, 0, 1550), u"9.00.1550");
    // The largest 32-bit major number is printed in full, followed by the zero-padded minor.
    EXPECT_EQ(qvBaseSettings::FormatVersion(4294967295u, 7, 0), u"4294967295.07.0");
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// The secret key may be read from the registry: this binary's keys live in a private store in
// the temporary folder, never in the user's default store.
TEST(qvBaseSettingsIsolation, TheRegistryStoreIsPrivateToTheTestBinary) {
#ifdef _WIN32
    GTEST_SKIP() << "the Windows registry of the test prefix";
#else
    // On other platforms the registry store is named by QVX_REGISTRY, which must lie under the
    // temporary folder.
    const char* store = std::getenv("QVX_REGISTRY");
    ASSERT_NE(store, nullptr);
    const std::string temp = std::filesystem::temp_directory_path().string();
    // rfind with a start position of 0 is a prefix test: it returns 0 only when the path starts
    // with the temporary folder.
    EXPECT_EQ(std::string(store).rfind(temp, 0), 0u) << store;
#endif
}

}  // namespace
}  // namespace qvx
