// The ODBC seam over the wide functions only: the same code compiles against unixODBC (SQLWCHAR
// is a 16-bit unsigned short there) and against the Windows headers (SQLWCHAR is a 16-bit
// wchar_t). Under wine, odbc32 reaches unixODBC through these W functions.
#include "platform/Odbc.h"

#ifdef _WIN32
#include <windows.h>
#endif
#include <odbcinst.h>
#include <sql.h>
#include <sqlext.h>

#include <algorithm>

namespace qvx::platform {
namespace {

// The reinterpret_casts in W and the char16_t buffers passed as SQLWCHAR depend on the two types
// having the same size.
static_assert(sizeof(SQLWCHAR) == sizeof(char16_t), "the ODBC wide character must be 16 bits");

SQLWCHAR* W(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }
SQLWCHAR* W(char16_t* s) { return reinterpret_cast<SQLWCHAR*>(s); }

// A copy of a view with room for the terminator the W functions read up to.
std::u16string Terminated(std::u16string_view text) { return std::u16string(text); }

// Statement texts are passed with a 32-bit length; a longer one is refused, never cut.
constexpr std::size_t kMaxStatementText = 0x7FFFFFFF;

// The cast cannot overflow because Prepare and ExecDirect first reject texts longer than
// kMaxStatementText.
SQLINTEGER LengthOf(const std::u16string& s) { return static_cast<SQLINTEGER>(s.size()); }

// Connection texts are passed with a 16-bit length.
constexpr std::size_t kMaxConnectionText = 0x7FFF;

// SQL_SUCCESS_WITH_INFO counts as success; any warnings stay readable through Diagnose.
bool Succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

// Any return code other than success, no data or need data maps to Error.
OdbcResult ToResult(SQLRETURN rc) {
    if (Succeeded(rc)) return OdbcResult::Ok;
    if (rc == SQL_NO_DATA) return OdbcResult::NoData;
    if (rc == SQL_NEED_DATA) return OdbcResult::NeedData;
    return OdbcResult::Error;
}

// Stops at the first NUL or at `capacity`, so a buffer the driver left unterminated never reads
// past its end.
std::u16string FromBuffer(const char16_t* buffer, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && buffer[n] != 0) ++n;
    return std::u16string(buffer, n);
}

// Reads only diagnostic record 1 of the handle.
OdbcDiagnostic Diagnose(SQLSMALLINT type, void* handle) {
    OdbcDiagnostic d;
    if (!handle) {
        d.state = u"HY000";
        d.text = u"No ODBC handle";
        return d;
    }
    // SQLSTATE is five characters; the sixth holds the terminator.
    char16_t state[6] = {};
    SQLINTEGER native = 0;
    std::u16string text(1024, u'\0');
    SQLSMALLINT length = 0;
    // For SQLGetDiagRecW the message buffer length is given in characters, here 1024.
    SQLRETURN rc = SQLGetDiagRecW(type, static_cast<SQLHANDLE>(handle), 1, W(state), &native,
                                  W(text), static_cast<SQLSMALLINT>(text.size()), &length);
    if (!Succeeded(rc)) {
        // A call that failed before reaching the driver manager (a text too long to pass, say).
        d.state = u"HY000";
        d.text = u"The ODBC call failed without a diagnostic record";
        return d;
    }
    // Reads at most five characters even if the driver fills all six.
    d.state = FromBuffer(state, 5);
    d.native = static_cast<std::int32_t>(native);
    d.text = FromBuffer(text.data(), text.size());
    return d;
}

}  // namespace

// --- connection ------------------------------------------------------------------------------

OdbcConnection::OdbcConnection() {
    SQLHENV env = SQL_NULL_HENV;
    // If the environment cannot be allocated, both handles stay null and Valid() returns false.
    if (!Succeeded(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env))) return;
    m_env = env;
    // ODBC 3 requires the version attribute on the environment before a connection handle is
    // allocated from it.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLHDBC dbc = SQL_NULL_HDBC;
    if (Succeeded(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc))) m_dbc = dbc;
}

OdbcConnection::~OdbcConnection() {
    Disconnect();
    // The connection handle is freed before the environment that owns it.
    if (m_dbc) SQLFreeHandle(SQL_HANDLE_DBC, static_cast<SQLHDBC>(m_dbc));
    if (m_env) SQLFreeHandle(SQL_HANDLE_ENV, static_cast<SQLHENV>(m_env));
}

