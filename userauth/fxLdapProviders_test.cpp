// The LDAP (AuthType 4) and Active Directory (AuthType 3) providers against a real slapd.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "foundation/qvuSkinnyWide.h"
#include "platform/testing/TemporaryRegistry.h"
#include "userauth/fxLdapConnection.h"
#include "userauth/fxLdapEntry.h"
#include "userauth/fxLdapIds.h"
#include "userauth/fxUserAuth.h"
#include "userauth/fxUserAuthTestSupport.h"
#include "userauth/testing/DirectoryLdif.h"
#include "userauth/testing/LdapTestDirectory.h"

#if defined(__SANITIZE_ADDRESS__)
// Cyrus SASL's DIGEST-MD5 plugin keeps the cipher it fetches from OpenSSL for each exchange
// (EVP_CIPHER_fetch without a free): a leak of the system's plugin, not of this code.
// The frames of that stack run through libcrypto, which has no frame pointers: only the slow
// unwinder reaches the plugin's name.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdigestmd5.so\n"; }
// The slow unwinder is selected for every allocation in this test binary, not only the leaking
// one.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
#endif

namespace qvx {
namespace {

// Runs during static initialization, before any test constructs an fxUserAuth. The variable exists
// only to give the call a place to run.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

using testing::LogCapture;
using testing::Narrow;
using testing::ScopedEnv;
using testing::TestClock;

// Values for LDAPBindMethod: kSimple binds with a DN and password, while kDigest and kNegotiate
// bind with an account name. kNegotiate's mechanism is expected to be missing on the test machine.
constexpr std::int32_t kSimple = 128;
constexpr std::int32_t kDigest = 0x4086;
constexpr std::int32_t kNegotiate = 0x486;

const qvString kUsers = u"cn=Users,dc=corp,dc=example";
const qvString kGroups = u"ou=Groups,dc=corp,dc=example";
const qvString kService = u"cn=svc,cn=Users,dc=corp,dc=example";
const qvString kServicePassword = u"svc-pass";

// TLS and the identity bind are tested natively: under wine the Windows LDAP client's TLS and
// its security packages are not those of Windows.
#ifdef _WIN32
#define QVX_NATIVE_ONLY() GTEST_SKIP() << "tested natively (wine's wldap32)"
#else
// A no-op expression, so the macro with its semicolon is still one statement.
#define QVX_NATIVE_ONLY() static_cast<void>(0)
#endif

// Users of the test directory: 300 numbered ones, svc and five with special names.
constexpr std::size_t kAllUsers = 306;
// The users the hidden-disabled case expects to be dropped from the full list.
constexpr std::size_t kDisabledUsers = 30;

// One directory serves the whole suite, while each test gets its own fxUserAuth, clock and log
// capture.
class LdapProviders : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_directory = std::make_unique<testing::LdapTestDirectory>(); }
    static void TearDownTestSuite() { s_directory.reset(); }

    void SetUp() override {
        // Skipping here also skips the test body, so no test runs without a directory.
        if (!s_directory->Available()) GTEST_SKIP() << s_directory->Why();
        auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
        log.Attach(*auth);
        // With the injected clock, session age moves only when a test advances clock.now.
        auth->SetClock(clock.Function());
        Use(4);
    }

