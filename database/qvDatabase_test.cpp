#include "database/qvDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "database/qvDBTestSupport.h"
#include "platform/Odbc.h"

namespace qvx {
namespace {

using testing::LogCapture;
using testing::Narrow;
using testing::TempSqliteFile;

// Reference counted: made with count 1 and released, never deleted.
struct DatabaseRef {
    qvDatabase* db = new qvDatabase();
    ~DatabaseRef() { db->Release(); }
    qvDatabase* operator->() const { return db; }
};

TEST(qvDatabase, OpensSqliteAndKnowsItsKindAndTypes) {
    TempSqliteFile file;
    DatabaseRef db;
    const std::size_t openBefore = qvDatabase::OpenDatabaseCount();
    ASSERT_EQ(db->DBOpen({}, {}, {}, {}, file.ConnectionText()), 0u)
        << Narrow(db->QVGetErrorText());
    EXPECT_TRUE(db->IsOpen());
    EXPECT_TRUE(file.Exists());
    EXPECT_EQ(qvDatabase::OpenDatabaseCount(), openBefore + 1);
    EXPECT_EQ(db->GetDBMSName(), u"SQLite");
    EXPECT_FALSE(db->GetDBMSVersion().empty());
    EXPECT_FALSE(db->GetDriverName().empty());
    EXPECT_LE(db->GetDriverVersion().size(), 63u);
    EXPECT_EQ(db->GetKind(), qvDBKind::Other);

    struct Slot {
        qvDBType type;
        std::int16_t sqlType;
        qvStringView name;
    } slots[] = {
        {qvDBType::FixedText, -8, u"varchar"}, {qvDBType::LongText, -10, u"clob"},
        {qvDBType::Integer, 4, u"integer"},    {qvDBType::DateTime, 11, u"timestamp"},
        {qvDBType::Real, 7, u"real"},          {qvDBType::AutoKey, 4, u"integer primary key"},
        {qvDBType::Identifier, 1, u"char"},
    };
    for (const auto& s : slots) {
        EXPECT_EQ(db->GetTypeSlot(s.type).sqlType, s.sqlType);
        EXPECT_EQ(db->GetTypeSlot(s.type).typeName, s.name);
    }
    // The driver's type information was read: SQLite knows its integer type.
    EXPECT_GT(db->GetTypeSlot(qvDBType::Integer).columnSize, 0u);
    db->DBClose();
    EXPECT_FALSE(db->IsOpen());
    EXPECT_EQ(qvDatabase::OpenDatabaseCount(), openBefore);
}

TEST(qvDatabase, DataSourceNameHoldingADriverIsTheWholeConnectionText) {
    TempSqliteFile file;
    DatabaseRef db;
    const qvString text = u"DRIVER={SQLite3};Database=" + file.DriverPath() + u";";
    ASSERT_EQ(db->DBOpen(text, u"someone", u"pw", u"ignored"), 0u) << Narrow(db->QVGetErrorText());
    EXPECT_EQ(db->GetDSN(), text);
    EXPECT_TRUE(file.Exists());
}

TEST(qvDatabase, OpenFailureIsError2002WithTheODBCText) {
    DatabaseRef db;
    LogCapture log;
    log.Attach(*db.db);
    EXPECT_EQ(db->DBOpen(u"qvx_no_such_source", u"user", u"top;secret", u"db"), QVERR_DB_OPEN);
    EXPECT_FALSE(db->IsOpen());
    const qvString sub = db->QVGetLastSubErrorStr();
    EXPECT_EQ(sub.rfind(u"SQLError: sqlState=IM002, sdwNativeError=", 0), 0u) << Narrow(sub);
    EXPECT_NE(db->QVGetLastSubError(), 0);
    const qvString report = db->QVGetErrorText();
    EXPECT_EQ(report.rfind(u"Error: 2002, The database cannot be opened.", 0), 0u)
        << Narrow(report);
    EXPECT_NE(report.find(u"Sub-Error:"), qvString::npos);
    // The failure is logged, the password never.
    EXPECT_TRUE(
        log.Has(u"qvDatabase::DBOpen(DSN=qvx_no_such_source;UID=user;PWD=<hidden>;DATABASE=db;)"));
    EXPECT_FALSE(log.Has(u"secret"));
}

// However the password is spaced or quoted in a connection text, no part of it reaches the log.
TEST(qvDatabase, LoggedConnectionTextsHideTheWholePassword) {
    const qvStringView texts[] = {
        u"DRIVER=qvx no such driver;Pwd = {abc;Dsn-Secret};UID=u;",
        u"DRIVER=qvx no such driver;PWD=\t{abc;Dsn-Secret}}x};UID=u;",
        u"DRIVER=qvx no such driver; password = \"abc;Dsn-Secret\";UID=u;",
    };
    for (qvStringView text : texts) {
        DatabaseRef db;
        LogCapture log;
        log.Attach(*db.db);
        EXPECT_EQ(db->DBOpen({}, {}, {}, {}, text), QVERR_DB_OPEN);
        EXPECT_TRUE(log.Has(u"<hidden>;UID=u;")) << Narrow(text);
        EXPECT_FALSE(log.Has(u"abc")) << Narrow(text);
        EXPECT_FALSE(log.Has(u"Secret")) << Narrow(text);
    }
}

// The driver manager in front of an ANSI driver (SQLite's) writes a long value whole, whatever
// the buffer it is told of; a long database name must neither overrun nor come back damaged.
TEST(qvDatabase, LongDatabaseNameComesBackFromTheDriverWithoutOverrun) {
    TempSqliteFile file("qvx_odbc_" + std::string(90, 'n'));
    ASSERT_GT(file.DriverPath().size(), 100u);
    DatabaseRef db;
    ASSERT_EQ(db->DBOpen({}, {}, {}, {}, file.ConnectionText()), 0u)
        << Narrow(db->QVGetErrorText());
    platform::OdbcConnection* connection = db->Connection();
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(connection->GetInfoText(platform::OdbcInfo::DatabaseName, 63),
              file.DriverPath().substr(0, 63));
    EXPECT_EQ(connection->GetInfoText(platform::OdbcInfo::DatabaseName, 4000), file.DriverPath());
    EXPECT_EQ(db->GetDBMSName(), u"SQLite");
}

// A user data source in a file of our own: unixODBC reads the file that ODBCINI names (ctest
// names one in the build folder; under wine the driver manager sees the same variable).
TEST(qvDatabase, OpensThroughADataSourceName) {
    const char* ini = std::getenv("ODBCINI");
    if (!ini || !*ini) GTEST_SKIP() << "ODBCINI names no file";
    TempSqliteFile file;
    const std::filesystem::path local = testing::LocalPath(ini);
    {
        std::ofstream out(local);
        out << "[qvx test source]\nDriver=SQLite3\nDatabase=" << Narrow(file.DriverPath()) << "\n";
    }
    {
        DatabaseRef db;
        // The user and the password (with a ";") travel as values and change nothing else.
        EXPECT_EQ(db->DBOpen(u"qvx test source", u"me", u"a;b", {}), 0u)
            << Narrow(db->QVGetErrorText());
        EXPECT_EQ(db->GetDBMSName(), u"SQLite");
        EXPECT_TRUE(file.Exists());
    }
    std::filesystem::remove(local);
}

// True when a file in the folder of `path` has a name that starts with the name of `path`.
bool AnyFileStartingWith(const std::filesystem::path& path) {
    std::error_code ec;
    const std::string stem = path.filename().string();
    for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec))
        if (entry.path().filename().string().rfind(stem, 0) == 0) return true;
    return false;
}

