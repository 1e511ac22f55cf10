/*
 * Opens and closes the ODBC connection of a qvDatabase, works out the DBMS kind and column type
 * names from driver facts, runs transactions under the connection lock, and offers one-off SQL
 * Server connections and ODBC installer entries. DBOpen first closes, then stores its arguments
 * and connects, either by data source name through Connect or with a whole text through
 * DriverConnect. It then links the object into a process-wide list of open databases and calls
 * GetDataTypes. BeginTrans keeps m_csConnection held until CommitTrans, Rollback or DBClose gives
 * it back. Each public method runs its body inside qvGuarded, with a second lambda that returns
 * QVGetLastError().
 */
#include "database/qvDatabase.h"

#include <mutex>

#include "database/qvDBText.h"
#include "foundation/qvDebugTrace.h"
#include "platform/Odbc.h"

namespace qvx {
namespace {

using platform::OdbcConnection;
using platform::OdbcResult;
using platform::OdbcStatement;

// Applied only by OpenSqlServer before its DriverConnect; DBOpen sets no login timeout.
constexpr std::uint32_t kLoginTimeoutSeconds = 15;
// Written inside the braces of "DRIVER={...}" for direct SQL Server connections and browsing, and
// passed to the installer for SQL Server data sources.
constexpr char16_t kSqlServerDriver[] = u"SQL Native Client";
// The driver the installer uses both to create Access files and to add Access data sources.
constexpr char16_t kAccessDriver[] = u"Microsoft Access Driver (*.mdb)";

// The open databases of the process, linked through their own fields.
std::mutex g_openLock;
// Head of a doubly linked list through m_pPrev/m_pNext. New entries go in at the front, and the
// list is changed only while g_openLock is held.
qvDatabase* g_openHead = nullptr;
// Always equals the length of the list, since only Link and Unlink change it, and they do so under
// the same lock.
std::size_t g_openCount = 0;

// One row per qvDBType in enum order. sqlType is the type asked for in the driver's type
// information, and names is indexed by the qvDBKind value, which runs from Other = 0 to MySql = 3.
struct TypeRow {
    std::int16_t sqlType;
    const char16_t* names[4];  // by kind: other, Access, SQL Server, MySQL
};

// The type names of kind 0 (any other DBMS, SQLite among them) are standard SQL names with which
// every table of the system can be created: "varchar" rather than "char" so that no DBMS pads
// the values it gives back, and the key slot as SQLite's own auto-numbered row key.
constexpr TypeRow kTypeTable[kDBTypeCount] = {
    {platform::odbc_type::WideChar, {u"varchar", u"char", u"nchar", u"char"}},
    {platform::odbc_type::WideLongVarChar,
     {u"clob", u"longchar", u"nvarchar(max)", u"long varchar"}},
    {platform::odbc_type::Integer, {u"integer", u"integer", u"int", u"integer unsigned"}},
    {platform::odbc_type::Timestamp, {u"timestamp", u"datetime", u"datetime", u"datetime"}},
    {platform::odbc_type::Real, {u"real", u"real", u"real", u"float"}},
    {platform::odbc_type::Integer,
     {u"integer primary key", u"counter", u"int identity", u"integer auto_increment"}},
    {platform::odbc_type::Char, {u"char", u"char", u"uniqueidentifier", u"char"}},
};

// Unlike ConnectionValue, this always wraps, even a plain value: "a}b" becomes "{a}}b}" and an
// empty value becomes "{}".
qvString Braced(qvStringView value) {
    qvString out(u"{");
    for (char16_t c : value) {
        out.push_back(c);
        if (c == u'}') out.push_back(u'}');
    }
    out.push_back(u'}');
    return out;
}

// The return value of the driver-connect call as the log shows it.
std::uint16_t ReturnCode(OdbcResult r) {
    // Ok, NoData and NeedData map to the ODBC codes SQL_SUCCESS, SQL_NO_DATA and SQL_NEED_DATA.
    // Error and any value outside the enum fall through to the return below.
    switch (r) {
        case OdbcResult::Ok:
            return 0;
        case OdbcResult::NoData:
            return 100;
        case OdbcResult::NeedData:
            return 99;
        case OdbcResult::Error:
            break;
    }
    return 0xFFFF;  // SQL_ERROR (-1) as a 16-bit unsigned value
}

}  // namespace

// Only sqlType is filled here, so before a successful open every slot has an empty typeName, a
// columnSize of 0 and autoUnique false.
qvDatabase::qvDatabase() {
    for (std::size_t i = 0; i < kDBTypeCount; ++i) m_types[i].sqlType = kTypeTable[i].sqlType;
}

// Closing in the destructor rolls back an open transaction and unlinks the object, so a destroyed
// database never stays in the open list.
qvDatabase::~qvDatabase() { DBClose(); }

// The m_bLinked check makes a second Link do nothing, so the count is never raised twice for one
// database.
void qvDatabase::Link() {
    std::lock_guard lock(g_openLock);
    if (m_bLinked) return;
    m_pPrev = nullptr;
    m_pNext = g_openHead;
    if (g_openHead) g_openHead->m_pPrev = this;
    g_openHead = this;
    m_bLinked = true;
    ++g_openCount;
}

// Does nothing when the object is not linked, so DBClose may run on a database that never opened.
// A database with no m_pPrev is the head, and the head moves on to its successor.
void qvDatabase::Unlink() {
    std::lock_guard lock(g_openLock);
    if (!m_bLinked) return;
    if (m_pPrev)
        m_pPrev->m_pNext = m_pNext;
    else
        g_openHead = m_pNext;
    if (m_pNext) m_pNext->m_pPrev = m_pPrev;
    m_pPrev = m_pNext = nullptr;
    m_bLinked = false;
    --g_openCount;
}

// The count is read under the lock, but it may change as soon as the lock is released.
std::size_t qvDatabase::OpenDatabaseCount() {
    std::lock_guard lock(g_openLock);
    return g_openCount;
}

// A connection object alone is not enough; the connection must also report itself connected.
bool qvDatabase::IsOpen() const { return m_pConnection && m_pConnection->Connected(); }

// The auto lock makes closing wait for the connection lock. When a transaction is open, the extra
// Unlock below gives back the hold BeginTrans kept, and the auto lock's own hold ends at return.
void qvDatabase::DBClose() {
    qvAutoLock lock(m_csConnection);
    if (m_bInTransaction) {
        // Closing ends the transaction: its changes are undone and its lock is given back.
        if (m_pConnection) m_pConnection->Rollback();
        m_bInTransaction = false;
        m_csConnection.Unlock();
    }
    Unlink();
    // The generation rises only when a connection existed, so closing twice, or closing a database
    // never opened, leaves it unchanged.
    if (m_pConnection) ++m_qwGeneration;
    m_pConnection.reset();
}

// The modulo maps any out-of-range value back into the table: a type value of 9 reads slot 2
// (Integer).
const qvDBTypeSlot& qvDatabase::GetTypeSlot(qvDBType type) const {
    return m_types[static_cast<std::size_t>(type) % kDBTypeCount];
}

qvString qvSetODBCError(qvErrorHandler& target, std::uint32_t code,
                        const platform::OdbcDiagnostic& d) {
    qvString text = qvFormat(u"SQLError: sqlState=%s, sdwNativeError=%u, sqlError=%s", d.state,
                             static_cast<std::uint32_t>(d.native), d.text);
    target.QVSetError(code, d.native != 0 ? d.native : -1, text);
    return text;
}

// Records the error on this database's own error state.
qvString qvDatabase::SetODBCError(std::uint32_t code, const platform::OdbcDiagnostic& d) {
    return qvSetODBCError(*this, code, d);
}

std::uint32_t qvDatabase::DBOpen(qvStringView dsn, qvStringView user, qvStringView password,
                                 qvStringView database, qvStringView connectionText) {
    return qvGuarded(
        [&] {
            // Closing first rolls back an open transaction, unlinks the object and raises the
            // generation before anything is replaced. The fields below are overwritten even when
            // the open then fails.
            DBClose();
            m_strDSN = qvString(dsn);
            m_strUser = qvString(user);
            m_strPassword = qvString(password);
            m_strDatabase = qvString(database);

            // A data source name connects through SQLConnectW with the user name and password
            // as arguments of their own (and the database as the connection's catalog): no
            // value is ever put into a connection text, which some drivers (SQLite's) split at
            // any ";" whatever braces say. Only a whole connection text from the caller is
            // handed to the driver as it stands.
            const bool wholeText =
                !connectionText.empty() || dsn.find(u"DRIVER={") != qvStringView::npos;
            // When dsn holds "DRIVER={", dsn wins even over a non-empty connectionText. Otherwise
            // connectionText is used as given.
            if (wholeText) {
                // A data source name holding "DRIVER={" is itself the whole text.
                m_strConnect = qvString(dsn.find(u"DRIVER={") != qvStringView::npos ? dsn
                                                                                 : connectionText);
            } else {
                // Only for the log: the password is never part of it.
                m_strConnect = u"DSN=" + ConnectionValue(dsn) + u";";
                // For example, dsn "a", user "u" and database "d" give
                // "DSN=a;UID=u;PWD=<hidden>;DATABASE=d;". Without a user there is no UID or PWD
                // part.
                if (!user.empty())
                    m_strConnect += u"UID=" + ConnectionValue(user) + u";PWD=<hidden>;";
                if (!database.empty())
                    m_strConnect += u"DATABASE=" + ConnectionValue(database) + u";";
                // The NUL check runs only on the data source path. A whole text goes to
                // DriverConnect unchecked, and the log line quotes the text built above.
                for (qvStringView value : {dsn, user, password, database}) {
                    if (value.find(u'\0') == qvStringView::npos) continue;
                    // The driver would cut the value at its NUL.
                    QVSetError(QVERR_INVALID_ARGUMENT, 0);
                    QVLog1(u"qvDatabase::DBOpen(%s) refused a value holding a NUL character",
                           HidePassword(m_strConnect));
                    return QVGetLastError();
                }
            }

            // The connection is only moved into m_pConnection after it connects, so a failed open
            // leaves the database closed (DBClose ran above) and unlinked.
            auto connection = std::make_unique<OdbcConnection>();
            if (!connection->Valid()) {
                SetODBCError(QVERR_DB_OPEN, connection->LastDiagnostic());
                QVLog1(u"qvDatabase::DBOpen(%s) failed, error: %s", HidePassword(m_strConnect),
                       QVGetErrorText());
                return QVGetLastError();
            }
            // The flag set by SetUseCursorLib is kept across opens and takes effect before
            // connecting.
            if (m_bUseCursorLib) {
                connection->UseCursorLibrary();
                QVLog5(
                    u"qvDatabase::_doDBOpen(%s), Using CURSORLIB, This may cause problems with "
                    u"Edit/Update!",
                    HidePassword(m_strConnect));
            }
            // The result starts at Ok so that Connect runs when no database is given. When setting
            // the catalog fails, Connect is skipped and that failure is reported.
            OdbcResult opened = OdbcResult::Ok;
            if (wholeText) {
                opened = connection->DriverConnect(m_strConnect);
            } else {
                if (!database.empty()) opened = connection->SetCurrentCatalog(database);
                if (opened == OdbcResult::Ok) opened = connection->Connect(dsn, user, password);
            }
            // Any result other than Ok counts as a failure, NoData and NeedData among them.
            if (opened != OdbcResult::Ok) {
                SetODBCError(QVERR_DB_OPEN, connection->LastDiagnostic());
                QVLog1(u"qvDatabase::DBOpen(%s) failed, error: %s", HidePassword(m_strConnect),
                       QVGetErrorText());
                return QVGetLastError();
            }
            m_pConnection = std::move(connection);
            // The error is cleared before GetDataTypes, whose result becomes DBOpen's. Even when
            // that result is an error, the connection stays open and linked.
            QVSetError(0, 0);
            Link();
            return GetDataTypes();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDatabase::GetDataTypes() {
    return qvGuarded(
        [&] {
            // When closed, this returns the code that QVSetError sets, and no type names are
            // touched.
            if (!IsOpen()) return QVSetError(QVERR_DB_OPEN, 0);
            m_strDBMSName = m_pConnection->GetInfoText(platform::OdbcInfo::DbmsName, 63);
            m_strDBMSVersion = m_pConnection->GetInfoText(platform::OdbcInfo::DbmsVersion, 63);
            m_strDriverName = m_pConnection->GetInfoText(platform::OdbcInfo::DriverName, 63);
            m_strDriverVersion = m_pConnection->GetInfoText(platform::OdbcInfo::DriverVersion, 63);

            // The text is upper-cased for ASCII only, and MySQL is tested first. A name holding
            // both "MYSQL" and "ACCESS" is therefore MySql, and "sqlserver" becomes "SQLSERVER"
            // and is SqlServer.
            qvString upper = m_strDBMSName;
            for (auto& c : upper)
                if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - (u'a' - u'A'));
            if (upper.find(u"MYSQL") != qvString::npos)
                m_wKind = qvDBKind::MySql;
            else if (upper.find(u"SQL SERVER") != qvString::npos ||
                     upper.find(u"SQLSERVER") != qvString::npos)
                m_wKind = qvDBKind::SqlServer;
            else if (upper.find(u"ACCESS") != qvString::npos)
                m_wKind = qvDBKind::Access;
            else
                m_wKind = qvDBKind::Other;
            // The match is exact after upper-casing: "SQLite" gives true, but "SQLite 3" gives
            // false.
            m_bIfNotExists = upper == u"SQLITE";

            // The kind's value indexes names in kTypeTable; every kind lies in the range 0 to 3.
            const auto kind = static_cast<std::size_t>(m_wKind);
            // All four fields are reset, so reopening against another DBMS keeps no size or flag
            // from the earlier one.
            for (std::size_t i = 0; i < kDBTypeCount; ++i) {
                m_types[i].sqlType = kTypeTable[i].sqlType;
                m_types[i].typeName = kTypeTable[i].names[kind];
                m_types[i].columnSize = 0;
                m_types[i].autoUnique = false;
            }

            // Without a statement, the slots keep the type names set above but no sizes, and the
            // result is whatever error was last set.
            OdbcStatement statement(*m_pConnection);
            if (!statement.Valid()) {
                QVLog5(u"qvDatabase::GetDataTypes(), SQLAllocStmt failed!");
                return QVGetLastError();
            }
            // Each slot asks for its own sqlType, so Integer is asked for twice (for Integer and
            // AutoKey), and only the first row is read. A failed TypeInfo skips the slot without
            // Reset.
            for (auto& slot : m_types) {
                if (statement.TypeInfo(slot.sqlType) != OdbcResult::Ok) continue;
                if (statement.Fetch() == OdbcResult::Ok) {
                    // COLUMN_SIZE is column 3, AUTO_UNIQUE_VALUE column 12 of the type information.
                    if (auto size = statement.GetInteger(3); size && *size > 0)
                        slot.columnSize = static_cast<std::uint32_t>(*size);
                    // A null AUTO_UNIQUE_VALUE leaves the flag false.
                    if (auto unique = statement.GetInteger(12)) slot.autoUnique = *unique != 0;
                }
                statement.Reset();
            }
            // Nothing in this loop sets the error, so after DBOpen this returns the 0 set there.
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

// The lock is taken before any check and is kept only on success. Otherwise it is given back, with
// QVERR_DB_OPEN when closed, QVERR_DB_TRANSACTION with no diagnostic when a transaction is already
// open, or the driver's diagnostic when it refuses.
std::uint32_t qvDatabase::BeginTrans() {
    return qvGuarded(
        [&] {
            m_csConnection.Lock();
            if (!IsOpen() || m_bInTransaction ||
                m_pConnection->BeginTransaction() != OdbcResult::Ok) {
                if (IsOpen() && !m_bInTransaction)
                    SetODBCError(QVERR_DB_TRANSACTION, m_pConnection->LastDiagnostic());
                else
                    QVSetError(IsOpen() ? QVERR_DB_TRANSACTION : QVERR_DB_OPEN, 0);
                m_csConnection.Unlock();
                return QVGetLastError();
            }
            m_bInTransaction = true;  // the lock stays taken until the end of the transaction
            return QVSetError(0, 0);
        },
        [&] { return QVGetLastError(); });
}

// The flag is cleared and BeginTrans's hold is given back before the commit is tried, so the
// transaction ends even when the connection is closed or the commit fails. The auto lock keeps
// other operations off the connection meanwhile.
std::uint32_t qvDatabase::CommitTrans() {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csConnection);
            if (!m_bInTransaction) return QVSetError(QVERR_DB_TRANSACTION, 0);
            m_bInTransaction = false;
            m_csConnection.Unlock();  // the lock BeginTrans took
            if (!IsOpen()) return QVSetError(QVERR_DB_OPEN, 0);
            if (m_pConnection->Commit() != OdbcResult::Ok)
                SetODBCError(QVERR_DB_TRANSACTION, m_pConnection->LastDiagnostic());
            else
                QVSetError(0, 0);
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

// Works like CommitTrans: the transaction and its lock end first, then the driver undoes the
// changes.
std::uint32_t qvDatabase::Rollback() {
    return qvGuarded(
        [&] {
            qvAutoLock lock(m_csConnection);
            if (!m_bInTransaction) return QVSetError(QVERR_DB_TRANSACTION, 0);
            m_bInTransaction = false;
            m_csConnection.Unlock();  // the lock BeginTrans took
            if (!IsOpen()) return QVSetError(QVERR_DB_OPEN, 0);
            if (m_pConnection->Rollback() != OdbcResult::Ok)
                SetODBCError(QVERR_DB_TRANSACTION, m_pConnection->LastDiagnostic());
            else
                QVSetError(0, 0);
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDatabase::OpenSqlServer(OdbcConnection& connection, const char16_t* caller,
                                        qvStringView server, qvStringView user,
                                        qvStringView password, qvStringView database,
                                        bool withDatabase) {
    // No data source here, so the values go into a connection text for the SQL Server driver,
    // which reads a value in braces up to its closing "}" ("}}" inside): each value is braced
    // (or is plain when it holds nothing that ends an attribute). A NUL would end the text
    // itself and is refused.
    for (qvStringView value : {server, user, password, database}) {
        if (value.find(u'\0') == qvStringView::npos) continue;
        QVSetError(QVERR_INVALID_ARGUMENT, 0);
        QVLog1(u"%s: refused a value holding a NUL character", caller);
        return QVGetLastError();
    }
    // For example, server "s", no user and withDatabase false give
    // "DRIVER={...};SERVER={s};Trusted_Connection=Yes;", with kSqlServerDriver inside the first
    // braces.
    qvString text = qvString(u"DRIVER={") + kSqlServerDriver + u"};";
    text += u"SERVER=" + Braced(server) + u";";
    // An empty user selects Trusted_Connection, and the password is then left out of the text.
    if (user.empty())
        text += u"Trusted_Connection=Yes;";
    else
        text += u"UID=" + ConnectionValue(user) + u";PWD=" + ConnectionValue(password) + u";";
    // The database is written only when withDatabase is set. An empty name then gives
    // "Database={};".
    if (withDatabase) text += u"Database=" + Braced(database) + u";";

    // The connection belongs to the caller, and it stays connected after a successful return.
    if (!connection.Valid()) {
        SetODBCError(QVERR_DB_OPEN, connection.LastDiagnostic());
        return QVGetLastError();
    }
    // The timeout must be set before DriverConnect for it to bound the login.
    QVLog5(u"%s: Setting timeout to %u seconds", caller, kLoginTimeoutSeconds);
    connection.SetLoginTimeout(kLoginTimeoutSeconds);
    QVLog5(u"%s: Calling SQLDriverConnect to login", caller);
    const OdbcResult r = connection.DriverConnect(text);
    QVLog5(u"%s: SQLDriverConnect returned %u", caller, ReturnCode(r));
    // Only Ok counts as connected; NeedData or NoData fail with the driver's diagnostic.
    if (r != OdbcResult::Ok) {
        SetODBCError(QVERR_DB_OPEN, connection.LastDiagnostic());
        QVLog1(u"%s: failed, error: %s", caller, QVGetErrorText());
        return QVGetLastError();
    }
    return QVSetError(0, 0);
}

// A nonzero result from OpenSqlServer is its error code. Only Error from ExecDirect fails; any
// other result, NoData among them, returns the 0 OpenSqlServer set.
std::uint32_t qvDatabase::ExecuteSQL(qvStringView server, qvStringView user, qvStringView password,
                                     qvStringView sql) {
    return qvGuarded(
        [&] {
            OdbcConnection connection;
            if (OpenSqlServer(connection, u"qvDatabase::ExecuteSQL", server, user, password, {},
                              false))
                return QVGetLastError();
            OdbcStatement statement(connection);
            if (!statement.Valid() || statement.ExecDirect(sql) == OdbcResult::Error) {
                // The statement's diagnostic is used when it exists, otherwise the connection's,
                // since a statement that was never made has none.
                SetODBCError(QVERR_DB_STATEMENT, statement.Valid() ? statement.LastDiagnostic()
                                                                   : connection.LastDiagnostic());
                QVLog1(u"qvDatabase::ExecuteSQL(%s) failed, error: %s", server, QVGetErrorText());
            }
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

// The servers list is cleared first, so on failure it is empty. BrowseConnect with the driver
// alone normally answers NeedData with the choices in offered, so only Error fails.
std::uint32_t qvDatabase::EnumSqlServers(std::vector<qvString>& servers) {
    return qvGuarded(
        [&] {
            servers.clear();
            OdbcConnection connection;
            qvString offered;
            const qvString text = qvString(u"DRIVER={") + kSqlServerDriver + u"};";
            const OdbcResult r =
                connection.Valid() ? connection.BrowseConnect(text, offered) : OdbcResult::Error;
            if (r == OdbcResult::Error) {
                SetODBCError(QVERR_DB_OPEN, connection.LastDiagnostic());
                QVLog1(u"qvDatabase::EnumSqlServers() failed, error: %s", QVGetErrorText());
                return QVGetLastError();
            }
            // Parses a reply such as "SERVER:Server={a,b};..." into {"a", "b"}. A "?" in place of
            // the list gives an empty result.
            servers = BrowseConnectChoices(offered, u"SERVER");
            return QVSetError(0, 0);
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDatabase::EnumSqlServerDatabases(qvStringView server, qvStringView user,
                                                 qvStringView password,
                                                 std::vector<qvString>& databases) {
    return qvGuarded(
        [&] {
            // The list is cleared first, so it is empty after any failure.
            databases.clear();
            OdbcConnection connection;
            if (OpenSqlServer(connection, u"qvDatabase::EnumSqlServerDatabases", server, user,
                              password, {}, false))
                return QVGetLastError();
            OdbcStatement statement(connection);
            if (!statement.Valid() || statement.AllCatalogs() != OdbcResult::Ok) {
                SetODBCError(QVERR_DB_STATEMENT, statement.LastDiagnostic());
                return QVGetLastError();
            }
            // Column 1 of the catalog rows holds the database name. Null or empty names are
            // skipped.
            while (statement.Fetch() == OdbcResult::Ok)
                if (auto name = statement.GetText(1); name && !name->empty())
                    databases.push_back(std::move(*name));
            // Nothing in the loop sets the error, so a successful listing returns the 0
            // OpenSqlServer set.
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDatabase::TestSQLServerConnection(qvStringView server, qvStringView user,
                                                  qvStringView password, qvStringView database) {
    return qvGuarded(
        [&] {
            OdbcConnection connection;
            // The result is not checked here: the error OpenSqlServer left stays the result after
            // Disconnect. With withDatabase true, the login also checks the database.
            OpenSqlServer(connection, u"qvDatabase::TestSQLServerConnection", server, user,
                          password, database, true);
            connection.Disconnect();
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDatabase::CreateSQLDB(qvStringView server, qvStringView user, qvStringView password,
                                      qvStringView name) {
    return qvGuarded(
        [&] {
            // An empty name is refused before any connection is made.
            if (name.empty()) return QVSetError(QVERR_INVALID_ARGUMENT, 0);
            // The name is an identifier, not a value: it is bracketed with "]" doubled, so no
            // name can end the statement or add another.
            if (ExecuteSQL(server, user, password, u"CREATE DATABASE " + BracketName(name)) != 0)
                QVSetError(QVERR_DB_CREATE_DB, QVGetLastSubError(), QVGetLastSubErrorStr());
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDatabase::CreateAccessDB(qvStringView file) {
    return qvGuarded(
        [&] {
            if (file.empty()) return QVSetError(QVERR_INVALID_ARGUMENT, 0);
            qvString error;
            // The path is passed to the installer in its short form, as the value of CREATE_DB.
            const qvString path = platform::ShortPathName(qvString(file));
            if (!platform::OdbcAddDataSource(kAccessDriver, {u"CREATE_DB=" + path}, &error)) {
                // The installer's text becomes the sub-error, with -1 as its code.
                QVSetError(QVERR_DB_CREATE_DB, -1, error);
                QVLog1(u"qvDatabase::CreateAccessDB(%s) failed, error: %s", file, QVGetErrorText());
                return QVGetLastError();
            }
            return QVSetError(0, 0);
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDatabase::AddAccessDataSource(qvStringView dsn, qvStringView file) {
    return qvGuarded(
        [&] {
            // Both names are required. The other attributes are fixed: the login, commit behaviour
            // and driver label.
            if (dsn.empty() || file.empty()) return QVSetError(QVERR_INVALID_ARGUMENT, 0);
            qvString error;
            const std::vector<qvString> attributes = {
                qvFormat(u"DSN=%s", dsn),  u"FIL=MS Access",          u"Uid=Admin",        u"pwd=",
                qvFormat(u"DBQ=%s", file), u"ImplicitCommitSync=Yes", u"UserCommitSync=No"};
            if (!platform::OdbcAddDataSource(kAccessDriver, attributes, &error)) {
                // A failure here is reported as QVERR_DB_NO_DRIVER, with the installer's text as
                // the sub-error.
                QVSetError(QVERR_DB_NO_DRIVER, -1, error);
                QVLog1(u"qvDatabase::AddAccessDataSource(%s) failed, error: %s", dsn,
                       QVGetErrorText());
                return QVGetLastError();
            }
            return QVSetError(0, 0);
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDatabase::AddSqlServerDataSource(qvStringView dsn, qvStringView server,
                                                 qvStringView database, bool trusted) {
    return qvGuarded(
        [&] {
            if (dsn.empty() || server.empty()) return QVSetError(QVERR_INVALID_ARGUMENT, 0);
            // Written as "DSN=%s;SERVER=%s;[Trusted_Connection=Yes;]DATABASE=%s;", one
            // attribute per element so that no value can add an attribute of its own.
            std::vector<qvString> attributes = {qvFormat(u"DSN=%s", dsn),
                                                qvFormat(u"SERVER=%s", server)};
            // For example, trusted with dsn "d", server "s" and database "db" gives the attributes
            // "DSN=d", "SERVER=s", "Trusted_Connection=Yes" and "DATABASE=db".
            if (trusted) attributes.emplace_back(u"Trusted_Connection=Yes");
            // DATABASE is always added, so an empty database gives "DATABASE=".
            attributes.push_back(qvFormat(u"DATABASE=%s", database));
            qvString error;
            if (!platform::OdbcAddDataSource(kSqlServerDriver, attributes, &error)) {
                QVSetError(QVERR_DB_NO_DRIVER, -1, error);
                QVLog1(u"qvDatabase::AddSqlServerDataSource(%s) failed, error: %s", dsn,
                       QVGetErrorText());
                return QVGetLastError();
            }
            return QVSetError(0, 0);
        },
        [&] { return QVGetLastError(); });
}

}  // namespace qvx