bool OdbcConnection::Valid() const { return m_dbc != nullptr; }
bool OdbcConnection::Connected() const { return m_connected; }
void* OdbcConnection::NativeHandle() const { return m_dbc; }

OdbcResult OdbcConnection::SetLoginTimeout(std::uint32_t seconds) {
    if (!m_dbc) return OdbcResult::Error;
    // ODBC passes integer attributes in the pointer argument, hence the cast of the value itself.
    return ToResult(SQLSetConnectAttrW(static_cast<SQLHDBC>(m_dbc), SQL_ATTR_LOGIN_TIMEOUT,
                                       reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(seconds)),
                                       SQL_IS_UINTEGER));
}

OdbcResult OdbcConnection::UseCursorLibrary() {
    if (!m_dbc) return OdbcResult::Error;
    // The cursor library takes effect only if it is chosen before the connection is opened.
    return ToResult(SQLSetConnectAttrW(static_cast<SQLHDBC>(m_dbc), SQL_ATTR_ODBC_CURSORS,
                                       reinterpret_cast<SQLPOINTER>(SQL_CUR_USE_ODBC),
                                       SQL_IS_UINTEGER));
}

OdbcResult OdbcConnection::DriverConnect(std::u16string_view connectionText,
                                         std::u16string* completed) {
    // The length limit keeps the size casts within SQLSMALLINT; 0x7FFF is its largest value.
    if (!m_dbc || connectionText.size() > kMaxConnectionText) return OdbcResult::Error;
    // Any earlier connection on this handle is closed first, so one object holds at most one
    // connection.
    Disconnect();
    std::u16string in = Terminated(connectionText);
    std::u16string out(2048, u'\0');
    SQLSMALLINT outLength = 0;
    SQLRETURN rc = SQLDriverConnectW(
        static_cast<SQLHDBC>(m_dbc), nullptr, W(in), static_cast<SQLSMALLINT>(in.size()), W(out),
        static_cast<SQLSMALLINT>(out.size()), &outLength, SQL_DRIVER_NOPROMPT);
    if (!Succeeded(rc)) return ToResult(rc);
    m_connected = true;
    // The completed connection text is read up to its NUL, not by outLength.
    if (completed) *completed = FromBuffer(out.data(), out.size());
    return OdbcResult::Ok;
}

OdbcResult OdbcConnection::Connect(std::u16string_view dataSource, std::u16string_view user,
                                   std::u16string_view password) {
    // SQLConnectW takes 16-bit lengths.
    if (!m_dbc || dataSource.size() > kMaxConnectionText || user.size() > kMaxConnectionText ||
        password.size() > kMaxConnectionText)
        return OdbcResult::Error;
    // Disconnect runs only after validation, so a refused call leaves an existing connection open.
    Disconnect();
    std::u16string source = Terminated(dataSource), name = Terminated(user),
                   secret = Terminated(password);
    const SQLRETURN rc = SQLConnectW(
        static_cast<SQLHDBC>(m_dbc), W(source), static_cast<SQLSMALLINT>(source.size()), W(name),
        static_cast<SQLSMALLINT>(name.size()), W(secret), static_cast<SQLSMALLINT>(secret.size()));
    // Clears this copy of the password once the driver manager has used it.
    std::fill(secret.begin(), secret.end(), u'\0');
    if (!Succeeded(rc)) return ToResult(rc);
    m_connected = true;
    return OdbcResult::Ok;
}

OdbcResult OdbcConnection::SetCurrentCatalog(std::u16string_view catalog) {
    if (!m_dbc || catalog.size() > kMaxConnectionText) return OdbcResult::Error;
    // Kept alive with the connection: a driver manager may read it only when connecting.
    m_catalog = Terminated(catalog);
    // For string attributes the W function takes the length in bytes, hence size times
    // sizeof(char16_t).
    return ToResult(SQLSetConnectAttrW(static_cast<SQLHDBC>(m_dbc), SQL_ATTR_CURRENT_CATALOG,
                                       W(m_catalog),
                                       static_cast<SQLINTEGER>(m_catalog.size() * sizeof(char16_t))));
}

