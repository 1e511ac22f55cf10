// The ADSI provider (AuthType 6) against a real slapd, through the test double that answers
// ranged reads of the member attribute (slapd itself does not). The double is a POSIX program
// part: under wine (wldap32) the provider reads the test directory that slapd_fixture started,
// without ranges.
#include <gtest/gtest.h>

#ifdef _WIN32
#include "foundation/qvuSkinnyWide.h"
#include "platform/testing/TemporaryRegistry.h"
#include "userauth/fxUserAuth.h"
#include "userauth/fxUserAuthTestSupport.h"
#include "userauth/testing/LdapTestDirectory.h"

namespace qvx {
namespace {

[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

TEST(AdsiOverWldap, SixOperationsAgainstTheTestDirectory) {
    testing::LdapTestDirectory directory;
    // When the test directory cannot be started the test is skipped rather than failed, and Why()
    // supplies the reason shown in the skip message.
    if (!directory.Available()) GTEST_SKIP() << directory.Why();
    testing::ScopedEnv key{"QVX_SECRET_KEY", testing::kTestSecretKey};
    auto auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    auth->SetSigned(u"AuthType", 6);
    auth->SetValue(u"AuthPCName", u"127.0.0.1");
    auth->SetSigned(u"LDAPServerPort", directory.Port());
    auth->SetValue(u"AuthDomainName", u"corp.example");
    auth->SetLDAPUsersBaseDN(u"cn=Users,dc=corp,dc=example");
    // Two group bases are given in one value, joined by ';', so group lookups cover both ou=Groups
    // and cn=Users.
    auth->SetLDAPGroupsBaseDN(u"ou=Groups,dc=corp,dc=example;cn=Users,dc=corp,dc=example");
    // entryDN is the slapd operational attribute that holds an entry's own DN, so it serves as the
    // DN attribute for users and groups.
    auth->SetValue(u"LDAPAttrUserDN", u"entryDN");
    auth->SetValue(u"LDAPAttrGroupDN", u"entryDN");
    auth->SetValue(u"LDAPAttrGroupName", u"cn");
    auth->SetValue(u"LDAPAttrGroupId", u"objectSid");
    auth->SetValue(u"LDAPGroupClassFilter", u"group");
    auth->SetValue(u"LDAPServerTimeout", u"10");
    auth->SetSigned(u"LDAPBindMethod", 128);
    auth->SetValue(u"LDAPUsername", u"cn=svc,cn=Users,dc=corp,dc=example");
    // A zero return means the value was accepted; the bind only happens later, on the first
    // lookup.
    ASSERT_EQ(auth->SetLDAPCreationDateTime(u"svc-pass"), 0u);

    auto user = auth->GetUserInfo(u"user0005");
    ASSERT_TRUE(user) << testing::Narrow(auth->QVGetErrorText());
    EXPECT_EQ(user->m_dwUserId, 1105u);
    auto staff = auth->GetGroupInfo(u"Staff");
    ASSERT_TRUE(staff);
    EXPECT_EQ(staff->m_dwGroupId, 2002u);
    qvString ids, list;
    ASSERT_EQ(auth->GenMembers(u"Sales (EU)", ids, list), 0u);
    // The list holds id|name| pairs: here id 1003 with name paren(x), then id 1104 with name
    // user0004.
    EXPECT_EQ(list, u"1003|paren(x)|1104|user0004|");
    ASSERT_EQ(auth->GenMembership(u"user0001", ids, list), 0u);
    EXPECT_NE(list.find(u"2001|Inner|"), qvString::npos) << testing::Narrow(list);
    ASSERT_EQ(auth->CacheUsers(), 0u);
    EXPECT_EQ(auth->UserCache().Count(), 306u);
    ASSERT_EQ(auth->CacheGroups(u""), 0u);
    EXPECT_TRUE(auth->GroupCache().FindByName(u"Empty"));

    // The user cache is flushed after changing the value because CacheUsers above already holds
    // user0006, and a cached hit would never reach the server to fail the bind.
    ASSERT_EQ(auth->SetLDAPCreationDateTime(u"wrong"), 0u);
    auth->FlushEntireCache(FXUA_CACHE_USERS);
    EXPECT_FALSE(auth->GetUserInfo(u"user0006"));
    EXPECT_EQ(auth->QVGetLastError(), 1118u);
}

}  // namespace
}  // namespace qvx
#else

#include <algorithm>
#include <memory>

#include "foundation/qvuSkinnyWide.h"
#include "platform/testing/TemporaryRegistry.h"
#include "userauth/fxUserAuth.h"
#include "userauth/fxUserAuthTestSupport.h"
#include "userauth/testing/LdapRangeProxy.h"
#include "userauth/testing/SlapdProcess.h"

namespace qvx {
namespace {

// Evaluated during static initialisation, so the temporary store is chosen before any test runs;
// nothing reads the variable, hence [[maybe_unused]].
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

using testing::LdapRangeProxy;
using testing::LogCapture;
using testing::Narrow;
using testing::ScopedEnv;
using testing::TestClock;

// kUsers sets both the number of ordinary users and the size of Big, so the member and cache
// counts below all follow from it.
constexpr int kUsers = 1200;       // user0001..user1200, all in the group "Big"
constexpr int kOtherUsers = 6;     // svc and the five with special names
const qvString kPassword = u"svc-pass";

// One slapd and one proxy are shared by the whole suite because they are slow to start; each test
// still gets its own freshly configured provider from SetUp.
class AdsiProvider : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A failure to start slapd or the proxy is caught and its message stored, so SetUp can
        // skip every test with that reason instead of the suite aborting.
        try {
            testing::SlapdOptions options;
            options.shape.users = kUsers;
            options.shape.groups = 3;
            options.shape.bigGroupMembers = kUsers;
            s_slapd = std::make_unique<testing::SlapdProcess>(options);
            // The proxy forwards to slapd's port, and the provider is pointed at the proxy's port,
            // so every request passes through it.
            s_proxy = std::make_unique<LdapRangeProxy>(s_slapd->Port());
        } catch (const std::exception& e) {
            s_why = e.what();
        }
    }
    static void TearDownTestSuite() {
        // The proxy is released first because it forwards to slapd.
        s_proxy.reset();
        s_slapd.reset();
    }

