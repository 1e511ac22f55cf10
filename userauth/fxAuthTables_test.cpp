/*
 * Tests the directory tables, the id map tables, the record list helpers and the user cache. The
 * fixture opens a fresh temporary SQLite file, verifies the user, group and member tables and
 * seeds them. The table tests then check finds, full walks, member listings, unique indexes and
 * SaveServer conflicts. The record tests build lists and check their exact text, and the cache
 * test follows a record's reference count as the record is replaced, removed and detached.
 */
#include "userauth/fxAuthTables.h"

#include <gtest/gtest.h>

#include "database/qvDBTestSupport.h"
#include "userauth/fxAuthCache.h"

namespace qvx {
namespace {

using testing::Narrow;
using testing::TempSqliteFile;

class fxAuthTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        db = qvRef<qvDatabase>::Adopt(new qvDatabase);
        // Every argument is empty except the connection text of the temporary file.
        ASSERT_EQ(db->DBOpen({}, {}, {}, {}, file.ConnectionText()), 0u)
            << Narrow(db->QVGetErrorText());
        users = std::make_unique<fxAuthUserTable>(db.get());
        groups = std::make_unique<fxAuthGroupTable>(db.get());
        members = std::make_unique<fxAuthMembers>(db.get());
        // Each table must pass VerifyTable before rows are inserted into it.
        for (qvDBTable* t : {static_cast<qvDBTable*>(users.get()),
                             static_cast<qvDBTable*>(groups.get()),
                             static_cast<qvDBTable*>(members.get())})
            ASSERT_EQ(t->VerifyTable(), 0u) << Narrow(t->QVGetErrorText());
        struct U {
            std::int64_t id;
            const char16_t* name;
            const char16_t* pass;
            std::int64_t enabled;
        };
        // User 2's name contains a quote, a semicolon and "--", and the user is disabled; finding
        // it by that name checks that the text arrives unchanged.
        for (const U& u : {U{1, u"alice", u"pw1", 1}, U{2, u"o'brien; --", u"pw2", 0},
                           U{3, u"carol", u"pw3", 1}})
            ASSERT_EQ(users->QueryDoInsert({{u"userid", u.id},
                                            {u"uname", qvString(u.name)},
                                            {u"upass", qvString(u.pass)},
                                            {u"ufullname", qvString(u"Full ") + u.name},
                                            {u"uhomedir", qvString(u"/home/") + u.name},
                                            {u"uenabled", u.enabled}}),
                      0u);
        ASSERT_EQ(groups->QueryDoInsert({{u"groupid", std::int64_t{100}},
                                         {u"gname", qvString(u"Staff")},
                                         {u"gdesc", qvString(u"Everyone")}}),
                  0u);
        // Group 200 has membership rows but no row in the group table.
        for (auto [g, u] : {std::pair{100, 1}, {100, 2}, {200, 2}})
            ASSERT_EQ(members->QueryDoInsert(
                          {{u"groupid", std::int64_t{g}}, {u"userid", std::int64_t{u}}}),
                      0u);
    }
    void TearDown() override {
        members.reset();
        groups.reset();
        users.reset();
    }

    TempSqliteFile file;
    qvRef<qvDatabase> db;
    std::unique_ptr<fxAuthUserTable> users;
    std::unique_ptr<fxAuthGroupTable> groups;
    std::unique_ptr<fxAuthMembers> members;
};

