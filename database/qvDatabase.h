#pragma once
// An ODBC connection (through a data source name, a full connection text, or straight to a SQL
// Server instance) that knows which kind of database it talks to and the column type names to
// use with it.
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/qvErrorHandler.h"

namespace qvx {

namespace platform {
class OdbcConnection;
struct OdbcDiagnostic;
}  // namespace platform

// Error codes of the database layer (texts in the message table).
inline constexpr std::uint32_t QVERR_DB_NO_DRIVER = 2001;
inline constexpr std::uint32_t QVERR_DB_OPEN = 2002;
inline constexpr std::uint32_t QVERR_DB_PREPARE = 2003;
inline constexpr std::uint32_t QVERR_DB_STATEMENT = 2004;
inline constexpr std::uint32_t QVERR_DB_CREATE_TABLE = 2005;
inline constexpr std::uint32_t QVERR_DB_OPEN_TABLE = 2006;
inline constexpr std::uint32_t QVERR_DB_READ = 2007;
inline constexpr std::uint32_t QVERR_DB_INSERT = 2008;
inline constexpr std::uint32_t QVERR_DB_UPDATE = 2009;
inline constexpr std::uint32_t QVERR_DB_DELETE = 2010;
inline constexpr std::uint32_t QVERR_DB_NOT_FOUND = 2011;
inline constexpr std::uint32_t QVERR_DB_DROP = 2012;
inline constexpr std::uint32_t QVERR_DB_BACKUP = 2013;
inline constexpr std::uint32_t QVERR_DB_TRANSACTION = 2015;
inline constexpr std::uint32_t QVERR_DB_COLUMN = 2016;
inline constexpr std::uint32_t QVERR_DB_CREATE_DB = 2017;

// Database kind, decided from the DBMS name.
enum class qvDBKind : std::uint16_t { Other = 0, Access = 1, SqlServer = 2, MySql = 3 };

// The seven logical column types.
enum class qvDBType : std::uint8_t {
    FixedText = 0,
    LongText = 1,
    Integer = 2,
    DateTime = 3,
    Real = 4,
    AutoKey = 5,
    Identifier = 6,
};
inline constexpr std::size_t kDBTypeCount = 7;

struct qvDBTypeSlot {
    std::int16_t sqlType = 0;      // ODBC SQL type
    qvString typeName;             // name used in "create table" and "ALTER TABLE"
    std::uint32_t columnSize = 0;  // from the driver's type information (0 when it has none)
    bool autoUnique = false;       // the driver's auto-unique flag
};

// Sets `code` on `target` with the ODBC diagnostic as sub-error: "SQLError: sqlState=%s,
// sdwNativeError=%u, sqlError=%s" as its text, the native error (or -1 when the driver gave
// none) as its code. Returns the text.
qvString qvSetODBCError(qvErrorHandler& target, std::uint32_t code,
                        const platform::OdbcDiagnostic& diagnostic);

class qvDatabase : public qvErrorHandler {
public:
    qvDatabase();
    ~qvDatabase() override;

    // Opens the connection; on failure error 2002 with the ODBC diagnostic as sub-error. An
    // empty connection text builds one from the data source name, user, password and database;
    // a data source name holding "DRIVER={" is itself the whole connection text.
    std::uint32_t DBOpen(qvStringView dsn, qvStringView user, qvStringView password,
                         qvStringView database, qvStringView connectionText = {});
    void DBClose();
    bool IsOpen() const;

    // Reads the driver facts and sets the kind and the type table.
    std::uint32_t GetDataTypes();

    void SetUseCursorLib(bool use) { m_bUseCursorLib = use; }
    // Whether "create table" and "create index" take "if not exists" (SQLite does); set by
    // GetDataTypes, or by a test that wants the path of databases without it.
    bool CanCreateIfNotExists() const { return m_bIfNotExists; }
    void SetCreateIfNotExists(bool use) { m_bIfNotExists = use; }
    qvDBKind GetKind() const { return m_wKind; }
    const qvDBTypeSlot& GetTypeSlot(qvDBType type) const;
    const qvString& GetDSN() const { return m_strDSN; }
    const qvString& GetDBMSName() const { return m_strDBMSName; }
    const qvString& GetDBMSVersion() const { return m_strDBMSVersion; }
    const qvString& GetDriverName() const { return m_strDriverName; }
    const qvString& GetDriverVersion() const { return m_strDriverVersion; }

    // A transaction on the connection: changes from BeginTrans on are kept by CommitTrans or
    // undone by Rollback. Each holds the connection lock until the transaction ends. Failures
    // are error 2015.
    std::uint32_t BeginTrans();
    std::uint32_t CommitTrans();
    std::uint32_t Rollback();

    // Straight to a SQL Server instance, each through a connection of its own.
    std::uint32_t ExecuteSQL(qvStringView server, qvStringView user, qvStringView password,
                             qvStringView sql);
    std::uint32_t EnumSqlServers(std::vector<qvString>& servers);
    std::uint32_t EnumSqlServerDatabases(qvStringView server, qvStringView user,
                                         qvStringView password, std::vector<qvString>& databases);
    std::uint32_t TestSQLServerConnection(qvStringView server, qvStringView user,
                                          qvStringView password, qvStringView database);
    std::uint32_t CreateSQLDB(qvStringView server, qvStringView user, qvStringView password,
                              qvStringView name);

    // Data source entries and Access files, through the ODBC installer.
    std::uint32_t CreateAccessDB(qvStringView file);
    std::uint32_t AddAccessDataSource(qvStringView dsn, qvStringView file);
    std::uint32_t AddSqlServerDataSource(qvStringView dsn, qvStringView server,
                                         qvStringView database, bool trusted);

    // How many databases of this process are open now.
    static std::size_t OpenDatabaseCount();

    // The connection, for the tables on this database; null when closed.
    platform::OdbcConnection* Connection() { return m_pConnection.get(); }
    // Held by each table operation: the connection serves one operation at a time.
    qvCriticalSection& ConnectionLock() { return m_csConnection; }
    // Changes each time the connection is closed, so that statements made on an earlier
    // connection are known to be gone.
    std::uint64_t ConnectionGeneration() const { return m_qwGeneration; }

    qvString SetODBCError(std::uint32_t code, const platform::OdbcDiagnostic& diagnostic);

private:
    std::uint32_t OpenSqlServer(platform::OdbcConnection& connection, const char16_t* caller,
                                qvStringView server, qvStringView user, qvStringView password,
                                qvStringView database, bool withDatabase);
    void Link();
    void Unlink();

    qvString m_strDSN;
    qvString m_strUser;
    qvString m_strPassword;
    qvString m_strDatabase;
    qvString m_strConnect;
    std::unique_ptr<platform::OdbcConnection> m_pConnection;
    qvCriticalSection m_csConnection{"qvDatabase::m_csConnection"};
    std::uint64_t m_qwGeneration = 0;
    bool m_bInTransaction = false;
    bool m_bUseCursorLib = false;
    bool m_bIfNotExists = false;
    qvDBKind m_wKind = qvDBKind::Other;
    qvString m_strDBMSName;
    qvString m_strDBMSVersion;
    qvString m_strDriverName;
    qvString m_strDriverVersion;
    std::array<qvDBTypeSlot, kDBTypeCount> m_types{};

    // The list of open databases.
    qvDatabase* m_pPrev = nullptr;
    qvDatabase* m_pNext = nullptr;
    bool m_bLinked = false;
};

}  // namespace qvx