    // The settings of the test directory for a provider, with a simple bind as svc.
    void Use(std::uint32_t authType) {
        auth->SetSigned(u"AuthType", static_cast<std::int32_t>(authType));
        auth->SetValue(u"AuthPCName", u"127.0.0.1");
        auth->SetSigned(u"LDAPServerPort", s_directory->Port());
        auth->SetValue(u"AuthDomainName", u"corp.example");
        auth->SetLDAPUsersBaseDN(kUsers);
        auth->SetLDAPGroupsBaseDN(kGroups + u";" + kUsers);
        auth->SetValue(u"LDAPAttrUserDN", u"entryDN");
        auth->SetValue(u"LDAPAttrGroupDN", u"entryDN");
        auth->SetValue(u"LDAPAttrGroupName", u"cn");
        auth->SetValue(u"LDAPAttrOrgUnitName", u"ou");
        auth->SetValue(u"LDAPAttrGroupId", u"objectSid");
        auth->SetValue(u"LDAPGroupClassFilter", u"group");
        auth->SetValue(u"LDAPServerTimeout", u"20");
        auth->SetSigned(u"AuthHideDisabled", 0);
        Bind(kSimple, kService, kServicePassword);
        // The suite's CA is trusted even for plain connections, so the TLS tests differ only in
        // port, host and this file.
        auth->SetLdapTrustedCAFile(WidenAscii(s_directory->CaFile()));
    }
    // A new object (empty caches, no session) with the settings of a provider.
    void Fresh(std::uint32_t authType) {
        auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
        log.Attach(*auth);
        auth->SetClock(clock.Function());
        Use(authType);
    }
    // The password goes through SetLDAPCreationDateTime, which must return 0. Because the
    // assertion sits in a helper, a failure returns only from Bind and the caller continues.
    void Bind(std::int32_t method, qvStringView user, qvStringView password) {
        auth->SetSigned(u"LDAPBindMethod", method);
        auth->SetValue(u"LDAPUsername", user);
        ASSERT_EQ(auth->SetLDAPCreationDateTime(password), 0u);
    }