    void SetUp() override {
        if (!s_proxy) GTEST_SKIP() << s_why;
        // The mode is reset in every test because tests switch the shared proxy to Plain or Stall
        // and do not restore it.
        s_proxy->SetMode(LdapRangeProxy::Mode::Ranges);
        auth = Make();
    }

    qvRef<fxUserAuth> Make() {
        auto made = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
        // The log is attached before any setting is made, so the bind messages from the first
        // lookup are captured.
        log.Attach(*made);
        made->SetClock(clock.Function());
        made->SetSigned(u"AuthType", 6);
        made->SetValue(u"AuthPCName", u"127.0.0.1");
        made->SetSigned(u"LDAPServerPort", s_proxy->Port());
        made->SetValue(u"AuthDomainName", u"corp.example");
        made->SetLDAPUsersBaseDN(u"cn=Users,dc=corp,dc=example");
        made->SetLDAPGroupsBaseDN(u"ou=Groups,dc=corp,dc=example;cn=Users,dc=corp,dc=example");
        made->SetValue(u"LDAPAttrUserDN", u"entryDN");
        made->SetValue(u"LDAPAttrGroupDN", u"entryDN");
        made->SetValue(u"LDAPAttrGroupName", u"cn");
        made->SetValue(u"LDAPAttrOrgUnitName", u"ou");
        made->SetValue(u"LDAPAttrGroupId", u"objectSid");
        made->SetValue(u"LDAPGroupClassFilter", u"group");
        made->SetValue(u"LDAPServerTimeout", u"5");
        made->SetSigned(u"LDAPBindMethod", 128);
        made->SetValue(u"LDAPUsername", u"cn=svc,cn=Users,dc=corp,dc=example");
        // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that
        // returns a value.
        EXPECT_EQ(made->SetLDAPCreationDateTime(kPassword), 0u);
        return made;
    }

