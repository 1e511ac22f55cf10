#pragma once
// A thin owner of ODBC handles over the wide (W) functions of the driver manager: unixODBC on
// Linux, odbc32 on Windows. Every handle is freed by its owner's destructor; nothing of the ODBC
// headers leaks out of this seam.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qvx::platform {

// One diagnostic record: the five-character SQLSTATE, the driver's native error and its text.
struct OdbcDiagnostic {
    std::u16string state;
    std::int32_t native = 0;
    std::u16string text;
};

enum class OdbcResult {
    Ok,        // success, also success with information
    NoData,    // no (more) rows
    NeedData,  // browse-connect wants more attributes
    Error,
};

// The ODBC SQL type codes the database layer names in its type table.
namespace odbc_type {
inline constexpr std::int16_t Char = 1;
inline constexpr std::int16_t Integer = 4;
inline constexpr std::int16_t Real = 7;
inline constexpr std::int16_t Timestamp = 11;
inline constexpr std::int16_t WideChar = -8;
inline constexpr std::int16_t WideLongVarChar = -10;
}  // namespace odbc_type

enum class OdbcInfo { DbmsName, DbmsVersion, DriverName, DriverVersion, DatabaseName };

// An environment handle and a connection handle on it.
class OdbcConnection {
public:
    OdbcConnection();
    ~OdbcConnection();
    OdbcConnection(const OdbcConnection&) = delete;
    OdbcConnection& operator=(const OdbcConnection&) = delete;

    // False when the handles could not be allocated.
    bool Valid() const;

    OdbcResult SetLoginTimeout(std::uint32_t seconds);
    // Asks the driver manager for its cursor library; only before connecting.
    OdbcResult UseCursorLibrary();
    // SQLDriverConnectW without any dialog. `completed`, when given, receives the completed
    // connection text.
    OdbcResult DriverConnect(std::u16string_view connectionText,
                             std::u16string* completed = nullptr);
    // SQLConnectW: the data source name, user name and password each as an argument of its
    // own, so no value can add or change an attribute of a connection text.
    OdbcResult Connect(std::u16string_view dataSource, std::u16string_view user,
                       std::u16string_view password);
    // The database (catalog) the connection should use; before connecting it is handed to the
    // driver with the login.
    OdbcResult SetCurrentCatalog(std::u16string_view catalog);
    // One SQLBrowseConnectW step: `offered` receives the driver's text of further attributes.
    OdbcResult BrowseConnect(std::u16string_view connectionText, std::u16string& offered);
    bool Connected() const;
    void Disconnect();

    // Manual commit from here on, until Commit or Rollback ends the transaction (and turns
    // automatic commit on again).
    OdbcResult BeginTransaction();
    OdbcResult Commit();
    OdbcResult Rollback();

    // SQLGetInfoW text, at most `maxChars` characters. The buffer handed to the driver manager
    // holds the whole value whatever its length (see the .cpp).
    std::u16string GetInfoText(OdbcInfo what, std::size_t maxChars = 63);

    // The first diagnostic record of the connection (or of the environment when the connection
    // handle could not be made).
    OdbcDiagnostic LastDiagnostic() const;

    void* NativeHandle() const;  // the SQLHDBC, for OdbcStatement

private:
    void* m_env = nullptr;
    void* m_dbc = nullptr;
    bool m_connected = false;
    std::u16string m_catalog;
};

// A statement handle on a connected OdbcConnection, with parameters that are bound from values
// this object keeps alive until the statement is run.
class OdbcStatement {
public:
    explicit OdbcStatement(OdbcConnection& connection);
    ~OdbcStatement();
    OdbcStatement(const OdbcStatement&) = delete;
    OdbcStatement& operator=(const OdbcStatement&) = delete;

    bool Valid() const;

    // Parameters for the next Execute / ExecDirect, in the order of the "?" markers.
    void AddText(std::u16string value);
    void AddInteger(std::int64_t value);
    void AddNull();
    std::size_t ParameterCount() const { return m_params.size(); }
    // Closes any open cursor and forgets the parameters.
    void Reset();

    OdbcResult Prepare(std::u16string_view sql);
    OdbcResult Execute();
    OdbcResult ExecDirect(std::u16string_view sql);

    // Catalog functions: the result set is read like a query's.
    OdbcResult TypeInfo(std::int16_t sqlType);
    OdbcResult AllCatalogs();

    OdbcResult Fetch();
    int ColumnCount();
    std::u16string ColumnName(int column);  // 1-based
    // The value of a column of the current row as text; std::nullopt for NULL or on failure
    // (then `failed` is set when given).
    std::optional<std::u16string> GetText(int column, bool* failed = nullptr);
    std::optional<std::int64_t> GetInteger(int column, bool* failed = nullptr);
    // Rows changed by the last insert, update or delete; -1 when unknown.
    std::int64_t RowCount();

    OdbcDiagnostic LastDiagnostic() const;

    // Forgets the handle without freeing it: for a statement whose connection was closed, which
    // freed its statements already.
    void Abandon() { m_stmt = nullptr; }

private:
    struct Param {
        enum class Kind { Text, Integer, Null } kind;
        std::u16string text;
        std::int64_t number = 0;
        std::int64_t indicator = 0;
    };
    OdbcResult BindParameters();

    void* m_stmt = nullptr;
    std::vector<Param> m_params;
};

// SQLConfigDataSourceW(ODBC_ADD_DSN) with `attributes` given one per element (the call's
// NUL-separated list is built here, so an attribute value cannot add another attribute). On
// failure `error` receives the installer's error text.
bool OdbcAddDataSource(std::u16string_view driver, const std::vector<std::u16string>& attributes,
                       std::u16string* error = nullptr);

// The short (8.3) form of a path where the file system has one; elsewhere the path itself.
std::u16string ShortPathName(const std::u16string& path);

}  // namespace qvx::platform
