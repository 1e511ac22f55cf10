#include "database/qvDatabase.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "database/qvDBTestSupport.h"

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