    // Lines of the log that hold `part`.
    std::size_t Count(qvStringView part) {
        std::size_t n = 0;
        for (const auto& line : log.Lines())
            if (line.text.find(part) != qvString::npos) ++n;
        return n;
    }
    // The list alternates id and name fields, each ending in '|'. For "2003|Sales
    // (EU)|2001|Inner|", the odd fields give "Sales (EU)" and "Inner". Text after the last bar is
    // ignored. Sorting makes the result independent of directory order.
    std::vector<qvString> MemberNames(qvStringView group) {
        qvString ids, list;
        EXPECT_EQ(auth->GenMembers(group, ids, list), 0u) << Narrow(auth->QVGetErrorText());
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

    static std::unique_ptr<testing::LdapTestDirectory> s_directory;
    // A member of the fixture, so the key is set for exactly the lifetime of each test.
    ScopedEnv key{"QVX_SECRET_KEY", testing::kTestSecretKey};
    TestClock clock;
    LogCapture log;
    // Declared last so it is destroyed first, before the log capture and clock it refers to.
    qvRef<fxUserAuth> auth;
};
std::unique_ptr<testing::LdapTestDirectory> LdapProviders::s_directory;

// --- user lists ------------------------------------------------------------------------------

TEST_F(LdapProviders, UserListsPagedUnpagedAndHidden) {
    struct Case {
        const char* what;
        std::uint32_t authType;
        bool paged;
        std::uint32_t pageSize;
        bool hideDisabled;
        std::size_t users;
    };
    // 306 users fit in one page of 10000 and need 44 pages of 7. The AD case also pages with
    // LDAPUsePagedSearch off.
    const Case cases[] = {
        {"LDAP paged, one page", 4, true, 10000, false, kAllUsers},
        {"LDAP paged, pages of 7", 4, true, 7, false, kAllUsers},
        {"LDAP paged, disabled hidden", 4, true, 50, true, kAllUsers - kDisabledUsers},
        // The server's size limit (200) answers result 4: what came is kept, without an error.
        {"LDAP unpaged, size limit", 4, false, 10000, false, 200},
        {"AD always paged", 3, false, 7, false, kAllUsers},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A new object for each case, so no cached user carries over into the next count.
        auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
        log.Attach(*auth);
        auth->SetClock(clock.Function());
        Use(c.authType);
        auth->SetSigned(u"LDAPUsePagedSearch", c.paged ? 1 : 0);
        auth->SetSigned(u"AuthHideDisabled", c.hideDisabled ? 1 : 0);
        auth->SetLdapPageSize(c.pageSize);
        EXPECT_EQ(auth->CacheUsers(), 0u) << Narrow(auth->QVGetErrorText());
        EXPECT_EQ(auth->UserCache().Count(), c.users);
        // A count above 40 shows the 306 users really came in pages of 7, since at least 44 are
        // needed.
        if (c.pageSize == 7) {
            EXPECT_GT(Count(u"Retrieved search page."), 40u);
        }
    }
    // These checks run on the object from the last case, the Active Directory provider.
    auto user = auth->UserCache().FindByName(u"user0005");
    ASSERT_TRUE(user);
    // The numeric id is the relative id of the user's SID.
    EXPECT_EQ(user->m_dwUserId, 1105u);
    EXPECT_EQ(user->m_strNativeId, u"S-1-5-21-1111-2222-3333-1105");
    EXPECT_EQ(user->m_strFullName, u"Full user0005");
    EXPECT_EQ(user->m_strEmail, u"user0005@corp.example");
    EXPECT_EQ(user->m_strHomeDir, u"/home/user0005");
    EXPECT_EQ(user->m_strDN, u"cn=user0005,cn=Users,dc=corp,dc=example");
    EXPECT_TRUE(user->m_bEnabled);
    auto disabled = auth->UserCache().FindByName(u"user0010");
    ASSERT_TRUE(disabled);
    EXPECT_FALSE(disabled->m_bEnabled);
    // A disabled account keeps its flags as read from the directory.
    EXPECT_EQ(disabled->m_dwAccountFlags, 514u);
}

// --- one user --------------------------------------------------------------------------------

TEST_F(LdapProviders, NamesWithFilterMetacharactersFindExactlyThatEntry) {
    struct Case {
        qvString name;
        std::uint32_t id;  // 0: not found
    };
    // Names with wildcards or filter syntax must match only an entry of exactly that name, so the
    // names in the second row find nothing.
    const Case cases[] = {
        {u"star*", 1001},      {u"paren(x)", 1003}, {u"back\\slash", 1004}, {u"user0005", 1105},
        {u"user000*", 0},      {u"*", 0},           {u"star*)(cn=*", 0},    {u"paren(x", 0},
        {u"USER0006", 1106},  // names ignore case
    };
    // The same object serves both providers: Use only switches the settings.
    for (std::uint32_t authType : {4u, 3u}) {
        Use(authType);
        for (const auto& c : cases) {
            SCOPED_TRACE(Narrow(c.name) + " AuthType " + std::to_string(authType));
            auto user = auth->GetUserInfo(c.name);
            // A missing user is reported as FXUA_ERR_NOT_FOUND, not as a search failure.
            if (c.id == 0) {
                EXPECT_FALSE(user);
                EXPECT_EQ(auth->QVGetLastError(), FXUA_ERR_NOT_FOUND);
                continue;
            }
            ASSERT_TRUE(user) << Narrow(auth->QVGetErrorText());
            EXPECT_EQ(user->m_dwUserId, c.id);
            EXPECT_TRUE(EqualsNoCase(user->m_strUsername, c.name));
        }
    }
}

TEST_F(LdapProviders, UsersById) {
    // LDAP: the number leads back to its directory id through the id map.
    ASSERT_TRUE(auth->GetUserInfo(u"user0007"));
    auth->FlushEntireCache(FXUA_CACHE_USERS);
    auto user = auth->GetUserInfo(1107u);
    ASSERT_TRUE(user) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(user->m_strUsername, u"user0007");
    // Active Directory: the domain's SID prefix, learnt from the bind account's objectSid.
    Use(3);
    // User 1111 was never looked up by name: its SID is built from the learnt domain prefix and
    // the number.
    auto other = auth->GetUserInfo(1111u);
    ASSERT_TRUE(other) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(other->m_strUsername, u"user0011");
    EXPECT_EQ(auth->m_strSidPrefix, u"S-1-5-21-1111-2222-3333");
    EXPECT_EQ(auth->m_strShortSidPrefix, u"S-1-5");
    EXPECT_EQ(auth->m_dwFirstSubAuthority, 21u);
    // No entry has this relative id, so the lookup fails.
    EXPECT_FALSE(auth->GetUserInfo(99999u));
#ifndef _WIN32
    // An identity bind names an account, not an entry: outside Windows (no account database)
    // the SID comes from the entry whose sAMAccountName is the bind name.
    Fresh(3);
    Bind(kDigest, u"svc", kServicePassword);
    auto byIdentity = auth->GetUserInfo(1112u);
    ASSERT_TRUE(byIdentity) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(byIdentity->m_strUsername, u"user0012");
    // The failed account lookup is logged before the fallback search by sAMAccountName.
    EXPECT_TRUE(log.Has(u"LookupAccountName(127.0.0.1,svc) failed 1332"));
#endif
}

TEST_F(LdapProviders, TextIdsOfTheLdapProvider) {
    // With employeeNumber as the id attribute, the text "1234Z" gives the number 1234 and keeps
    // the text as the native id.
    auth->SetValue(u"LDAPAttrUserId", u"employeeNumber");
    auto user = auth->GetUserInfo(u"textid");
    ASSERT_TRUE(user) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(user->m_dwUserId, 1234u);
    EXPECT_EQ(user->m_strNativeId, u"1234Z");
    // Users without the attribute get numbers of the id map... none here: they have no id.
    auth->FlushEntireCache(FXUA_CACHE_USERS);
    auto again = auth->GetUserInfo(1234u);
    ASSERT_TRUE(again) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(again->m_strUsername, u"textid");
}

// --- groups ----------------------------------------------------------------------------------

TEST_F(LdapProviders, GroupsByNameIdAndTheirMembers) {
    for (std::uint32_t authType : {4u, 3u}) {
        SCOPED_TRACE(authType);
        // A fresh object per provider, so the second provider cannot answer from the first one's
        // caches.
        Fresh(authType);
        auto staff = auth->GetGroupInfo(u"Staff");
        ASSERT_TRUE(staff) << Narrow(auth->QVGetErrorText());
        EXPECT_EQ(staff->m_dwGroupId, 2002u);
        EXPECT_EQ(staff->m_strDN, u"cn=Staff,ou=Groups,dc=corp,dc=example");
        // Listed members that are users (the nested group Inner is not a person).
        EXPECT_EQ(MemberNames(u"Staff"),
                  (std::vector<qvString>{u"star*", u"user0003", u"user0010"}));
        EXPECT_EQ(MemberNames(u"Sales (EU)"), (std::vector<qvString>{u"paren(x)", u"user0004"}));
        qvString ids, list;
        // A group with no members succeeds with an empty list.
        EXPECT_EQ(auth->GenMembers(u"Empty", ids, list), 0u);
        EXPECT_EQ(list, u"");
        // The primary group: every user whose primaryGroupID is 513.
        EXPECT_EQ(MemberNames(u"Domain Users").size(), kAllUsers);
        // The group cache is flushed so the member list is generated again, now without the
        // disabled user0010.
        auth->SetSigned(u"AuthHideDisabled", 1);
        auth->FlushEntireCache(FXUA_CACHE_GROUPS);
        EXPECT_EQ(MemberNames(u"Staff"), (std::vector<qvString>{u"star*", u"user0003"}));
        EXPECT_FALSE(auth->GetGroupInfo(u"Nobody"));
        EXPECT_EQ(auth->QVGetLastError(), FXUA_ERR_NOT_FOUND);
    }
    // Active Directory by id: domain RIDs and the built-in groups under S-1-5-32.
    auto admins = auth->GetGroupInfo(544u);
    ASSERT_TRUE(admins) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(admins->m_strGroupName, u"Administrators");
    EXPECT_EQ(admins->m_strNativeId, u"S-1-5-32-544");
    auto domainUsers = auth->GetGroupInfo(513u);
    ASSERT_TRUE(domainUsers) << Narrow(auth->QVGetErrorText());
    EXPECT_EQ(domainUsers->m_strGroupName, u"Domain Users");
}

TEST_F(LdapProviders, MembershipsFromMemberOf) {
    for (std::uint32_t authType : {4u, 3u}) {
        SCOPED_TRACE(authType);
        Use(authType);
        qvString ids, list;
        // "paren(x)" needs escaping both as a user name and in the memberOf value of its group's
        // DN.
        ASSERT_EQ(auth->GenMembership(u"paren(x)", ids, list), 0u) << Narrow(auth->QVGetErrorText());
        // The group DN "cn=Sales (EU),..." is searched escaped; the primary group follows
        // (the LDAP provider finds 513 only once the group is known to its id map).
        EXPECT_TRUE(list.starts_with(u"2003|Sales (EU)|")) << Narrow(list);
        ASSERT_EQ(auth->GenMembership(u"user0001", ids, list), 0u) << Narrow(auth->QVGetErrorText());
        EXPECT_NE(list.find(u"2001|Inner|"), qvString::npos) << Narrow(list);
        EXPECT_NE(list.find(u"544|Administrators|"), qvString::npos) << Narrow(list);
        // Staff lists user0001 only through the nested group Inner, so it must not appear here.
        EXPECT_EQ(list.find(u"Staff"), qvString::npos) << "memberOf holds direct memberships only";
        // Only the Active Directory provider is required to report the primary group 513 on this
        // path.
        if (authType == 3) {
            EXPECT_NE(list.find(u"513|Domain Users|"), qvString::npos) << Narrow(list);
        }
    }
}

TEST_F(LdapProviders, BaseDnListsAndClassAndCategoryClauses) {
    struct Case {
        const char* what;
        qvString bases, classes, categories;
        // The LDAP provider's full group list ignores the category setting, so for "computer" the
        // LDAP count stays 5 while Active Directory finds 0.
        std::size_t ldapGroups, adGroups;  // the LDAP provider's group list has no category clause
    };
    const Case cases[] = {
        {"both bases", kGroups + u";;" + kUsers, u"group", u"*", 46, 46},
        {"groups only", kGroups, u"group", u"*", 5, 5},
        {"empty list searches nothing", u"", u"group", u"*", 0, 0},
        {"category clause", kGroups, u"group", u"group", 5, 5},
        {"category that no entry has", kGroups, u"group", u"computer", 5, 0},
        {"class that no entry has", kGroups, u"computer|volume", u"*", 0, 0},
    };
    for (std::uint32_t authType : {4u, 3u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " AuthType " + std::to_string(authType));
            // No log is attached here, since only counts and lookups are checked.
            auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
            auth->SetClock(clock.Function());
            Use(authType);
            auth->SetLDAPGroupsBaseDN(c.bases);
            auth->SetValue(u"LDAPGroupClassFilter", c.classes);
            auth->SetValue(u"LDAPGroupCategoryFilter", c.categories);
            EXPECT_EQ(auth->CacheGroups(u""), 0u) << Narrow(auth->QVGetErrorText());
            EXPECT_EQ(auth->GroupCache().Count(), authType == 4 ? c.ldapGroups : c.adGroups);
            // A lookup has the category clause with both providers.
            auth->FlushEntireCache(FXUA_CACHE_GROUPS);
            // Staff is found only when its base is listed, the class filter is "group" and the
            // category is not one that excludes it.
            EXPECT_EQ(static_cast<bool>(auth->GetGroupInfo(u"Staff")),
                      c.bases.find(kGroups) != qvString::npos && c.classes == u"group" &&
                          c.categories != u"computer");
        }
    }
    // A list of names: each escaped, so "group0*" names no group.
    auth->FlushEntireCache(FXUA_CACHE_GROUPS);
    auth->SetLDAPGroupsBaseDN(kGroups + u";" + kUsers);
    auth->SetValue(u"LDAPGroupCategoryFilter", u"*");
    auth->SetValue(u"LDAPGroupClassFilter", u"group");
    // Each listed name is escaped, so "group0*" is a literal name that no group has and only two
    // groups are cached.
    EXPECT_EQ(auth->CacheGroups(u"Staff|Sales (EU)|group0*"), 0u);
    EXPECT_EQ(auth->GroupCache().Count(), 2u);
}