TEST_F(fxAuthTablesTest, UsersAreReadStraightIntoRecords) {
    auto user = qvRef<fxAuthUserRec>::Adopt(new fxAuthUserRec);
    ASSERT_EQ(users->FindByName(u"o'brien; --", *user), 0u);
    EXPECT_TRUE(user->m_bFound);
    EXPECT_EQ(user->m_dwUserId, 2u);
    EXPECT_EQ(user->m_strPassword, u"pw2");
    EXPECT_EQ(user->m_strFullName, u"Full o'brien; --");
    EXPECT_EQ(user->m_strHomeDir, u"/home/o'brien; --");
    EXPECT_FALSE(user->m_bEnabled);

    auto byId = qvRef<fxAuthUserRec>::Adopt(new fxAuthUserRec);
    ASSERT_EQ(users->FindById(3, *byId), 0u);
    EXPECT_EQ(byId->m_strUsername, u"carol");
    EXPECT_TRUE(byId->m_bEnabled);

    auto missing = qvRef<fxAuthUserRec>::Adopt(new fxAuthUserRec);
    // A missing row leaves the record as it was, so m_bFound stays false.
    EXPECT_EQ(users->FindByName(u"nobody", *missing), QVERR_DB_NOT_FOUND);
    EXPECT_FALSE(missing->m_bFound);

    ASSERT_EQ(users->OpenAll(), 0u);
    std::vector<qvString> names;
    for (auto rec = qvRef<fxAuthUserRec>::Adopt(new fxAuthUserRec); users->ReadNext(*rec);)
        names.push_back(rec->m_strUsername);
    // The walk follows userid order.
    EXPECT_EQ(names, (std::vector<qvString>{u"alice", u"o'brien; --", u"carol"}));
}

TEST_F(fxAuthTablesTest, GroupsAndMembers) {
    auto group = qvRef<fxAuthGroupRec>::Adopt(new fxAuthGroupRec);
    ASSERT_EQ(groups->FindByName(u"Staff", *group), 0u);
    EXPECT_EQ(group->m_dwGroupId, 100u);
    EXPECT_EQ(group->m_strDescription, u"Everyone");
    EXPECT_TRUE(group->m_bFound);
    // The earlier find filled `group`; a miss returns not found without clearing it.
    EXPECT_EQ(groups->FindById(999, *group), QVERR_DB_NOT_FOUND);

    std::vector<fxAuthMembersRow> rows;
    ASSERT_EQ(members->ListByGroup(100, rows), 0u);
    ASSERT_EQ(rows.size(), 2u);
    // Rows come in userid order within the group.
    EXPECT_EQ(rows[0].userId, 1u);
    EXPECT_EQ(rows[1].userId, 2u);
    ASSERT_EQ(members->ListByUser(2, rows), 0u);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].groupId, 100u);
    EXPECT_EQ(rows[1].groupId, 200u);
    // An unknown user is no error; it gives an empty list.
    ASSERT_EQ(members->ListByUser(42, rows), 0u);
    EXPECT_TRUE(rows.empty());
    // A membership row is unique.
    EXPECT_EQ(
        members->QueryDoInsert({{u"groupid", std::int64_t{100}}, {u"userid", std::int64_t{1}}}),
        QVERR_DB_INSERT);
}

// Both id map tables live in one SQLite database, where their index names must differ, which the
// table-name prefix ensures.
TEST_F(fxAuthTablesTest, BothIdMapTablesGetTheirIndexes) {
    fxTblUGIDMap uids(db.get(), fxIdMapKind::Users);
    fxTblUGIDMap gids(db.get(), fxIdMapKind::Groups);
    ASSERT_EQ(uids.VerifyTable(), 0u) << Narrow(uids.QVGetErrorText());
    ASSERT_EQ(gids.VerifyTable(), 0u) << Narrow(gids.QVGetErrorText());
    EXPECT_EQ(uids.GetTableName(), u"qv_ugidmap_uid");
    EXPECT_EQ(gids.GetTableName(), u"qv_ugidmap_gid");
    ASSERT_EQ(gids.SaveServer(1, {{1001, u"{G}"}}), 0u);
    // (1001, "{G}") is stored already and skipped, but (1002, "{G}") conflicts, so the save fails
    // with QVERR_DB_INSERT.
    EXPECT_EQ(gids.SaveServer(1, {{1001, u"{G}"}, {1002, u"{G}"}}), QVERR_DB_INSERT)
        << "one directory id has one number per server";
}

