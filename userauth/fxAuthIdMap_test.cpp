#include "userauth/fxAuthIdMap.h"

#include <gtest/gtest.h>

#include "database/qvDatabase.h"
#include "userauth/fxAuthTables.h"
#include "userauth/fxUserAuthTestSupport.h"

namespace qvx {
namespace {

using testing::LogCapture;
using testing::Narrow;
using testing::TempSqliteFile;

TEST(fxAuthIdMap, NumbersAreAssignedAsTheMapDecides) {
    struct Step {
        const char16_t* nativeId;
        std::uint32_t carried;
        std::uint32_t want;
        std::optional<std::uint32_t> mismatch;
    };
    const Step steps[] = {
        {u"{guid-a}", 0, 1001, {}},     // the first number for a record without one
        {u"{guid-b}", 0, 1002, {}},
        {u"S-1-5-21-9-5000", 5000, 5000, {}},  // a carried number no one holds is kept
        {u"S-1-5-21-8-5000", 5000, 5001, {}},  // taken: one more than the largest
        {u"{guid-c}", 0, 5002, {}},
        {u"{guid-a}", 0, 1001, {}},     // mapped already
        {u"{guid-a}", 77, 1001, 1001},  // mapped already, the record wanted another number
        {u"S-1-5-21-9-3000", 3000, 3000, {}},
        {u"S-1-5-21-9-1001", 1001, 5003, {}},
        {u"", 42, 42, {}},              // no directory id: nothing to map
    };
    fxAuthIdMap map;
    for (const auto& s : steps) {
        std::optional<std::uint32_t> mismatch;
        EXPECT_EQ(map.Fixup(s.nativeId, s.carried, mismatch), s.want) << Narrow(s.nativeId);
        EXPECT_EQ(mismatch, s.mismatch) << Narrow(s.nativeId);
    }
    EXPECT_TRUE(map.IsChanged());
    EXPECT_EQ(map.Count(), 7u);
    EXPECT_EQ(map.NativeIdOf(5001), u"S-1-5-21-8-5000");
    EXPECT_EQ(map.NumberOf(u"{guid-c}"), 5002u);
    EXPECT_EQ(map.Rows().front(), (std::pair<std::uint32_t, qvString>{1001, u"{guid-a}"}));
}

TEST(fxAuthIdMap, TheLargestNumberEndsTheSequence) {
    fxAuthIdMap map;
    std::optional<std::uint32_t> mismatch;
    EXPECT_EQ(map.Fixup(u"a", 4294967295u, mismatch), 4294967295u);
    EXPECT_EQ(map.Fixup(u"b", 0, mismatch), 0u) << "no number is left";
    EXPECT_FALSE(map.NumberOf(u"b"));
}

// The id map through fxUserAuth and its database.
class fxUserAuthIdMapTest : public ::testing::Test {
protected:
    void SetUp() override { auth = MakeAuth(7); }
    qvRef<fxUserAuth> MakeAuth(std::uint32_t server) {
        auto a = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
        log.Attach(*a);
        a->SetDatabaseDSN(u"DRIVER={SQLite3};Database=" + file.DriverPath() + u";");
        a->Configure(server);
        return a;
    }
    qvRef<fxAuthUserRec> User(qvStringView nativeId, std::uint32_t carried) {
        auto user = auth->NewUserRec();
        user->m_strNativeId = nativeId;
        user->m_dwUserId = carried;
        return user;
    }

