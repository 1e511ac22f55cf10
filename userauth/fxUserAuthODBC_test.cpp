// The ODBC directory provider (AuthType 5) against real SQLite through the ODBC driver manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/testing/TemporaryRegistry.h"
#include "userauth/fxAccountProviders.h"
#include "userauth/fxAuthTables.h"
#include "userauth/fxUserAuth.h"
#include "userauth/fxUserAuthTestSupport.h"

namespace qvx {
namespace {

// Evaluated during static initialization, so the call runs before any test. The bool itself is
// never read.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

using testing::LogCapture;
using testing::Narrow;
using testing::ScopedEnv;
using testing::TempSqliteFile;
using testing::TestClock;

// ExpectNoSecretShown searches every log line and error text for this value.
const qvString kLoginPassword = u"0dbc-Secret!";
// For example, alice's stored password is "row-pass-alice".
const qvString kUserPassword = u"row-pass-";  // the "upass" values begin with it

// For groups, `enabled` is given but never inserted.
struct Row {
    std::int64_t id;
    qvString name;
    bool enabled;
};

// A small directory: users, groups, memberships, hostile and barred names.
class OdbcProvider : public ::testing::Test {
protected:
    // Uses the provider's own table classes to fill the file. Bob is disabled, and user 4's name
    // holds quotes. User 5 and group 400 hold bars. Lonely belongs to no group, Empty has no
    // members, and row (200, 99) names a missing user. The scope ends the setup connection before
    // auth is made.
    void SetUp() override {
        {
            auto db = qvRef<qvDatabase>::Adopt(new qvDatabase);
            ASSERT_EQ(db->DBOpen({}, {}, {}, {}, file.ConnectionText()), 0u)
                << Narrow(db->QVGetErrorText());
            fxAuthUserTable users(db.get());
            fxAuthGroupTable groups(db.get());
            fxAuthMembers members(db.get());
            ASSERT_EQ(users.VerifyTable(), 0u);
            ASSERT_EQ(groups.VerifyTable(), 0u);
            ASSERT_EQ(members.VerifyTable(), 0u);
            const Row userRows[] = {{1, u"alice", true},         {2, u"bob", false},
                                    {3, u"carol", true},         {4, u"x' or '1'='1", true},
                                    {5, u"pipe|user", true},     {6, u"lonely", true}};
            for (const Row& u : userRows)
                ASSERT_EQ(users.QueryDoInsert({{u"userid", u.id},
                                               {u"uname", u.name},
                                               {u"upass", kUserPassword + u.name},
                                               {u"ufullname", u"Full " + u.name},
                                               {u"uhomedir", u"/home/" + u.name},
                                               {u"uenabled", std::int64_t{u.enabled}}}),
                          0u);
            const Row groupRows[] = {{100, u"Staff", true}, {200, u"Admins", true},
                                     {300, u"Empty", true}, {400, u"bar|group", true}};
            for (const Row& g : groupRows)
                ASSERT_EQ(groups.QueryDoInsert({{u"groupid", g.id},
                                                {u"gname", g.name},
                                                {u"gdesc", u"About " + g.name}}),
                          0u);
            // Each pair is (groupid, userid).
            const std::pair<int, int> memberRows[] = {{100, 1}, {100, 2}, {100, 3}, {100, 5},
                                                      {200, 2}, {400, 1}, {200, 99}};
            for (auto [g, u] : memberRows)
                ASSERT_EQ(members.QueryDoInsert(
                              {{u"groupid", std::int64_t{g}}, {u"userid", std::int64_t{u}}}),
                          0u);
        }
        auth = Make(Source());
    }

    // A data source name holding "DRIVER={" is the whole connection text.
    qvString Source() const { return u"DRIVER={SQLite3};Database=" + file.DriverPath() + u";"; }

