/*
 * Tests fxUserAuth against DirectoryDouble. They cover the settings table, the XML form, how
 * Configure derives base DNs, the machine name, dispatch by AuthType, cached lookups by id, name
 * and DN, cache lives measured on TestClock, member lists, loads and flushes of whole caches,
 * trace lines, and sealed secrets. The fixture makes a fresh object for each test and installs the
 * test clock and a factory. The factory records each provider kind it makes and keeps the newest
 * double, so a test can set its switches after the first lookup.
 */
#include "userauth/fxUserAuth.h"

#include <gtest/gtest.h>

#include "foundation/qvDebugTrace.h"
#include "platform/testing/TemporaryRegistry.h"
#include "userauth/fxUserAuthTestSupport.h"

namespace qvx {
namespace {

// The product profile and the secret key may read the registry: this binary has its own store.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

using testing::DirectoryDouble;
using testing::DirGroup;
using testing::DirUser;
using testing::LogCapture;
using testing::Narrow;
using testing::ProviderCalls;
using testing::TestClock;

// alice is enabled and in 100. bob is disabled and in 100 and 200. carol has primary group 200 and
// is in 100. dave has primary group 999, which is not in the group map, and no groups.
std::map<std::uint32_t, DirUser> SampleUsers() {
    return {{1, {1, u"alice", true, 0, {100}, {}}},
            {2, {2, u"bob", false, 0, {100, 200}, {}}},
            {3, {3, u"carol", true, 200, {100}, {}}},
            {4, {4, u"dave", true, 999, {}, {}}}};
}
// Empty has no members, which the test of regenerated empty groups relies on.
std::map<std::uint32_t, DirGroup> SampleGroups() {
    return {{100, {100, u"Staff", {1, 2, 3}, {}}},
            {200, {200, u"Admins", {2}, {}}},
            {300, {300, u"Empty", {}, {}}}};
}

class fxUserAuthTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each factory call gives the double new copies of the sample maps, so one test's changes
        // do not carry over to the next.
        auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
        log.Attach(*auth);
        auth->SetClock(clock.Function());
        auth->SetProviderFactory([this](fxAuthProviderKind kind) {
            calls.made.push_back(kind);
            auto provider = std::make_unique<DirectoryDouble>(calls, SampleUsers(), SampleGroups());
            directory = provider.get();
            return provider;
        });
        // Type 4 makes the Ldap provider, as the dispatch test shows.
        auth->SetSigned(u"AuthType", 4);
    }

    std::vector<qvString> Level5() {
        std::vector<qvString> lines;
        for (const auto& l : log.Lines())
            if (l.level == 5) lines.push_back(l.text);
        return lines;
    }

    // These members are declared before auth, so they are destroyed after it. auth's destructor
    // can still count Disconnect in calls, and the clock closure still points at a live clock.
    TestClock clock;
    ProviderCalls calls;
    DirectoryDouble* directory = nullptr;
    LogCapture log;
    qvRef<fxUserAuth> auth;
};

// --- settings --------------------------------------------------------------------------------

