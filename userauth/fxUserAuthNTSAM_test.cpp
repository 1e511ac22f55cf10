// The local account provider (AuthType 1 and 2). Natively it reads accounts that the test itself
// provides through a private name service source (nss_wrapper's passwd and group files, named by
// the ctest entry userauth_accounts); the machine's own accounts are never read or changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include "platform/testing/TemporaryRegistry.h"
#include "userauth/fxAccountProviders.h"
#include "userauth/fxUserAuth.h"
#include "foundation/qvuSkinnyWide.h"
#include "userauth/fxUserAuthTestSupport.h"

namespace qvx {
namespace {

[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

using testing::LogCapture;
using testing::Narrow;
using testing::TestClock;

constexpr int kManyMembers = 1200;  // a group line of about 11 KB

TEST(fxAccountNameOnly, TakesTheNameAfterTheDomain) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"CORP\\jsmith", u"jsmith"}, {u"jsmith", u"jsmith"}, {u"A\\B\\c", u"c"},
        {u"CORP\\", u""}};
    for (const auto& [in, want] : cases) EXPECT_EQ(fxAccountNameOnly(in), want) << Narrow(in);
}

class LocalAccounts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const char* passwd = std::getenv("NSS_WRAPPER_PASSWD");
        const char* group = std::getenv("NSS_WRAPPER_GROUP");
        if (!passwd || !group) return;
        std::ofstream p(passwd, std::ios::trunc), g(group, std::ios::trunc);
        p << "alice:x:1001:1001:Alice Liddell,Room 1:/home/alice:/bin/sh\n"
             "bob:x:1002:500:Bob:/home/bob:/bin/sh\n"
             "carol:x:1003:1003::/home/carol:/bin/sh\n"
             "pipe|user:x:1004:1004::/home/pipe:/bin/sh\n"
             "jsmith:x:1105:1105:John Smith:/home/jsmith:/bin/sh\n";
        g << "staff:x:500:alice,carol,pipe|user,jsmith\n"
             "wheel:x:499:alice\n"
             "admins:x:501:bob\n"
             "bar|grp:x:503:alice\n"
             "alice:x:1001:\n"
             "carol:x:1003:\n"
             "jsmith:x:1105:\n"
             "many:x:502:";
        for (int i = 0; i < kManyMembers; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "m%04d", i);
            p << name << ":x:" << 20000 + i << ":20000::/home/" << name << ":/bin/sh\n";
            g << (i ? "," : "") << name;
        }
        g << "\nmembers-primary:x:20000:\n";
        s_ready = p.good() && g.good();
    }

    void SetUp() override {
        if (!s_ready) GTEST_SKIP() << "runs under the ctest entry userauth_accounts (nss_wrapper)";
        auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
        log.Attach(*auth);
        auth->SetClock(clock.Function());
        auth->SetSigned(u"AuthType", 1);
        auth->SetSigned(u"AuthDebug", 1);
    }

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

    static bool s_ready;
    TestClock clock;
    LogCapture log;
    qvRef<fxUserAuth> auth;
};
bool LocalAccounts::s_ready = false;

TEST_F(LocalAccounts, UsersByNameAndByNumber) {
    auto alice = auth->GetUserInfo(u"alice");
    ASSERT_TRUE(alice) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(alice->m_dwUserId, 1001u);
    EXPECT_EQ(alice->m_strFullName, u"Alice Liddell");
    EXPECT_EQ(alice->m_strHomeDir, u"/home/alice");
    EXPECT_EQ(alice->m_dwPrimaryGID, 1001u);
    EXPECT_TRUE(alice->m_bEnabled);
    EXPECT_TRUE(log.Has(u"_ntsam_getuserinfo(alice), UserId=1001, Full Name=Alice Liddell"));

    auto bob = auth->GetUserInfo(1002u);
    ASSERT_TRUE(bob) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(bob->m_strUsername, u"bob");
    EXPECT_EQ(bob->m_dwPrimaryGID, 500u);

    EXPECT_FALSE(auth->GetUserInfo(u"nobody-here"));
    EXPECT_EQ(auth->QVGetLastError(), FXUA_ERR_NOT_ENABLED);
    EXPECT_EQ(auth->QVGetLastSubError(), 2221);
    EXPECT_FALSE(auth->GetUserInfo(4242u));
    EXPECT_EQ(auth->QVGetLastSubError(), 1332);
}