OdbcResult OdbcConnection::BrowseConnect(std::u16string_view connectionText,
                                         std::u16string& offered) {
    // `offered` is cleared even when the call is refused, so callers never see text from an
    // earlier round.
    offered.clear();
    // Unlike the other connect calls, this one does not disconnect first: repeated browse calls
    // continue the same connection attempt.
    if (!m_dbc || connectionText.size() > kMaxConnectionText) return OdbcResult::Error;
    std::u16string in = Terminated(connectionText);
    std::u16string out(8192, u'\0');
    SQLSMALLINT outLength = 0;
    SQLRETURN rc =
        SQLBrowseConnectW(static_cast<SQLHDBC>(m_dbc), W(in), static_cast<SQLSMALLINT>(in.size()),
                          W(out), static_cast<SQLSMALLINT>(out.size()), &outLength);
    if (Succeeded(rc) || rc == SQL_NEED_DATA) offered = FromBuffer(out.data(), out.size());
    // A browse that wants more data is still a connection in progress: SQLDisconnect ends it.
    if (Succeeded(rc) || rc == SQL_NEED_DATA) m_connected = true;
    return ToResult(rc);
}

void OdbcConnection::Disconnect() {
    // SQLDisconnect is called only while connected; the flag is cleared either way.
    if (m_dbc && m_connected) SQLDisconnect(static_cast<SQLHDBC>(m_dbc));
    m_connected = false;
}

OdbcResult OdbcConnection::BeginTransaction() {
    if (!m_dbc || !m_connected) return OdbcResult::Error;
    // Turning autocommit off is what starts manual transactions; Commit or Rollback turns it back
    // on.
    return ToResult(SQLSetConnectAttrW(static_cast<SQLHDBC>(m_dbc), SQL_ATTR_AUTOCOMMIT,
                                       reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF),
                                       SQL_IS_UINTEGER));
}

namespace {
OdbcResult EndTransaction(void* dbc, SQLSMALLINT completion) {
    // The result of SQLEndTran is kept because the autocommit reset below runs whatever the
    // outcome, and its own result is ignored.
    const SQLRETURN rc = SQLEndTran(SQL_HANDLE_DBC, static_cast<SQLHDBC>(dbc), completion);
    SQLSetConnectAttrW(static_cast<SQLHDBC>(dbc), SQL_ATTR_AUTOCOMMIT,
                       reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), SQL_IS_UINTEGER);
    return ToResult(rc);
}
}  // namespace

OdbcResult OdbcConnection::Commit() {
    if (!m_dbc || !m_connected) return OdbcResult::Error;
    return EndTransaction(m_dbc, SQL_COMMIT);
}

OdbcResult OdbcConnection::Rollback() {
    if (!m_dbc || !m_connected) return OdbcResult::Error;
    return EndTransaction(m_dbc, SQL_ROLLBACK);
}

std::u16string OdbcConnection::GetInfoText(OdbcInfo what, std::size_t maxChars) {
    if (!m_dbc) return {};
    // Starts at SQL_DBMS_NAME so that a value outside the switch still asks something defined.
    SQLUSMALLINT type = SQL_DBMS_NAME;
    switch (what) {
        case OdbcInfo::DbmsName:
            type = SQL_DBMS_NAME;
            break;
        case OdbcInfo::DbmsVersion:
            type = SQL_DBMS_VER;
            break;
        case OdbcInfo::DriverName:
            type = SQL_DRIVER_NAME;
            break;
        case OdbcInfo::DriverVersion:
            type = SQL_DRIVER_VER;
            break;
        case OdbcInfo::DatabaseName:
            type = SQL_DATABASE_NAME;
            break;
    }
    // unixODBC (2.3.11) in front of an ANSI driver writes the whole converted value and its
    // terminator whatever buffer length it is told. So the length is asked first, and the buffer
    // holds twice the value (bytes read as characters) plus room to spare; the value is cut to
    // `maxChars` here, never by the driver manager.
    auto* dbc = static_cast<SQLHDBC>(m_dbc);
    SQLSMALLINT needed = 0;
    // The first call only measures. A failed measurement counts as zero, and the buffer is sized
    // from maxChars alone.
    if (!Succeeded(SQLGetInfoW(dbc, type, nullptr, 0, &needed)) || needed < 0) needed = 0;
    // With needed 20 bytes and maxChars 100, room is 40 + 202 + 64 = 306 characters, or 612 bytes.
    const std::size_t room = 2 * static_cast<std::size_t>(needed) + 2 * (maxChars + 1) + 64;
    std::u16string buffer(room, u'\0');
    const std::size_t told =
        std::min<std::size_t>(buffer.size() * sizeof(char16_t) / 2, 0x7FFE) & ~std::size_t{1};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetInfoW(dbc, type, W(buffer), static_cast<SQLSMALLINT>(told), &length);
    if (!Succeeded(rc)) return {};
    // Reads at most maxChars characters and never beyond the declared part: in the example,
    // min(100, 153) = 100.
    return FromBuffer(buffer.data(), std::min(maxChars, told / sizeof(char16_t)));
}

