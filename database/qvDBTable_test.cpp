/*
 * Exercises qvDBTable against a fresh SQLite file opened through a qvDatabase. The fixture opens
 * the database, attaches a LogCapture, and creates the user table with VerifyTable. Tests then
 * write rows with AddUser and read them back with Names, which opens a query ordered by userid,
 * walks it with IsEOF/MoveNext and closes it again. Each test checks return codes against QVERR
 * values and searches the captured log text for the expected failure lines.
 */
#include "database/qvDBTable.h"

#include <gtest/gtest.h>

#include "database/qvDBTestSupport.h"

#include <functional>
#include <thread>

namespace qvx {
namespace {

using testing::LogCapture;
using testing::Narrow;
using testing::TempSqliteFile;

// The user table of the ODBC directory, as the directory layer defines it.
std::vector<qvDBColumn> UserColumns() {
    // Each column is a name, a type, a width and a flag. upass is the only column with the flag
    // set, and the logging test shows its value logged as <hidden>.
    return {{u"userid", qvDBType::Integer, 0, false},
            {u"uname", qvDBType::FixedText, 132, false},
            {u"upass", qvDBType::FixedText, 132, true},
            {u"ufullname", qvDBType::FixedText, 132, false},
            {u"uhomedir", qvDBType::FixedText, 512, false},
            {u"uenabled", qvDBType::Integer, 0, false}};
}
std::vector<qvDBIndex> UserIndexes() {
    // The first flag of idx0 makes userid unique: inserting a second row with id 1 fails with
    // QVERR_DB_INSERT until that index is dropped.
    return {{u"qv_uausers_idx0", {u"userid"}, true, true},
            {u"qv_uausers_idx1", {u"uname"}, false, false}};
}

class qvDBTableTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_db = new qvDatabase();
        log.Attach(*m_db);
        // The first four arguments are empty; only the connection text names the driver and the
        // file. A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_EQ(m_db->DBOpen({}, {}, {}, {}, file.ConnectionText()), 0u)
            << Narrow(m_db->QVGetErrorText());
        users = std::make_unique<qvDBTable>(m_db, u"qv_uausers", UserColumns(), UserIndexes());
        ASSERT_EQ(users->VerifyTable(), 0u) << Narrow(users->QVGetErrorText());
    }
    void TearDown() override {
        // The table holds the raw m_db pointer, so it is destroyed before the database is
        // released.
        users.reset();
        m_db->Release();
    }

    // ufullname and uhomedir are left out of the insert. The insert's code is returned as is, so
    // tests can compare it with 0 or with a QVERR value.
    std::uint32_t AddUser(std::int64_t id, qvStringView name, qvStringView pass = u"pw") {
        return users->QueryDoInsert({{u"userid", id},
                                     {u"uname", qvString(name)},
                                     {u"upass", qvString(pass)},
                                     {u"uenabled", std::int64_t{1}}});
    }
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions only work in functions
    // returning void. The order by userid fixes the result order, a NULL uname reads as "<null>",
    // and closing the query lets the same table object be queried again.
    std::vector<qvString> Names(qvDBTable& table, const std::vector<qvDBCondition>& where = {}) {
        std::vector<qvString> names;
        EXPECT_EQ(table.QueryOpen(where, {u"userid"}), 0u) << Narrow(table.QVGetErrorText());
        for (; !table.IsEOF(); table.MoveNext())
            names.push_back(table.GetText(u"uname").value_or(u"<null>"));
        table.QueryClose();
        return names;
    }

    // Declared first, so it is destroyed last and the database file is removed after everything
    // else is gone.
    TempSqliteFile file;
    LogCapture log;
    qvDatabase* m_db = nullptr;
    std::unique_ptr<qvDBTable> users;
};