void SetEnvironment(const char* name, const std::string& value) {
#ifdef _WIN32
    _putenv_s(name, value.c_str());
#else
    setenv(name, value.c_str(), 1);
#endif
}

// SQLite's driver splits a connection text at every ";", braces or not. Through a data source
// the user name and password reach the driver as values of their own: a hostile one can neither
// load a library into the process nor open another file.
TEST(qvDatabase, HostileLoginValuesThroughADataSourceChangeNothing) {
    const char* ini = std::getenv("ODBCINI");
    if (!ini || !*ini) GTEST_SKIP() << "ODBCINI names no file";
    TempSqliteFile file, other, marker;
    const std::filesystem::path local = testing::LocalPath(ini);
    {
        std::ofstream out(local);
        out << "[qvx hostile source]\nDriver=SQLite3\nDatabase=" << Narrow(file.DriverPath())
            << "\n";
    }
    struct Case {
        qvString user, password;
    };
    std::vector<Case> cases = {
        {u"me", u"x;Database=" + other.DriverPath() + u"}"},
        {u"me", u"{x;Database=" + other.DriverPath() + u"}"},
        {u"x;Database=" + other.DriverPath(), u"pw"},
        {u"me", u"pw;Database=" + other.DriverPath() + u";"},
    };
    // The probe library marks its loading with a file (native builds only: under wine the
    // driver is a Linux library that a Windows build cannot make).
    const char* probe = std::getenv("QVX_LOAD_PROBE");
    if (probe && *probe) {
        SetEnvironment("QVX_LOAD_PROBE_FILE", Narrow(marker.DriverPath()));
        const qvString module = WidenAscii(probe);
        cases.push_back({u"me", u"pw;LoadExt=" + module + u","});
        cases.push_back({u"me", u"{pw;LoadExt=" + module + u",}"});
        cases.push_back({u"me;LoadExt=" + module + u",", u"pw"});
    }
    for (const auto& c : cases) {
        DatabaseRef db;
        ASSERT_EQ(db->DBOpen(u"qvx hostile source", c.user, c.password, {}), 0u)
            << Narrow(c.user) << " / " << Narrow(c.password) << ": "
            << Narrow(db->QVGetErrorText());
        EXPECT_EQ(db->Connection()->GetInfoText(platform::OdbcInfo::DatabaseName, 4000),
                  file.DriverPath())
            << Narrow(c.password);
        EXPECT_FALSE(AnyFileStartingWith(testing::LocalPath(Narrow(other.DriverPath()))))
            << Narrow(c.user) << " / " << Narrow(c.password);
        EXPECT_FALSE(marker.Exists()) << "a library was loaded: " << Narrow(c.password);
    }
    // A value holding NUL would be cut by the driver: refused.
    DatabaseRef db;
    EXPECT_EQ(db->DBOpen(u"qvx hostile source", qvString(u"me\0x", 4), u"pw", {}),
              QVERR_INVALID_ARGUMENT);
    EXPECT_EQ(db->DBOpen(u"qvx hostile source", u"me", qvString(u"p\0w", 3), {}),
              QVERR_INVALID_ARGUMENT);
    EXPECT_FALSE(db->IsOpen());
    std::filesystem::remove(local);
}