// --- binds and the session -------------------------------------------------------------------

TEST_F(LdapProviders, BindForms) {
    struct Case {
        const char* what;
        std::int32_t method;
        qvString user, password, domain;
        std::uint32_t error;
        std::int32_t subError;
    };
    // A wrong password gives error 1118 with LDAP result code 49 as the sub error, and nothing is
    // returned.
    const Case cases[] = {
        {"anonymous", kSimple, u"", u"", u"corp.example", 0, 0},
        {"simple", kSimple, kService, kServicePassword, u"corp.example", 0, 0},
        {"simple, wrong password", kSimple, kService, u"wrong", u"corp.example", 1118, 49},
        {"identity with the domain", kDigest, u"svc", kServicePassword, u"corp.example", 0, 0},
        // A name with an at sign carries its realm: the domain setting is not used.
        {"identity user@realm", kDigest, u"svc@corp.example", kServicePassword, u"other.example", 0, 0},
        {"identity, wrong password", kDigest, u"svc", u"wrong", u"corp.example", 1118, 49},
    };
    for (std::uint32_t authType : {4u, 3u}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " AuthType " + std::to_string(authType));
#ifdef _WIN32
            // On Windows only the simple binds run.
            if (c.method != kSimple) continue;  // the identity bind is tested natively
#endif
            auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
            auth->SetClock(clock.Function());
            Use(authType);
            // Set after Use, so the domain of each case replaces the default one.
            auth->SetValue(u"AuthDomainName", c.domain);
            Bind(c.method, c.user, c.password);
            auto user = auth->GetUserInfo(u"user0002");
            EXPECT_EQ(auth->QVGetLastError(), c.error) << Narrow(auth->QVGetErrorText());
            EXPECT_EQ(auth->QVGetLastSubError(), c.subError);
            // A user comes back exactly when no error was reported.
            EXPECT_EQ(static_cast<bool>(user), c.error == 0);
            if (c.error != 0) {
                EXPECT_TRUE(auth->QVGetLastSubErrorStr().starts_with(u"Bind Failed: "));
            }
        }
    }
}