OdbcDiagnostic OdbcConnection::LastDiagnostic() const {
    if (m_dbc) return Diagnose(SQL_HANDLE_DBC, m_dbc);
    // With neither handle, Diagnose returns its "No ODBC handle" record.
    return Diagnose(SQL_HANDLE_ENV, m_env);
}

// --- statement -------------------------------------------------------------------------------

OdbcStatement::OdbcStatement(OdbcConnection& connection) {
    // A statement is allocated only on an open connection; otherwise Valid() is false and every
    // call returns Error or an empty value.
    if (!connection.Connected()) return;
    SQLHSTMT stmt = SQL_NULL_HSTMT;
    if (Succeeded(SQLAllocHandle(SQL_HANDLE_STMT, static_cast<SQLHDBC>(connection.NativeHandle()),
                                 &stmt)))
        m_stmt = stmt;
}

OdbcStatement::~OdbcStatement() {
    if (m_stmt) SQLFreeHandle(SQL_HANDLE_STMT, static_cast<SQLHSTMT>(m_stmt));
}

bool OdbcStatement::Valid() const { return m_stmt != nullptr; }

void OdbcStatement::AddText(std::u16string value) {
    // Parameters are numbered from 1 in the order they are added.
    m_params.push_back(Param{Param::Kind::Text, std::move(value), 0, 0});
}
void OdbcStatement::AddInteger(std::int64_t value) {
    m_params.push_back(Param{Param::Kind::Integer, {}, value, 0});
}
void OdbcStatement::AddNull() { m_params.push_back(Param{Param::Kind::Null, {}, 0, 0}); }

void OdbcStatement::Reset() {
    if (m_stmt) {
        // SQL_CLOSE discards any open cursor and SQL_RESET_PARAMS drops the driver's bindings;
        // m_params is then emptied to match.
        SQLFreeStmt(static_cast<SQLHSTMT>(m_stmt), SQL_CLOSE);
        SQLFreeStmt(static_cast<SQLHSTMT>(m_stmt), SQL_RESET_PARAMS);
    }
    m_params.clear();
}

OdbcResult OdbcStatement::BindParameters() {
    auto* stmt = static_cast<SQLHSTMT>(m_stmt);
    // Binds anew from m_params every time, so parameters added after a Prepare are still used.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    SQLUSMALLINT number = 0;
    // The driver keeps pointers into these elements until execution, so m_params must not change
    // between binding and SQLExecute.
    for (Param& p : m_params) {
        ++number;
        SQLRETURN rc = SQL_ERROR;
        // The driver reads the indicator through this pointer; the static_assert below guarantees
        // that SQLLEN matches p.indicator's size.
        auto* indicator = reinterpret_cast<SQLLEN*>(&p.indicator);
        static_assert(sizeof(SQLLEN) == sizeof(std::int64_t), "64-bit ODBC lengths expected");
        switch (p.kind) {
            case Param::Kind::Text: {
                // A column size of at least 1 keeps drivers that reject 0 content; long texts go
                // as long data so that every driver accepts their length.
                const std::size_t chars = std::max<std::size_t>(p.text.size(), 1);
                // A 5000-character text binds as SQL_WLONGVARCHAR, while an empty one binds as
                // SQL_WVARCHAR of size 1 with indicator 0.
                const SQLSMALLINT sqlType = chars > 4000 ? SQL_WLONGVARCHAR : SQL_WVARCHAR;
                // The indicator is the length in bytes without a terminator: u"abc" gives 6.
                p.indicator = static_cast<std::int64_t>(p.text.size() * sizeof(char16_t));
                rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, sqlType,
                                      static_cast<SQLULEN>(chars), 0, W(p.text),
                                      static_cast<SQLLEN>(p.text.size() * sizeof(char16_t)),
                                      indicator);
                break;
            }
            case Param::Kind::Integer:
                p.indicator = 0;
                rc = SQLBindParameter(
                    stmt, number, SQL_PARAM_INPUT, SQL_C_SBIGINT,
                    (p.number >= INT32_MIN && p.number <= INT32_MAX) ? SQL_INTEGER : SQL_BIGINT, 0,
                    0, &p.number, 0, indicator);
                break;
            case Param::Kind::Null:
                // SQL_NULL_DATA in the indicator sends NULL, so no data buffer is needed.
                p.indicator = SQL_NULL_DATA;
                rc = SQLBindParameter(stmt, number, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 1,
                                      0, nullptr, 0, indicator);
                break;
        }
        // Stops at the first parameter that fails; the ones bound before it stay bound.
        if (!Succeeded(rc)) return OdbcResult::Error;
    }
    return OdbcResult::Ok;
}