TEST_F(qvDBTableTest, VerifyCreatesTheTableOnceWithItsIndexes) {
    EXPECT_TRUE(users->IsVerified());
    std::vector<qvString> columns;
    // Columns come back in their declared order.
    ASSERT_EQ(users->ListColumns(columns), 0u);
    EXPECT_EQ(columns, (std::vector<qvString>{u"userid", u"uname", u"upass", u"ufullname",
                                              u"uhomedir", u"uenabled"}));
    // A second verification finds everything in place.
    qvDBTable again(m_db, u"qv_uausers", UserColumns(), UserIndexes());
    // A second object for the same table finds the table and indexes already present and still
    // reports success.
    EXPECT_EQ(again.VerifyTable(), 0u);
    // The unique index holds.
    ASSERT_EQ(AddUser(1, u"a"), 0u);
    // The unique index on userid rejects the duplicate id 1, and the driver's failure is logged
    // under QueryDoInsert.
    EXPECT_EQ(AddUser(1, u"b"), QVERR_DB_INSERT);
    EXPECT_TRUE(
        log.Has(u"qvDBTable::QueryDoInsert(qv_uausers) SQLExecute DBFAILED! (SQLError: sqlState="));
    // Dropping an index by name (kind 0 form) lets the duplicate in.
    EXPECT_EQ(users->DropIndex(u"qv_uausers_idx0"), 0u) << Narrow(users->QVGetErrorText());
    EXPECT_EQ(AddUser(1, u"b"), 0u);
}

TEST_F(qvDBTableTest, NamesWithQuotesAndSemicolonsAreStoredAndFoundLikeAnyOther) {
    const qvString names[] = {u"O'Brien",   u"x'; drop table qv_uausers; --",
                              u"a\"b;c",    u"caf\u00e9 \u4e2d \U0001F600",
                              u"50% _off_", u""};
    std::int64_t id = 0;
    // Ids are assigned 1 to 6 in array order, which the lookup loop below repeats to check
    // GetInteger.
    for (const auto& n : names) ASSERT_EQ(AddUser(++id, n), 0u) << Narrow(users->QVGetErrorText());
    id = 0;
    for (const auto& n : names) {
        ++id;
        // Each name, including the empty one, the emoji outside the BMP and the text with quotes
        // and semicolons, must match exactly one row by equality.
        ASSERT_EQ(users->QueryOpen({{u"uname", u"=", n}}), 0u);
        ASSERT_FALSE(users->IsEOF()) << Narrow(n);
        EXPECT_EQ(users->GetText(u"uname"), n);
        EXPECT_EQ(users->GetInteger(u"userid"), id);
        users->MoveNext();
        EXPECT_TRUE(users->IsEOF());
    }
    // "like" takes its pattern as a value too.
    EXPECT_EQ(Names(*users, {{u"uname", u"LIKE", qvString(u"%drop table%")}}),
              (std::vector<qvString>{u"x'; drop table qv_uausers; --"}));
    // std::size(names) is 6, so every row, including the one with the empty name, must come back.
    EXPECT_EQ(Names(*users).size(), std::size(names));
}

TEST_F(qvDBTableTest, LongAndNullValuesComeBackWhole) {
    qvString longText;
    for (int i = 0; i < 3000; ++i)
        longText += (i % 7 == 0) ? u'\u00e9' : static_cast<char16_t>(u'a' + i % 26);
    ASSERT_EQ(
        users->QueryDoInsert(
            {{u"userid", std::int64_t{7}}, {u"uhomedir", longText}, {u"ufullname", qvDBValue{}}}),
        0u);
    ASSERT_EQ(users->QueryOpen({{u"userid", u"=", std::int64_t{7}}}), 0u);
    ASSERT_FALSE(users->IsEOF());
    EXPECT_EQ(users->GetText(u"uhomedir"), longText);
    EXPECT_EQ(users->GetText(u"ufullname"), std::nullopt);
    // A column that was not selected reads as nullopt, just like a NULL.
    EXPECT_EQ(users->GetText(u"notselected"), std::nullopt);
    users->QueryClose();
    // "is" with an empty value tests for NULL; the only row has a NULL ufullname, so it matches
    // here and not under "is not".
    EXPECT_EQ(Names(*users, {{u"ufullname", u"is", qvDBValue{}}}),
              (std::vector<qvString>{u"<null>"}));
    EXPECT_TRUE(Names(*users, {{u"ufullname", u"is not", qvDBValue{}}}).empty());
}

