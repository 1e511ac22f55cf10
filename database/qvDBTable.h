#pragma once
// A record set bound to one table of a qvDatabase, with the operations that build and run the
// SQL for queries, inserts, updates, deletes, table creation, column resizing, indexes and
// backups.
//
// Safety: values (names, ids, texts) are always bound as statement parameters, never written
// into SQL text; a text value holding NUL is refused (error 1000), as the driver would cut it. Table, column and index names are the system's own; each is checked to be a
// plain SQL name before any SQL is built, and a condition's operator comes from a fixed list.
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "database/qvDatabase.h"

namespace qvx {

namespace platform {
class OdbcStatement;
}

struct qvDBColumn {
    qvString name;
    qvDBType type = qvDBType::FixedText;
    std::uint32_t size = 0;  // written as "name type(size)" when non-zero
    bool secret = false;     // its values are never written to the log
};

struct qvDBIndex {
    qvString name;
    std::vector<qvString> columns;
    bool unique = false;
    bool clustered = false;  // only where the database knows clustered indexes
};

// A value: NULL, text or number.
using qvDBValue = std::variant<std::monostate, qvString, std::int64_t>;

// "(column op ?)"; op is one of "=", "<>", "!=", "<", ">", "<=", ">=", "like", and for a NULL
// value also "is" and "is not" (written "(column is null)").
struct qvDBCondition {
    qvString column;
    qvString op;
    qvDBValue value;
};

struct qvDBAssign {
    qvString column;
    qvDBValue value;
};

// "column" or "column desc".
using qvDBOrder = std::vector<qvString>;

class qvDBTable : public qvErrorHandler {
public:
    // Holds a reference on `database`. A per-server table has a server number, appended to the
    // table name ("%s%d").
    qvDBTable(qvDatabase* database, qvStringView tableName, std::vector<qvDBColumn> columns,
              std::vector<qvDBIndex> indexes = {}, std::optional<std::int32_t> server = {});
    ~qvDBTable() override;

    // The table name as SQL names it (with the server number).
    qvString GetTableName() const;
    const std::vector<qvDBColumn>& GetColumns() const { return m_columns; }
    bool IsVerified() const { return m_bVerified; }

    // Record set: select the given columns (all defined ones when empty) and stand on the first
    // row.
    std::uint32_t QueryOpen(const std::vector<qvDBCondition>& where = {},
                            const qvDBOrder& orderBy = {}, bool distinct = false,
                            const std::vector<qvString>& columns = {});
    bool IsEOF() const { return m_bEOF; }
    std::uint32_t MoveNext();
    void QueryClose();
    // A column of the current row; std::nullopt for NULL or a column not selected.
    std::optional<qvString> GetText(qvStringView column) const;
    std::optional<std::int64_t> GetInteger(qvStringView column) const;

    std::uint32_t QueryDoInsert(const std::vector<qvDBAssign>& values);
    std::uint32_t QueryDoUpdateEx(const std::vector<qvDBAssign>& values,
                                  const std::vector<qvDBCondition>& where,
                                  std::int64_t* rowCount = nullptr);
    std::uint32_t QueryDoDelete(const std::vector<qvDBCondition>& where,
                                std::int64_t* rowCount = nullptr);
    // "select max(column) as X ..."; 0 when there is no row.
    std::uint32_t QueryMaxNum(qvStringView column, const std::vector<qvDBCondition>& where,
                              std::int64_t& maximum);
    // Copies the matching rows into `target` (a table of the same columns).
    std::uint32_t QueryDoBackup(qvStringView target, const std::vector<qvDBCondition>& where = {});

    std::uint32_t CreateTable();  // the table and its indexes
    std::uint32_t CreateIndexes();
    std::uint32_t DropIndex(qvStringView name);
    std::uint32_t AddMissingColumns();
    std::uint32_t ResizeColumn(qvStringView column);
    std::uint32_t DropTable();
    std::uint32_t DropView();
    // Creates the table when it is missing and adds missing columns; sets "table verified".
    std::uint32_t VerifyTable();
    // The names of the table's columns as the database has them.
    std::uint32_t ListColumns(std::vector<qvString>& names);

private:
    // "drop <kind> <table>"; a failure is logged under the name of `operation`.
    std::uint32_t DropObject(qvStringView kind, qvStringView operation);
    // Runs one statement with its parameters. On failure sets `code` with the ODBC error, puts
    // its text (for the caller's log line) into `failure` and returns false.
    bool Run(std::uint32_t code, const qvString& sql, const std::vector<qvDBValue>& parameters,
             std::int64_t* rowCount, qvString& failure);
    // " where (c op ?) and ..." with the values appended to `parameters`; false on a bad name or
    // operator (error 1000 set).
    bool AppendWhere(qvString& sql, const std::vector<qvDBCondition>& where,
                     std::vector<qvDBValue>& parameters);
    bool CheckName(qvStringView name);
    // False (error 1000) when a text value holds NUL, which the driver would cut.
    bool CheckValues(const std::vector<qvDBValue>& values);
    const qvDBColumn* FindColumn(qvStringView name) const;
    qvString ColumnDefinition(const qvDBColumn& column) const;
    bool TableExists();
    platform::OdbcConnection* Connection();

    qvDatabase* m_pDatabase;
    qvString m_strTableName;
    std::optional<std::int32_t> m_nServer;
    std::vector<qvDBColumn> m_columns;
    std::vector<qvDBIndex> m_indexes;
    bool m_bVerified = false;

    std::unique_ptr<platform::OdbcStatement> m_pQuery;
    std::uint64_t m_qwQueryGeneration = 0;
    std::vector<qvString> m_queryColumns;
    std::vector<std::optional<qvString>> m_row;
    bool m_bEOF = true;
};

}  // namespace qvx