    // AuthType 5 selects the ODBC provider. The login "reader|0dbc-Secret!" is split by the
    // provider into user "reader" and the password.
    qvRef<fxUserAuth> Make(const qvString& dsn) {
        auto made = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
        log.Attach(*made);
        made->SetClock(clock.Function());
        made->SetSigned(u"AuthType", 5);
        made->SetValue(u"AuthODBCDSN", dsn);
        EXPECT_EQ(made->SetAuthODBCTimestamp(u"reader|" + kLoginPassword), 0u);
        return made;
    }

    // Keeps the odd fields that end in a bar, so "100|Staff|200|Admins|" gives Staff and Admins. A
    // last field without a trailing bar is dropped.
    static std::vector<qvString> Names(const qvString& list) {
        std::vector<qvString> names;
        std::size_t start = 0;
        for (int field = 0;; ++field) {
            const std::size_t bar = list.find(u'|', start);
            if (bar == qvString::npos) break;
            if (field % 2 == 1) names.push_back(list.substr(start, bar - start));
            start = bar + 1;
        }
        return names;
    }

    // No log line, no error text holds the login's password or a user's stored password.
    void ExpectNoSecretShown() {
        for (const auto& line : log.Lines()) {
            EXPECT_EQ(line.text.find(kLoginPassword), qvString::npos) << Narrow(line.text);
            EXPECT_EQ(line.text.find(kUserPassword), qvString::npos) << Narrow(line.text);
        }
        EXPECT_EQ(auth->QVGetErrorText().find(kLoginPassword), qvString::npos);
        EXPECT_EQ(auth->QVGetLastSubErrorStr().find(kLoginPassword), qvString::npos);
    }

