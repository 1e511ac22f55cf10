/*
 * Builds SQL for one table and runs it over the database's ODBC connection. Names are checked
 * first, operators come from fixed lists, and values go in as '?' markers bound separately. Every
 * public operation takes the database's connection lock and checks each name with CheckName. Each
 * reports through the shared last-error state (QVSetError / QVGetLastError) and returns that code.
 * Statements go through Run, which refuses NUL-bearing texts, maps driver failures to the caller's
 * error code and returns diagnostic text for the log. The record set keeps one open statement with
 * the connection generation it was opened on. QueryOpen must come before MoveNext, GetText and
 * GetInteger, and VerifyTable either creates the table with its indexes or adds missing columns.
 */
#include "database/qvDBTable.h"

#include <charconv>

#include "database/qvDBText.h"
#include "foundation/qvDebugTrace.h"
#include "platform/Odbc.h"

namespace qvx {
namespace {

using platform::OdbcResult;
using platform::OdbcStatement;

// Operators a condition may use; compared without regard to case.
constexpr const char16_t* kValueOperators[] = {u"=", u"<>", u"!=", u"<",
                                               u">", u"<=", u">=", u"like"};
// These two take no marker and are accepted only with a NULL value. "is not" is matched as one
// whole operator string, not as two words.
constexpr const char16_t* kNullOperators[] = {u"is", u"is not"};

// The list is taken by array reference so N is deduced from kValueOperators or kNullOperators. The
// match ignores case, so "LIKE" and "like" both pass.
template <std::size_t N>
bool OneOf(qvStringView op, const char16_t* const (&list)[N]) {
    for (const char16_t* candidate : list)
        if (EqualsNoCase(op, candidate)) return true;
    return false;
}

// Binds values in vector order, which must match the order the '?' markers were written into the
// SQL. A monostate value is bound as SQL NULL.
void AddParameters(OdbcStatement& statement, const std::vector<qvDBValue>& parameters) {
    for (const auto& value : parameters) {
        if (const auto* text = std::get_if<qvString>(&value))
            statement.AddText(*text);
        else if (const auto* number = std::get_if<std::int64_t>(&value))
            statement.AddInteger(*number);
        else
            statement.AddNull();
    }
}

// A text holding NUL would be cut there by the driver: "a\0b" would find or store "a".
bool HoldsNul(const std::vector<qvDBValue>& values) {
    for (const auto& value : values)
        if (const auto* text = std::get_if<qvString>(&value);
            text && text->find(u'\0') != qvString::npos)
            return true;
    return false;
}

// Used only for the failure log of an update. A number is formatted as a signed 64-bit decimal,
// and NULL is shown as "(null)".
qvString ValueForLog(const qvDBValue& v) {
    if (const auto* text = std::get_if<qvString>(&v)) return *text;
    if (const auto* number = std::get_if<std::int64_t>(&v)) return qvFormat(u"%I64d", *number);
    return u"(null)";
}

}  // namespace

// Columns and indexes are moved in and kept as the table's definition for create, verify and
// resize. A null database is allowed, and then every operation fails with QVERR_DB_OPEN.
qvDBTable::qvDBTable(qvDatabase* database, qvStringView tableName, std::vector<qvDBColumn> columns,
                     std::vector<qvDBIndex> indexes, std::optional<std::int32_t> server)
    : m_pDatabase(database),
      m_strTableName(tableName),
      m_nServer(server),
      m_columns(std::move(columns)),
      m_indexes(std::move(indexes)) {
    if (m_pDatabase) {
        // Pairs with the Release in the destructor, so the database outlives this table.
        m_pDatabase->AddRef();
        QVCopyLogSink(*m_pDatabase);
    }
}

qvDBTable::~qvDBTable() {
    // Closes the record set first, because QueryClose takes the database's connection lock and
    // needs m_pDatabase still held.
    QueryClose();
    if (m_pDatabase) m_pDatabase->Release();
}

qvString qvDBTable::GetTableName() const {
    // A per-server table gets the number appended with no separator: table "Log" with server 3
    // becomes "Log3". CheckName is applied to the base name, not to this result.
    if (m_nServer) return qvFormat(u"%s%d", m_strTableName, *m_nServer);
    return m_strTableName;
}

platform::OdbcConnection* qvDBTable::Connection() {
    // Returns null when there is no database or it is not open. Callers turn that into
    // QVERR_DB_OPEN.
    if (!m_pDatabase || !m_pDatabase->IsOpen()) return nullptr;
    return m_pDatabase->Connection();
}

bool qvDBTable::CheckName(qvStringView name) {
    // On refusal the error is set and logged here, so callers only return QVGetLastError().
    if (IsSQLName(name)) return true;
    QVSetError(QVERR_INVALID_ARGUMENT, 0);
    QVLog1(u"qvDBTable(%s) refused the name \"%s\"", m_strTableName, name);
    return false;
}

const qvDBColumn* qvDBTable::FindColumn(qvStringView name) const {
    // Matches case-insensitively and returns the first match. The pointer stays valid while
    // m_columns is not changed.
    for (const auto& c : m_columns)
        if (EqualsNoCase(c.name, name)) return &c;
    return nullptr;
}

qvString qvDBTable::ColumnDefinition(const qvDBColumn& column) const {
    // The SQL type name comes from the database's type slot for the column type, so the same
    // column definition can give different SQL on different database kinds.
    const qvString& type = m_pDatabase->GetTypeSlot(column.type).typeName;
    // Only FixedText and Identifier columns take a size. For example, {Host, FixedText, 64}
    // becomes "Host <type>(64)", while an integer column with size 64 is written without it.
    const bool sized = column.size != 0 &&
                       (column.type == qvDBType::FixedText || column.type == qvDBType::Identifier);
    if (sized) return qvFormat(u"%s %s(%u)", column.name, type, column.size);
    return qvFormat(u"%s %s", column.name, type);
}

bool qvDBTable::AppendWhere(qvString& sql, const std::vector<qvDBCondition>& where,
                            std::vector<qvDBValue>& parameters) {
    // The first condition opens with " where " and each later one joins with " and ", so every
    // condition must hold.
    bool first = true;
    for (const auto& condition : where) {
        if (!CheckName(condition.column)) return false;
        const bool isNull = std::holds_alternative<std::monostate>(condition.value);
        const bool nullOperator = OneOf(condition.op, kNullOperators);
        // A null operator with a non-NULL value is refused, and so is any operator outside both
        // lists. A value operator with a NULL value is accepted and binds NULL.
        if (nullOperator ? !isNull : !OneOf(condition.op, kValueOperators)) {
            QVSetError(QVERR_INVALID_ARGUMENT, 0);
            QVLog1(u"qvDBTable(%s) refused the operator \"%s\"", m_strTableName, condition.op);
            return false;
        }
        sql += first ? u" where " : u" and ";
        first = false;
        // {Deleted, "IS NOT", NULL} gives " (Deleted is not null)" with no parameter. {Name,
        // "LIKE", "a%"} gives " (Name like ?)" and appends "a%". Operators are written lowercase.
        if (nullOperator) {
            sql += qvFormat(u"(%s %s %s)", condition.column, ToLowerAscii(condition.op), u"null");
        } else {
            sql += qvFormat(u"(%s %s %s)", condition.column, ToLowerAscii(condition.op), u"?");
            parameters.push_back(condition.value);
        }
    }
    // An empty `where` appends nothing and returns true. The statement then applies to every row.
    return true;
}

bool qvDBTable::CheckValues(const std::vector<qvDBValue>& values) {
    // On refusal the error is set here. The caller adds its own failure text and log line.
    if (!HoldsNul(values)) return true;
    QVSetError(QVERR_INVALID_ARGUMENT, 0);
    QVLog1(u"qvDBTable(%s) refused a text value holding a NUL character", m_strTableName);
    return false;
}

bool qvDBTable::Run(std::uint32_t code, const qvString& sql,
                    const std::vector<qvDBValue>& parameters, std::int64_t* rowCount,
                    qvString& failure) {
    // NUL texts are refused before any statement is made, so nothing reaches the driver.
    if (!CheckValues(parameters)) {
        failure = u"a text value holds a NUL character";
        return false;
    }
    platform::OdbcConnection* connection = Connection();
    if (!connection) {
        QVSetError(QVERR_DB_OPEN, 0);
        failure = u"the database is not open";
        return false;
    }
    // An invalid statement has no diagnostics of its own, so the connection's diagnostic is used
    // instead.
    OdbcStatement statement(*connection);
    if (!statement.Valid()) {
        failure = qvSetODBCError(*this, code, connection->LastDiagnostic());
        return false;
    }
    AddParameters(statement, parameters);
    // SQLite and others answer "no data" to a searched update or delete that matched no row.
    const OdbcResult r = statement.ExecDirect(sql);
    // NeedData counts as a failure, since every parameter is bound before execution. NoData is
    // treated as success.
    if (r == OdbcResult::Error || r == OdbcResult::NeedData) {
        failure = qvSetODBCError(*this, code, statement.LastDiagnostic());
        return false;
    }
    // A NoData answer reports 0 rows instead of asking the driver. Any other success reports the
    // driver's row count.
    if (rowCount) *rowCount = r == OdbcResult::NoData ? 0 : statement.RowCount();
    // Success clears the last error, so callers that return QVGetLastError() afterwards return 0.
    QVSetError(0, 0);
    return true;
}

// --- record set ------------------------------------------------------------------------------

void qvDBTable::QueryClose() {
    // The statement is released under the connection lock. If the connection generation has
    // changed since the query opened, the statement belongs to an earlier connection and is
    // abandoned first.
    if (m_pQuery && m_pDatabase) {
        qvAutoLock lock(m_pDatabase->ConnectionLock());
        if (m_pDatabase->ConnectionGeneration() != m_qwQueryGeneration) m_pQuery->Abandon();
        m_pQuery.reset();
    }
    // Also covers a record set left behind when there is no database.
    m_pQuery.reset();
    m_queryColumns.clear();
    m_row.clear();
    // After closing, the set reads as at end, and GetText returns nullopt for every column.
    m_bEOF = true;
}

std::uint32_t qvDBTable::QueryOpen(const std::vector<qvDBCondition>& where,
                                   const qvDBOrder& orderBy, bool distinct,
                                   const std::vector<qvString>& columns) {
    return qvGuarded(
        [&] {
            // Any earlier record set is closed first. If anything below fails, m_pQuery stays
            // empty and IsEOF is true.
            QueryClose();
            if (!m_pDatabase) return QVSetError(QVERR_DB_OPEN, 0);
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            if (!CheckName(m_strTableName)) return QVGetLastError();

            // When no columns are given, all defined columns are selected. With no defined columns
            // either, the list becomes "*".
            std::vector<qvString> selected = columns;
            if (selected.empty())
                for (const auto& c : m_columns) selected.push_back(c.name);
            qvString list;
            for (const auto& name : selected) {
                if (!CheckName(name)) return QVGetLastError();
                if (!list.empty()) list += u", ";
                list += name;
            }
            if (list.empty()) list = u"*";

            qvString sql = u"select";
            // With columns {A, B} on table T this gives "select distinct A, B from T", or "select
            // A, B from T" without distinct.
            sql += qvFormat(u"%s %s from %s", distinct ? u" distinct" : u"", list, GetTableName());
            std::vector<qvDBValue> parameters;
            if (!AppendWhere(sql, where, parameters)) return QVGetLastError();
            if (!orderBy.empty()) {
                sql += u" order by ";
                bool first = true;
                for (const auto& entry : orderBy) {
                    qvStringView name = entry;
                    qvStringView direction;
                    // An entry splits at its first space. "Time DESC" becomes "Time desc", and
                    // "Time" alone takes no direction. "Time  desc" with two spaces leaves " desc"
                    // as the direction, which is refused.
                    if (auto space = name.find(u' '); space != qvStringView::npos) {
                        direction = name.substr(space + 1);
                        name = name.substr(0, space);
                        if (!EqualsNoCase(direction, u"desc") && !EqualsNoCase(direction, u"asc"))
                            return QVSetError(QVERR_INVALID_ARGUMENT, 0);
                    }
                    if (!CheckName(name)) return QVGetLastError();
                    if (!first) sql += u", ";
                    first = false;
                    sql += name;
                    if (!direction.empty()) sql += u" " + ToLowerAscii(direction);
                }
            }

            // Texts are checked here as well as in Run, because this path runs its own statement.
            if (!CheckValues(parameters)) return QVGetLastError();
            platform::OdbcConnection* connection = Connection();
            if (!connection) return QVSetError(QVERR_DB_OPEN, 0);
            auto statement = std::make_unique<OdbcStatement>(*connection);
            AddParameters(*statement, parameters);
            // An Error result fails the open. Any other result, including NoData, leaves the
            // statement usable, and the following fetch finds the end.
            if (!statement->Valid() || statement->ExecDirect(sql) == OdbcResult::Error) {
                const qvString text =
                    qvSetODBCError(*this, QVERR_DB_OPEN_TABLE,
                                   statement->Valid() ? statement->LastDiagnostic()
                                                      : connection->LastDiagnostic());
                QVLog1(u"qvDBTable::QueryOpen(%s) CDBException! (%s)", GetTableName(), text);
                return QVGetLastError();
            }
            // The statement is kept only after a successful execute. Its generation is recorded so
            // MoveNext and QueryClose can tell whether the connection has been replaced since
            // then.
            m_pQuery = std::move(statement);
            m_qwQueryGeneration = m_pDatabase->ConnectionGeneration();
            m_queryColumns.clear();
            const int count = m_pQuery->ColumnCount();
            // Column names come from the result in select order, 1-based, and GetText matches
            // against them case-insensitively.
            for (int i = 1; i <= count; ++i) m_queryColumns.push_back(m_pQuery->ColumnName(i));
            QVSetError(0, 0);
            m_bEOF = false;
            // Fetches the first row. QueryOpen returns MoveNext's code, and an empty result
            // returns 0 with IsEOF true.
            return MoveNext();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDBTable::MoveNext() {
    return qvGuarded(
        [&] {
            // The previous row is dropped first, so GetText never returns stale values after a
            // failure or at the end.
            m_row.clear();
            // With no open set, or once at the end, MoveNext does nothing and returns whatever
            // error is currently recorded.
            if (!m_pQuery || m_bEOF || !m_pDatabase) {
                m_bEOF = true;
                return QVGetLastError();
            }
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            // A reopened or closed connection ends the set with QVERR_DB_OPEN. The statement is
            // abandoned instead of fetched from.
            if (m_pDatabase->ConnectionGeneration() != m_qwQueryGeneration ||
                !m_pDatabase->IsOpen()) {
                m_pQuery->Abandon();
                m_pQuery.reset();
                m_bEOF = true;
                return QVSetError(QVERR_DB_OPEN, 0);
            }
            const OdbcResult r = m_pQuery->Fetch();
            // The end of the rows is not an error and leaves the recorded error unchanged.
            if (r == OdbcResult::NoData) {
                m_bEOF = true;
                return QVGetLastError();
            }
            if (r != OdbcResult::Ok) {
                m_bEOF = true;
                const qvString text =
                    qvSetODBCError(*this, QVERR_DB_READ, m_pQuery->LastDiagnostic());
                QVLog1(u"qvDBTable::MoveNext(%s) SQLFetch DBFAILED! (%s)", GetTableName(), text);
                return QVGetLastError();
            }
            // Every selected column is read as text, including numbers. A NULL value is kept as an
            // empty optional.
            for (std::size_t i = 0; i < m_queryColumns.size(); ++i) {
                bool failed = false;
                m_row.push_back(m_pQuery->GetText(static_cast<int>(i + 1), &failed));
                // A failed read ends the set. The row keeps only the columns read before the
                // failure.
                if (failed) {
                    m_bEOF = true;
                    const qvString text =
                        qvSetODBCError(*this, QVERR_DB_READ, m_pQuery->LastDiagnostic());
                    QVLog1(u"qvDBTable::MoveNext(%s) SQLGetData DBFAILED! (%s)", GetTableName(),
                           text);
                    return QVGetLastError();
                }
            }
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::optional<qvString> qvDBTable::GetText(qvStringView column) const {
    // Bounded by both sizes, so a partly read row or an unread row returns nullopt instead of
    // reading past m_row.
    for (std::size_t i = 0; i < m_queryColumns.size() && i < m_row.size(); ++i)
        if (EqualsNoCase(m_queryColumns[i], column)) return m_row[i];
    return std::nullopt;
}

std::optional<std::int64_t> qvDBTable::GetInteger(qvStringView column) const {
    const auto text = GetText(column);
    if (!text) return std::nullopt;
    // Only ASCII can form a number, so any wider character makes the value nullopt.
    std::string narrow;
    for (char16_t c : *text) {
        if (c > 0x7F) return std::nullopt;
        narrow.push_back(static_cast<char>(c));
    }
    // A driver may give an integral real as "42.0".
    if (auto dot = narrow.find('.');
        dot != std::string::npos && narrow.find_first_not_of('0', dot + 1) == std::string::npos)
        narrow.resize(dot);
    // "42.0" and "42." both become "42", but "42.5" stays and fails the full-length check. A
    // leading '-' is accepted by from_chars.
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    // The whole text must parse. An empty text, or one left empty after trimming ".", gives
    // nullopt, and so does a value outside the int64 range.
    if (ec != std::errc() || end != narrow.data() + narrow.size() || narrow.empty())
        return std::nullopt;
    return value;
}

// --- changes ---------------------------------------------------------------------------------

std::uint32_t qvDBTable::QueryDoInsert(const std::vector<qvDBAssign>& values) {
    return qvGuarded(
        [&] {
            if (!m_pDatabase) return QVSetError(QVERR_DB_OPEN, 0);
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            // An insert with no values is refused as an invalid argument.
            if (values.empty() || !CheckName(m_strTableName))
                return QVSetError(QVERR_INVALID_ARGUMENT, 0);
            qvString names, markers;
            std::vector<qvDBValue> parameters;
            for (const auto& v : values) {
                if (!CheckName(v.column)) return QVGetLastError();
                if (!names.empty()) {
                    names += u", ";
                    markers += u", ";
                }
                names += v.column;
                markers += u"?";
                parameters.push_back(v.value);
            }
            // {Id: 5, Name: "x"} on T gives "INSERT INTO T (Id, Name) VALUES (?, ?)" with
            // parameters [5, "x"].
            const qvString sql =
                qvFormat(u"INSERT INTO %s (%s) VALUES (%s)", GetTableName(), names, markers);
            qvString failure;
            if (!Run(QVERR_DB_INSERT, sql, parameters, nullptr, failure))
                QVLog1(u"qvDBTable::QueryDoInsert(%s) SQLExecute DBFAILED! (%s)", GetTableName(),
                       failure);
            // Returns 0 after success, because Run clears the error. On failure it returns the
            // QVERR_DB_INSERT set by Run.
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDBTable::QueryDoUpdateEx(const std::vector<qvDBAssign>& values,
                                         const std::vector<qvDBCondition>& where,
                                         std::int64_t* rowCount) {
    return qvGuarded(
        [&] {
            // Zeroed before any check, so every failure path leaves 0 rows.
            if (rowCount) *rowCount = 0;
            if (!m_pDatabase) return QVSetError(QVERR_DB_OPEN, 0);
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            if (values.empty() || !CheckName(m_strTableName))
                return QVSetError(QVERR_INVALID_ARGUMENT, 0);
            // {A: 1, B: NULL} where Id = 7 gives "update T set A=?, B=? where (Id = ?)". Without
            // conditions, every row is updated.
            qvString sql = u"update " + GetTableName();
            std::vector<qvDBValue> parameters;
            bool first = true;
            for (const auto& v : values) {
                if (!CheckName(v.column)) return QVGetLastError();
                sql += first ? u" set " : u", ";
                sql += qvFormat(u"%s=%s", v.column, u"?");
                first = false;
                parameters.push_back(v.value);
            }
            if (!AppendWhere(sql, where, parameters)) return QVGetLastError();
            std::int64_t rows = 0;
            qvString failure;
            if (!Run(QVERR_DB_UPDATE, sql, parameters, &rows, failure)) {
                QVLog1(u"qvDBTable::QueryDoUpdateEx(%s) update DBFAILED! (%s)", GetTableName(),
                       failure);
                // On failure each assigned value is logged with the SQL, except values of columns
                // marked secret. A column not in the definition is logged in full.
                for (const auto& v : values) {
                    const qvDBColumn* column = FindColumn(v.column);
                    QVLog1(u"colname %s value:%s: query:%s:", v.column,
                           column && column->secret ? qvString(u"<hidden>") : ValueForLog(v.value),
                           sql);
                }
                return QVGetLastError();
            }
            QVLog5(u"qvDBTable::QueryDoUpdateEx(%s) rowcount = %u", GetTableName(),
                   static_cast<std::uint64_t>(rows < 0 ? 0 : rows));
            if (rowCount) *rowCount = rows;
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDBTable::QueryDoDelete(const std::vector<qvDBCondition>& where,
                                       std::int64_t* rowCount) {
    return qvGuarded(
        [&] {
            if (rowCount) *rowCount = 0;
            if (!m_pDatabase) return QVSetError(QVERR_DB_OPEN, 0);
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            if (!CheckName(m_strTableName)) return QVGetLastError();
            // With no conditions this deletes every row. Run writes the count straight into the
            // caller's rowCount.
            qvString sql = u"delete from " + GetTableName();
            std::vector<qvDBValue> parameters;
            if (!AppendWhere(sql, where, parameters)) return QVGetLastError();
            qvString failure;
            if (!Run(QVERR_DB_DELETE, sql, parameters, rowCount, failure))
                QVLog1(u"qvDBTable::QueryDoDelete(%s) SQLExecute DBFAILED! (%s)", GetTableName(),
                       failure);
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDBTable::QueryMaxNum(qvStringView column, const std::vector<qvDBCondition>& where,
                                     std::int64_t& maximum) {
    return qvGuarded(
        [&] {
            // Reset first, so every failure leaves the maximum at 0.
            maximum = 0;
            if (!m_pDatabase) return QVSetError(QVERR_DB_OPEN, 0);
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            if (!CheckName(m_strTableName) || !CheckName(column)) return QVGetLastError();
            // Column Seq on T with server condition Srv = 2 gives "select max(Seq) as X from T
            // where (Srv = ?)".
            qvString sql = qvFormat(u"select max(%s) as X from %s", column, GetTableName());
            std::vector<qvDBValue> parameters;
            if (!AppendWhere(sql, where, parameters) || !CheckValues(parameters))
                return QVGetLastError();
            platform::OdbcConnection* connection = Connection();
            if (!connection) return QVSetError(QVERR_DB_OPEN, 0);
            OdbcStatement statement(*connection);
            AddParameters(statement, parameters);
            // The flag starts as failed and is cleared only by a successful read, so a failed
            // execute or a fetch without a row also reports QVERR_DB_READ.
            bool failed = true;
            if (statement.Valid() && statement.ExecDirect(sql) != OdbcResult::Error &&
                statement.Fetch() == OdbcResult::Ok) {
                // No row matched: max() is NULL, and the maximum stays 0.
                maximum = statement.GetInteger(1, &failed).value_or(0);
            }
            if (failed) {
                maximum = 0;
                const qvString text = qvSetODBCError(
                    *this, QVERR_DB_READ,
                    statement.Valid() ? statement.LastDiagnostic() : connection->LastDiagnostic());
                QVLog1(u"qvDBTable::QueryMaxNum(%s) SQLFetch DBFAILED! (%s)", GetTableName(), text);
                return QVGetLastError();
            }
            return QVSetError(0, 0);
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDBTable::QueryDoBackup(qvStringView target,
                                       const std::vector<qvDBCondition>& where) {
    return qvGuarded(
        [&] {
            if (!m_pDatabase) return QVSetError(QVERR_DB_OPEN, 0);
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            if (!CheckName(target) || !CheckName(m_strTableName)) return QVGetLastError();
            // "select *" copies columns by position, so the target must list the same columns in
            // the same order.
            qvString sql = qvFormat(u"insert into %s select * from %s", target, GetTableName());
            std::vector<qvDBValue> parameters;
            if (!AppendWhere(sql, where, parameters)) return QVGetLastError();
            qvString failure;
            if (!Run(QVERR_DB_BACKUP, sql, parameters, nullptr, failure))
                QVLog1(u"qvDBTable::QueryDoBackup(%s) SQLExecute DBFAILED! (%s)", GetTableName(),
                       failure);
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

// --- structure -------------------------------------------------------------------------------

std::uint32_t qvDBTable::CreateTable() {
    return qvGuarded(
        [&] {
            if (!m_pDatabase) return QVSetError(QVERR_DB_OPEN, 0);
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            if (!CheckName(m_strTableName) || m_columns.empty())
                return QVSetError(QVERR_INVALID_ARGUMENT, 0);
            // Two writers may create the table at once (two processes verifying a new database).
            // Where the database knows "if not exists" it says so; elsewhere a failed create
            // after which the table is there counts as done (the winner makes the indexes).
            const bool ifNotExists = m_pDatabase->CanCreateIfNotExists();
            qvString sql = qvFormat(u"create table %s%s (", ifNotExists ? u"if not exists " : u"",
                                    GetTableName());
            bool first = true;
            for (const auto& c : m_columns) {
                if (!CheckName(c.name)) return QVGetLastError();
                if (!first) sql += u", ";
                first = false;
                sql += ColumnDefinition(c);
            }
            sql += u")";
            qvString failure;
            if (!Run(QVERR_DB_CREATE_TABLE, sql, {}, nullptr, failure)) {
                // The error is saved before TableExists, because ListColumns overwrites the
                // recorded error whether it succeeds or fails.
                const std::uint32_t code = QVGetLastError();
                const std::int32_t subCode = QVGetLastSubError();
                const qvString subText = QVGetLastSubErrorStr();
                // The create counts as done when the table now exists. That path returns 0 without
                // creating indexes.
                if (TableExists()) {
                    QVLog3(u"qvDBTable::CreateTable(%s) another writer created the table first",
                           GetTableName());
                    return QVSetError(0, 0);
                }
                QVSetError(code, subCode, subText);
                QVLog1(u"qvDBTable::CreateTable(%s) SQLExecDirect failed (%s)", GetTableName(),
                       failure);
                return QVGetLastError();
            }
            // Indexes are made only after this call created the table, or after "if not exists"
            // succeeded.
            return CreateIndexes();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDBTable::CreateIndexes() {
    return qvGuarded(
        [&] {
            if (!m_pDatabase) return QVSetError(QVERR_DB_OPEN, 0);
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            // Cleared first, so a table with no indexes returns 0.
            QVSetError(0, 0);
            for (const auto& index : m_indexes) {
                // A bad index stops the loop, and indexes created before it remain.
                if (!CheckName(index.name) || index.columns.empty())
                    return QVSetError(QVERR_INVALID_ARGUMENT, 0);
                // Clustered is written only for SQL Server and ignored elsewhere.
                const bool clustered =
                    index.clustered && m_pDatabase->GetKind() == qvDBKind::SqlServer;
                // A unique index ix on T(a, b) gives "create unique  index ix on T (a, b)". The
                // empty option slots leave extra spaces, which SQL ignores.
                qvString sql = qvFormat(u"create %s %s index %s%s on %s (",
                                        index.unique ? u"unique" : u"",
                                        clustered ? u"clustered" : u"",
                                        m_pDatabase->CanCreateIfNotExists() ? u"if not exists " : u"",
                                        index.name, GetTableName());
                bool first = true;
                for (const auto& column : index.columns) {
                    if (!CheckName(column)) return QVGetLastError();
                    if (!first) sql += u", ";
                    first = false;
                    sql += column;
                }
                sql += u")";
                qvString failure;
                if (!Run(QVERR_DB_CREATE_TABLE, sql, {}, nullptr, failure)) {
                    QVLog1(u"qvDBTable::_createIndexes(%s) failed! (%s)", GetTableName(), failure);
                    return QVGetLastError();
                }
            }
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDBTable::DropIndex(qvStringView name) {
    return qvGuarded(
        [&] {
            if (!m_pDatabase) return QVSetError(QVERR_DB_OPEN, 0);
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            if (!CheckName(name) || !CheckName(m_strTableName)) return QVGetLastError();
            // Databases of kind 0 take the common form without the table.
            const qvString sql = m_pDatabase->GetKind() == qvDBKind::Other
                                     ? qvFormat(u"drop index %s", name)
                                     : qvFormat(u"drop index %s on %s", name, GetTableName());
            qvString failure;
            if (!Run(QVERR_DB_DROP, sql, {}, nullptr, failure))
                QVLog1(u"qvDBTable::DropIndex(%s) SQLExecute DBFAILED! (%s)", GetTableName(),
                       failure);
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDBTable::AddMissingColumns() {
    return qvGuarded(
        [&] {
            std::vector<qvString> present;
            // Returns early when the column list cannot be read, which includes a missing or
            // closed database. That is why m_pDatabase can be used below without a check.
            if (ListColumns(present)) return QVGetLastError();
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            for (const auto& c : m_columns) {
                bool found = false;
                // Names are compared case-insensitively, so a database that reports names in
                // another case counts them as present.
                for (const auto& name : present) found = found || EqualsNoCase(name, c.name);
                if (found) continue;
                if (!CheckName(c.name)) return QVGetLastError();
                // Each missing column gets its own ALTER. The first failure stops the loop, and
                // columns added before it remain.
                const qvString sql =
                    qvFormat(u"ALTER TABLE %s ADD %s", GetTableName(), ColumnDefinition(c));
                qvString failure;
                if (!Run(QVERR_DB_CREATE_TABLE, sql, {}, nullptr, failure)) {
                    QVLog1(u"qvDBTable::_addColumn(%s) SQLExecDirect failed (%s)", GetTableName(),
                           failure);
                    return QVGetLastError();
                }
                QVLog3(u"qvDBTable::_addColumn(%s) added column %s", GetTableName(), c.name);
            }
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDBTable::ResizeColumn(qvStringView name) {
    return qvGuarded(
        [&] {
            if (!m_pDatabase) return QVSetError(QVERR_DB_OPEN, 0);
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            // The column must be defined on this table. Its defined name, type and size are
            // written, not the caller's spelling.
            const qvDBColumn* column = FindColumn(name);
            if (!column) return QVSetError(QVERR_DB_COLUMN, 0);
            if (!CheckName(column->name) || !CheckName(m_strTableName)) return QVGetLastError();
            // For example, a resize gives "ALTER TABLE T alter column Host <type>(128)".
            const qvString sql = qvFormat(u"ALTER TABLE %s alter column %s", GetTableName(),
                                          ColumnDefinition(*column));
            qvString failure;
            if (!Run(QVERR_DB_STATEMENT, sql, {}, nullptr, failure))
                QVLog1(u"qvDBTable::_resizeColumn(%s) SQLExecDirect failed (%s)", GetTableName(),
                       failure);
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDBTable::DropTable() {
    const std::uint32_t result = DropObject(u"table", u"DropTable");
    // Cleared whatever the result, so VerifyTable must run again before the table counts as
    // verified.
    m_bVerified = false;
    return result;
}

std::uint32_t qvDBTable::DropView() { return DropObject(u"view", u"DropView"); }

std::uint32_t qvDBTable::DropObject(qvStringView kind, qvStringView operation) {
    return qvGuarded(
        [&] {
            if (!m_pDatabase) return QVSetError(QVERR_DB_OPEN, 0);
            // The open record set is closed before the drop, and before the lock is taken here.
            QueryClose();
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            if (!CheckName(m_strTableName)) return QVGetLastError();
            qvString failure;
            if (!Run(QVERR_DB_DROP, qvFormat(u"drop %s %s", kind, GetTableName()), {}, nullptr,
                     failure))
                QVLog1(u"qvDBTable::%s(%s) SQLExecute DBFAILED! (%s)", operation, GetTableName(),
                       failure);
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t qvDBTable::ListColumns(std::vector<qvString>& names) {
    return qvGuarded(
        [&] {
            // Cleared first, so any failure leaves the list empty.
            names.clear();
            if (!m_pDatabase) return QVSetError(QVERR_DB_OPEN, 0);
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            if (!CheckName(m_strTableName)) return QVGetLastError();
            platform::OdbcConnection* connection = Connection();
            if (!connection) return QVSetError(QVERR_DB_OPEN, 0);
            // A query that matches no row describes the columns without reading any.
            OdbcStatement statement(*connection);
            if (!statement.Valid() ||
                statement.ExecDirect(qvFormat(u"select * from %s where 1=0", GetTableName())) ==
                    OdbcResult::Error) {
                qvSetODBCError(
                    *this, QVERR_DB_OPEN_TABLE,
                    statement.Valid() ? statement.LastDiagnostic() : connection->LastDiagnostic());
                return QVGetLastError();
            }
            // Names are in the table's column order, 1-based, as the driver reports them.
            const int count = statement.ColumnCount();
            for (int i = 1; i <= count; ++i) names.push_back(statement.ColumnName(i));
            return QVSetError(0, 0);
        },
        [&] { return QVGetLastError(); });
}

bool qvDBTable::TableExists() {
    std::vector<qvString> names;
    // Any failure counts as missing, including a closed database. It also overwrites the recorded
    // error.
    return ListColumns(names) == 0;
}

std::uint32_t qvDBTable::VerifyTable() {
    return qvGuarded(
        [&] {
            // Cleared first, so IsVerified is true only after a full success below.
            m_bVerified = false;
            if (!m_pDatabase) return QVSetError(QVERR_DB_OPEN, 0);
            qvAutoLock lock(m_pDatabase->ConnectionLock());
            if (!m_pDatabase->IsOpen()) return QVSetError(QVERR_DB_OPEN, 0);
            if (!CheckName(m_strTableName)) return QVGetLastError();
            // An existing table only gains missing columns; it does not get indexes here. A
            // missing table is created with its indexes.
            if (TableExists() ? AddMissingColumns() : CreateTable()) return QVGetLastError();
            m_bVerified = true;
            return QVSetError(0, 0);
        },
        [&] { return QVGetLastError(); });
}

}  // namespace qvx