TEST_F(LdapProviders, IdentityBindPassesTheDomainOnlyForAPlainName) {
    QVX_NATIVE_ONLY();
    struct Case {
        qvString user, domain, trace;
    };
    const Case cases[] = {
        {u"svc", u"corp.example", u"ident.Domain=corp.example,ident.User=svc,"},
        {u"svc@corp.example", u"other.example", u"ident.Domain=,ident.User=svc@corp.example,"},
    };
    for (const auto& c : cases) {
        auth->SetValue(u"AuthDomainName", c.domain);
        Bind(kDigest, c.user, kServicePassword);
        auth->FlushEntireCache(FXUA_CACHE_USERS);
        // More than 120 seconds later the session is not reused, so each case binds again and logs
        // its own trace.
        clock.now += 1000;  // a new session
        EXPECT_TRUE(auth->GetUserInfo(u"user0002")) << Narrow(auth->QVGetErrorText());
        // The domain goes into the identity only for a plain name. A user@realm name is passed
        // whole with an empty domain.
        EXPECT_TRUE(log.Has(c.trace)) << Narrow(c.trace);
    }
}

TEST_F(LdapProviders, AnIdentityMechanismTheMachineLacksIsNamed) {
    QVX_NATIVE_ONLY();
    Bind(kNegotiate, u"svc", kServicePassword);
    EXPECT_FALSE(auth->GetUserInfo(u"user0002"));
    // The error names the mechanism, so an administrator can see what the machine lacks.
    EXPECT_EQ(auth->QVGetLastError(), 1115u);
    EXPECT_NE(auth->QVGetLastSubErrorStr().find(u"GSS-SPNEGO"), qvString::npos)
        << Narrow(auth->QVGetLastSubErrorStr());
}