    TempSqliteFile file;
    LogCapture log;
    qvRef<fxUserAuth> auth;
};

TEST_F(fxUserAuthIdMapTest, SavedNumbersAreLoadedAgainPerServer) {
    ASSERT_EQ(auth->_idmap_loadmaps(), 0u) << Narrow(auth->QVGetErrorText());
    auto a = User(u"{A}", 0), b = User(u"S-1-5-21-1-2-3-5000", 5000);
    auth->_idmap_userid_fixup(*a);
    auth->_idmap_userid_fixup(*b);
    auto g = auth->NewGroupRec();
    g->m_strNativeId = u"{G}";
    auth->_idmap_groupid_fixup(*g);
    EXPECT_EQ(a->m_dwUserId, 1001u);
    EXPECT_EQ(b->m_dwUserId, 5000u);
    EXPECT_EQ(g->m_dwGroupId, 1001u);
    ASSERT_EQ(auth->_idmap_savemaps(), 0u) << Narrow(auth->QVGetErrorText());
    EXPECT_FALSE(auth->UserIdMap().IsChanged());

    // Another server's numbers are its own.
    auto other = MakeAuth(8);
    ASSERT_EQ(other->_idmap_loadmaps(), 0u);
    EXPECT_TRUE(other->UserIdMap().Empty());
    auto c = other->NewUserRec();
    c->m_strNativeId = u"{C}";
    other->_idmap_userid_fixup(*c);
    EXPECT_EQ(c->m_dwUserId, 1001u);
    ASSERT_EQ(other->_idmap_savemaps(), 0u);

    // The same server later: the stored numbers come back and new ones continue after them.
    auto again = MakeAuth(7);
    ASSERT_EQ(again->_idmap_loadmaps(), 0u) << Narrow(again->QVGetErrorText());
    EXPECT_EQ(again->UserIdMap().NumberOf(u"{A}"), 1001u);
    EXPECT_EQ(again->UserIdMap().NumberOf(u"S-1-5-21-1-2-3-5000"), 5000u);
    EXPECT_EQ(again->GroupIdMap().NumberOf(u"{G}"), 1001u);
    EXPECT_FALSE(again->UserIdMap().NumberOf(u"{C}"));
    auto d = again->NewUserRec();
    d->m_strNativeId = u"{D}";
    again->_idmap_userid_fixup(*d);
    EXPECT_EQ(d->m_dwUserId, 5001u);
    auto e = again->NewUserRec();
    e->m_strNativeId = u"{A}";
    e->m_dwUserId = 12;
    again->_idmap_userid_fixup(*e);
    EXPECT_EQ(e->m_dwUserId, 1001u);
    EXPECT_TRUE(log.Has(u"_idmap_userid_fixup(), UserId Mismatch. We have NativeId=[{A}] mapping "
                        u"to 1001 and our pUser object wants it to be 12"));
}

TEST_F(fxUserAuthIdMapTest, NothingIsStoredWithoutAServerId) {
    auto unconfigured = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    unconfigured->SetDatabaseDSN(u"DRIVER={SQLite3};Database=" + file.DriverPath() + u";");
    auto u = unconfigured->NewUserRec();
    u->m_strNativeId = u"{A}";
    unconfigured->_idmap_userid_fixup(*u);
    EXPECT_EQ(u->m_dwUserId, 1001u);
    EXPECT_EQ(unconfigured->_idmap_loadmaps(), 0u);
    EXPECT_EQ(unconfigured->_idmap_savemaps(), 0u);
    EXPECT_FALSE(file.Exists()) << "no database was opened";
}

TEST_F(fxUserAuthIdMapTest, AnUnreachableDatabaseKeepsNumbersInMemoryAndRetriesTheSave) {
    auth->SetDatabaseDSN(u"");
    auth->SetInstallFolder(u"/opt/kavro");
    EXPECT_EQ(auth->_idmap_loadmaps(), QVERR_DB_OPEN);
    EXPECT_TRUE(log.Has(u"fxUserAuth::_idmap_loadmaps(), no default user database specified, "
                        u"using /opt/kavro"));
    EXPECT_TRUE(log.Has(u"fxuserauth.mdb by default"));
    EXPECT_TRUE(log.Has(u"Failed to open ID Map database: Error: 2002"));
    auto a = User(u"{A}", 0);
    auth->_idmap_userid_fixup(*a);
    EXPECT_EQ(a->m_dwUserId, 1001u);
    EXPECT_EQ(auth->_idmap_savemaps(), QVERR_DB_OPEN);
    EXPECT_TRUE(auth->UserIdMap().IsChanged()) << "kept for the next save";
    auth->SetDatabaseDSN(u"DRIVER={SQLite3};Database=" + file.DriverPath() + u";");
    EXPECT_EQ(auth->_idmap_savemaps(), 0u);
    EXPECT_FALSE(auth->UserIdMap().IsChanged());
}

TEST_F(fxUserAuthIdMapTest, AFailedCommitLeavesTheStoredRowsAsTheyWere) {
    ASSERT_EQ(auth->_idmap_loadmaps(), 0u);
    auto a = User(u"{A}", 0);
    auth->_idmap_userid_fixup(*a);
    ASSERT_EQ(auth->_idmap_savemaps(), 0u);
    // Rows that break the unique index part-way: the whole save is undone.
    auto db = qvRef<qvDatabase>::Adopt(new qvDatabase);
    ASSERT_EQ(db->DBOpen({}, {}, {}, {}, file.ConnectionText()), 0u);
    fxTblUGIDMap table(db.get(), fxIdMapKind::Users);
    EXPECT_EQ(table.SaveServer(7, {{1001, u"{A}"}, {1002, u"{B}"}, {1003, u"{A}"}}),
              QVERR_DB_INSERT);
    std::vector<fxTblUGIDMapRow> rows;
    ASSERT_EQ(table.LoadServer(7, rows), 0u);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].nativeId, u"{A}");
    EXPECT_EQ(rows[0].ugid, 1001u);
    // The connection is usable again afterwards.
    EXPECT_EQ(table.SaveServer(7, {{1001, u"{A}"}, {1002, u"{B}"}}), 0u);
    ASSERT_EQ(table.LoadServer(7, rows), 0u);
    EXPECT_EQ(rows.size(), 2u);
}

}  // namespace
}  // namespace qvx