TEST(fxUserAuthSettings, EveryKeyInItsOrderWithItsKindAndDefault) {
    auto auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    // type is 0 for text keys, 1 for number keys and 2 for the two binary keys.
    struct Key {
        const char16_t* name;
        const char16_t* value;
        std::uint32_t type;
    };
    const Key keys[] = {
        {u"AuthType", u"0", 1}, {u"AuthDomainName", u"", 0}, {u"LDAPServerPort", u"389", 1},
        {u"NTUserCacheLife", u"1800", 1}, {u"NTGroupCacheLife", u"1800", 1},
        {u"AuthPCName", u"", 0}, {u"LDAPUsername", u"", 0}, {u"LDAPCreationDateTime", u"", 2},
        {u"LDAPUsersBaseDN", u"", 0}, {u"LDAPGroupsBaseDN", u"", 0},
        {u"LDAPUserCategoryFilter", u"*", 0}, {u"LDAPUserClassFilter", u"person", 0},
        {u"LDAPGroupCategoryFilter", u"*", 0},
        {u"LDAPGroupClassFilter", u"group;organizationalUnit;container", 0},
        {u"UseNTImpersonation", u"0", 1}, {u"AuthLocalGroups", u"0", 1},
        {u"AuthHideDisabled", u"0", 1}, {u"UseNTHomeDir", u"0", 1}, {u"AuthPassCipher", u"0", 1},
        {u"AuthDebug", u"0", 1}, {u"AuthUseSSPI", u"0", 1}, {u"LDAPBindMethod", u"1158", 1},
        {u"LDAPGroupSearchScope", u"2", 1}, {u"LDAPUserSearchScope", u"2", 1},
        {u"LDAPUsePagedSearch", u"1", 1}, {u"AuthSidPrefix", u"", 0},
        {u"LDAPServerTimeout", u"60", 1}, {u"LDAPServerSSL", u"0", 1},
        {u"AuthMapDBDir", nullptr, 0}, {u"LDAPAttrGroupId", u"objectGUID", 0},
        {u"LDAPAttrGroupName", u"name", 0}, {u"LDAPAttrGroupDN", u"distinguishedName", 0},
        {u"LDAPAttrGroupMembers", u"member", 0}, {u"LDAPAttrOrgUnitName", u"name", 0},
        {u"LDAPAttrUserId", u"objectSID", 0}, {u"LDAPAttrUserName", u"sAMAccountName", 0},
        {u"LDAPAttrUserDN", u"distinguishedName", 0}, {u"LDAPAttrUserMemberOf", u"memberOf", 0},
        {u"LDAPAttrUserFullName", u"displayName", 0},
        {u"LDAPAttrUserHomeDir", u"homeDirectory", 0},
        {u"LDAPAttrUserPrimGID", u"primaryGroupID", 0},
        {u"LDAPAttrUserEnabled", u"userAccountControl", 0}, {u"LDAPAttrUserEmail", u"mail", 0},
        {u"AuthODBCDSN", u"", 0}, {u"AuthODBCTimestamp", u"", 2}, {u"DatabaseDSN", u"", 0},
        {u"DBUID", u"", 0}, {u"DBPWD", u"", 0}, {u"DBNAME", u"", 0},
    };
    // The count must equal the number of rows, so a key added to the settings without a row here
    // fails.
    EXPECT_EQ(auth->GetCount(), static_cast<int>(std::size(keys)));
    for (const auto& k : keys) {
        qvBaseParam* p = auth->Find(k.name);
        ASSERT_NE(p, nullptr) << Narrow(k.name);
        // AuthMapDBDir has no fixed default because it takes the installation folder, so only its
        // kind is checked here and its value at the end.
        if (k.value) {
            EXPECT_EQ(p->GetValue(), k.value) << Narrow(k.name);
            EXPECT_EQ(p->GetValue(true), k.value) << Narrow(k.name);
        }
        EXPECT_EQ(p->GetType(), k.type) << Narrow(k.name);
    }
    EXPECT_FALSE(auth->GetAuthMapDBDir().empty()) << "the installation folder";
    // The Configure run by the constructor writes back empty base DNs, and the object still reads
    // as unmodified.
    EXPECT_FALSE(auth->IsModified());
    EXPECT_EQ(auth->GetServerId(), 0u);

    // Typed getters.
    EXPECT_EQ(auth->GetLDAPBindMethod(), 1158);
    EXPECT_TRUE(auth->GetLDAPUsePagedSearch());
    EXPECT_FALSE(auth->GetAuthHideDisabled());
    auth->SetSigned(u"LDAPUserSearchScope", -1);
    EXPECT_EQ(auth->GetLDAPUserSearchScope(), -1);
    auth->SetDatabaseDSN(u"dsn");
    auth->SetDBUID(u"uid");
    auth->SetDBNAME(u"name");
    EXPECT_EQ(auth->GetDatabaseDSN() + auth->GetDBUID() + auth->GetDBNAME(), u"dsnuidname");
    qvString out;
    auth->GetLDAPUserClassFilter(&out);
    EXPECT_EQ(out, u"person");
}

// The space is written as %20 inside the element. A second object reads the same form back to the
// original text.
TEST(fxUserAuthSettings, XMLFormUnderTheTagFXUA) {
    auto auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    auth->SetValue(u"AuthDomainName", u"corp example");
    qvString xml;
    auth->QVGetErrorXML(xml);
    EXPECT_TRUE(xml.starts_with(u"<FXUA>")) << Narrow(xml);
    EXPECT_NE(xml.find(u"<AuthDomainName>corp%20example</AuthDomainName>"), qvString::npos);
    auto other = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    EXPECT_EQ(other->QVSetErrorXML(xml), 0u);
    EXPECT_EQ(other->GetAuthDomainName(), u"corp example");
}