TEST_F(LdapProviders, BindPasswordAppearsNowhere) {
    const qvString secret = u"S3cret-Pass!word";
    // Debug logging is on, so the bind paths write their detailed lines, which must hide the
    // password.
    auth->SetSigned(u"AuthDebug", 1);
    for (std::int32_t method : {kSimple, kDigest, kNegotiate}) {
        for (std::uint32_t authType : {4u, 3u}) {
            auth->SetSigned(u"AuthType", static_cast<std::int32_t>(authType));
            // The simple bind names a DN, the identity binds name an account.
            Bind(method, method == kSimple ? kService : u"svc", secret);
            auth->FlushEntireCache(FXUA_CACHE_USERS);
            // The secret is not svc's password, so every bind fails and produces error texts to
            // inspect.
            EXPECT_FALSE(auth->GetUserInfo(u"user0002"));
            qvString ids, list;
            auth->GenMembers(u"Staff", ids, list);
            for (const qvString& text : {auth->QVGetErrorText(), auth->QVGetLastSubErrorStr(),
                                         auth->QVGetLastErrorStr()})
                EXPECT_EQ(text.find(secret), qvString::npos) << Narrow(text);
        }
    }
    // More than five log lines carry the placeholder in place of the password.
    EXPECT_GT(Count(u"<hidden>"), 5u);
    for (const auto& line : log.Lines()) EXPECT_EQ(line.text.find(secret), qvString::npos) << Narrow(line.text);
    // A fragment of the secret must not appear either.
    EXPECT_FALSE(log.Has(u"Pass!word"));
}