TEST_F(qvDBTableTest, UpdateDeleteAndMaximum) {
    std::int64_t maximum = -1;
    EXPECT_EQ(users->QueryMaxNum(u"userid", {}, maximum), 0u);
    // On an empty table the maximum is written as 0, replacing the -1 set beforehand.
    EXPECT_EQ(maximum, 0);
    for (std::int64_t id : {3, 9, 4}) ASSERT_EQ(AddUser(id, qvFormat(u"user%I64d", id)), 0u);
    EXPECT_EQ(users->QueryMaxNum(u"userid", {}, maximum), 0u);
    EXPECT_EQ(maximum, 9);
    // Only ids 3 and 4 are below 9, so the maximum is 4.
    EXPECT_EQ(users->QueryMaxNum(u"userid", {{u"userid", u"<", std::int64_t{9}}}, maximum), 0u);
    EXPECT_EQ(maximum, 4);
    // Ids above 2^31 travel as 64-bit numbers.
    ASSERT_EQ(AddUser(4294967295, u"big"), 0u);
    EXPECT_EQ(users->QueryMaxNum(u"userid", {}, maximum), 0u);
    // 4294967295 is 2^32 - 1, too large for 32 bits, and it comes back unchanged.
    EXPECT_EQ(maximum, 4294967295);

    std::int64_t rows = -1;
    EXPECT_EQ(
        users->QueryDoUpdateEx(
            {{u"ufullname", qvString(u"Full; Name")}, {u"uenabled", std::int64_t{0}}},
            {{u"userid", u">=", std::int64_t{4}}, {u"userid", u"<=", std::int64_t{9}}}, &rows),
        0u);
    // The range 4 to 9 holds ids 4 and 9 but not 3 or the large id, so 2 rows change.
    EXPECT_EQ(rows, 2);
    EXPECT_TRUE(log.Has(u"qvDBTable::QueryDoUpdateEx(qv_uausers) rowcount = 2"));
    EXPECT_EQ(Names(*users, {{u"ufullname", u"=", qvString(u"Full; Name")}}),
              (std::vector<qvString>{u"user4", u"user9"}));
    EXPECT_EQ(users->QueryDoUpdateEx({{u"uenabled", std::int64_t{1}}},
                                     {{u"userid", u"=", std::int64_t{77}}}, &rows),
              0u);
    // An update that matches nothing still returns 0 and reports 0 rows.
    EXPECT_EQ(rows, 0);

    EXPECT_EQ(users->QueryDoDelete({{u"uname", u"<>", qvString(u"user9")}}, &rows), 0u);
    // Every row except user9 is deleted: user3, user4 and big, so 3 rows.
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(Names(*users), (std::vector<qvString>{u"user9"}));
}

TEST_F(qvDBTableTest, FailedUpdateLogsColumnsButNeverASecret) {
    // The table object knows a column the table lacks: the update fails in the database.
    auto columns = UserColumns();
    columns.push_back({u"ughost", qvDBType::FixedText, 10, false});
    // This object is never verified, so its update names ughost, which the table in the database
    // does not have.
    qvDBTable table(m_db, u"qv_uausers", columns);
    LogCapture tableLog;
    tableLog.Attach(table);
    EXPECT_EQ(
        table.QueryDoUpdateEx({{u"upass", qvString(u"s3cret!")}, {u"ughost", qvString(u"v")}}, {}),
        QVERR_DB_UPDATE);
    EXPECT_TRUE(tableLog.Has(
        u"qvDBTable::QueryDoUpdateEx(qv_uausers) update DBFAILED! (SQLError: sqlState="));
    EXPECT_TRUE(tableLog.Has(
        u"colname upass value:<hidden>: query:update qv_uausers set upass=?, ughost=?:"));
    EXPECT_TRUE(tableLog.Has(u"colname ughost value:v: query:"));
    EXPECT_FALSE(tableLog.Has(u"s3cret"));
}