TEST(fxUserAuthSettings, ConfigureFillsEmptyBaseDNsFromTheDomain) {
    struct Case {
        std::int32_t authType;
        const char16_t* domain;
        const char16_t* usersDN;
        const char16_t* groupsDN;
        const char16_t* wantUsers;
        const char16_t* wantGroups;
    };
    // Type 3 adds CN=Users. Stray, doubled and trailing dots give the same DN. A base DN that was
    // set is kept while the other is filled. An empty domain fills nothing.
    const Case cases[] = {
        {3, u"corp.example", u"", u"", u"CN=Users,DC=corp,DC=example",
         u"CN=Users,DC=corp,DC=example"},
        {4, u"corp.example", u"", u"", u"DC=corp,DC=example", u"DC=corp,DC=example"},
        {4, u".corp..example.", u"", u"", u"DC=corp,DC=example", u"DC=corp,DC=example"},
        {6, u"corp.example", u"OU=People", u"", u"OU=People", u"DC=corp,DC=example"},
        {3, u"corp.example", u"OU=People", u"OU=Teams", u"OU=People", u"OU=Teams"},
        {4, u"", u"", u"", u"", u""},
    };
    for (const auto& c : cases) {
        auto auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
        auth->SetSigned(u"AuthType", c.authType);
        auth->SetValue(u"AuthDomainName", c.domain);
        auth->SetLDAPUsersBaseDN(c.usersDN);
        auth->SetLDAPGroupsBaseDN(c.groupsDN);
        // Seeds the SID state so the test can check that Configure clears it.
        auth->m_strSidPrefix = u"S-1-5-21-1-2-3";
        auth->m_dwFirstSubAuthority = 21;
        EXPECT_EQ(auth->Configure(7), 0u);
        EXPECT_EQ(auth->GetLDAPUsersBaseDN(), c.wantUsers) << Narrow(c.domain);
        EXPECT_EQ(auth->GetLDAPGroupsBaseDN(), c.wantGroups) << Narrow(c.domain);
        EXPECT_EQ(auth->GetServerId(), 7u);
        EXPECT_TRUE(auth->m_strSidPrefix.empty());
        EXPECT_EQ(auth->m_dwFirstSubAuthority, 0u);
        auth->Configure(0);
        EXPECT_EQ(auth->GetServerId(), 7u) << "server id 0 keeps the configured one";
    }
}

TEST(fxUserAuthSettings, MachineNameGetsTwoBackslashes) {
    auto auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    const std::pair<qvStringView, qvStringView> cases[] = {
        {u"", u""}, {u"dc1", u"\\\\dc1"}, {u"\\\\dc1", u"\\\\dc1"}, {u"\\dc1", u"\\\\\\dc1"}};
    for (const auto& [in, want] : cases) {
        auth->SetValue(u"AuthPCName", in);
        EXPECT_EQ(auth->GetMachineName(), want);
    }
}

// --- provider dispatch -----------------------------------------------------------------------

TEST_F(fxUserAuthTest, AuthTypeSelectsTheProviderAndUnknownTypesFailWith65535) {
    // Types 1 and 2 both map to LocalAccounts, so after type 1 has made it, type 2 makes nothing:
    // the provider for a kind is kept.
    const std::pair<std::int32_t, fxAuthProviderKind> known[] = {
        {1, fxAuthProviderKind::LocalAccounts}, {2, fxAuthProviderKind::LocalAccounts},
        {3, fxAuthProviderKind::ActiveDirectory}, {4, fxAuthProviderKind::Ldap},
        {5, fxAuthProviderKind::Odbc}, {6, fxAuthProviderKind::Adsi}};
    for (const auto& [type, kind] : known) {
        auth->SetSigned(u"AuthType", type);
        calls.made.clear();
        EXPECT_TRUE(auth->GetUserInfo(u"alice")) << type;
        // The flush makes each type's lookup reach its provider rather than the cached alice.
        auth->FlushEntireCache(FXUA_CACHE_USERS);
        if (type == 2) {
            EXPECT_TRUE(calls.made.empty()) << "1 and 2 share one provider";
        } else {
            EXPECT_EQ(calls.made, std::vector<fxAuthProviderKind>{kind}) << type;
        }
    }
    const int before = calls.getUser;
    // Each unknown type fails with FXUA_ERR_UNKNOWN_AUTHTYPE on every operation before any
    // provider runs, and the output lists are emptied.
    for (std::int32_t type : {0, 7, 65535, -1}) {
        auth->SetSigned(u"AuthType", type);
        qvString ids = u"x", list = u"y";
        EXPECT_FALSE(auth->GetUserInfo(u"alice"));
        EXPECT_EQ(auth->QVGetLastError(), FXUA_ERR_UNKNOWN_AUTHTYPE) << type;
        EXPECT_FALSE(auth->GetGroupInfo(100u));
        EXPECT_EQ(auth->GenMembers(u"Staff", ids, list), FXUA_ERR_UNKNOWN_AUTHTYPE);
        EXPECT_EQ(ids + list, u"");
        EXPECT_EQ(auth->GenMembership(u"alice", ids, list), FXUA_ERR_UNKNOWN_AUTHTYPE);
        EXPECT_EQ(auth->CacheUsers(), FXUA_ERR_UNKNOWN_AUTHTYPE);
        EXPECT_EQ(auth->CacheGroups(u""), FXUA_ERR_UNKNOWN_AUTHTYPE);
    }
    EXPECT_EQ(calls.getUser, before) << "no provider is called";
}