TEST_F(LocalAccounts, GroupNumbersBelow500AreRefusedWithoutALookup) {
    // wheel has number 499 in the account files: a lookup would have found it.
    EXPECT_FALSE(auth->GetGroupInfo(499u));
    EXPECT_EQ(auth->QVGetLastError(), FXUA_ERR_NOT_ENABLED);
    EXPECT_TRUE(log.Has(u"_ntsam_getgroupinfo(499) invalid groupId for NT/SAM Authentication"));
    auto staff = auth->GetGroupInfo(500u);
    ASSERT_TRUE(staff) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(staff->m_strGroupName, u"staff");
    auto byName = auth->GetGroupInfo(u"admins");
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->m_dwGroupId, 501u);
    EXPECT_FALSE(auth->GetGroupInfo(u"no-such-group"));
    EXPECT_EQ(auth->QVGetLastSubError(), 2220);
}

TEST_F(LocalAccounts, MembersListedAndByPrimaryGroup) {
    for (const bool local : {false, true}) {
        SCOPED_TRACE(local ? "machine-local groups" : "domain groups");
        auth->SetSigned(u"AuthLocalGroups", local ? 1 : 0);
        auth->FlushEntireCache(FXUA_CACHE_GROUPS);
        qvString ids, list;
        ASSERT_EQ(auth->GenMembers(u"staff", ids, list), 0u) << Narrow(auth->QVGetErrorText());
        // bob by his primary group; pipe|user is left out (its name would shift the list);
        // the local path's HOST\jsmith is entered as jsmith with its number.
        EXPECT_EQ(ids, u"1001|1002|1003|1105|");
        EXPECT_EQ(list, u"1001|alice|1002|bob|1003|carol|1105|jsmith|");
        EXPECT_TRUE(log.Has(u"user 1004 has a name holding '|', left out"));
    }
}

TEST_F(LocalAccounts, AGroupLargerThanTheFirstBufferIsReadWhole) {
    qvString ids, list;
    ASSERT_EQ(auth->GenMembers(u"many", ids, list), 0u) << Narrow(auth->QVGetErrorText());
    const auto names = Names(list);
    ASSERT_EQ(names.size(), static_cast<std::size_t>(kManyMembers));
    EXPECT_EQ(names.front(), u"m0000");
    EXPECT_EQ(names.back(), u"m1199");
    // The same users by their primary group.
    ASSERT_EQ(auth->GenMembers(u"members-primary", ids, list), 0u);
    EXPECT_EQ(Names(list).size(), static_cast<std::size_t>(kManyMembers));
}

TEST_F(LocalAccounts, MembershipWithThePrimaryGroup) {
    qvString ids, list;
    ASSERT_EQ(auth->GenMembership(u"alice", ids, list), 0u) << Narrow(auth->QVGetErrorText());
    auto names = Names(list);
    std::sort(names.begin(), names.end());
    // wheel (499) is found by name here: only lookups by number refuse it. bar|grp is left out.
    EXPECT_EQ(names, (std::vector<qvString>{u"alice", u"staff", u"wheel"}));
    ASSERT_EQ(auth->GenMembership(u"bob", ids, list), 0u);
    names = Names(list);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<qvString>{u"admins", u"staff"}));
}

TEST_F(LocalAccounts, WholeCachesInBoundedPieces) {
    ASSERT_EQ(auth->CacheUsers(), 0u) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(auth->UserCache().Count(), 5u + kManyMembers);
    EXPECT_TRUE(log.Has(u"->NetQueryDisplayInformation() returned nRetCode=0, NumRecs=1205"));
    ASSERT_EQ(auth->CacheGroups(u""), 0u);
    EXPECT_EQ(auth->GroupCache().Count(), 9u);
    auth->SetSigned(u"AuthLocalGroups", 1);
    auth->FlushEntireCache(FXUA_CACHE_GROUPS);
    ASSERT_EQ(auth->CacheGroups(u"staff|many"), 0u);
    EXPECT_EQ(auth->GroupCache().Count(), 2u);
    EXPECT_TRUE(auth->GroupCache().FindByName(u"staff")->m_bIsLocal);
}