OdbcResult OdbcStatement::Prepare(std::u16string_view sql) {
    if (!m_stmt || sql.size() > kMaxStatementText) return OdbcResult::Error;
    // Closing any cursor left by an earlier execution lets the same handle be prepared again.
    SQLFreeStmt(static_cast<SQLHSTMT>(m_stmt), SQL_CLOSE);
    std::u16string text = Terminated(sql);
    return ToResult(SQLPrepareW(static_cast<SQLHSTMT>(m_stmt), W(text), LengthOf(text)));
}

OdbcResult OdbcStatement::Execute() {
    if (!m_stmt) return OdbcResult::Error;
    // Parameters are bound just before execution, so values added after Prepare are included.
    if (BindParameters() != OdbcResult::Ok) return OdbcResult::Error;
    return ToResult(SQLExecute(static_cast<SQLHSTMT>(m_stmt)));
}

OdbcResult OdbcStatement::ExecDirect(std::u16string_view sql) {
    if (!m_stmt || sql.size() > kMaxStatementText) return OdbcResult::Error;
    SQLFreeStmt(static_cast<SQLHSTMT>(m_stmt), SQL_CLOSE);
    // The cursor is closed before binding, as in Prepare.
    if (BindParameters() != OdbcResult::Ok) return OdbcResult::Error;
    std::u16string text = Terminated(sql);
    return ToResult(SQLExecDirectW(static_cast<SQLHSTMT>(m_stmt), W(text), LengthOf(text)));
}

OdbcResult OdbcStatement::TypeInfo(std::int16_t sqlType) {
    if (!m_stmt) return OdbcResult::Error;
    SQLFreeStmt(static_cast<SQLHSTMT>(m_stmt), SQL_CLOSE);
    return ToResult(SQLGetTypeInfoW(static_cast<SQLHSTMT>(m_stmt), sqlType));
}

OdbcResult OdbcStatement::AllCatalogs() {
    if (!m_stmt) return OdbcResult::Error;
    SQLFreeStmt(static_cast<SQLHSTMT>(m_stmt), SQL_CLOSE);
    // Catalog "%" with empty schema and table names of length 0 is the ODBC form that lists
    // catalogs only. An empty string's data() still points to a terminator.
    std::u16string all = u"%", none;
    return ToResult(SQLTablesW(static_cast<SQLHSTMT>(m_stmt), W(all), SQL_NTS, W(none), 0, W(none),
                               0, W(none), 0));
}

OdbcResult OdbcStatement::Fetch() {
    if (!m_stmt) return OdbcResult::Error;
    // NoData marks the end of the result set.
    return ToResult(SQLFetch(static_cast<SQLHSTMT>(m_stmt)));
}

int OdbcStatement::ColumnCount() {
    if (!m_stmt) return 0;
    SQLSMALLINT count = 0;
    // Returns 0 both on failure and for a statement that produced no result columns.
    if (!Succeeded(SQLNumResultCols(static_cast<SQLHSTMT>(m_stmt), &count))) return 0;
    return count;
}

std::u16string OdbcStatement::ColumnName(int column) {
    if (!m_stmt || column < 1) return {};
    std::u16string name(256, u'\0');
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLColAttributeW(
        static_cast<SQLHSTMT>(m_stmt), static_cast<SQLUSMALLINT>(column), SQL_DESC_NAME, W(name),
        static_cast<SQLSMALLINT>(name.size() * sizeof(char16_t)), &length, nullptr);
    if (!Succeeded(rc)) return {};
    return FromBuffer(name.data(), name.size());
}