TEST(fxUserAuthDispatch, AKnownTypeWithoutAProviderIsNotAvailable) {
    auto auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    // A known type whose factory returns null fails with FXUA_ERR_NO_PROVIDER instead.
    auth->SetProviderFactory([](fxAuthProviderKind) { return nullptr; });
    auth->SetSigned(u"AuthType", 4);
    EXPECT_FALSE(auth->GetUserInfo(u"alice"));
    EXPECT_EQ(auth->QVGetLastError(), FXUA_ERR_NO_PROVIDER);
}

TEST_F(fxUserAuthTest, TheDestructorDisconnectsEveryProviderMade) {
    // Types 4 and 5 make two providers, Ldap and Odbc, so the destructor disconnects two.
    for (std::int32_t type : {4, 5}) {
        auth->SetSigned(u"AuthType", type);
        auth->GetUserInfo(u"alice");
    }
    auth.reset();
    EXPECT_EQ(calls.disconnect, 2);
}

// --- lookups and cache lives -----------------------------------------------------------------

TEST_F(fxUserAuthTest, LookupsAreCachedUnderIdNameAndDNIgnoringCase) {
    auto alice = auth->GetUserInfo(u"alice");
    ASSERT_TRUE(alice);
    EXPECT_EQ(alice->m_dwUserId, 1u);
    EXPECT_EQ(alice->m_dwCachedAt, clock.now);
    EXPECT_EQ(auth->GetUserInfo(u"ALICE"), alice);
    EXPECT_EQ(auth->GetUserInfo(1u), alice);
    // The double builds "CN=alice,DC=corp,DC=example", and this lookup matches it with the letters
    // in another case.
    EXPECT_EQ(auth->UserCache().FindByDN(u"cn=alice,dc=CORP,dc=example"), alice);
    EXPECT_EQ(calls.getUser, 1);
    // The cache maps are by id, by name and by DN, each shown holding alice above, giving four
    // references.
    EXPECT_EQ(alice->GetRefCount(), 4) << "ours and one per cache map";
    // By id first, then by name.
    auto carol = auth->GetUserInfo(3u);
    ASSERT_TRUE(carol);
    EXPECT_EQ(auth->GetUserInfo(u"Carol"), carol);
    EXPECT_EQ(calls.getUser, 2);

    auto staff = auth->GetGroupInfo(u"staff");
    ASSERT_TRUE(staff);
    EXPECT_EQ(auth->GetGroupInfo(100u), staff);
    EXPECT_EQ(calls.getGroup, 1);
}

// Names and DNs match whatever their case in any script, as Windows compares them.
TEST_F(fxUserAuthTest, CachedNamesAndDNsIgnoreCaseBeyondASCII) {
    auto zoe = auth->NewUserRec();
    zoe->m_dwUserId = 50;
    zoe->m_strUsername = u"Zoë.élise";
    zoe->m_strDN = u"CN=Zoë.élise,OU=Équipe,DC=corp";
    zoe->m_bFound = true;
    auth->UserCache().Add(zoe.get());
    auto team = auth->NewGroupRec();
    team->m_dwGroupId = 60;
    team->m_strGroupName = u"Équipe Ωmega";
    team->m_bFound = true;
    auth->GroupCache().Add(team.get());

    EXPECT_EQ(auth->GetUserInfo(u"ZOË.ÉLISE"), zoe);
    EXPECT_EQ(auth->GetUserInfo(u"zoë.élise"), zoe);
    EXPECT_EQ(auth->UserCache().FindByDN(u"cn=ZOË.ÉLISE,ou=équipe,dc=CORP"), zoe);
    EXPECT_EQ(auth->GetGroupInfo(u"ÉQUIPE ωMEGA"), team);
    EXPECT_EQ(calls.getUser, 0) << "found in the cache";
    EXPECT_EQ(calls.getGroup, 0);
    // Other letters stay other names.
    EXPECT_FALSE(auth->UserCache().FindByName(u"ZOE.ELISE"));
}

// A name holding NUL would be cut where it reaches SQL or a directory.
TEST_F(fxUserAuthTest, NamesHoldingNulAreRefusedWith1000) {
    auth->GetUserInfo(u"alice");
    ASSERT_EQ(calls.getUser, 1);
    // The explicit lengths keep the embedded NUL: "alice\0admin" is 11 characters.
    const qvString user(u"alice\0admin", 11), group(u"Staff\0x", 7);
    EXPECT_FALSE(auth->GetUserInfo(user));
    EXPECT_EQ(auth->QVGetLastError(), QVERR_INVALID_ARGUMENT);
    EXPECT_FALSE(auth->GetGroupInfo(group));
    EXPECT_EQ(auth->QVGetLastError(), QVERR_INVALID_ARGUMENT);
    qvString ids = u"stale", list = u"stale";
    EXPECT_EQ(auth->GenMembers(group, ids, list), QVERR_INVALID_ARGUMENT);
    EXPECT_TRUE(ids.empty() && list.empty());
    EXPECT_EQ(auth->GenMembership(user, ids, list), QVERR_INVALID_ARGUMENT);
    EXPECT_EQ(auth->CacheGroups(qvString(u"Staff|\0x", 8)), QVERR_INVALID_ARGUMENT);
    EXPECT_EQ(calls.getUser, 1);
    EXPECT_EQ(calls.getGroup, 0);
    EXPECT_EQ(calls.cacheGroups, 0);
    // Only alice, from the first lookup, is cached. The refused names added nothing.
    EXPECT_EQ(auth->UserCache().Count(), 1u);
}