TEST_F(LdapProviders, SessionReusedFor120SecondsThenOpenedAgain) {
    for (std::uint32_t authType : {4u, 3u}) {
        SCOPED_TRACE(authType);
        auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
        LogCapture lines;
        lines.Attach(*auth);
        auth->SetClock(clock.Function());
        Use(authType);
        // Counts lines only in this case's capture, not in the fixture's log.
        auto count = [&](qvStringView part) {
            std::size_t n = 0;
            for (const auto& line : lines.Lines()) n += line.text.find(part) != qvString::npos;
            return n;
        };
        const qvStringView opened = u"-> ldap_init(";
        ASSERT_TRUE(auth->GetUserInfo(u"user0001"));
        EXPECT_EQ(count(opened), 1u);
        // Exactly 120 seconds old, the session is still reused.
        clock.now += 120;
        ASSERT_TRUE(auth->GetUserInfo(u"user0002"));
        EXPECT_EQ(count(opened), 1u) << "120 seconds old: still used";
        // One second more and a new session is opened, the old one being closed first.
        clock.now += 1;
        ASSERT_TRUE(auth->GetUserInfo(u"user0003"));
        EXPECT_EQ(count(opened), 2u) << "older: opened again";
        EXPECT_EQ(count(u"disconnect() completed."), 1u) << "the old one was closed";
        // The capture is a local declared after auth was assigned, so the object that logs to it
        // is released before the capture goes out of scope.
        auth = {};  // before the capture it logs to
    }
}

TEST_F(LdapProviders, DirectoryStoppedMidOperationThenBack) {
    if (!s_directory->CanRestart()) GTEST_SKIP() << "the directory is started outside this run";
    for (std::uint32_t authType : {4u, 3u}) {
        SCOPED_TRACE(authType);
        Use(authType);
        auth->FlushEntireCache(FXUA_CACHE_USERS);
        ASSERT_TRUE(auth->GetUserInfo(u"user0001"));
        // The session opened above now points at a stopped server.
        s_directory->Stop();
        EXPECT_FALSE(auth->GetUserInfo(u"user0002"));
        // The failure surfaces as a search error carrying the library's code and text.
        EXPECT_EQ(auth->QVGetLastError(), FXUA_ERR_LDAP_SEARCH);
        EXPECT_NE(auth->QVGetLastSubError(), 0);
        EXPECT_TRUE(auth->QVGetLastSubErrorStr().starts_with(u"ldap_search_s: ")) << Narrow(auth->QVGetLastSubErrorStr());
        ASSERT_TRUE(s_directory->Start());
        // The same object recovers once the directory is back, with no new object or settings.
        auto user = auth->GetUserInfo(u"user0002");
        EXPECT_TRUE(user) << Narrow(auth->QVGetErrorText());
    }
}

// --- TLS -------------------------------------------------------------------------------------