    // Declared first, so the variable is set before the other members are built and stays set for
    // the fixture's lifetime.
    ScopedEnv key{"QVX_SECRET_KEY", testing::kTestSecretKey};
    TempSqliteFile file;
    TestClock clock;
    LogCapture log;
    qvRef<fxUserAuth> auth;
};

// Cases cover one bar, two bars, no bar, a leading bar and empty text.
TEST(fxSplitOdbcLogin, SplitsAtTheFirstBar) {
    struct Case {
        const char16_t* login;
        const char16_t* user;
        const char16_t* password;
    };
    const Case cases[] = {{u"me|pw", u"me", u"pw"},
                          {u"me|p|w", u"me", u"p|w"},
                          {u"me", u"me", u""},
                          {u"|pw", u"", u"pw"},
                          {u"", u"", u""}};
    for (const auto& c : cases) {
        const auto [user, password] = fxSplitOdbcLogin(c.login);
        EXPECT_EQ(user, c.user) << Narrow(c.login);
        EXPECT_EQ(password, c.password) << Narrow(c.login);
    }
}

TEST_F(OdbcProvider, LooksUpUsersAndGroupsByNameAndId) {
    auto alice = auth->GetUserInfo(u"alice");
    ASSERT_TRUE(alice) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(alice->m_dwUserId, 1u);
    EXPECT_EQ(alice->m_strFullName, u"Full alice");
    EXPECT_EQ(alice->m_strHomeDir, u"/home/alice");
    EXPECT_EQ(alice->m_strPassword, kUserPassword + u"alice");
    EXPECT_TRUE(alice->m_bEnabled);
    auto carol = auth->GetUserInfo(3u);
    ASSERT_TRUE(carol);
    EXPECT_EQ(carol->m_strUsername, u"carol");

    auto staff = auth->GetGroupInfo(u"Staff");
    ASSERT_TRUE(staff);
    EXPECT_EQ(staff->m_dwGroupId, 100u);
    EXPECT_EQ(staff->m_strDescription, u"About Staff");
    auto admins = auth->GetGroupInfo(200u);
    ASSERT_TRUE(admins);
    EXPECT_EQ(admins->m_strGroupName, u"Admins");

    struct Missing {
        const char* what;
        std::function<bool()> lookup;
    };
    // Each lookup must fail with FXUA_ERR_NOT_FOUND. Under LIKE, "%" would match every name, and
    // the quoted text would widen a query built from text.
    const Missing missing[] = {
        {"unknown user", [&] { return static_cast<bool>(auth->GetUserInfo(u"nobody")); }},
        {"unknown id", [&] { return static_cast<bool>(auth->GetUserInfo(77u)); }},
        {"unknown group", [&] { return static_cast<bool>(auth->GetGroupInfo(u"Nobody")); }},
        // A name made to widen a query is only a name: a bound value matches nothing else.
        {"quote in a name", [&] { return static_cast<bool>(auth->GetUserInfo(u"' or '1'='1")); }},
        {"pattern in a name", [&] { return static_cast<bool>(auth->GetUserInfo(u"%")); }},
    };
    for (const auto& m : missing) {
        EXPECT_FALSE(m.lookup()) << m.what;
        EXPECT_EQ(auth->QVGetLastError(), FXUA_ERR_NOT_FOUND) << m.what;
    }
    // The hostile text matches only the row that stores exactly that name.
    auto hostile = auth->GetUserInfo(u"x' or '1'='1");
    ASSERT_TRUE(hostile);
    EXPECT_EQ(hostile->m_dwUserId, 4u);
    ExpectNoSecretShown();
}

// Bob is found by default. Once AuthHideDisabled is set he is refused, and CacheUsers keeps 5 of 6
// users. Staff's members 1, 2, 3 and 5 lose bob (hidden) and pipe|user (bar), leaving "1|3|".
TEST_F(OdbcProvider, DisabledUsersAreHiddenWhenAsked) {
    EXPECT_TRUE(auth->GetUserInfo(u"bob"));
    auto hiding = Make(Source());
    hiding->SetSigned(u"AuthHideDisabled", 1);
    EXPECT_FALSE(hiding->GetUserInfo(u"bob"));
    EXPECT_EQ(hiding->QVGetLastError(), FXUA_ERR_NOT_ENABLED);
    EXPECT_TRUE(log.Has(u"->    User bob not ENABLED, ignoring user account."));
    ASSERT_EQ(hiding->CacheUsers(), 0u);
    EXPECT_EQ(hiding->UserCache().Count(), 5u);
    EXPECT_TRUE(log.Has(u"-> Username: bob, UserId: 2, dwFlags=0/0, Enabled=0, is disabled"));
    qvString ids, list;
    ASSERT_EQ(hiding->GenMembers(u"Staff", ids, list), 0u) << Narrow(hiding->QVGetErrorText());
    EXPECT_EQ(ids, u"1|3|");
}

// Six users and four groups in all. From "Admins|Nobody|Empty", Nobody is not found, so two groups
// are cached.
TEST_F(OdbcProvider, CachesEveryUserAndGroupOrTheGroupsNamed) {
    ASSERT_EQ(auth->CacheUsers(), 0u) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(auth->UserCache().Count(), 6u);
    EXPECT_TRUE(auth->UserCache().FindByName(u"pipe|user"));
    ASSERT_EQ(auth->CacheGroups(u""), 0u);
    EXPECT_EQ(auth->GroupCache().Count(), 4u);

    auto named = Make(Source());
    ASSERT_EQ(named->CacheGroups(u"Admins|Nobody|Empty"), 0u) << Narrow(named->QVGetErrorText());
    EXPECT_EQ(named->GroupCache().Count(), 2u);
    EXPECT_TRUE(named->GroupCache().FindByName(u"Empty"));
    ExpectNoSecretShown();
}

TEST_F(OdbcProvider, MembersAndMembershipSkipNamesHoldingABar) {
    qvString ids, list;
    ASSERT_EQ(auth->GenMembers(u"Staff", ids, list), 0u) << Narrow(auth->QVGetErrorText());
    // pipe|user (5) is skipped: its name would shift every entry after it.
    EXPECT_EQ(ids, u"1|2|3|");
    EXPECT_EQ(list, u"1|alice|2|bob|3|carol|");
    EXPECT_TRUE(log.Has(u"user 5 has a name holding '|', left out"));
    // A member row whose user is gone is left out; an empty group is an empty list.
    ASSERT_EQ(auth->GenMembers(u"Admins", ids, list), 0u);
    EXPECT_EQ(list, u"2|bob|");
    ASSERT_EQ(auth->GenMembers(u"Empty", ids, list), 0u);
    EXPECT_EQ(list, u"");
    EXPECT_TRUE(log.Has(u"->    Group Empty has 0 members"));

    ASSERT_EQ(auth->GenMembership(u"bob", ids, list), 0u);
    // Bob belongs to Staff (100) and Admins (200).
    EXPECT_EQ(Names(list), (std::vector<qvString>{u"Staff", u"Admins"}));
    ASSERT_EQ(auth->GenMembership(u"alice", ids, list), 0u);
    // Alice's rows are groups 100 and 400, and 400's name holds a bar.
    EXPECT_EQ(list, u"100|Staff|") << "bar|group is skipped";
    ASSERT_EQ(auth->GenMembership(u"lonely", ids, list), 0u);
    EXPECT_EQ(list, u"");
    EXPECT_TRUE(log.Has(u"->    User is not a member of any groups."));
    ExpectNoSecretShown();
}

// The failed open leaves the handle unopened, so each later operation tries again and gets
// QVERR_DB_OPEN again.
TEST_F(OdbcProvider, AnUnreachableSourceFailsWithoutShowingTheLogin) {
    auto bad = Make(u"DRIVER={No Such Driver};Database=/nonexistent/x.db;");
    // Swapped so that ExpectNoSecretShown checks the failing object.
    std::swap(auth, bad);
    EXPECT_FALSE(auth->GetUserInfo(u"alice"));
    EXPECT_EQ(auth->QVGetLastError(), QVERR_DB_OPEN);
    EXPECT_NE(auth->QVGetLastSubErrorStr(), u"");
    qvString ids, list;
    EXPECT_EQ(auth->GenMembers(u"Staff", ids, list), QVERR_DB_OPEN);
    EXPECT_EQ(auth->CacheUsers(), QVERR_DB_OPEN);
    ExpectNoSecretShown();
    // The source named later is opened in place of the old one.
    auth->SetValue(u"AuthODBCDSN", Source());
    EXPECT_TRUE(auth->GetUserInfo(u"alice")) << Narrow(auth->QVGetErrorText());
}

// Through a data source name the decoded login reaches the driver as values of its own.
TEST_F(OdbcProvider, OpensADataSourceWithTheDecodedLogin) {
#ifdef _WIN32
    // Under wine the driver manager reads the file the run's ODBCINI names.
    const char* ini = std::getenv("ODBCINI");
    // Without ODBCINI there is no file to write the data source into.
    if (!ini || !*ini) GTEST_SKIP() << "ODBCINI names no file";
    const std::filesystem::path local = testing::LocalPath(ini);
#else
    // A file of this test's own, so that tests running beside it keep theirs.
    const std::filesystem::path local =
        std::filesystem::path(Narrow(file.DriverPath()) + ".odbc.ini");
    ScopedEnv odbcIni("ODBCINI", local.string().c_str());
#endif
    {
        // The scope closes the file before the driver manager reads it.
        std::ofstream out(local);
        out << "[qvx directory source]\nDriver=SQLite3\nDatabase=" << Narrow(file.DriverPath())
            << "\n";
    }
    // This name holds no "DRIVER={", so the driver manager resolves it as a data source name
    // through the file.
    auto named = Make(u"qvx directory source");
    std::swap(auth, named);
    EXPECT_TRUE(auth->GetUserInfo(u"carol")) << Narrow(auth->QVGetErrorText());
    ExpectNoSecretShown();
    std::filesystem::remove(local);
}

}  // namespace
}  // namespace qvx