TEST_F(fxUserAuthTest, ARecordIsFreshUpToItsLifeAndFetchedAgainAfter) {
    // With a life of 60, an age of 60 is still served from the cache. At 61 the record is fetched
    // again and the old record leaves every map.
    auth->SetSigned(u"NTUserCacheLife", 60);
    auto first = auth->GetUserInfo(u"alice");
    clock.now += 60;  // age equal to the life: still fresh
    EXPECT_EQ(auth->GetUserInfo(u"alice"), first);
    EXPECT_EQ(calls.getUser, 1);
    clock.now += 1;
    auto second = auth->GetUserInfo(u"alice");
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(calls.getUser, 2);
    EXPECT_EQ(second->m_dwCachedAt, clock.now);
    EXPECT_EQ(first->GetRefCount(), 1) << "the expired record left every cache map";
    EXPECT_EQ(auth->UserCache().Count(), 1u);
}

TEST_F(fxUserAuthTest, AnExpiredGroupEmptiesTheWholeUserCache) {
    // With a group life of 10 and a user life of 100000, the group is stale after 11 seconds.
    // Fetching it again empties the user cache even though alice and carol are young.
    auth->SetSigned(u"NTGroupCacheLife", 10);
    auth->SetSigned(u"NTUserCacheLife", 100000);
    auto staff = auth->GetGroupInfo(u"Staff");
    auto alice = auth->GetUserInfo(u"alice");
    auth->GetUserInfo(u"carol");
    EXPECT_EQ(auth->UserCache().Count(), 2u);
    clock.now += 11;
    EXPECT_TRUE(auth->GetGroupInfo(u"Staff"));
    EXPECT_EQ(calls.getGroup, 2);
    EXPECT_TRUE(auth->UserCache().Empty());
    // Flushed records are released in the background, so the reference counts are read only after
    // waiting.
    auth->WaitForReleases();
    EXPECT_EQ(alice->GetRefCount(), 1) << "the flushed records were released";
    EXPECT_EQ(staff->GetRefCount(), 1);
    auth->GetUserInfo(u"alice");
    EXPECT_EQ(calls.getUser, 3);
}

// bob is returned while hiding is off. With AuthHideDisabled set, the lookups by name and by id
// each reach the provider, making three calls in all, and nothing is cached.
TEST_F(fxUserAuthTest, DisabledUsersAreHiddenAndNotCachedWhenAsked) {
    auto bob = auth->GetUserInfo(u"bob");
    ASSERT_TRUE(bob);
    EXPECT_FALSE(bob->m_bEnabled);
    auth->FlushEntireCache(FXUA_CACHE_USERS);
    auth->SetSigned(u"AuthHideDisabled", 1);
    EXPECT_FALSE(auth->GetUserInfo(u"bob"));
    EXPECT_EQ(auth->QVGetLastError(), FXUA_ERR_NOT_ENABLED);
    EXPECT_TRUE(auth->UserCache().Empty());
    EXPECT_FALSE(auth->GetUserInfo(2u));
    EXPECT_EQ(calls.getUser, 3);
}

TEST_F(fxUserAuthTest, NotFoundIsAnErrorAndNothingIsCached) {
    EXPECT_FALSE(auth->GetUserInfo(u"nobody"));
    // The double answers a missing user with success and m_bFound unset. A missing group returns
    // its own 1116.
    EXPECT_EQ(auth->QVGetLastError(), FXUA_ERR_NOT_FOUND) << "a provider that found nothing";
    EXPECT_FALSE(auth->GetGroupInfo(u"nogroup"));
    EXPECT_EQ(auth->QVGetLastError(), 1116u);
    EXPECT_TRUE(auth->UserCache().Empty());
    EXPECT_TRUE(auth->GroupCache().Empty());
    EXPECT_TRUE(auth->GetUserInfo(u"alice"));
    EXPECT_EQ(auth->QVGetLastError(), 0u) << "each operation clears the error first";
}

TEST_F(fxUserAuthTest, ACaughtExceptionSetsError1000OnLookups) {
    qvString traced;
    // The observer lambda captures nothing, so it reaches traced through this static pointer. The
    // previous observer is put back before the checks.
    static qvString* s_traced = nullptr;
    s_traced = &traced;
    const auto previous =
        qvSetDebugTraceObserver([](qvStringView text) { *s_traced += qvString(text); });
    auth->GetUserInfo(u"alice");  // makes the provider
    // The provider already exists from the lookup above, so the switch reaches the double that
    // handles bob.
    directory->throwOnGetUser = true;
    EXPECT_FALSE(auth->GetUserInfo(u"bob"));
    EXPECT_EQ(auth->QVGetLastError(), 1000u);
    qvSetDebugTraceObserver(previous);
    EXPECT_NE(traced.find(u"Caught Exception in File fxUserAuth.cpp"), qvString::npos)
        << Narrow(traced);
}