TEST_F(LdapProviders, TlsVerifiesTheServer) {
    QVX_NATIVE_ONLY();
    struct Case {
        const char* what;
        qvString host;
        bool trustCa;
        std::uint32_t error;
    };
    const Case cases[] = {
        {"trusted CA, certificate for 127.0.0.1", u"127.0.0.1", true, 0},
        {"CA not trusted", u"127.0.0.1", false, FXUA_ERR_LDAP_OPEN},
        // libldap checks "localhost" against the peer's own host name, which the certificate
        // does not hold either.
        {"certificate does not name the host", u"localhost", true, FXUA_ERR_LDAP_OPEN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
        auth->SetClock(clock.Function());
        Use(4);
        auth->SetSigned(u"LDAPServerSSL", 1);
        auth->SetSigned(u"LDAPServerPort", s_directory->TlsPort());
        auth->SetValue(u"AuthPCName", c.host);
        // An empty CA file is the system's trust store, which does not hold the test CA.
        auth->SetLdapTrustedCAFile(c.trustCa ? WidenAscii(s_directory->CaFile()) : u"");
        auto user = auth->GetUserInfo(u"user0002");
        EXPECT_EQ(auth->QVGetLastError(), c.error) << Narrow(auth->QVGetErrorText());
        if (c.error) {
            EXPECT_NE(auth->QVGetLastSubErrorStr().find(u"could not be verified"), qvString::npos)
                << Narrow(auth->QVGetLastSubErrorStr());
        } else {
            EXPECT_TRUE(user);
        }
    }
}

TEST_F(LdapProviders, PlainLdapStaysPlain) {
    // Without LDAPServerSSL the TLS port is spoken to in plain LDAP, which it does not answer.
    auth->SetSigned(u"LDAPServerPort", s_directory->TlsPort());
    // A short timeout keeps the unanswered connection attempt from holding up the run.
    auth->SetValue(u"LDAPServerTimeout", u"5");
    EXPECT_FALSE(auth->GetUserInfo(u"user0002"));
    // The failure comes at the bind, not at open.
    EXPECT_EQ(auth->QVGetLastError(), FXUA_ERR_LDAP_BIND);
}

// --- entry parsing ---------------------------------------------------------------------------

TEST(fxLdapEntryParsing, IdKinds) {
    // Here the object only supplies the attribute settings and new records: no directory is
    // contacted.
    auto auth = qvRef<fxUserAuth>::Adopt(new fxUserAuth);
    struct Case {
        const char* what;
        qvString attribute;
        std::string value;
        fxLdapIdKinds kinds;
        std::uint32_t id;
        qvString nativeId;
    };
    const std::string guid = testing::GuidBytes(7);
    // A 28-byte SID is read as a SID under any attribute name, but 16 bytes count as a SID only
    // under objectSid and are a GUID otherwise. Text ids are read only with BinaryOrText.
    const Case cases[] = {
        {"28-byte SID under any name", u"someSid", testing::DomainSid(4321), fxLdapIdKinds::Binary,
         4321, u"S-1-5-21-1111-2222-3333-4321"},
        {"16-byte SID named objectSID", u"OBJECTSID", testing::SidBytes({32, 545}),
         fxLdapIdKinds::Binary, 545, u"S-1-5-32-545"},
        {"16 bytes under another name: a GUID", u"someSid", guid, fxLdapIdKinds::Binary, 0,
         fxGuidText(guid)},
        {"text id 1234Z", u"someSid", "1234Z", fxLdapIdKinds::BinaryOrText, 1234, u"1234Z"},
        {"text id of no number", u"someSid", "abc", fxLdapIdKinds::BinaryOrText, 0, u"abc"},
        {"text ids only for LDAP", u"someSid", "1234Z", fxLdapIdKinds::Binary, 0, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auth->SetValue(u"LDAPAttrUserId", u"someSid");
        auth->SetValue(u"LDAPAttrGroupId", u"someSid");
        // The 16-byte SID case needs both id attributes named objectSid, in a different case from
        // the entry's attribute name.
        if (c.attribute == u"OBJECTSID") {
            auth->SetValue(u"LDAPAttrUserId", u"objectSid");
            auth->SetValue(u"LDAPAttrGroupId", u"objectSid");
        }
        platform::LdapEntry entry;
        entry.dn = u"cn=x,dc=corp";
        entry.attributes.push_back({c.attribute, {c.value}});
        // The name attribute is present, but the DN attribute is not, so the record must take the
        // entry's own DN.
        entry.attributes.push_back({u"sAMAccountName", {"x"}});
        auto user = auth->NewUserRec();
        fxParseLdapUser(fxLdapUserAttrs(*auth), entry, c.kinds, *user);
        EXPECT_EQ(user->m_dwUserId, c.id);
        EXPECT_EQ(user->m_strNativeId, c.nativeId);
        EXPECT_EQ(user->m_strUsername, u"x");
        EXPECT_EQ(user->m_strDN, u"cn=x,dc=corp") << "the entry's own DN when the attribute is absent";
        EXPECT_TRUE(user->m_bEnabled) << "no account control flags: enabled";
        auto group = auth->NewGroupRec();
        // The group parser must read the id the same way as the user parser above.
        fxParseLdapGroup(fxLdapGroupAttrs(*auth), entry, c.kinds, *group);
        EXPECT_EQ(group->m_dwGroupId, c.id);
        EXPECT_EQ(group->m_strNativeId, c.nativeId);
    }
}

}  // namespace
}  // namespace qvx