TEST(qvDatabase, CursorLibraryIsAnnouncedInTheTrace) {
    TempSqliteFile file;
    DatabaseRef db;
    LogCapture log;
    log.Attach(*db.db);
    db->SetUseCursorLib(true);
    db->DBOpen({}, {}, {}, {}, file.ConnectionText());
    bool seen = false;
    for (const auto& l : log.Lines())
        if (l.level == 5 &&
            l.text == u"qvDatabase::_doDBOpen(" + file.ConnectionText() +
                          u"), Using CURSORLIB, This may cause problems with Edit/Update!")
            seen = true;
    EXPECT_TRUE(seen);
}

// No SQL Server driver is installed here: every path to an instance fails cleanly with error
// 2002 and the driver manager's text, after the login steps have been traced.
TEST(qvDatabase, SqlServerPathsFailCleanlyWithoutTheDriver) {
    DatabaseRef db;
    LogCapture log;
    log.Attach(*db.db);

    EXPECT_EQ(db->ExecuteSQL(u"localhost", u"sa", u"pw", u"select 1"), QVERR_DB_OPEN);
    EXPECT_EQ(db->QVGetLastSubErrorStr().rfind(u"SQLError: sqlState=", 0), 0u);
    EXPECT_TRUE(log.Has(u"qvDatabase::ExecuteSQL: Setting timeout to 15 seconds"));
    EXPECT_TRUE(log.Has(u"qvDatabase::ExecuteSQL: Calling SQLDriverConnect to login"));
    EXPECT_TRUE(log.Has(u"qvDatabase::ExecuteSQL: SQLDriverConnect returned 65535"));

    EXPECT_EQ(db->TestSQLServerConnection(u"localhost", {}, {}, u"master"), QVERR_DB_OPEN);
    std::vector<qvString> names{u"stale"};
    EXPECT_EQ(db->EnumSqlServerDatabases(u"localhost", u"sa", u"pw", names), QVERR_DB_OPEN);
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(db->EnumSqlServers(names), QVERR_DB_OPEN);
    EXPECT_TRUE(names.empty());

    EXPECT_EQ(db->CreateSQLDB(u"localhost", u"sa", u"pw", u"x]; drop database master; --"),
              QVERR_DB_CREATE_DB);
    EXPECT_EQ(db->QVGetLastSubErrorStr().rfind(u"SQLError: sqlState=", 0), 0u);
    EXPECT_EQ(db->CreateSQLDB(u"localhost", u"sa", u"pw", {}), QVERR_INVALID_ARGUMENT);
}

TEST(qvDatabase, AccessAndDataSourceEntriesFailCleanlyWithoutTheDriver) {
    DatabaseRef db;
    EXPECT_EQ(db->CreateAccessDB(u"/tmp/qvx_never.mdb"), QVERR_DB_CREATE_DB);
    EXPECT_EQ(db->QVGetLastSubError(), -1);
    EXPECT_FALSE(db->QVGetLastSubErrorStr().empty());
    EXPECT_EQ(db->AddAccessDataSource(u"qvx never", u"/tmp/qvx_never.mdb"), QVERR_DB_NO_DRIVER);
    EXPECT_FALSE(db->QVGetLastSubErrorStr().empty());
    EXPECT_EQ(db->AddSqlServerDataSource(u"qvx never", u"localhost", u"db", true),
              QVERR_DB_NO_DRIVER);
    EXPECT_EQ(db->CreateAccessDB({}), QVERR_INVALID_ARGUMENT);
}

TEST(qvDatabase, DatabasesAreSharedByReference) {
    auto* db = new qvDatabase();
    EXPECT_EQ(db->AddRef(), 2);
    EXPECT_EQ(db->Release(), 1);
    EXPECT_EQ(db->Release(), 0);  // deleted here
}

}  // namespace
}  // namespace qvx