TEST_F(qvDBTableTest, MissingColumnsAreAddedOnVerify) {
    auto columns = UserColumns();
    columns.push_back({u"ulastlogin", qvDBType::DateTime, 0, false});
    columns.push_back({u"uquota", qvDBType::Real, 0, false});
    qvDBTable wider(m_db, u"qv_uausers", columns);
    LogCapture wideLog;
    wideLog.Attach(wider);
    // The row is inserted through the six-column fixture table before the wider object verifies,
    // so it shows that adding columns keeps existing rows.
    ASSERT_EQ(AddUser(1, u"kept"), 0u);
    ASSERT_EQ(wider.VerifyTable(), 0u) << Narrow(wider.QVGetErrorText());
    std::vector<qvString> names;
    ASSERT_EQ(wider.ListColumns(names), 0u);
    EXPECT_EQ(names.size(), 8u);
    // The two new columns are appended in their declared order, bringing the count from 6 to 8.
    EXPECT_EQ(names.back(), u"uquota");
    EXPECT_TRUE(wideLog.Has(u"added column ulastlogin"));
    // uquota is declared Real but is updated with the text "1.5", and it reads back as that same
    // text.
    ASSERT_EQ(wider.QueryDoUpdateEx({{u"uquota", qvString(u"1.5")}},
                                    {{u"uname", u"=", qvString(u"kept")}}),
              0u);
    // The fourth argument limits the selected columns to these two.
    ASSERT_EQ(wider.QueryOpen({}, {}, false, {u"uname", u"uquota"}), 0u);
    ASSERT_FALSE(wider.IsEOF());
    EXPECT_EQ(wider.GetText(u"uname"), u"kept");
    EXPECT_EQ(wider.GetText(u"uquota"), u"1.5");
}

TEST_F(qvDBTableTest, PerServerTablesAndBackups) {
    std::vector<qvDBColumn> columns = {{u"serverid", qvDBType::Integer, 0, false},
                                       {u"ugid", qvDBType::Integer, 0, false},
                                       {u"nativeid", qvDBType::FixedText, 132, false}};
    qvDBTable live(m_db, u"qv_ugidmap_uid", columns,
                   {{u"qv_ugidmap_idx0", {u"serverid", u"ugid"}, true, false}}, 3);
    qvDBTable copy(m_db, u"qv_ugidmap_bak", columns, {}, 3);
    // The trailing 3 is appended to the table name, giving qv_ugidmap_uid3; the copy becomes
    // qv_ugidmap_bak3.
    EXPECT_EQ(live.GetTableName(), u"qv_ugidmap_uid3");
    ASSERT_EQ(live.VerifyTable(), 0u) << Narrow(live.QVGetErrorText());
    ASSERT_EQ(copy.VerifyTable(), 0u);
    for (std::int64_t id = 1; id <= 5; ++id)
        ASSERT_EQ(live.QueryDoInsert({{u"serverid", std::int64_t{3}},
                                      {u"ugid", id},
                                      {u"nativeid", qvFormat(u"S-1-%I64d", id)}}),
                  0u);
    // Only rows with ugid greater than 2 are copied, that is ugid 3, 4 and 5.
    ASSERT_EQ(live.QueryDoBackup(copy.GetTableName(), {{u"ugid", u">", std::int64_t{2}}}), 0u)
        << Narrow(live.QVGetErrorText());
    // The order term "ugid desc" returns the copied rows as 5, 4, 3.
    ASSERT_EQ(copy.QueryOpen({}, {u"ugid desc"}, true, {u"ugid", u"nativeid"}), 0u);
    std::vector<qvString> copied;
    for (; !copy.IsEOF(); copy.MoveNext()) copied.push_back(*copy.GetText(u"nativeid"));
    EXPECT_EQ(copied, (std::vector<qvString>{u"S-1-5", u"S-1-4", u"S-1-3"}));
    copy.QueryClose();

    EXPECT_EQ(live.QueryDoBackup(u"qv_no_such_table"), QVERR_DB_BACKUP);
    EXPECT_EQ(copy.DropTable(), 0u);
    // Dropping the table clears the verified state.
    EXPECT_FALSE(copy.IsVerified());
    LogCapture copyLog;
    copyLog.Attach(copy);
    EXPECT_EQ(copy.QueryOpen(), QVERR_DB_OPEN_TABLE);
    EXPECT_TRUE(
        copyLog.Has(u"qvDBTable::QueryOpen(qv_ugidmap_bak3) CDBException! (SQLError: sqlState="));
    // Dropping a table that is already gone fails and logs its own DropTable line.
    EXPECT_EQ(copy.DropTable(), QVERR_DB_DROP);
    EXPECT_TRUE(copyLog.Has(
        u"qvDBTable::DropTable(qv_ugidmap_bak3) SQLExecute DBFAILED! (SQLError: sqlState="));
}