    // Fields are counted by the bars that end them, and only odd fields are kept:
    // "1003|paren(x)|1104|user0004|" gives fields 0 to 3 and yields {paren(x), user0004}. Text
    // after the last bar is dropped, and the names are sorted so comparisons ignore server order.
    static std::vector<qvString> Names(const qvString& list) {
        std::vector<qvString> names;
        std::size_t start = 0;
        for (int field = 0;; ++field) {
            const std::size_t bar = list.find(u'|', start);
            if (bar == qvString::npos) break;
            if (field % 2 == 1) names.push_back(list.substr(start, bar - start));
            start = bar + 1;
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    std::vector<qvString> Members(qvStringView group) {
        qvString ids, list;
        EXPECT_EQ(auth->GenMembers(group, ids, list), 0u) << Narrow(auth->QVGetErrorText());
        return Names(list);
    }
    // Every captured log line and the final error text are searched for the password string.
    void ExpectPasswordHidden() {
        for (const auto& line : log.Lines())
            EXPECT_EQ(line.text.find(kPassword), qvString::npos) << Narrow(line.text);
        EXPECT_EQ(auth->QVGetErrorText().find(kPassword), qvString::npos);
    }

    static std::unique_ptr<testing::SlapdProcess> s_slapd;
    static std::unique_ptr<LdapRangeProxy> s_proxy;
    static std::string s_why;
    // Members are destroyed in reverse order, so auth is released before log, clock and key, which
    // it uses while it lives.
    ScopedEnv key{"QVX_SECRET_KEY", testing::kTestSecretKey};
    TestClock clock;
    LogCapture log;
    qvRef<fxUserAuth> auth;
};
std::unique_ptr<testing::SlapdProcess> AdsiProvider::s_slapd;
std::unique_ptr<LdapRangeProxy> AdsiProvider::s_proxy;
std::string AdsiProvider::s_why;

TEST_F(AdsiProvider, UsersAndGroupsByNameAndThroughTheirPaths) {
    auto user = auth->GetUserInfo(u"user0005");
    ASSERT_TRUE(user) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(user->m_dwUserId, 1105u);
    EXPECT_EQ(user->m_strNativeId, u"S-1-5-21-1111-2222-3333-1105");
    EXPECT_EQ(user->m_strFullName, u"Full user0005");
    // The bind path is built from the host, the port and AuthDomainName, with corp.example
    // becoming DC=corp,DC=example.
    EXPECT_TRUE(log.Has(u"_adsi_connect() Binding to: LDAP://127.0.0.1:"));
    EXPECT_TRUE(log.Has(u"/DC=corp,DC=example as user cn=svc,cn=Users,dc=corp,dc=example"));

    // A name with filter metacharacters finds exactly its own entry; "*" is only a name.
    auto star = auth->GetUserInfo(u"star*");
    ASSERT_TRUE(star);
    EXPECT_EQ(star->m_dwUserId, 1001u);
    // A bare "*" must not match any entry, and the miss is reported as not found rather than as a
    // failure.
    EXPECT_FALSE(auth->GetUserInfo(u"*"));
    EXPECT_EQ(auth->QVGetLastError(), FXUA_ERR_NOT_FOUND);

    auto staff = auth->GetGroupInfo(u"Staff");
    ASSERT_TRUE(staff) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(staff->m_dwGroupId, 2002u);
    EXPECT_TRUE(log.Has(u"_adsi_getgroupinfo() Group Staff found. GroupName: Staff, GroupId: 2002"));
    // Looking up by numeric id must reach the same group as looking up by name.
    auto byId = auth->GetGroupInfo(2002u);
    ASSERT_TRUE(byId);
    EXPECT_EQ(byId->m_strGroupName, u"Staff");
    ExpectPasswordHidden();
}

TEST_F(AdsiProvider, WholeCaches) {
    ASSERT_EQ(auth->CacheUsers(), 0u) << Narrow(auth->QVGetErrorText());
    // 1200 ordinary users plus 6 others gives the 1206 that the log line reports.
    EXPECT_EQ(auth->UserCache().Count(), static_cast<std::size_t>(kUsers + kOtherUsers));
    EXPECT_TRUE(log.Has(u"_adsi_cacheusers() completed. 1206 users in cache list."));
    ASSERT_EQ(auth->CacheGroups(u""), 0u) << Narrow(auth->QVGetErrorText());
    EXPECT_TRUE(auth->GroupCache().FindByName(u"Big"));
    EXPECT_TRUE(auth->GroupCache().FindByName(u"Domain Users"));
}

TEST_F(AdsiProvider, MoreThanAThousandMembersAreReadInRanges) {
    // The proxy's counter is shared across tests, so only the difference made by this lookup is
    // checked.
    const int before = s_proxy->RangedReads();
    const auto names = Members(u"Big");
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kUsers));
    EXPECT_EQ(names.front(), u"user0001");
    EXPECT_EQ(names.back(), u"user1200");
    EXPECT_EQ(s_proxy->RangedReads() - before, 2) << "0-999, then 1000-*";
    // With the users cached first the members come from the cache.
    auto cached = Make();
    std::swap(auth, cached);
    ASSERT_EQ(auth->CacheUsers(), 0u);
    EXPECT_EQ(Members(u"Big").size(), static_cast<std::size_t>(kUsers));
    // An empty group returns success with an empty list.
    EXPECT_EQ(Members(u"Empty"), std::vector<qvString>{});
}

TEST_F(AdsiProvider, ADirectoryWithoutRangesIsReadPlainly) {
    // In Plain mode the proxy does not answer ranged reads, so the provider must fall back to one
    // full read of the member attribute.
    s_proxy->SetMode(LdapRangeProxy::Mode::Plain);
    EXPECT_EQ(Members(u"Big").size(), static_cast<std::size_t>(kUsers));
    EXPECT_EQ(Members(u"Sales (EU)"), (std::vector<qvString>{u"paren(x)", u"user0004"}));
}

TEST_F(AdsiProvider, NestedGroupsAndPrimaryGroupMembers) {
    EXPECT_EQ(Members(u"Staff"), (std::vector<qvString>{u"star*", u"user0001", u"user0002",
                                                         u"user0003", u"user0010"}));
    // Nobody lists Domain Users: its members are the users whose primary group it is.
    EXPECT_EQ(Members(u"Domain Users").size(), static_cast<std::size_t>(kUsers + kOtherUsers));

    qvString ids, list;
    ASSERT_EQ(auth->GenMembership(u"user0002", ids, list), 0u) << Narrow(auth->QVGetErrorText());
    const auto groups = Names(list);
    EXPECT_NE(std::find(groups.begin(), groups.end(), u"Inner"), groups.end());
    EXPECT_NE(std::find(groups.begin(), groups.end(), u"Big"), groups.end());
}

TEST_F(AdsiProvider, AStoppedDirectoryEndsWithItsErrorWithinTheTimeOut) {
    // A one-second timeout keeps the stalled call short; the value is set on the live object
    // before its first lookup.
    auth->SetValue(u"LDAPServerTimeout", u"1");
    s_proxy->SetMode(LdapRangeProxy::Mode::Stall);
    EXPECT_FALSE(auth->GetUserInfo(u"user0007"));
    EXPECT_EQ(auth->QVGetLastError(), 1118u);
    // The same object must recover once the proxy answers again, with no new setup.
    s_proxy->SetMode(LdapRangeProxy::Mode::Ranges);
    EXPECT_TRUE(auth->GetUserInfo(u"user0007")) << Narrow(auth->QVGetErrorText());
}

TEST_F(AdsiProvider, AWrongPasswordIsRefusedWithoutShowingIt) {
    // The wrong value contains kPassword, so if it leaked into the log, ExpectPasswordHidden would
    // still find it.
    ASSERT_EQ(auth->SetLDAPCreationDateTime(u"not-the-" + kPassword), 0u);
    EXPECT_FALSE(auth->GetUserInfo(u"user0001"));
    EXPECT_EQ(auth->QVGetLastError(), 1118u);
    // 49 is the LDAP invalid-credentials code, kept as the sub-error beside the general error.
    EXPECT_EQ(auth->QVGetLastSubError(), 49);
    EXPECT_TRUE(log.Has(u"-> ADsOpenObject() failed. invalid credentials, error=49/0x31"));
    ExpectPasswordHidden();
}

}  // namespace
}  // namespace qvx
#endif
