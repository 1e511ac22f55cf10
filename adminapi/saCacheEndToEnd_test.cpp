// The session's settings cache and cursors against the real reference service: entries are
// keyed by (server, name) as the service tells names apart, the session's own writes drop what
// they change, a server's settings are never answered from another server's, and a cursor keeps
// walking the list it started on.
#ifdef QVX_HAVE_ADMIND
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "adminapi/saParams.h"
#include "adminapi/saSupport.h"
#include "adminapi/saTestPeer.h"
#include "foundation/qvuSkinnyWide.h"
#include "params/fxGroupParams.h"
#include "params/fxServerParams.h"
#include "params/fxUserParams.h"
#include "service/testing/AdmindProcess.h"

namespace qvx::test {
namespace {

// Evaluated during static initialization, before any test runs; the value is kept only so the call
// is made.
[[maybe_unused]] const bool g_cacheStore = testing::UseTemporaryRegistryStore();
// setenv with overwrite 0 keeps any QVX_SECRET_KEY already in the environment; it is set before
// SetUpTestSuite starts the service.
[[maybe_unused]] const bool g_cacheKey =
    ::setenv("QVX_SECRET_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 0) == 0;

// Widens byte by byte, so only ASCII text converts correctly; used for numbers and for the
// service's address and credentials.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

class saCacheEndToEnd : public ::testing::Test {
protected:
    // One service process serves every test of the suite; each test creates its own servers and
    // deletes them at its end.
    static void SetUpTestSuite() { s_service = new testing::AdmindProcess(); }
    static void TearDownTestSuite() {
        delete s_service;
        s_service = nullptr;
    }
    // Each test gets a new session with an empty cache, logged in as the service's administrator
    // with a 10-second timeout.
    void SetUp() override {
        ASSERT_EQ(saOpenRemoteHttpSessionEx(&h, W(Wide(s_service->Address()).c_str()),
                                            W(Wide(s_service->AdminUser()).c_str()),
                                            W(Wide(s_service->AdminPassword()).c_str()), 10),
                  SA_OK);
    }
    void TearDown() override {
        // A test may close h itself, setting it null first, as the key test does.
        if (h) saHelpCloseHttpSession(h);
    }

    // A user's setting, or "error N".
    qvString Attr(const char16_t* server, const char16_t* user, const char16_t* key) {
        // Zero-filled so an empty result reads as an empty string; 256 is the size passed, counted
        // in characters.
        saChar buffer[256] = {};
        const saResult r = saUserGetAttr(h, W(server), W(user), W(key), buffer, 256);
        // Example: a user the service does not know gives "error 1012" (SA_E_COMMAND), which the
        // tests compare against.
        return r == SA_OK ? Text(buffer) : u"error " + Wide(std::to_string(r));
    }
    void MakeServer(const char16_t* server) { ASSERT_EQ(saServerCreate(h, W(server), W(u"")), SA_OK); }
    void MakeUser(const char16_t* server, const char16_t* user, const char16_t* fullName) {
        ASSERT_EQ(saUserCreate(h, W(server), W(user), W(u"")), SA_OK);
        ASSERT_EQ(saUserSetAttr(h, W(server), W(user), W(u"FullName"), W(fullName)), SA_OK);
    }

    static testing::AdmindProcess* s_service;
    saHandle h = nullptr;
};
testing::AdmindProcess* saCacheEndToEnd::s_service = nullptr;

// Servers "cc" and "cc-x" with users "x-u" and "u": joined with "-" both would read "cc-x-u", so
// only a (server, name) key tells them apart.
TEST_F(saCacheEndToEnd, ServerAndNameArePartsOfTheKeyNotAJoinedText) {
    MakeServer(u"cc");
    MakeServer(u"cc-x");
    MakeUser(u"cc", u"x-u", u"user x-u of cc");
    MakeUser(u"cc-x", u"u", u"user u of cc-x");
    // A session that has read one of them answers the other with its own settings.
    saHandle fresh = h;
    h = nullptr;
    saHelpCloseHttpSession(fresh);
    SetUp();
    EXPECT_EQ(Attr(u"cc", u"x-u", u"FullName"), u"user x-u of cc");
    EXPECT_EQ(Attr(u"cc-x", u"u", u"FullName"), u"user u of cc-x");
    // And a write through one reaches only its own entry.
    ASSERT_EQ(saUserSetAttr(h, W(u"cc-x"), W(u"u"), W(u"FullName"), W(u"changed")), SA_OK);
    // The other entry still shows its own value, so the write dropped only the entry of (cc-x, u).
    EXPECT_EQ(Attr(u"cc", u"x-u", u"FullName"), u"user x-u of cc");
    EXPECT_EQ(Attr(u"cc-x", u"u", u"FullName"), u"changed");
    ASSERT_EQ(saServerDelete(h, W(u"cc")), SA_OK);
    ASSERT_EQ(saServerDelete(h, W(u"cc-x")), SA_OK);
}

// Server and user names match ignoring case, so a write through "case" and "CAROL" must drop the
// entry read as "Case" and "carol".
TEST_F(saCacheEndToEnd, NamesThatDifferInCaseShareOneEntry) {
    MakeServer(u"Case");
    MakeUser(u"Case", u"carol", u"Carol");
    EXPECT_EQ(Attr(u"Case", u"carol", u"FullName"), u"Carol");
    ASSERT_EQ(saUserSetAttr(h, W(u"case"), W(u"CAROL"), W(u"FullName"), W(u"Carol Cooper")), SA_OK);
    // Read again through the first spelling and a third one, both see the new value.
    EXPECT_EQ(Attr(u"Case", u"carol", u"FullName"), u"Carol Cooper");
    EXPECT_EQ(Attr(u"CASE", u"Carol", u"FullName"), u"Carol Cooper");
    ASSERT_EQ(saServerDelete(h, W(u"Case")), SA_OK);
}

TEST_F(saCacheEndToEnd, DeleteAndCreateDropTheCachedSettings) {
    MakeServer(u"Again");
    MakeUser(u"Again", u"dora", u"Dora");
    // A distinctive value in an ordinary setting, so a user created again can be checked for the
    // old set's leftovers.
    ASSERT_EQ(saUserSetAttr(h, W(u"Again"), W(u"dora"), W(u"CreationDateTime"), W(u"old password")), SA_OK);
    EXPECT_EQ(Attr(u"Again", u"dora", u"CreationDateTime"), u"old password");

    ASSERT_EQ(saUserDelete(h, W(u"Again"), W(u"dora")), SA_OK);
    // 1012 shows the cache gave no stale set after the delete; FetchItem keeps nothing when the
    // read fails.
    EXPECT_EQ(Attr(u"Again", u"dora", u"FullName"), u"error 1012");  // gone, not the old values

    ASSERT_EQ(saUserCreate(h, W(u"Again"), W(u"dora"), W(u"")), SA_OK);
    EXPECT_EQ(Attr(u"Again", u"dora", u"FullName"), u"");
    // A user created anew under the same name must not show the deleted user's value.
    EXPECT_NE(Attr(u"Again", u"dora", u"CreationDateTime"), u"old password");

    // A rename: the old name is gone, the new one reads the user's settings.
    ASSERT_EQ(saUserSetAttr(h, W(u"Again"), W(u"dora"), W(u"FullName"), W(u"Dora D")), SA_OK);
    ASSERT_EQ(saUserSetAttr(h, W(u"Again"), W(u"dora"), W(u"Username"), W(u"dorothy")), SA_OK);
    // Renaming through the Username setting leaves the old name unknown to both the service and
    // the cache.
    EXPECT_EQ(Attr(u"Again", u"dora", u"FullName"), u"error 1012");
    EXPECT_EQ(Attr(u"Again", u"dorothy", u"FullName"), u"Dora D");

    // A group deleted and created again has none of the old one's settings.
    uint32_t id = 0;
    ASSERT_EQ(saGroupCreate(h, W(u"Again"), W(u"Ops"), &id), SA_OK);
    ASSERT_EQ(saGroupAddUser(h, W(u"Again"), W(u"Ops"), W(u"dorothy")), SA_OK);
    saChar name[64];
    uint32_t member = 0;
    ASSERT_EQ(saGroupMembersFirst(h, W(u"Again"), W(u"Ops"), name, 64, &member), SA_OK);
    EXPECT_EQ(Text(name), u"dorothy");
    ASSERT_EQ(saGroupDelete(h, W(u"Again"), W(u"Ops")), SA_OK);
    ASSERT_EQ(saGroupCreate(h, W(u"Again"), W(u"Ops"), &id), SA_OK);
    // The recreated group has no members, so the first member call already ends the enumeration.
    EXPECT_EQ(saGroupMembersFirst(h, W(u"Again"), W(u"Ops"), name, 64, &member), SA_E_END);
    ASSERT_EQ(saServerDelete(h, W(u"Again")), SA_OK);
}

TEST_F(saCacheEndToEnd, SettingsReadLongAgoLeaveTheCacheAndAreReadAgain) {
    MakeServer(u"Many");
    MakeUser(u"Many", u"first", u"First");
    EXPECT_EQ(Attr(u"Many", u"first", u"FullName"), u"First");
    // Another administrator changes the user; this session still holds what it read.
    saHandle other = nullptr;
    ASSERT_EQ(saOpenRemoteHttpSessionEx(&other, W(Wide(s_service->Address()).c_str()),
                                        W(Wide(s_service->AdminUser()).c_str()),
                                        W(Wide(s_service->AdminPassword()).c_str()), 10),
              SA_OK);
    ASSERT_EQ(saUserSetAttr(other, W(u"Many"), W(u"first"), W(u"FullName"), W(u"Changed")), SA_OK);
    saHelpCloseHttpSession(other);
    // Still the cached "First": no write through this session dropped the entry.
    EXPECT_EQ(Attr(u"Many", u"first", u"FullName"), u"First");

    // Reading more users than the cache holds drops the one read longest ago.
    const std::size_t limit = CsaHttpSession::kItemCacheLimit;
    // kItemCacheLimit new users are each read once, so by the end the entry used longest ago,
    // "first", has been evicted.
    for (std::size_t i = 0; i < limit; ++i) {
        const qvString name = u"u" + Wide(std::to_string(i));
        ASSERT_EQ(saUserCreate(h, W(u"Many"), W(name.c_str()), W(u"")), SA_OK);
        EXPECT_EQ(Attr(u"Many", name.c_str(), u"FullName"), u"");
    }
    // The cache never grows past the limit, because MakeRoom evicts before each insert.
    EXPECT_LE(saSessionOf(h)->CachedUsers(), limit);
    // Evicted, the user is read from the service again and shows the other session's change.
    EXPECT_EQ(Attr(u"Many", u"first", u"FullName"), u"Changed");
    ASSERT_EQ(saServerDelete(h, W(u"Many")), SA_OK);
}

TEST_F(saCacheEndToEnd, ServerSettingsOfAMissingServerFail) {
    MakeServer(u"Present");
    ASSERT_EQ(saServerSetAttr(h, W(u"Present"), W(u"MaxConnects"), W(u"42")), SA_OK);
    saChar value[64] = {};
    ASSERT_EQ(saServerGetAttr(h, W(u"Present"), W(u"MaxConnects"), value, 64), SA_OK);
    EXPECT_EQ(Text(value), u"42");
    value[0] = 0;
    // A server the service does not know fails instead of answering with defaults or another
    // server's settings, and the buffer is left empty.
    EXPECT_EQ(saServerGetAttr(h, W(u"Absent"), W(u"MaxConnects"), value, 64), SA_E_COMMAND);
    EXPECT_EQ(Text(value), u"");
    ASSERT_EQ(saServerDelete(h, W(u"Present")), SA_OK);
    // After deletion the server's cached set must no longer answer.
    EXPECT_EQ(saServerGetAttr(h, W(u"Present"), W(u"MaxConnects"), value, 64), SA_E_COMMAND);
}

TEST_F(saCacheEndToEnd, CursorsKeepWalkingTheirOwnList) {
    MakeServer(u"Walk A");
    MakeServer(u"Walk B");
    uint32_t id = 0;
    for (const char16_t* group : {u"A1", u"A2"}) ASSERT_EQ(saGroupCreate(h, W(u"Walk A"), W(group), &id), SA_OK);
    ASSERT_EQ(saGroupCreate(h, W(u"Walk B"), W(u"B1"), &id), SA_OK);
    MakeUser(u"Walk A", u"ann", u"Ann");
    MakeUser(u"Walk A", u"abe", u"Abe");
    MakeUser(u"Walk B", u"bea", u"Bea");

    saChar name[64];
    std::vector<qvString> groups;
    saResult r = saGroupEnumFirst(h, W(u"Walk A"), name, 64, &id);
    ASSERT_EQ(r, SA_OK);
    groups.push_back(Text(name));
    saChar* other = nullptr;
    // Loading another server's lists in between replaces the session's lists; the group cursor
    // keeps its own shared copy.
    ASSERT_EQ(saUserEnum(h, W(u"Walk B"), &other), SA_OK);  // loads Walk B's lists
    saFree(other);
    while ((r = saGroupEnumNext(h, name, 64, &id)) == SA_OK) groups.push_back(Text(name));
    EXPECT_EQ(r, SA_E_END);
    // Everyone comes first, ahead of the groups created, and nothing of Walk B appears.
    EXPECT_EQ(groups, (std::vector<qvString>{u"Everyone", u"A1", u"A2"}));

    std::vector<qvString> users;
    // A null group enumerates every user of Walk A.
    ASSERT_EQ(saGroupMembersFirst(h, W(u"Walk A"), nullptr, name, 64, &id), SA_OK);
    users.push_back(Text(name));
    ASSERT_EQ(saUserEnum(h, W(u"Walk B"), &other), SA_OK);
    saFree(other);
    while (saGroupMembersNext(h, name, 64, &id) == SA_OK) users.push_back(Text(name));
    // Only Walk A's two users, in the order created, even though Walk B's lists were loaded in
    // between.
    EXPECT_EQ(users, (std::vector<qvString>{u"ann", u"abe"}));
    ASSERT_EQ(saServerDelete(h, W(u"Walk A")), SA_OK);
    ASSERT_EQ(saServerDelete(h, W(u"Walk B")), SA_OK);
}

TEST_F(saCacheEndToEnd, OneMemberKeepsTheSemicolonOfItsName) {
    MakeServer(u"Semi");
    uint32_t id = 0;
    ASSERT_EQ(saGroupCreate(h, W(u"Semi"), W(u"G"), &id), SA_OK);
    for (const char16_t* user : {u"alice", u"mallory", u"alice;mallory"}) MakeUser(u"Semi", user, u"x");
    // One name containing ";" is added as a single member, not split into alice and mallory.
    ASSERT_EQ(saGroupAddMember(h, W(u"Semi"), W(u"G"), W(u"alice;mallory")), SA_OK);
    std::vector<qvString> members;
    saChar name[64];
    for (saResult r = saGroupMembersFirst(h, W(u"Semi"), W(u"G"), name, 64, &id); r == SA_OK;
         r = saGroupMembersNext(h, name, 64, &id))
        members.push_back(Text(name));
    EXPECT_EQ(members, (std::vector<qvString>{u"alice;mallory"}));
    // A tab in the member text is refused with an argument error.
    EXPECT_EQ(saGroupAddMember(h, W(u"Semi"), W(u"G"), W(u"alice\tmallory")), SA_E_ARGUMENT);
    ASSERT_EQ(saServerDelete(h, W(u"Semi")), SA_OK);
}

// The cached users of a server share one copy of the server's settings and one of each group's
// in their parent chains, resolve every inherited value as a set read on its own does, and a
// group's settings written through the session reach the users read after it.
TEST_F(saCacheEndToEnd, CachedUsersShareTheirParentCopiesAndInheritAsAlone) {
    MakeServer(u"Share");
    // The server's value 70 is what users outside Remote inherit.
    ASSERT_EQ(saServerSetAttr(h, W(u"Share"), W(u"MaxConnectsCnt"), W(u"70")), SA_OK);
    std::uint32_t staff = 0;
    std::uint32_t remote = 0;
    ASSERT_EQ(saGroupCreate(h, W(u"Share"), W(u"Staff"), &staff), SA_OK);
    ASSERT_EQ(saGroupCreate(h, W(u"Share"), W(u"Remote"), &remote), SA_OK);
    auto setGroup = [&](std::uint32_t id, const char16_t* count) {
        // Built with a null server and the group's id; only the keys listed below are written to
        // the service.
        saParamsPtr<fxGroupParams> group(new fxGroupParams(nullptr, id));
        ASSERT_TRUE(group->SetParam(u"MaxConnects", u"1"));
        ASSERT_TRUE(group->SetParam(u"MaxConnectsCnt", count));
        // The key list ends with a null pointer.
        const saChar* keys[] = {W(u"MaxConnects"), W(u"MaxConnectsCnt"), nullptr};
        ASSERT_EQ(saGroupSetParams(h, W(u"Share"), id, keys, group.get()), SA_OK);
    };
    setGroup(remote, u"30");
    const int users = 10;
    auto name = [](int i) { return u"s" + Wide(std::to_string(i)); };
    for (int i = 0; i < users; ++i) {
        MakeUser(u"Share", name(i).c_str(), u"x");
        ASSERT_EQ(saGroupAddMember(h, W(u"Share"), W(u"Staff"), W(name(i).c_str())), SA_OK);
        // Even-numbered users also join Remote, so they inherit its count while odd ones fall back
        // to the server's 70.
        if (i % 2 == 0) {
            ASSERT_EQ(saGroupAddMember(h, W(u"Share"), W(u"Remote"), W(name(i).c_str())), SA_OK);
        }
    }

    CsaHttpSession& session = *saSessionOf(h);
    auto checkAll = [&](const char16_t* evenCount) {
        // Reading each user once fills the cache with all ten, well under the limit of 64.
        for (int i = 0; i < users; ++i) ASSERT_EQ(Attr(u"Share", name(i).c_str(), u"FullName"), u"x");
        EXPECT_EQ(session.CachedUsers(), static_cast<std::size_t>(users));
        // Ten users share four parent copies: the server, Everyone, Staff and Remote.
        EXPECT_EQ(session.SharedParents(), 4u) << "the server, Everyone, Staff and Remote, once each";
        // Each cached set beside the same user read into a set of its own.
        saParamsPtr<fxServerParams> server(new fxServerParams);
        // The standalone reads below use this separate server set, so their parents never come
        // from the pool.
        ASSERT_TRUE(session.GetServerConfig(*server));
        for (int i = 0; i < users; ++i) {
            // A cache hit without refresh; for most users this makes a condensed entry live again
            // from its XML and held parents.
            fxUserParams* cached = session.FetchUser(name(i), false);
            ASSERT_NE(cached, nullptr);
            saParamsPtr<fxUserParams> alone(new fxUserParams(server.get()));
            ASSERT_TRUE(session.GetUserConfig(name(i).c_str(), *alone));
            ASSERT_EQ(cached->GetParentCount(), alone->GetParentCount());
            EXPECT_TRUE(cached->SameSettings(*alone)) << "user " << i;
            qvString cachedXml;
            qvString aloneXml;
            EXPECT_EQ(cached->GetXML(cachedXml, fxUserParams::kTag), 0u);
            EXPECT_EQ(alone->GetXML(aloneXml, fxUserParams::kTag), 0u);
            EXPECT_EQ(cachedXml, aloneXml) << "user " << i;
            for (std::size_t p = 0; p < alone->GetParentCount(); ++p)
                EXPECT_TRUE(cached->GetParent(p)->SameSettings(*alone->GetParent(p))) << "user " << i << " parent " << p;
            // Each shared key must resolve to the same value from the same level of the parent
            // chain in both sets.
            for (const qvString& key : fxSharedParams::SharedKeyNames()) {
                std::uint32_t levelCached = 0;
                std::uint32_t levelAlone = 0;
                ASSERT_EQ(cached->GetEffective(key, &levelCached), alone->GetEffective(key, &levelAlone))
                    << WideToUTF8(key);
                ASSERT_EQ(levelCached, levelAlone) << WideToUTF8(key);
            }
            // Example: user 4 is in Remote and gets "30" (later "31"); user 3 is not and gets the
            // server's "70".
            EXPECT_EQ(cached->GetEffective(u"MaxConnectsCnt"), i % 2 == 0 ? evenCount : u"70");
        }
    };
    checkAll(u"30");
    // The session's own write drops the users; read again, they inherit the new value.
    setGroup(remote, u"31");
    EXPECT_EQ(session.CachedUsers(), 0u);
    checkAll(u"31");
    ASSERT_EQ(saServerDelete(h, W(u"Share")), SA_OK);
    // Deleting the server drops its items, and pruning leaves no parent copy in the pool.
    EXPECT_EQ(session.SharedParents(), 0u) << "copies no cached set holds are released";
}

}  // namespace
}  // namespace qvx::test
#endif