TEST_F(qvDBTableTest, ResizeAndDropViewFailCleanlyWhereSqliteLacksThem) {
    LogCapture tableLog;
    tableLog.Attach(*users);
    // SQLite cannot resize a column, so the statement fails with QVERR_DB_STATEMENT.
    EXPECT_EQ(users->ResizeColumn(u"uname"), QVERR_DB_STATEMENT);
    EXPECT_TRUE(tableLog.Has(
        u"qvDBTable::_resizeColumn(qv_uausers) SQLExecDirect failed (SQLError: sqlState="));
    // An unknown column gets QVERR_DB_COLUMN instead of a statement failure.
    EXPECT_EQ(users->ResizeColumn(u"nosuchcolumn"), QVERR_DB_COLUMN);
    EXPECT_EQ(users->DropView(), QVERR_DB_DROP);
    // The table is still there and usable.
    EXPECT_EQ(AddUser(1, u"still"), 0u);
}

TEST_F(qvDBTableTest, IndexFailuresAreLogged) {
    qvDBTable table(m_db, u"qv_uagroups", {{u"groupid", qvDBType::Integer, 0, false}},
                    {{u"qv_uagroups_idx0", {u"nosuchcolumn"}, false, false}});
    LogCapture tableLog;
    tableLog.Attach(table);
    // The index names a column the table lacks, so verification fails as a table-creation failure
    // and the table stays unverified.
    EXPECT_EQ(table.VerifyTable(), QVERR_DB_CREATE_TABLE);
    EXPECT_FALSE(table.IsVerified());
    EXPECT_TRUE(
        tableLog.Has(u"qvDBTable::_createIndexes(qv_uagroups) failed! (SQLError: sqlState="));
}

