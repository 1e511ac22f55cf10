#include "userauth/fxAuthIdMap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <thread>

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

TEST(fxAuthIdMap, StoredPairsWinAndDisplacedIdsTakeFreshNumbers) {
    fxAuthIdMap map;
    map.Load(1001, u"{stored}");
    std::optional<std::uint32_t> mismatch;
    EXPECT_EQ(map.Fixup(u"{mine}", 0, mismatch), 1002u);
    EXPECT_EQ(map.Fixup(u"{theirs-too}", 0, mismatch), 1003u);
    EXPECT_EQ(map.Fixup(u"{kept}", 0, mismatch), 1004u);
    EXPECT_EQ(map.Pending().size(), 3u);
    // Meanwhile another writer stored 1002 for its own id and "{theirs-too}" under 1010.
    const auto changed = map.Merge({{1001, u"{stored}"}, {1002, u"{other}"}, {1010, u"{theirs-too}"}});
    EXPECT_EQ(map.NumberOf(u"{other}"), 1002u);
    EXPECT_EQ(map.NumberOf(u"{theirs-too}"), 1010u);
    EXPECT_EQ(map.NumberOf(u"{mine}"), 1011u) << "one more than the largest known";
    EXPECT_EQ(map.NumberOf(u"{kept}"), 1004u);
    EXPECT_FALSE(map.NativeIdOf(1003)) << "the number it held here is free again";
    EXPECT_EQ(changed.size(), 2u);
    EXPECT_TRUE(map.IsChanged());
    EXPECT_EQ(map.Pending(), (std::vector<std::pair<std::uint32_t, qvString>>{
                                 {1004, u"{kept}"}, {1011, u"{mine}"}}));
    map.MarkStored();
    EXPECT_FALSE(map.IsChanged());
    EXPECT_TRUE(map.Pending().empty());
}

// An id made here whose number another writer took, and which that writer or another stored
// under a number of its own, must be reported as changed whichever of the two rows is read first:
// records still carry the number it had here.
TEST(fxAuthIdMap, AnIdStoredElsewhereIsChangedInEitherRowOrder) {
    using Rows = std::vector<std::pair<std::uint32_t, qvString>>;
    for (const Rows& stored : {Rows{{1001, u"{theirs}"}, {1005, u"{both}"}},
                               Rows{{1005, u"{both}"}, {1001, u"{theirs}"}}}) {
        fxAuthIdMap map;
        std::optional<std::uint32_t> mismatch;
        ASSERT_EQ(map.Fixup(u"{both}", 0, mismatch), 1001u);
        const auto changed = map.Merge(stored);
        EXPECT_EQ(map.NumberOf(u"{both}"), 1005u);
        EXPECT_EQ(changed, std::vector<qvString>{u"{both}"}) << "first row " << stored.front().first;
        EXPECT_FALSE(map.IsChanged());
    }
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

// Two objects of one server, each with its own map loaded before the other saved: numbers stay
// unique for the server and no save drops a pair another object stored.
TEST_F(fxUserAuthIdMapTest, TwoObjectsOfOneServerNeverShareANumberNorLoseAPair) {
    auto first = MakeAuth(7), second = MakeAuth(7);
    ASSERT_EQ(first->_idmap_loadmaps(), 0u);
    ASSERT_EQ(second->_idmap_loadmaps(), 0u);
    auto a = first->NewUserRec();
    a->m_strNativeId = u"{A}";
    first->_idmap_userid_fixup(*a);
    auto b = second->NewUserRec();
    b->m_strNativeId = u"{B}";
    b->m_strUsername = u"bee";
    second->_idmap_userid_fixup(*b);
    second->UserCache().Add(b.get());
    auto a2 = second->NewUserRec();
    a2->m_strNativeId = u"{A}";
    second->_idmap_userid_fixup(*a2);
    EXPECT_EQ(a->m_dwUserId, 1001u);
    EXPECT_EQ(b->m_dwUserId, 1001u) << "in memory both objects start at the same number";

    ASSERT_EQ(first->_idmap_savemaps(), 0u) << Narrow(first->QVGetErrorText());
    ASSERT_EQ(second->_idmap_savemaps(), 0u) << Narrow(second->QVGetErrorText());

    // The second object took the stored pair for {A} and a fresh number for {B}.
    EXPECT_EQ(a2->m_dwUserId, 1001u);
    EXPECT_NE(b->m_dwUserId, 1001u);
    EXPECT_EQ(second->UserCache().FindById(b->m_dwUserId), b) << "the cache follows the number";
    EXPECT_FALSE(second->UserCache().FindById(1001)) << "no cache entry under the number it lost";
    auto fresh = MakeAuth(7);
    ASSERT_EQ(fresh->_idmap_loadmaps(), 0u);
    EXPECT_EQ(fresh->UserIdMap().NumberOf(u"{A}"), 1001u) << "the first object's pair survived";
    EXPECT_EQ(fresh->UserIdMap().NumberOf(u"{B}"), b->m_dwUserId);
    EXPECT_EQ(fresh->UserIdMap().Count(), 2u);
}

// Several objects (each with its own connection, as separate processes have) number new
// directory ids and save at the same time: every number is stored once, every pair survives, and
// each object's records carry the stored numbers.
TEST_F(fxUserAuthIdMapTest, ConcurrentSavesOfSeveralObjectsKeepNumbersUnique) {
    constexpr std::size_t kObjects = 3, kIds = 12;
    std::vector<qvRef<fxUserAuth>> objects;
    for (std::size_t o = 0; o < kObjects; ++o) {
        objects.push_back(MakeAuth(7));
        ASSERT_EQ(objects.back()->_idmap_loadmaps(), 0u);
    }
    std::vector<std::vector<qvRef<fxAuthUserRec>>> records(kObjects);
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (std::size_t o = 0; o < kObjects; ++o)
        threads.emplace_back([&, o] {
            for (std::size_t i = 0; i < kIds; ++i) {
                auto rec = objects[o]->NewUserRec();
                // Half of the ids every object meets, half are its own.
                rec->m_strNativeId = i % 2 ? qvFormat(u"{%u-%u}", static_cast<unsigned>(o), static_cast<unsigned>(i))
                                       : qvFormat(u"{all-%u}", static_cast<unsigned>(i));
                objects[o]->_idmap_userid_fixup(*rec);
                if (objects[o]->_idmap_savemaps() != 0) ++failures;
                records[o].push_back(rec);
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0);

    auto db = qvRef<qvDatabase>::Adopt(new qvDatabase);
    ASSERT_EQ(db->DBOpen({}, {}, {}, {}, file.ConnectionText()), 0u);
    fxTblUGIDMap table(db.get(), fxIdMapKind::Users);
    std::vector<fxTblUGIDMapRow> rows;
    ASSERT_EQ(table.LoadServer(7, rows), 0u);
    std::map<std::uint32_t, qvString> byNumber;
    std::map<qvString, std::uint32_t> byId;
    for (const auto& row : rows) {
        EXPECT_TRUE(byNumber.emplace(row.ugid, row.nativeId).second) << "number " << row.ugid;
        EXPECT_TRUE(byId.emplace(row.nativeId, row.ugid).second) << Narrow(row.nativeId);
    }
    EXPECT_EQ(byId.size(), kObjects * kIds / 2 + kIds / 2);
    for (const auto& list : records)
        for (const auto& rec : list)
            EXPECT_EQ(rec->m_dwUserId, byId[rec->m_strNativeId]) << Narrow(rec->m_strNativeId);
}

}  // namespace
}  // namespace qvx