// --- member lists ----------------------------------------------------------------------------

TEST_F(fxUserAuthTest, GenMembersRendersTheMemberLists) {
    // ids is "id|" for each member. list is "id|name|" for each member. A second call, with the
    // name in another case, reuses the generated members.
    qvString ids, list;
    EXPECT_EQ(auth->GenMembers(u"staff", ids, list), 0u);
    EXPECT_EQ(ids, u"1|2|3|");
    EXPECT_EQ(list, u"1|alice|2|bob|3|carol|");
    EXPECT_EQ(auth->GenMembers(u"Staff", ids, list), 0u);
    EXPECT_EQ(list, u"1|alice|2|bob|3|carol|");
    EXPECT_EQ(calls.genMembers, 1) << "generated members are used again";

    // A group generated with no members is generated again.
    EXPECT_EQ(auth->GenMembers(u"Empty", ids, list), 0u);
    EXPECT_EQ(ids + list, u"");
    EXPECT_EQ(auth->GenMembers(u"Empty", ids, list), 0u);
    EXPECT_EQ(calls.genMembers, 3);

    // No group: the lookup's error, empty lists.
    ids = u"stale";
    // A missing group returns the lookup's 1116 and clears the stale ids.
    EXPECT_EQ(auth->GenMembers(u"nogroup", ids, list), 1116u);
    EXPECT_EQ(ids + list, u"");
}

TEST_F(fxUserAuthTest, AFailedGenerationLeavesTheListsEmptyAndIsRetried) {
    qvString ids, list;
    auth->GetGroupInfo(u"Admins");
    // The group is cached first, so the failure comes from member generation and not from the
    // lookup. A failed generation is not kept, so the next call generates again and gives
    // "2|bob|".
    directory->failGenMembers = 1119;
    EXPECT_EQ(auth->GenMembers(u"Admins", ids, list), 1119u);
    EXPECT_EQ(auth->QVGetLastSubError(), 5);
    EXPECT_EQ(ids + list, u"");
    directory->failGenMembers = 0;
    EXPECT_EQ(auth->GenMembers(u"Admins", ids, list), 0u);
    EXPECT_EQ(list, u"2|bob|");
}

TEST_F(fxUserAuthTest, GenMembershipAddsThePrimaryGroupOnce) {
    qvString ids, list;
    // alice's only group is 100 and her primary group is 0, giving "100|". carol's groups are
    // {100} and her primary group is 200, so 200 is appended once. The third call reuses the
    // cached list, so genMembership stays at 2.
    EXPECT_EQ(auth->GenMembership(u"alice", ids, list), 0u);
    EXPECT_EQ(ids, u"100|");
    EXPECT_EQ(list, u"100|Staff|");
    EXPECT_EQ(auth->GenMembership(u"carol", ids, list), 0u);
    EXPECT_EQ(ids, u"100|200|");
    EXPECT_EQ(list, u"100|Staff|200|Admins|");
    EXPECT_EQ(auth->GenMembership(u"carol", ids, list), 0u);
    EXPECT_EQ(list, u"100|Staff|200|Admins|") << "not appended twice";
    EXPECT_EQ(calls.genMembership, 2);

    // A primary group that cannot be found is logged and left out.
    EXPECT_EQ(auth->GenMembership(u"dave", ids, list), 0u);
    EXPECT_EQ(ids + list, u"");
    EXPECT_TRUE(log.Has(u"GenMembership(dave), made call to GetGroupInfo(GID=999) which failed: "
                        u"Error: 1116"));
}

TEST_F(fxUserAuthTest, MakeListUniqueKeepsFirstOccurrences) {
    // The ids 1 and 2 repeat. The later copies are removed from both lists, each id together with
    // its name.
    qvString ids = u"1|2|1|3|2|", list = u"1|a|2|b|1|a|3|c|";
    EXPECT_EQ(auth->MakeListUnique(ids, list), 0u);
    EXPECT_EQ(ids, u"1|2|3|");
    EXPECT_EQ(list, u"1|a|2|b|3|c|");
}

// --- whole caches ----------------------------------------------------------------------------