TEST_F(qvDBTableTest, NamesAndOperatorsFromOutsideNeverReachSQL) {
    ASSERT_EQ(AddUser(1, u"one"), 0u);
    qvDBTable bad(m_db, u"qv_uausers; drop table qv_uausers", UserColumns());
    // The table name fails the name check, so every operation returns QVERR_INVALID_ARGUMENT. The
    // row count at the end shows no SQL ran.
    EXPECT_EQ(bad.VerifyTable(), QVERR_INVALID_ARGUMENT);
    EXPECT_EQ(bad.QueryOpen(), QVERR_INVALID_ARGUMENT);
    EXPECT_EQ(bad.DropTable(), QVERR_INVALID_ARGUMENT);
    struct Case {
        qvDBCondition condition;
    } cases[] = {
        {{u"userid", u"= 1 or 1 =", std::int64_t{1}}},
        {{u"userid) or (1", u"=", std::int64_t{1}}},
        {{u"userid", u"is", std::int64_t{1}}},  // "is" only with NULL
        {{u"userid", u"", std::int64_t{1}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(users->QueryOpen({c.condition}), QVERR_INVALID_ARGUMENT);
        EXPECT_EQ(users->QueryDoDelete({c.condition}), QVERR_INVALID_ARGUMENT);
    }
    EXPECT_EQ(users->QueryOpen({}, {u"userid; drop"}), QVERR_INVALID_ARGUMENT);
    // "ugid desc" is accepted elsewhere, but an order term with any other direction word or a
    // semicolon is refused.
    EXPECT_EQ(users->QueryOpen({}, {u"userid sideways"}), QVERR_INVALID_ARGUMENT);
    EXPECT_EQ(users->QueryDoInsert({{u"uname) values ('x'); --", qvString(u"y")}}),
              QVERR_INVALID_ARGUMENT);
    EXPECT_EQ(users->QueryDoBackup(u"x; drop table qv_uausers"), QVERR_INVALID_ARGUMENT);
    // An insert with no columns is refused as well.
    EXPECT_EQ(users->QueryDoInsert({}), QVERR_INVALID_ARGUMENT);
    EXPECT_EQ(Names(*users), (std::vector<qvString>{u"one"}));
}

TEST_F(qvDBTableTest, ClosingTheDatabaseUnderAnOpenQueryIsSafe) {
    for (std::int64_t id = 1; id <= 3; ++id) ASSERT_EQ(AddUser(id, u"u"), 0u);
    ASSERT_EQ(users->QueryOpen(), 0u);
    ASSERT_FALSE(users->IsEOF());
    m_db->DBClose();
    // Once the database is closed under an open query, MoveNext fails with QVERR_DB_OPEN and the
    // cursor reads as EOF.
    EXPECT_EQ(users->MoveNext(), QVERR_DB_OPEN);
    EXPECT_TRUE(users->IsEOF());
    EXPECT_EQ(users->QueryOpen(), QVERR_DB_OPEN);
    EXPECT_EQ(AddUser(9, u"x"), QVERR_DB_OPEN);
    // Open again: the table works on the new connection.
    ASSERT_EQ(m_db->DBOpen({}, {}, {}, {}, file.ConnectionText()), 0u);
    // The same table object works on the reopened connection without being rebuilt or verified
    // again.
    EXPECT_EQ(Names(*users).size(), 3u);
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

TEST_F(qvDBTableTest, TransactionsKeepOrUndoTheirChanges) {
    ASSERT_EQ(m_db->BeginTrans(), 0u);
    // A second BeginTrans while one is open is refused.
    EXPECT_EQ(m_db->BeginTrans(), QVERR_DB_TRANSACTION);  // no nesting
    ASSERT_EQ(AddUser(1, u"undone"), 0u);
    ASSERT_EQ(m_db->Rollback(), 0u);
    EXPECT_TRUE(Names(*users).empty());

    ASSERT_EQ(m_db->BeginTrans(), 0u);
    ASSERT_EQ(AddUser(2, u"kept"), 0u);
    ASSERT_EQ(m_db->CommitTrans(), 0u);
    EXPECT_EQ(Names(*users), (std::vector<qvString>{u"kept"}));
    // Commit and rollback without an open transaction both return QVERR_DB_TRANSACTION.
    EXPECT_EQ(m_db->CommitTrans(), QVERR_DB_TRANSACTION);
    EXPECT_EQ(m_db->Rollback(), QVERR_DB_TRANSACTION);

    // Closing in the middle undoes the open transaction.
    ASSERT_EQ(m_db->BeginTrans(), 0u);
    ASSERT_EQ(AddUser(3, u"lost"), 0u);
    // Closing with the transaction still open discards user 3, so only the committed row survives
    // the reopen.
    m_db->DBClose();
    ASSERT_EQ(m_db->DBOpen({}, {}, {}, {}, file.ConnectionText()), 0u);
    EXPECT_EQ(Names(*users), (std::vector<qvString>{u"kept"}));
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// Tables of several threads share one connection; the connection lock keeps their statements
// apart.
TEST_F(qvDBTableTest, ThreadsShareOneConnection) {
    constexpr int kThreads = 4, kRows = 25;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // Each thread builds its own unverified table object over the shared m_db.
            qvDBTable table(m_db, u"qv_uausers", UserColumns());
            for (int i = 0; i < kRows; ++i) {
                // Thread t writes ids t*1000 to t*1000+24, for example thread 2 writes 2000 to
                // 2024.
                const std::int64_t id = t * 1000 + i;
                if (table.QueryDoInsert({{u"userid", id}, {u"uname", qvFormat(u"t%d_%d", t, i)}}) !=
                    0)
                    ++failures;
                std::int64_t maximum = 0;
                // Only thread t writes ids below (t+1)*1000 and at or above t*1000, so the maximum
                // below (t+1)*1000 must equal the id it just inserted, for example 2005 for thread
                // 2, row 5.
                if (table.QueryMaxNum(u"userid", {{u"userid", u"<", std::int64_t{(t + 1) * 1000}}},
                                      maximum) != 0 ||
                    maximum != id)
                    ++failures;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    // 4 threads times 25 rows gives 100 rows.
    EXPECT_EQ(Names(*users).size(), static_cast<std::size_t>(kThreads * kRows));
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// On a table that is not there, every operation fails with its own code and log text.
TEST_F(qvDBTableTest, EachOperationReportsItsOwnFailure) {
    // The suffix 7 makes the name qv_gone7. The table is never verified, so it does not exist.
    qvDBTable gone(m_db, u"qv_gone", UserColumns(), {}, 7);
    LogCapture goneLog;
    goneLog.Attach(gone);
    // Starts at 5 so the test can see that the failed maximum query writes 0.
    std::int64_t maximum = 5;
    struct Case {
        const char* what;
        std::function<std::uint32_t()> run;
        std::uint32_t code;
        qvStringView logged;
    } cases[] = {
        {"open", [&] { return gone.QueryOpen(); }, QVERR_DB_OPEN_TABLE,
         u"qvDBTable::QueryOpen(qv_gone7) CDBException! (SQLError: sqlState="},
        {"insert",
         [&] {
             return gone.QueryDoInsert({{u"userid", std::int64_t{1}}});
         },
         QVERR_DB_INSERT, u"qvDBTable::QueryDoInsert(qv_gone7) SQLExecute DBFAILED! (SQLError:"},
        {"update",
         [&] {
             return gone.QueryDoUpdateEx({{u"uenabled", std::int64_t{0}}}, {});
         },
         QVERR_DB_UPDATE, u"qvDBTable::QueryDoUpdateEx(qv_gone7) update DBFAILED! (SQLError:"},
        {"delete",
         [&] {
             return gone.QueryDoDelete({{u"userid", u"=", std::int64_t{1}}});
         },
         QVERR_DB_DELETE, u"qvDBTable::QueryDoDelete(qv_gone7) SQLExecute DBFAILED! (SQLError:"},
        {"maximum", [&] { return gone.QueryMaxNum(u"userid", {}, maximum); }, QVERR_DB_READ,
         u"qvDBTable::QueryMaxNum(qv_gone7) SQLFetch DBFAILED! (SQLError:"},
        {"backup", [&] { return gone.QueryDoBackup(u"qv_uausers"); }, QVERR_DB_BACKUP,
         u"qvDBTable::QueryDoBackup(qv_gone7) SQLExecute DBFAILED! (SQLError:"},
        {"drop", [&] { return gone.DropTable(); }, QVERR_DB_DROP,
         u"qvDBTable::DropTable(qv_gone7) SQLExecute DBFAILED! (SQLError:"},
        {"columns",
         [&] {
             std::vector<qvString> names;
             return gone.ListColumns(names);
         },
         QVERR_DB_OPEN_TABLE, u""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.run(), c.code) << c.what;
        EXPECT_TRUE(goneLog.Has(c.logged)) << c.what;
        // rfind with position 0 tests that the sub-error text starts with the ODBC error text,
        // after every case.
        EXPECT_EQ(gone.QVGetLastSubErrorStr().rfind(u"SQLError: sqlState=", 0), 0u) << c.what;
    }
    EXPECT_EQ(maximum, 0);
    // The report carries the code, its text and the ODBC failure.
    const qvString report = gone.QVGetErrorText();
    EXPECT_EQ(
        report.rfind(u"Error: 2006, The database table could not be opened.\n Sub-Error: ", 0), 0u)
        << Narrow(report);
}

}  // namespace
}  // namespace qvx

namespace qvx {
namespace {

// The driver would cut a text at its NUL: "nulprefix\0admin" would find and store "nulprefix".
TEST_F(qvDBTableTest, TextsHoldingNulAreRefusedEverywhereTheyWouldBeBound) {
    ASSERT_EQ(AddUser(1, u"nulprefix"), 0u);
    // The length 15 (9 letters, the NUL, then 5 letters) is passed explicitly, because
    // construction from the pointer alone would stop at the NUL.
    const qvString nul(u"nulprefix\0admin", 15);
    std::int64_t maximum = 0;
    struct Case {
        const char* what;
        std::function<std::uint32_t()> run;
    } cases[] = {
        {"insert", [&] { return AddUser(2, nul); }},
        {"find", [&] { return users->QueryOpen({{u"uname", u"=", nul}}); }},
        {"update",
         [&] {
             return users->QueryDoUpdateEx({{u"ufullname", nul}},
                                           {{u"userid", u"=", std::int64_t{1}}});
         }},
        {"update where", [&] { return users->QueryDoUpdateEx({{u"uenabled", std::int64_t{0}}},
                                                             {{u"uname", u"=", nul}}); }},
        {"delete", [&] { return users->QueryDoDelete({{u"uname", u"=", nul}}); }},
        {"maximum", [&] { return users->QueryMaxNum(u"userid", {{u"uname", u"=", nul}}, maximum); }},
    };
    // Each case returns QVERR_INVALID_ARGUMENT, whether the text would be bound as a value or as a
    // condition.
    for (const auto& c : cases) EXPECT_EQ(c.run(), QVERR_INVALID_ARGUMENT) << c.what;
    // The refused find leaves the table at EOF.
    EXPECT_TRUE(users->IsEOF());
    // Nothing was stored or changed.
    EXPECT_EQ(Names(*users), (std::vector<qvString>{u"nulprefix"}));
    ASSERT_EQ(users->QueryOpen({{u"userid", u"=", std::int64_t{1}}}), 0u);
    // User 1's ufullname is still NULL and uenabled is still 1, so neither refused update changed
    // the row.
    EXPECT_EQ(users->GetText(u"ufullname"), std::nullopt);
    EXPECT_EQ(users->GetInteger(u"uenabled"), 1);
    users->QueryClose();
}

// Two connections (as two processes would have) verify the same missing tables at once: both
// succeed, whoever creates them first.
TEST(qvDBTableCreation, ConcurrentVerifiersOfOneNewTableBothSucceed) {
    TempSqliteFile file;
    constexpr int kRounds = 16;
    for (int round = 0; round < kRounds; ++round) {
        // Odd rounds take the path of databases that know no "if not exists".
        const bool ifNotExists = round % 2 == 0;
        // Each round uses its own table name, so every round starts from a missing table.
        const qvString name = qvFormat(u"qv_race%d", round);
        std::atomic<int> ready{0};
        // Results start at 1, so a thread whose DBOpen failed leaves a non-zero result.
        std::uint32_t results[2] = {1, 1};
        qvString errors[2];
        std::vector<std::thread> writers;
        for (int w = 0; w < 2; ++w)
            writers.emplace_back([&, w] {
                auto* db = new qvDatabase();
                if (db->DBOpen({}, {}, {}, {}, file.ConnectionText()) == 0) {
                    db->SetCreateIfNotExists(ifNotExists);
                    qvDBTable table(db, name, UserColumns(),
                                    {{name + u"_idx0", {u"userid"}, true, false},
                                     {name + u"_idx1", {u"uname"}, false, false}});
                    ready.fetch_add(1);
                    while (ready.load() < 2) std::this_thread::yield();
                    results[w] = table.VerifyTable();
                    errors[w] = table.QVGetErrorText();
                }
                // Release runs whether or not the open succeeded, and the table has already left
                // its scope by then.
                db->Release();
            });
        for (auto& t : writers) t.join();
        EXPECT_EQ(results[0], 0u) << Narrow(errors[0]);
        EXPECT_EQ(results[1], 0u) << Narrow(errors[1]);
        // Stops after the first failing round so one failure is not repeated for every remaining
        // round.
        if (results[0] || results[1]) break;
    }
}

}  // namespace
}  // namespace qvx