// Member 5 is added with an empty name but rendered in neither list, and the map puts 3 before 7.
TEST(fxAuthRecords, MembersRenderInIdOrderWithoutNamelessOnes) {
    auto group = qvRef<fxAuthGroupRec>::Adopt(new fxAuthGroupRec);
    group->AddMember(7, u"g");
    group->AddMember(3, u"c");
    group->AddMember(5, u"");
    qvString ids, list;
    group->RenderMembers(ids, list);
    EXPECT_EQ(ids, u"3|7|");
    EXPECT_EQ(list, u"3|c|7|g|");
}

TEST(fxAuthRecords, MakeListUnique) {
    struct Case {
        const char16_t* ids;
        const char16_t* list;
        const char16_t* wantIds;
        const char16_t* wantList;
    };
    // Cases cover empty input, repeats, first-occurrence order, an unpaired last id and trailing
    // text without a bar.
    const Case cases[] = {
        {u"", u"", u"", u""},
        {u"1|1|1|", u"1|a|1|a|", u"1|", u"1|a|"},
        {u"3|1|3|2|", u"3|c|1|a|3|c|2|b|", u"3|1|2|", u"3|c|1|a|2|b|"},
        {u"1|", u"1|a|2|", u"1|", u"1|a|"},  // a last entry without its name is dropped
        {u"1|2", u"1|a|", u"1|", u"1|a|"},   // text after the last bar is no entry
    };
    for (const auto& c : cases) {
        qvString ids = c.ids, list = c.list;
        fxMakeListUnique(ids, list);
        EXPECT_EQ(ids, c.wantIds) << Narrow(c.ids);
        EXPECT_EQ(list, c.wantList) << Narrow(c.list);
    }
}

// Exercises the user cache only through what it returns.
TEST(fxAuthCache, AReplacedKeyTakesTheOldRecordOutEverywhere) {
    fxAuthUserCache cache;
    auto make = [](std::uint32_t id, qvStringView name, qvStringView dn) {
        auto u = qvRef<fxAuthUserRec>::Adopt(new fxAuthUserRec);
        u->m_dwUserId = id;
        u->m_strUsername = name;
        u->m_strDN = dn;
        return u;
    };
    auto a = make(1, u"bob", u"CN=bob");
    auto nameless = make(2, u"", u"");
    cache.Add(a.get());
    cache.Add(nameless.get());
    // The test expects name and DN lookups to ignore case.
    EXPECT_EQ(cache.FindByName(u"BOB"), a);
    EXPECT_EQ(cache.FindByDN(u"cn=BOB"), a);
    EXPECT_EQ(cache.Contents().byName.size(), 1u) << "a record without a name: by id only";
    EXPECT_EQ(cache.Contents().byDN.size(), 1u);
    // The test expects four references: its own plus one for each of the id, name and DN maps.
    EXPECT_EQ(a->GetRefCount(), 4);

    // The same id under a new name: the old record leaves every map.
    auto renamed = make(1, u"robert", u"CN=robert");
    cache.Add(renamed.get());
    EXPECT_FALSE(cache.FindByName(u"bob"));
    EXPECT_FALSE(cache.FindByDN(u"CN=bob"));
    EXPECT_EQ(cache.FindById(1), renamed);
    // After the replacement only the test's own reference to the old record is left.
    EXPECT_EQ(a->GetRefCount(), 1);
    cache.Remove(renamed.get());
    // The nameless record is still cached, so one record remains.
    EXPECT_EQ(cache.Count(), 1u);
    EXPECT_EQ(renamed->GetRefCount(), 1);
    auto maps = cache.Detach();
    EXPECT_TRUE(cache.Empty());
    // The detached maps keep at least kAuthHashBuckets buckets.
    EXPECT_EQ(maps->byId.bucket_count() >= kAuthHashBuckets, true);
}

}  // namespace
}  // namespace qvx