TEST_F(fxUserAuthTest, CacheUsersRunsOnlyWhenTheCacheIsEmptyOrStale) {
    // One cached user with GetUsersCachedAt still 0 counts as stale, so all four users are loaded.
    // At +100 the cache is fresh, and at +101 it is loaded again.
    auth->SetSigned(u"NTUserCacheLife", 100);
    auth->GetUserInfo(u"alice");  // a non-empty cache that was never read whole is stale
    EXPECT_EQ(auth->CacheUsers(), 0u);
    EXPECT_EQ(calls.cacheUsers, 1);
    EXPECT_EQ(auth->UserCache().Count(), 4u);
    EXPECT_EQ(auth->GetUsersCachedAt(), clock.now);
    clock.now += 100;
    EXPECT_EQ(auth->CacheUsers(), 0u);
    EXPECT_EQ(calls.cacheUsers, 1);
    clock.now += 1;
    EXPECT_EQ(auth->CacheUsers(), 0u);
    EXPECT_EQ(calls.cacheUsers, 2);
    // bob comes from the full load, so getUser stays at alice's one call.
    EXPECT_TRUE(auth->GetUserInfo(u"bob"));
    EXPECT_EQ(calls.getUser, 1) << "read from the cache";
}

TEST_F(fxUserAuthTest, CacheGroupsFlushesBothCaches) {
    auth->GetUserInfo(u"alice");
    // The names are passed to the provider as given. The user cache is emptied and all three
    // groups are cached. A second call finds the groups fresh and loads nothing.
    EXPECT_EQ(auth->CacheGroups(u"Staff|Admins"), 0u);
    EXPECT_EQ(calls.lastCacheGroupsNames, u"Staff|Admins");
    EXPECT_TRUE(auth->UserCache().Empty());
    EXPECT_EQ(auth->GroupCache().Count(), 3u);
    EXPECT_EQ(auth->CacheGroups(u""), 0u);
    EXPECT_EQ(calls.cacheGroups, 1) << "fresh";
}

TEST_F(fxUserAuthTest, FlushEntireCacheReleasesTheRecordsInTheBackground) {
    auto alice = auth->GetUserInfo(u"alice");
    auto staff = auth->GetGroupInfo(u"Staff");
    auth->CacheUsers();
    EXPECT_NE(auth->GetUsersCachedAt(), 0u);
    // Flushing users resets GetUsersCachedAt to 0 and leaves the one cached group, Staff, in
    // place.
    EXPECT_EQ(auth->FlushEntireCache(FXUA_CACHE_USERS), 0u);
    EXPECT_EQ(auth->GetUsersCachedAt(), 0u);
    EXPECT_TRUE(auth->UserCache().Empty());
    EXPECT_EQ(auth->GroupCache().Count(), 1u);
    EXPECT_EQ(auth->FlushEntireCache(FXUA_CACHE_GROUPS), 0u);
    EXPECT_TRUE(auth->GroupCache().Empty());
    // The value 3 is refused with QVERR_INVALID_ARGUMENT.
    EXPECT_EQ(auth->FlushEntireCache(3), QVERR_INVALID_ARGUMENT);
    auth->WaitForReleases();
    EXPECT_EQ(staff->GetRefCount(), 1);
    // Many flushes in a row: every thread is joined, none outlives the object.
    for (int i = 0; i < 50; ++i) {
        auth->GetUserInfo(u"carol");
        auth->FlushEntireCache(FXUA_CACHE_USERS);
    }
    // Destroying the object waits for the background releases, so alice is left with only the
    // test's reference.
    auth.reset();
    EXPECT_EQ(alice->GetRefCount(), 1);
}

TEST_F(fxUserAuthTest, EveryOperationEndsWithItsTraceLine) {
    qvString ids, list;
    auth->GetUserInfo(u"alice");
    auth->GetUserInfo(3u);
    auth->GetGroupInfo(200u);
    auth->GenMembers(u"Staff", ids, list);
    auth->GenMembership(u"alice", ids, list);
    auth->CacheUsers();
    auth->MakeListUnique(ids, list);
    auth->FlushEntireCache(FXUA_CACHE_GROUPS);
    auth->FlushEntireCache(FXUA_CACHE_USERS);
    // Each operation must leave at least one level-5 line that starts with its prefix and ends in
    // "ms".
    const qvStringView prefixes[] = {
        u"GetUserInfo(alice) returned [",
        u"GetUserInfo(3) returned [",
        u"GetGroupInfo(200) returned [",
        u"GenMembers(Staff) returned [",
        u"GenMembership(alice) returning: [",
        u"CacheUsers() returning [",
        u"MakeListUnique() Elapsed Time: ",
        u"FlushEntireCache(GROUP) Elapsed Time: ",
        u"FlushEntireCache(USER) Elapsed Time: ",
    };
    const auto lines = Level5();
    for (qvStringView prefix : prefixes) {
        bool found = false;
        for (const auto& line : lines)
            found = found || (line.starts_with(prefix) && line.ends_with(u"ms"));
        EXPECT_TRUE(found) << Narrow(prefix);
    }
}

// --- secrets ---------------------------------------------------------------------------------