// NULL gives nullopt with *failed false, while an error gives nullopt with *failed true.
std::optional<std::u16string> OdbcStatement::GetText(int column, bool* failed) {
    if (failed) *failed = false;
    if (!m_stmt || column < 1) {
        if (failed) *failed = true;
        return std::nullopt;
    }
    // Long values arrive in pieces: each call fills the buffer (less the terminator) until the
    // driver reports no more data.
    std::u16string result;
    char16_t buffer[1024];
    for (int piece = 0;; ++piece) {
        SQLLEN indicator = 0;
        SQLRETURN rc = SQLGetData(static_cast<SQLHSTMT>(m_stmt), static_cast<SQLUSMALLINT>(column),
                                  SQL_C_WCHAR, W(buffer), sizeof(buffer), &indicator);
        // Returned once every piece has been read; on the first call it yields an empty string.
        if (rc == SQL_NO_DATA) break;
        if (!Succeeded(rc)) {
            if (failed) *failed = true;
            return std::nullopt;
        }
        // A NULL reported after pieces were read returns the text gathered so far.
        if (indicator == SQL_NULL_DATA) return piece == 0 ? std::nullopt : std::optional(result);
        const std::size_t room = std::size(buffer) - 1;
        std::size_t got = room;
        // A 3000-character value gives pieces of 1023, 1023 and 954 characters, the last ending in
        // SQL_SUCCESS. With SQL_NO_TOTAL, a full buffer is assumed.
        if (indicator != SQL_NO_TOTAL && indicator >= 0)
            got = std::min(room, static_cast<std::size_t>(indicator) / sizeof(char16_t));
        result.append(buffer, got);
        if (rc == SQL_SUCCESS) break;
        // Only SQLSTATE 01004, right-truncation, means more of the value remains; any other
        // warning ends the loop.
        if (Diagnose(SQL_HANDLE_STMT, m_stmt).state != u"01004") break;  // not a truncation
    }
    return result;
}

std::optional<std::int64_t> OdbcStatement::GetInteger(int column, bool* failed) {
    if (failed) *failed = false;
    std::int64_t value = 0;
    SQLLEN indicator = 0;
    if (!m_stmt || column < 1 ||
        !Succeeded(SQLGetData(static_cast<SQLHSTMT>(m_stmt), static_cast<SQLUSMALLINT>(column),
                              SQL_C_SBIGINT, &value, sizeof(value), &indicator))) {
        if (failed) *failed = true;
        return std::nullopt;
    }
    // A NULL value gives nullopt with *failed left false.
    if (indicator == SQL_NULL_DATA) return std::nullopt;
    return value;
}

std::int64_t OdbcStatement::RowCount() {
    if (!m_stmt) return -1;
    SQLLEN count = -1;
    // -1 means the count is unknown or the call failed.
    if (!Succeeded(SQLRowCount(static_cast<SQLHSTMT>(m_stmt), &count))) return -1;
    return static_cast<std::int64_t>(count);
}

// A statement without a handle reports the "No ODBC handle" record.
OdbcDiagnostic OdbcStatement::LastDiagnostic() const { return Diagnose(SQL_HANDLE_STMT, m_stmt); }

// --- installer -------------------------------------------------------------------------------

bool OdbcAddDataSource(std::u16string_view driver, const std::vector<std::u16string>& attributes,
                       std::u16string* error) {
    // Builds the installer's attribute list: each attribute ends in NUL and an extra NUL ends the
    // list, as in "DSN=x\0Driver=y\0\0".
    std::u16string list;
    for (const auto& a : attributes) {
        // An attribute holding a NUL would end the list early and hide what follows.
        list.append(a.begin(), std::find(a.begin(), a.end(), u'\0'));
        list.push_back(u'\0');
    }
    list.push_back(u'\0');
    std::u16string name = Terminated(driver);
    // With no window handle, no setup dialog can be shown.
    const BOOL ok = SQLConfigDataSourceW(nullptr, ODBC_ADD_DSN, W(name), W(list));
    if (ok) return true;
    if (error) {
        error->clear();
        DWORD code = 0;
        std::u16string text(1024, u'\0');
        WORD length = 0;
        // Reads installer error records 1 to 8 and joins their texts with "; ", stopping at the
        // first missing record.
        for (WORD i = 1; i <= 8; ++i) {
            if (!Succeeded(
                    SQLInstallerErrorW(i, &code, W(text), static_cast<WORD>(text.size()), &length)))
                break;
            if (!error->empty()) error->append(u"; ");
            error->append(FromBuffer(text.data(), text.size()));
        }
        // A fixed text stands in when the installer left no error record.
        if (error->empty()) *error = u"SQLConfigDataSource failed";
    }
    return false;
}

}  // namespace qvx::platform