TEST_F(LocalAccounts, AnotherMachineIsNotReachable) {
    auth->SetValue(u"AuthPCName", u"some-other-host.invalid");
    EXPECT_EQ(auth->CacheUsers(), 1112u);
    EXPECT_EQ(auth->QVGetLastSubError(), 53);
    EXPECT_TRUE(log.Has(u"_ntsam_cacheusers() NetQueryDisplayInformation() failed"));
    auth->SetValue(u"AuthPCName", u"localhost");
    EXPECT_TRUE(auth->GetUserInfo(u"carol")) << Narrow(auth->QVGetErrorText());
}

#ifdef _WIN32
// Under wine: what wine's NETAPI32 and SID functions give the provider. The account is the one
// wine runs as (USERNAME). Wine 8 (measured): the user list (NetQueryDisplayInformation level 1)
// works; NetUserGetInfo level 3 answers 2140 (so an uncached user, and a membership, which looks
// the user up first, fail there); it has no domain or local groups to list; Administrators is
// found (NetLocalGroupGetInfo, LookupAccountNameW) but has no members; its user ids are 0 (so no
// account is found by number). The test holds what works and prints the rest.
TEST(LocalAccountsWine, WhatWineOffers) {
    auto auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    auth->SetSigned(u"AuthType", 1);
    const char* me = std::getenv("USERNAME");
    ASSERT_NE(me, nullptr);
    const qvString name = WidenAscii(me);
    auto probe = [&](const char* what, std::uint32_t rc) {
        std::printf("[wine] %-28s -> %u %s\n", what, rc, Narrow(auth->QVGetErrorText()).c_str());
        return rc;
    };
    EXPECT_EQ(probe("CacheUsers", auth->CacheUsers()), 0u);
    std::printf("[wine] users cached: %zu\n", auth->UserCache().Count());
    EXPECT_GE(auth->UserCache().Count(), 1u);
    // The list's record of the account (NetUserGetInfo level 3 itself answers 2140 on wine).
    auto user = auth->GetUserInfo(name);
    ASSERT_TRUE(user) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(user->m_strUsername, name);
    std::printf("[wine] user %s id %u\n", me, user->m_dwUserId);
    auth->FlushEntireCache(FXUA_CACHE_USERS);
    auth->GetUserInfo(name);
    probe("GetUserInfo(name), uncached", auth->QVGetLastError());
    auth->GetUserInfo(user->m_dwUserId);
    probe("GetUserInfo(id)", auth->QVGetLastError());
    EXPECT_EQ(probe("CacheGroups(domain)", auth->CacheGroups(u"")), 0u);
    std::printf("[wine] groups cached: %zu\n", auth->GroupCache().Count());
    qvString ids, list;
    probe("GenMembership(domain)", auth->GenMembership(name, ids, list));
    std::printf("[wine] membership: %s\n", Narrow(list).c_str());
    auth->SetSigned(u"AuthLocalGroups", 1);
    auth->FlushEntireCache(FXUA_CACHE_GROUPS);
    probe("CacheGroups(local)", auth->CacheGroups(u""));
    std::printf("[wine] local groups cached: %zu\n", auth->GroupCache().Count());
    probe("GenMembers(Administrators)", auth->GenMembers(u"Administrators", ids, list));
    std::printf("[wine] members: %s\n", Narrow(list).c_str());
    probe("GenMembership(local)", auth->GenMembership(name, ids, list));
    std::printf("[wine] local membership: %s\n", Narrow(list).c_str());
    EXPECT_FALSE(auth->GetGroupInfo(499u));
    EXPECT_EQ(auth->QVGetLastError(), FXUA_ERR_NOT_ENABLED);
}
#endif

}  // namespace
}  // namespace qvx