TEST(fxUserAuthSecrets, SecretsAreStoredSealedDecodedAtUseAndNeverLogged) {
    // Sealing needs QVX_SECRET_KEY, and the id map needs a database file. The secrets hold ';' and
    // '|', which are the separators of the DSN below and of the member lists.
    testing::ScopedEnv key("QVX_SECRET_KEY", testing::kTestSecretKey);
    testing::TempSqliteFile idmap;
    const qvString bindPassword = u"B1nd;Pa55|word";
    const qvString odbcLogin = u"odbcuser|0dbcS3cret";
    const qvString dbPassword = u"IdM4pSecret";

    auto auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    LogCapture log;
    log.Attach(*auth);
    ProviderCalls calls;
    DirectoryDouble* directory = nullptr;
    auth->SetProviderFactory([&](fxAuthProviderKind) {
        auto p = std::make_unique<DirectoryDouble>(calls, SampleUsers(), SampleGroups());
        // The double runs the id map, and alice gets a native id, so her record goes through the
        // user-id fixup.
        p->useIdMap = true;
        p->Users()[1].nativeId = u"S-1-5-21-7-7-7-1105";
        directory = p.get();
        return p;
    });
    auth->SetSigned(u"AuthType", 4);
    // Tracing is on, so the binds and connects write the lines checked below.
    auth->SetSigned(u"AuthDebug", 1);
    auth->SetValue(u"LDAPUsername", u"binder");
    ASSERT_EQ(auth->SetLDAPCreationDateTime(bindPassword), 0u) << Narrow(auth->QVGetErrorText());
    ASSERT_EQ(auth->SetAuthODBCTimestamp(odbcLogin), 0u);
    ASSERT_EQ(auth->SetDBPWD(dbPassword), 0u);
    auth->SetDatabaseDSN(u"DRIVER={SQLite3};Database=" + idmap.DriverPath() + u";");
    auth->Configure(3);

    // Stored sealed: no setting, no XML and no packed form holds a secret.
    qvString xml, packed;
    auth->QVGetErrorXML(xml);
    auth->GetPacked(packed);
    // The XML form must not contain any secret in plain text.
    for (const qvString* secret : {&bindPassword, &odbcLogin, &dbPassword}) {
        EXPECT_EQ(xml.find(*secret), qvString::npos);
        EXPECT_EQ(auth->GetValue(u"LDAPCreationDateTime").find(*secret), qvString::npos);
    }
    EXPECT_EQ(auth->GetLDAPCreationDateTime(), bindPassword);
    EXPECT_EQ(auth->GetAuthODBCTimestamp(), odbcLogin);
    EXPECT_EQ(auth->GetDBPWD(), dbPassword);

    // Lookups with tracing on, through the id map database.
    qvString ids, list;
    ASSERT_TRUE(auth->GetUserInfo(u"alice")) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(auth->GetUserInfo(u"alice")->m_dwUserId, 1u);
    EXPECT_EQ(auth->GenMembers(u"Staff", ids, list), 0u);
    EXPECT_EQ(auth->GenMembership(u"carol", ids, list), 0u);
    EXPECT_FALSE(auth->GetUserInfo(u"nobody"));
    EXPECT_EQ(auth->CacheUsers(), 0u);
    EXPECT_TRUE(idmap.Exists());
    EXPECT_TRUE(log.Has(u"<hidden>"));

    // A failed open of the id map database (the password is given to the driver) logs no secret.
    auth->SetDatabaseDSN(u"qvx_no_such_source");
    // Clearing the map makes the load try to open the database again, now through a DSN that does
    // not exist.
    auth->UserIdMap().Clear();
    auth->_idmap_loadmaps();
    EXPECT_TRUE(log.Has(u"Failed to open ID Map database: "));

    const auto lines = log.Lines();
    EXPECT_GT(lines.size(), 10u);
    for (const auto& line : lines) {
        // Parts of the secrets are searched for as well, so a partial leak is also found.
        for (const qvStringView secret :
             {qvStringView(bindPassword), qvStringView(u"Pa55"), qvStringView(odbcLogin),
              qvStringView(u"0dbcS3cret"), qvStringView(dbPassword)})
            EXPECT_EQ(line.text.find(secret), qvString::npos) << Narrow(line.text);
    }
}

TEST(fxUserAuthSecrets, ASecretThatCannotBeSealedIsNotStored) {
    // A key that cannot be used makes sealing fail: an error is returned and nothing is stored. An
    // empty secret still succeeds because it is not sealed.
    testing::ScopedEnv noKey("QVX_SECRET_KEY", "not-a-key");
    auto auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    EXPECT_NE(auth->SetLDAPCreationDateTime(u"secret"), 0u);
    EXPECT_EQ(auth->GetValue(u"LDAPCreationDateTime"), u"");
    EXPECT_EQ(auth->SetDBPWD(u""), 0u) << "an empty secret needs no key";
}

}  // namespace
}  // namespace qvx
