/*
 * Defines the columns and indexes of the directory tables and the id map tables, and implements
 * their reads and the id map save. Each table hands its schema to qvDBTable; single-row lookups go
 * through FindFirstRow, which opens a query, copies the first row into a record with CopyRow and
 * closes it again. OpenAll leaves a query open that ReadNext walks row by row. Bodies that touch
 * the database run under qvGuarded, whose second lambda returns the table's last error. SaveServer
 * checks each new pair against stored rows with StoredPartner inside one transaction.
 */
#include "userauth/fxAuthTables.h"

#include "foundation/qvDebugTrace.h"

namespace qvx {
namespace {

// Text columns are fixed width: 132 for the name, password and full name, and 512 for the home
// directory.
std::vector<qvDBColumn> UserColumns() {
    return {{u"userid", qvDBType::Integer, 0, false},
            {u"uname", qvDBType::FixedText, 132, false},
            {u"upass", qvDBType::FixedText, 132, true},
            {u"ufullname", qvDBType::FixedText, 132, false},
            {u"uhomedir", qvDBType::FixedText, 512, false},
            {u"uenabled", qvDBType::Integer, 0, false}};
}
// idx0 makes userid unique; idx1 serves FindByName.
std::vector<qvDBIndex> UserIndexes() {
    return {{u"qv_uausers_idx0", {u"userid"}, true, true},
            {u"qv_uausers_idx1", {u"uname"}, false, false}};
}
std::vector<qvDBColumn> GroupColumns() {
    return {{u"groupid", qvDBType::Integer, 0, false},
            {u"gname", qvDBType::FixedText, 132, false},
            {u"gdesc", qvDBType::FixedText, 132, false}};
}
std::vector<qvDBIndex> GroupIndexes() {
    return {{u"qv_uagroups_idx0", {u"groupid"}, true, true},
            {u"qv_uagroups_idx1", {u"gname"}, false, false}};
}
std::vector<qvDBColumn> MemberColumns() {
    return {{u"groupid", qvDBType::Integer, 0, false}, {u"userid", qvDBType::Integer, 0, false}};
}
// idx0 makes each (groupid, userid) pair unique, and the test expects a duplicate insert to fail;
// idx1 and idx2 serve ListByGroup and ListByUser.
std::vector<qvDBIndex> MemberIndexes() {
    return {{u"qv_uamembers_idx0", {u"groupid", u"userid"}, true, true},
            {u"qv_uamembers_idx1", {u"groupid"}, false, false},
            {u"qv_uamembers_idx2", {u"userid"}, false, false}};
}
// Each row ties a server's number (ugid) to the directory's id as text.
std::vector<qvDBColumn> IdMapColumns() {
    return {{u"serverid", qvDBType::Integer, 0, false},
            {u"ugid", qvDBType::Integer, 0, false},
            {u"nativeid", qvDBType::FixedText, 132, false}};
}
// The two id map tables share their index names. Where index names are per table (Access, SQL
// Server, MySQL) they keep them; where one name serves the whole database (SQLite and the other
// databases of kind 0) each table's indexes carry the table name in front, or the second table
// could not get its indexes.
std::vector<qvDBIndex> IdMapIndexes(qvDatabase* database, qvStringView table) {
    // A null database is treated like kind Other. Example: on SQLite the group table gets
    // "qv_ugidmap_gid_qv_ugidmap_idx0".
    const bool perDatabase = !database || database->GetKind() == qvDBKind::Other;
    const qvString prefix = perDatabase ? qvString(table) + u"_" : qvString();
    // idx3 keeps each number of a server to one directory id, whatever objects or processes
    // hand numbers out.
    return {{prefix + u"qv_ugidmap_idx0", {u"serverid", u"nativeid"}, true, true},
            {prefix + u"qv_ugidmap_idx1", {u"serverid", u"ugid"}, false, false},
            {prefix + u"qv_ugidmap_idx2", {u"serverid"}, false, false},
            {prefix + u"qv_ugidmap_idx3", {u"serverid", u"ugid"}, true, false}};
}

// A null column becomes 0. The cast keeps only the low 32 bits, so 4294967297 turns into 1.
std::uint32_t ToId(std::optional<std::int64_t> value) {
    return static_cast<std::uint32_t>(value.value_or(0));
}

// Opens the rows of `table` that match `where` and hands the first to `copy`; no such row is
// QVERR_DB_NOT_FOUND. Returns the table's error code.
template <class Copy>
std::uint32_t FindFirstRow(qvDBTable& table, const qvDBCondition& where, Copy copy) {
    // Only the first matching row is copied; when no row matches, `copy` never runs and the record
    // stays untouched. The query is closed before the not-found error is set.
    return qvGuarded(
        [&] {
            if (table.QueryOpen({where})) return table.QVGetLastError();
            if (table.IsEOF()) {
                table.QueryClose();
                return table.QVSetError(QVERR_DB_NOT_FOUND, 0);
            }
            copy();
            table.QueryClose();
            return table.QVGetLastError();
        },
        [&] { return table.QVGetLastError(); });
}

}  // namespace

// --- users -----------------------------------------------------------------------------------

fxAuthUserTable::fxAuthUserTable(qvDatabase* database)
    : qvDBTable(database, kTableName, UserColumns(), UserIndexes()) {}

// Fields that have no column here (email, DN, membership) keep their old values. A null text
// becomes empty and a null uenabled becomes false.
void fxAuthUserTable::CopyRow(fxAuthUserRec& user) const {
    user.m_dwUserId = ToId(GetInteger(u"userid"));
    user.m_strUsername = GetText(u"uname").value_or(u"");
    user.m_strPassword = GetText(u"upass").value_or(u"");
    user.m_strFullName = GetText(u"ufullname").value_or(u"");
    user.m_strHomeDir = GetText(u"uhomedir").value_or(u"");
    user.m_bEnabled = GetInteger(u"uenabled").value_or(0) != 0;
    user.m_bFound = true;
}

std::uint32_t fxAuthUserTable::FindOne(const qvDBCondition& where, fxAuthUserRec& user) {
    return FindFirstRow(*this, where, [&] { CopyRow(user); });
}

// The id is passed as a 64-bit integer, so ids above the signed 32-bit range are still compared as
// positive values.
std::uint32_t fxAuthUserTable::FindById(std::uint32_t userId, fxAuthUserRec& user) {
    return FindOne({u"userid", u"=", std::int64_t{userId}}, user);
}
std::uint32_t fxAuthUserTable::FindByName(qvStringView name, fxAuthUserRec& user) {
    return FindOne({u"uname", u"=", qvString(name)}, user);
}
// The query stays open and ordered by userid; ReadNext reads from it.
std::uint32_t fxAuthUserTable::OpenAll() { return QueryOpen({}, {u"userid"}); }

// The row is copied before MoveNext, so a single record can be reused across the whole walk.
bool fxAuthUserTable::ReadNext(fxAuthUserRec& user) {
    if (IsEOF()) return false;
    CopyRow(user);
    MoveNext();
    return true;
}

// --- groups ----------------------------------------------------------------------------------

fxAuthGroupTable::fxAuthGroupTable(qvDatabase* database)
    : qvDBTable(database, kTableName, GroupColumns(), GroupIndexes()) {}

// The group columns map to their fields the same way; members and DN are left as they were.
void fxAuthGroupTable::CopyRow(fxAuthGroupRec& group) const {
    group.m_dwGroupId = ToId(GetInteger(u"groupid"));
    group.m_strGroupName = GetText(u"gname").value_or(u"");
    group.m_strDescription = GetText(u"gdesc").value_or(u"");
    group.m_bFound = true;
}

std::uint32_t fxAuthGroupTable::FindOne(const qvDBCondition& where, fxAuthGroupRec& group) {
    return FindFirstRow(*this, where, [&] { CopyRow(group); });
}

std::uint32_t fxAuthGroupTable::FindById(std::uint32_t groupId, fxAuthGroupRec& group) {
    return FindOne({u"groupid", u"=", std::int64_t{groupId}}, group);
}
std::uint32_t fxAuthGroupTable::FindByName(qvStringView name, fxAuthGroupRec& group) {
    return FindOne({u"gname", u"=", qvString(name)}, group);
}
// Orders the rows by groupid for ReadNext.
std::uint32_t fxAuthGroupTable::OpenAll() { return QueryOpen({}, {u"groupid"}); }

bool fxAuthGroupTable::ReadNext(fxAuthGroupRec& group) {
    if (IsEOF()) return false;
    CopyRow(group);
    MoveNext();
    return true;
}

// --- members ---------------------------------------------------------------------------------

fxAuthMembers::fxAuthMembers(qvDatabase* database)
    : qvDBTable(database, kTableName, MemberColumns(), MemberIndexes()) {}

// `column` is always a fixed name passed by ListByUser or ListByGroup. Rows are sorted by group,
// then user, and the vector is cleared first, so a failed open leaves it empty.
std::uint32_t fxAuthMembers::List(qvStringView column, std::uint32_t id,
                                  std::vector<fxAuthMembersRow>& rows) {
    return qvGuarded(
        [&] {
            rows.clear();
            if (QueryOpen({{qvString(column), u"=", std::int64_t{id}}}, {u"groupid", u"userid"}))
                return QVGetLastError();
            for (; !IsEOF(); MoveNext())
                rows.push_back({ToId(GetInteger(u"groupid")), ToId(GetInteger(u"userid"))});
            QueryClose();
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

std::uint32_t fxAuthMembers::ListByUser(std::uint32_t userId, std::vector<fxAuthMembersRow>& rows) {
    return List(u"userid", userId, rows);
}
std::uint32_t fxAuthMembers::ListByGroup(std::uint32_t groupId,
                                         std::vector<fxAuthMembersRow>& rows) {
    return List(u"groupid", groupId, rows);
}

// --- id map ----------------------------------------------------------------------------------

fxTblUGIDMap::fxTblUGIDMap(qvDatabase* database, fxIdMapKind kind)
    : qvDBTable(database, kind == fxIdMapKind::Users ? kUserTable : kGroupTable, IdMapColumns(),
                IdMapIndexes(database, kind == fxIdMapKind::Users ? kUserTable : kGroupTable)),
      m_pDB(database) {}

// The rows come ordered by ugid, and a failed open leaves `rows` empty.
std::uint32_t fxTblUGIDMap::LoadServer(std::uint32_t serverId,
                                       std::vector<fxTblUGIDMapRow>& rows) {
    return qvGuarded(
        [&] {
            rows.clear();
            if (QueryOpen({{u"serverid", u"=", std::int64_t{serverId}}}, {u"ugid"}))
                return QVGetLastError();
            for (; !IsEOF(); MoveNext())
                rows.push_back({serverId, ToId(GetInteger(u"ugid")),
                                GetText(u"nativeid").value_or(u"")});
            QueryClose();
            return QVGetLastError();
        },
        [&] { return QVGetLastError(); });
}

// Applies only where CanCreateIfNotExists is true, so indexes that already exist do not make
// CreateIndexes fail.
void fxTblUGIDMap::EnsureIndexes() {
    // Tables made before the unique number index get it where that costs nothing to try.
    if (!m_pDB || !m_pDB->CanCreateIfNotExists()) return;
    if (CreateIndexes() != 0)
        QVLog2(u"fxTblUGIDMap(%s) could not add its indexes: %s", GetTableName(),
               QVGetErrorText());
    // The error is cleared even after a logged failure, so a missing index never becomes the
    // table's last error.
    QVSetError(0, 0);
}

// At most one row can match, because idx0 and idx3 are unique per server; only that first row is
// read.
std::uint32_t fxTblUGIDMap::StoredPartner(std::uint32_t serverId, const qvDBCondition& where,
                                          std::optional<fxTblUGIDMapRow>& row) {
    row.reset();
    if (QueryOpen({{u"serverid", u"=", std::int64_t{serverId}}, where})) return QVGetLastError();
    if (!IsEOF())
        row = fxTblUGIDMapRow{serverId, ToId(GetInteger(u"ugid")),
                              GetText(u"nativeid").value_or(u"")};
    QueryClose();
    return QVGetLastError();
}

std::uint32_t fxTblUGIDMap::SaveServer(
    std::uint32_t serverId, const std::vector<std::pair<std::uint32_t, qvString>>& rows) {
    // Tells the guard lambda whether a rollback is still owed.
    bool inTransaction = false;
    return qvGuarded(
        [&]() -> std::uint32_t {
            if (!m_pDB) return QVSetError(QVERR_DB_OPEN, 0);
            if (m_pDB->BeginTrans()) return QVCopyError(*m_pDB);
            inTransaction = true;
            // The transaction writes first, so that it holds the write lock before it reads.
            // Two saves that both read first could each keep the other from upgrading its read
            // lock (SQLite), and one would wait out the driver's whole busy time-out. The update
            // matches no row and changes nothing.
            bool ok = QueryDoUpdateEx({{u"serverid", std::int64_t{serverId}}},
                                      {{u"serverid", u"=", std::int64_t{serverId}},
                                       {u"serverid", u"<>", std::int64_t{serverId}}}) == 0;
            // Stops at the first failed lookup, conflict or insert.
            for (auto it = rows.begin(); ok && it != rows.end(); ++it) {
                const auto& [number, nativeId] = *it;
                std::optional<fxTblUGIDMapRow> byId, byNumber;
                ok = StoredPartner(serverId, {u"nativeid", u"=", nativeId}, byId) == 0 &&
                     StoredPartner(serverId, {u"ugid", u"=", std::int64_t{number}}, byNumber) == 0;
                if (!ok) break;
                // Example: saving (1001, "{G}") again finds "{G}" stored with 1001 and skips it.
                if (byId && byId->ugid == number) continue;  // stored already
                // Example: (1002, "{G}") while "{G}" is stored with 1001 finds byId and fails the
                // whole save.
                if (byId || byNumber) {
                    // Another object or process stored this directory id or this number.
                    QVSetError(QVERR_DB_INSERT, -1,
                               qvFormat(u"The number %u or the directory id %s is stored for "
                                        u"another entry of server %u",
                                        number, nativeId, serverId));
                    ok = false;
                    break;
                }
                // The unique indexes catch a writer that got in since the checks.
                ok = QueryDoInsert({{u"serverid", std::int64_t{serverId}},
                                    {u"ugid", std::int64_t{number}},
                                    {u"nativeid", nativeId}}) == 0;
            }
            // Cleared before the rollback or commit, so the guard never ends the transaction a
            // second time.
            inTransaction = false;
            if (!ok) {
                // The error that stopped the loop is kept and set again after the rollback, so the
                // caller sees it.
                const std::uint32_t code = QVGetLastError();
                const std::int32_t subCode = QVGetLastSubError();
                const qvString subText = QVGetLastSubErrorStr();
                m_pDB->Rollback();
                return QVSetError(code, subCode, subText);
            }
            // A failed commit reports the database's error.
            if (m_pDB->CommitTrans()) return QVCopyError(*m_pDB);
            return QVSetError(0, 0);
        },
        [&] {
            // Reached through the guard; rolls back only a transaction that was begun and not yet
            // ended.
            if (inTransaction) m_pDB->Rollback();
            return QVGetLastError();
        });
}

}  // namespace qvx
