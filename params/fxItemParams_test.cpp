// The group and user settings: defaults, XML form, parent chain and inheritance, home folders,
// members, passwords and loading from the registry.
#include <gtest/gtest.h>

#include <map>
#include <memory>

#include "foundation/qvFormat.h"
#include "foundation/qvRegistry.h"
#include "foundation/qvuSkinnyWide.h"
#include "parambase/fxAppConfig.h"
#include "parambase/qvListPool.h"
#include "params/fxGroupParams.h"
#include "params/fxServerForms.h"
#include "params/fxServerParams.h"
#include "params/fxUserParams.h"
#include "platform/testing/TemporaryRegistry.h"
#include "userauth/fxUserAuthTestSupport.h"

namespace qvx {
namespace {

// Runs during static initialization, so every test below reads and writes the temporary registry
// store.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// The lists are reference counted, so Ptr gives its pointer to qvReleaser instead of deleting it.
template <class T>
using Ptr = std::unique_ptr<T, qvReleaser>;

// AuthType 0 gives the server its own user database; the tests use other values for a
// directory-backed server.
Ptr<fxServerParams> NewServer(std::uint32_t serverId, std::uint32_t authType = 0) {
    Ptr<fxServerParams> server(new fxServerParams);
    EXPECT_EQ(server->SetDefaults(serverId), 0u);
    server->GetUserAuth().SetSigned(u"AuthType", static_cast<std::int32_t>(authType));
    return server;
}

template <class T>
qvString Xml(T& list) {
    // Any error from QVGetErrorXML is ignored; the string holds whatever was written.
    qvString xml;
    list.QVGetErrorXML(xml);
    return xml;
}

// Groups the source hands out by id; the others cannot be had.
struct GroupStore {
    std::map<std::uint32_t, qvString> xml;  // the group's XML form
    std::vector<std::uint32_t> asked;

    fxGroupSource Source() {
        // Every id asked is recorded, even one that cannot be had. An id with no stored XML, or
        // XML that fails to load, answers false.
        return [this](std::uint32_t id, fxGroupParams& group) {
            asked.push_back(id);
            auto it = xml.find(id);
            return it != xml.end() && group.QVSetErrorXML(it->second) == 0;
        };
    }
    void Add(fxServerParams& server, std::uint32_t id, const std::map<qvString, qvString>& values) {
        // Values go through SetParam, so a name no table defines fails the expectation. A second
        // Add with the same id replaces the stored XML.
        Ptr<fxGroupParams> group(new fxGroupParams(&server, id));
        for (const auto& [name, value] : values) EXPECT_TRUE(group->SetParam(name, value)) << WideToUTF8(name);
        xml[id] = Xml(*group);
    }
};

TEST(fxIdList, ContainsAddsAndReadsIds) {
    qvString list;
    // Trace: the empty list becomes "|7|", then "|7|42|". The repeated 7 is refused and leaves the
    // list as it was.
    EXPECT_TRUE(fxIdListAdd(list, 7));
    EXPECT_EQ(list, u"|7|");
    EXPECT_TRUE(fxIdListAdd(list, 42));
    EXPECT_FALSE(fxIdListAdd(list, 7));
    EXPECT_EQ(list, u"|7|42|");
    EXPECT_TRUE(fxIdListContains(list, 42));
    EXPECT_FALSE(fxIdListContains(list, 4)) << "a prefix of an id is not the id";
    // "x", "0", the empty entry, the eleven-digit entry and "-2" all read as 0 and are dropped.
    EXPECT_EQ(fxIdListIds(u"|3|x|0||5|99999999999|-2|"), (std::vector<std::uint32_t>{3, 5}));
}

TEST(fxGroupParams, DefaultsAndBuiltIn) {
    Ptr<fxServerParams> server = NewServer(4);
    Ptr<fxGroupParams> group(new fxGroupParams(server.get(), 12));
    // Groups are level 2, users level 3 and the server level 1, as the chain tests below show.
    EXPECT_EQ(group->GetLevel(), 2u);
    EXPECT_EQ(group->GetGroupId(), 12u);
    EXPECT_EQ(group->GetValue(u"ServerId"), u"4");
    // "2" is the inherit value, so the group's shared switches take the server's settings by
    // default.
    EXPECT_EQ(group->GetValue(u"MaxConnects"), u"2") << "shared switches inherit";
    EXPECT_EQ(group->GetValue(u"AlwaysAllowLogin"), u"0");
    qvString xml = Xml(*group);
    EXPECT_TRUE(xml.starts_with(u"<fxGroupParams><GroupId>12</GroupId><GroupName></GroupName><Members></Members>"
                                u"<HomeDirEnabled>0</HomeDirEnabled><HomeDir></HomeDir>"
                                u"<AlwaysAllowLogin>0</AlwaysAllowLogin><FXShared>"))
        << WideToUTF8(xml);
    EXPECT_TRUE(xml.ends_with(u"</FXShared></fxGroupParams>"));

    // 99 and 100 bracket the built-in boundary.
    for (const auto& [id, builtIn] : {std::pair{0u, true}, {99u, true}, {100u, false}, {4000u, false}}) {
        group->SetGroupId(id);
        EXPECT_EQ(group->IsBuiltIn(), builtIn) << id;
    }
}

TEST(fxUserParams, DefaultsFollowTheServersUserDatabase) {
    Ptr<fxServerParams> own = NewServer(1, 0);
    Ptr<fxUserParams> user(new fxUserParams(own.get(), 5));
    EXPECT_EQ(user->GetLevel(), 3u);
    EXPECT_EQ(user->GetUserId(), 5u);
    // On a server with its own database a new user belongs to group 1. A directory server
    // (AuthType 3) leaves the membership empty.
    EXPECT_EQ(user->GetMembership(), u"|1|");
    EXPECT_EQ(user->GetEnabled(), 2);
    EXPECT_EQ(user->GetValue(u"AlwaysAllowLogin"), u"2");
    EXPECT_EQ(user->GetHomeDirInherit(), 1);
    EXPECT_EQ(user->GetValue(u"pwspTimeFormat"), u"dd-NNN-yyyy HH:mm");
    EXPECT_EQ(user->Find(u"SecurityPhrase")->GetType(), static_cast<std::uint32_t>(QVPARAM_BINARY));
    EXPECT_TRUE(user->IsMemberOf(1));

    Ptr<fxServerParams> directory = NewServer(2, 3);
    Ptr<fxUserParams> other(new fxUserParams(directory.get(), 6));
    EXPECT_EQ(other->GetMembership(), u"");

    const qvString xml = Xml(*user);
    std::size_t at = 0;
    // Each key must appear after the previous one, so the XML keeps KeyNames order, and all of
    // them come before the shared section.
    for (const qvString& key : fxUserParams::KeyNames()) {
        const std::size_t next = xml.find(u"<" + key + u">", at);
        ASSERT_NE(next, qvString::npos) << WideToUTF8(key) << " in its place";
        at = next;
    }
    EXPECT_LT(at, xml.find(u"<FXShared>"));
}

// A list with values of every kind, written and read into a fresh one, is equal to the first.
TEST(fxItemParams, XmlRoundTripGivesAnEqualList) {
    Ptr<fxServerParams> server = NewServer(3);

    Ptr<fxGroupParams> group(new fxGroupParams(server.get(), 101));
    // The values contain XML markup characters, non-ASCII text, a line break, list entries and
    // binary text, so the round trip covers escaping of each.
    group->SetGroupName(u"Sales & <Ops> 50%");
    group->AddMember(5);
    group->AddMember(9);
    ASSERT_TRUE(group->SetParam(u"HomeDir", u"D:\\groups\\sales"));
    ASSERT_TRUE(group->SetParam(u"MaxConnects", u"1"));
    ASSERT_TRUE(group->SetParam(u"WelcomeMsg", u"Grüß dich\r\n"));
    group->GetAccessParams().AddEntry(u"D:\\groups\\sales", u"RW");
    group->GetVirtFolders().AddEntry(u"D:\\v", u"E:\\real");

    Ptr<fxUserParams> user(new fxUserParams(server.get(), 5));
    user->SetUsername(u"bob");
    user->SetMembership(u"|1|101|");
    user->SetPrimaryGroupId(101);
    user->SetEnabled(1);
    ASSERT_TRUE(user->SetParam(u"SSLCertTimestamp", u"AAEC"));
    ASSERT_TRUE(user->SetParam(u"FullName", u"Bob \"B\" Builder"));
    ASSERT_TRUE(user->SetParam(u"DiskQuotaCnt", u"500"));

    // The copies hold the id-0 defaults, so before reading their XML differs from the source's.
    Ptr<fxGroupParams> groupCopy(new fxGroupParams(server.get()));
    Ptr<fxUserParams> userCopy(new fxUserParams(server.get()));
    for (auto [source, copy] : {std::pair<fxSharedParams*, fxSharedParams*>{group.get(), groupCopy.get()},
                                {user.get(), userCopy.get()}}) {
        const qvString xml = Xml(*source);
        EXPECT_NE(Xml(*copy), xml);
        // Clearing the flag first shows that reading the XML is what marks the copy modified.
        copy->SetModified(false);
        ASSERT_EQ(copy->QVSetErrorXML(xml), 0u);
        EXPECT_EQ(Xml(*copy), xml);
        EXPECT_TRUE(copy->IsModified());
    }
    EXPECT_EQ(groupCopy->GetGroupName(), u"Sales & <Ops> 50%");
    EXPECT_EQ(groupCopy->GetMembers(), u"|5|9|");
    EXPECT_EQ(groupCopy->GetAccessParams().GetCount(), 1u);
    EXPECT_EQ(userCopy->GetFullName(), u"Bob \"B\" Builder");
    EXPECT_EQ(userCopy->GetPrimaryGroupId(), 101);
}

TEST(fxItemParams, SetXmlTakesOwnKeysOutsideTheSharedSectionAndKeepsBadInput) {
    Ptr<fxServerParams> server = NewServer(3);
    Ptr<fxUserParams> user(new fxUserParams(server.get(), 5));
    const qvString before = Xml(*user);
    // One input is unterminated and the other has the wrong root; both must leave the list's XML
    // unchanged.
    for (const qvStringView bad : {qvStringView(u"<fxUserParams><Username>x</Username>"),
                                   qvStringView(u"<other><Username>x</Username></other>")}) {
        user->QVSetErrorXML(bad);
        EXPECT_EQ(Xml(*user), before) << WideToUTF8(bad);
    }
    // Own keys are matched without case, anywhere outside the shared section.
    ASSERT_EQ(user->QVSetErrorXML(u"<fxUserParams><Extra><USERNAME>carol</USERNAME></Extra></fxUserParams>"), 0u);
    EXPECT_EQ(user->GetUsername(), u"carol");
}

TEST(fxItemParams, SetParamChangesOnlyKeysATableDefines) {
    Ptr<fxServerParams> server = NewServer(3);
    Ptr<fxUserParams> user(new fxUserParams(server.get(), 5));
    const qvString before = Xml(*user);
    user->SetModified(false);
    // A name no table defines returns false, adds no key and does not mark the list modified.
    EXPECT_FALSE(user->SetParam(u"NoSuchKey", u"1"));
    EXPECT_FALSE(user->SetParam(u"username", u"x")) << "names match exactly";
    EXPECT_FALSE(user->Lookup(u"NoSuchKey"));
    EXPECT_EQ(Xml(*user), before);
    EXPECT_FALSE(user->IsModified());

    EXPECT_TRUE(user->SetParam(u"Username", u"dora"));
    // MaxConnectsCnt is a shared key, reached through fxSharedParams.
    EXPECT_TRUE(user->SetParam(u"MaxConnectsCnt", u"3"));
    qvString value;
    EXPECT_TRUE(user->GetParam(u"Username", value));
    EXPECT_EQ(value, u"dora");
    EXPECT_TRUE(user->GetParam(u"MaxConnectsCnt", value));
    EXPECT_EQ(value, u"3");
    EXPECT_FALSE(user->GetParam(u"NoSuchKey", value));
}

class fxUserChain : public ::testing::Test {
protected:
    void SetUp() override {
        // The server decides MaxConnects itself (switch 1) with a count of 100. Group 3 overrides
        // it with 30, group 5 switches it off with a count of 50, and only group 3 sets
        // FTPEnabled.
        ASSERT_TRUE(server->SetParam(u"MaxConnects", u"1"));
        ASSERT_TRUE(server->SetParam(u"MaxConnectsCnt", u"100"));
        ASSERT_TRUE(server->SetParam(u"FTPEnabled", u"1"));
        groups.Add(*server, 3, {{u"MaxConnects", u"1"}, {u"MaxConnectsCnt", u"30"}, {u"FTPEnabled", u"0"}});
        groups.Add(*server, 5, {{u"MaxConnects", u"0"}, {u"MaxConnectsCnt", u"50"}});
        groups.Add(*server, 8, {});  // inherits everything
    }

    Ptr<fxServerParams> server = NewServer(2);
    GroupStore groups;
};

TEST_F(fxUserChain, TheLastGroupThenTheServerSupplyInheritedValues) {
    Ptr<fxUserParams> user(new fxUserParams(server.get(), 5));
    // Group 4 is not in the store, so the source answers false for it.
    user->SetMembership(u"|3|5|4|8|");  // group 4 cannot be had: it is left out
    user->BuildParentChain(groups.Source());
    EXPECT_EQ(groups.asked, (std::vector<std::uint32_t>{3, 5, 4, 8}));
    EXPECT_EQ(user->GetParentCount(), 4u) << "the server, then groups 3, 5 and 8";

    std::uint32_t level = 0;
    // Group 8 inherits, so the nearest deciding group is 5, whose switch is 0. Its count of 50 is
    // returned at group level 2.
    EXPECT_EQ(user->GetEffective(u"MaxConnectsCnt", &level), u"50") << "group 5 is listed after group 3";
    EXPECT_EQ(level, 2u);
    EXPECT_EQ(user->GetEffectiveNumber(u"MaxConnects"), 0);
    EXPECT_EQ(user->GetEffectiveNumber(u"FTPEnabled"), 0) << "only group 3 sets it";

    user->SetMembership(u"|8|");
    user->BuildParentChain(groups.Source());
    EXPECT_EQ(user->GetParentCount(), 2u) << "the old groups were released";
    // With only group 8, which inherits everything, the server supplies 100 at level 1.
    EXPECT_EQ(user->GetEffective(u"MaxConnectsCnt", &level), u"100");
    EXPECT_EQ(level, 1u);

    ASSERT_TRUE(user->SetParam(u"MaxConnects", u"1"));
    ASSERT_TRUE(user->SetParam(u"MaxConnectsCnt", u"7"));
    // The user's own switch is 1, so its own count wins at level 3.
    EXPECT_EQ(user->GetEffective(u"MaxConnectsCnt", &level), u"7");
    EXPECT_EQ(level, 3u);

    // The server's entry is refreshed in place.
    ASSERT_TRUE(server->SetParam(u"MaxConnectsCnt", u"200"));
    // Setting the switch back to the inherit value lets the rebuilt server entry decide again:
    // 200.
    user->SetParam(u"MaxConnects", u"2");
    user->BuildParentChain(groups.Source());
    EXPECT_EQ(user->GetEffective(u"MaxConnectsCnt"), u"200");
}

// Users whose chains share their copies (qvListPool) resolve as with copies of their own, and a
// chain rebuilt after the server changed gets a new copy: the other users keep what they read.
TEST_F(fxUserChain, SharedCopiesResolveAlikeAndAreNeverChangedInPlace) {
    qvListPool pool;
    Ptr<fxUserParams> alone(new fxUserParams(server.get(), 4));
    Ptr<fxUserParams> first(new fxUserParams(server.get(), 5));
    Ptr<fxUserParams> second(new fxUserParams(server.get(), 6));
    // All three users build chains from the same store. Only first and second are pooled; alone
    // keeps copies of its own.
    for (fxUserParams* user : {alone.get(), first.get(), second.get()}) {
        user->SetMembership(u"|3|5|8|");
        user->BuildParentChain(groups.Source());
    }
    pool.ShareParents(*first);
    pool.ShareParents(*second);
    // Both pooled chains hold the server entry and groups 3, 5 and 8, each stored once.
    EXPECT_EQ(pool.Size(), 4u) << "the server and three groups, once each";
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(first->GetParent(i), second->GetParent(i));
    for (const qvString& key : fxSharedParams::SharedKeyNames()) {
        std::uint32_t levelAlone = 0;
        std::uint32_t levelShared = 0;
        // Every shared key resolves to the same value and level through pooled copies as through
        // private ones.
        EXPECT_EQ(second->GetEffective(key, &levelShared), alone->GetEffective(key, &levelAlone)) << WideToUTF8(key);
        EXPECT_EQ(levelShared, levelAlone) << WideToUTF8(key);
    }

    // No group decides KickUser: the server's copy supplies it.
    EXPECT_EQ(second->GetEffective(u"KickUserCnt"), u"10");
    ASSERT_TRUE(server->SetParam(u"KickUser", u"1"));
    ASSERT_TRUE(server->SetParam(u"KickUserCnt", u"20"));
    // Group 3's new XML drops FTPEnabled, so from now on it inherits that key.
    groups.Add(*server, 3, {{u"MaxConnects", u"1"}, {u"MaxConnectsCnt", u"31"}});
    // first's server entry is shared, so the rebuild gives first a new copy instead of changing
    // the shared one. The new KickUser count shows through, while group 5, listed after 3, still
    // decides MaxConnectsCnt.
    first->BuildParentChain(groups.Source());
    EXPECT_EQ(first->GetEffective(u"KickUserCnt"), u"20");
    EXPECT_EQ(first->GetEffective(u"MaxConnectsCnt"), u"50");
    first->SetMembership(u"|5|3|");
    first->BuildParentChain(groups.Source());
    // With group 3 listed last, its new count of 31 wins.
    EXPECT_EQ(first->GetEffective(u"MaxConnectsCnt"), u"31");
    EXPECT_EQ(second->GetEffective(u"KickUserCnt"), u"10") << "its copies are as it read them";
    EXPECT_EQ(second->GetEffectiveNumber(u"FTPEnabled"), 0);
    second->BuildParentChain(groups.Source());
    EXPECT_EQ(second->GetEffective(u"KickUserCnt"), u"20");
    // After its own rebuild, second sees the new server values. FTPEnabled now falls through to
    // the server's 1.
    EXPECT_EQ(second->GetEffectiveNumber(u"FTPEnabled"), 1) << "group 3 no longer decides it";
}

TEST_F(fxUserChain, HomeFolderFromTheUserTheServerOrAGroup) {
    ASSERT_TRUE(server->SetParam(u"UserDataDir", u"D:\\users"));
    // Group 20 uses its HomeDir as the home (switch 1). Group 21 (switch 2) has the user name
    // appended to its folder, as the cases show.
    groups.Add(*server, 20, {{u"HomeDirEnabled", u"1"}, {u"HomeDir", u"E:\\g20"}});
    groups.Add(*server, 21, {{u"HomeDirEnabled", u"2"}, {u"HomeDir", u"E:\\g21\\"}});

    struct Case {
        const char16_t* homeDir;
        const char16_t* membership;
        std::int32_t primary;
        std::int32_t inherit;
        const char16_t* home;
        std::uint32_t inherited;
    };
    // The columns are: the user's own HomeDir, the membership, the primary group, HomeDirInherit,
    // the expected home and the expected inherited flag.
    const Case cases[] = {
        {u"", u"", 0, 1, u"D:\\users\\bob\\", 0},
        {u"relative\\dir", u"", 0, 1, u"D:\\users\\bob\\", 0},
        {u"F:\\mine", u"", 0, 1, u"F:\\mine\\", 0},
        {u"F:\\mine", u"|3|20|", 0, 1, u"E:\\g20\\", 1},
        {u"F:\\mine", u"|3|20|", 0, 0, u"F:\\mine\\", 0},
        {u"", u"|21|20|", 0, 1, u"E:\\g21\\bob\\", 1},
        {u"", u"|21|20|", 20, 1, u"E:\\g20\\", 1},
        {u"", u"|21|", 20, 1, u"D:\\users\\bob\\", 0},
    };
    for (const Case& c : cases) {
        Ptr<fxUserParams> user(new fxUserParams(server.get(), 5));
        user->SetUsername(u"bob");
        ASSERT_TRUE(user->SetParam(u"HomeDir", c.homeDir));
        user->SetMembership(c.membership);
        user->SetPrimaryGroupId(c.primary);
        user->SetSigned(u"HomeDirInherit", c.inherit);
        user->BuildParentChain(groups.Source());
        qvString home;
        // The initial 9 shows that GetHomeDir writes the flag in every case.
        std::uint32_t inherited = 9;
        user->GetHomeDir(home, &inherited);
        EXPECT_EQ(home, c.home) << WideToUTF8(c.homeDir) << " " << WideToUTF8(c.membership) << " " << c.primary;
        EXPECT_EQ(inherited, c.inherited);
    }

    // A user name never leads out of the user-data folder.
    Ptr<fxUserParams> sly(new fxUserParams(server.get(), 6));
    sly->SetUsername(u"..\\..\\Windows");
    qvString home;
    EXPECT_EQ(sly->GetHomeDir(home), u"D:\\users\\.._.._Windows\\");
}

TEST(fxGroupParams, HomeFolderIsHomeDirOnlyWhenEnabled) {
    Ptr<fxServerParams> server = NewServer(2);
    ASSERT_TRUE(server->SetParam(u"BaseDataDir", u"D:\\data"));
    Ptr<fxGroupParams> group(new fxGroupParams(server.get(), 100));
    ASSERT_TRUE(group->SetParam(u"HomeDir", u"E:\\group"));
    qvString home;
    // With HomeDirEnabled 0 the home is the server's base data folder with a trailing backslash.
    // Once HomeDirEnabled is 1, HomeDir is returned exactly as stored.
    EXPECT_EQ(group->GetHomeDir(home), u"D:\\data\\") << "HomeDirEnabled 0: the server's base data folder";
    ASSERT_TRUE(group->SetParam(u"HomeDirEnabled", u"1"));
    EXPECT_EQ(group->GetHomeDir(home), u"E:\\group");
}

TEST(fxGroupParams, MembersOfADirectoryGroupAreMadeOnceFromTheDirectory) {
    testing::ProviderCalls calls;
    testing::DirectoryDouble* directory = nullptr;
    Ptr<fxServerParams> server = NewServer(2, 4);
    // The factory makes a directory double with users 1 and 2 and group 100, "Staff", whose
    // members are 1 and 2. `directory` records that the factory was used.
    server->GetUserAuth().SetProviderFactory([&](fxAuthProviderKind) {
        auto provider = std::make_unique<testing::DirectoryDouble>(
            calls, std::map<std::uint32_t, testing::DirUser>{{1, {1, u"alice", true, 0, {}, {}}}, {2, {2, u"bob", true, 0, {}, {}}}},
            std::map<std::uint32_t, testing::DirGroup>{{100, {100, u"Staff", {1, 2}, {}}}});
        directory = provider.get();
        return provider;
    });
    server->SetDatabaseDSN(u"id-map-dsn");
    EXPECT_EQ(server->GetUserAuth().GetValue(u"DatabaseDSN"), u"id-map-dsn");

    Ptr<fxGroupParams> group(new fxGroupParams(server.get(), 100));
    group->SetValue(u"Members", u"|77|");
    EXPECT_EQ(group->GetMembers(), u"|77|") << "a group without a name keeps what the server sent";

    group->SetGroupName(u"Staff");
    // With a name set, the members come from the directory's Staff group.
    EXPECT_EQ(group->GetMembers(), u"|1|2|");
    qvString members;
    ASSERT_TRUE(group->GetParam(u"Members", members));
    EXPECT_EQ(members, u"|1|2|");
    EXPECT_TRUE(group->IsMember(2));
    // Three reads (GetMembers, GetParam, IsMember) made a single directory call: the list
    // generated on the first read is kept.
    EXPECT_EQ(calls.genMembers, 1);

    // New settings from the server are generated again on the next read.
    ASSERT_EQ(group->QVSetErrorXML(u"<fxGroupParams><Members>|5|</Members></fxGroupParams>"), 0u);
    EXPECT_EQ(group->GetMembers(), u"|1|2|");

    // A group the directory does not know keeps the value sent, and the error says why.
    Ptr<fxGroupParams> unknown(new fxGroupParams(server.get(), 101));
    unknown->SetGroupName(u"Nobody");
    unknown->SetValue(u"Members", u"|5|");
    EXPECT_EQ(unknown->GetMembers(), u"|5|");
    // 1116 is the last error left by the failed directory lookup, while the stored list is still
    // returned.
    EXPECT_EQ(unknown->QVGetLastError(), 1116u);
    ASSERT_NE(directory, nullptr);

    // A server with its own user database: the value sent is the value.
    Ptr<fxServerParams> own = NewServer(3, 0);
    Ptr<fxGroupParams> plain(new fxGroupParams(own.get(), 1));
    plain->SetGroupName(u"Staff");
    plain->SetValue(u"Members", u"|4|");
    EXPECT_EQ(plain->GetMembers(), u"|4|");
}

TEST(fxUserParams, PasswordIsKeptAsAnEncryptedBlob) {
    qvSecretKey key;
    // A 64-digit hex string sets the key for this test.
    ASSERT_TRUE(key.SetHex(qvString(64, u'5')));
    Ptr<fxUserParams> user(new fxUserParams(nullptr, 5));
    ASSERT_EQ(user->SetPassword(u"s3cret pass", &key), 0u);
    // The encrypted password is stored under the CreationDateTime key and must not contain the
    // plain text.
    const qvString stored = user->GetValue(u"CreationDateTime");
    EXPECT_FALSE(stored.empty());
    EXPECT_EQ(stored.find(u"s3cret"), qvString::npos);
    qvString password;
    ASSERT_EQ(user->GetPassword(password, &key), 0u);
    EXPECT_EQ(password, u"s3cret pass");

    // Too long to fit the blob: refused, the stored password stays.
    EXPECT_NE(user->SetPassword(qvString(2000, u'x'), &key), 0u);
    EXPECT_EQ(user->GetValue(u"CreationDateTime"), stored);

    qvSecretKey wrong;
    ASSERT_TRUE(wrong.SetHex(qvString(64, u'6')));
    EXPECT_NE(user->GetPassword(password, &wrong), 0u);
    // Decrypting with a different key fails and leaves the output empty.
    EXPECT_TRUE(password.empty());
}

TEST(fxItemParams, OwnersLiveAsLongAsTheirListsButNotForTheirTemplates) {
    auto* server = new fxServerParams;  // reference count 1
    // The server's template lists hold no reference, so `new` leaves the count at 1.
    EXPECT_EQ(server->GetRefCount(), 1) << "the template lists hold no reference";
    EXPECT_EQ(server->GetTemplateUser().GetOwner(), server);
    EXPECT_EQ(server->GetTemplateGroup().GetLevel(), 2u);
    ASSERT_EQ(server->SetDefaults(9), 0u);
    EXPECT_EQ(server->GetTemplateGroup().GetValue(u"ServerId"), u"9") << "the templates follow the server";
    EXPECT_EQ(server->GetTemplateUser().GetMembership(), u"|1|");
    Ptr<fxUserParams> user(new fxUserParams(server, 5));
    EXPECT_EQ(server->GetRefCount(), 2);
    // After the test's own reference is dropped, the user's reference keeps the server alive for
    // GetHomeDir.
    server->Release();  // the user's reference keeps it
    user->SetUsername(u"bob");
    qvString home;
    EXPECT_FALSE(user->GetHomeDir(home).empty());
}

TEST(fxItemParams, UsersTakeTheirGroupsFromTheRegistryByDefault) {
    const qvString kRoot = fxAppConfig::Instance().GetString(0);  // the product's root
    {
        qvRegistry registry;
        const qvString path = fxServerRegistryPath(kRoot, 6) + u"\\Groups\\30";
        ASSERT_TRUE(registry.CreateKey(qvRegRoot::LocalMachine, path));
        ASSERT_TRUE(registry.SetString(u"GroupName", u"Stored"));
        ASSERT_TRUE(registry.SetString(u"MaxConnects", u"1"));
        ASSERT_TRUE(registry.SetString(u"MaxConnectsCnt", u"33"));
    }
    Ptr<fxServerParams> server = NewServer(6);
    Ptr<fxGroupParams> group(new fxGroupParams(server.get(), 30));
    qvRegistry registry;
    ASSERT_EQ(group->LoadGroup(registry, kRoot, 6, 30), 0u);
    EXPECT_EQ(group->GetGroupName(), u"Stored");
    // A group's chain holds only the server entry.
    EXPECT_EQ(group->GetParentCount(), 1u) << "the server's entry";
    Ptr<fxGroupParams> missing(new fxGroupParams(server.get(), 31));
    qvRegistry other;
    // Group 31 was never written, so opening its key fails with 1100.
    EXPECT_EQ(missing->LoadGroup(other, kRoot, 6, 31), 1100u);

    Ptr<fxUserParams> user(new fxUserParams(server.get(), 5));
    user->SetMembership(u"|30|31|");
    // Without an explicit source, OnLoaded loads the user's groups from the registry. Group 30
    // loads and 31 is skipped, so the chain is the server plus group 30, and group 30's count of
    // 33 wins.
    user->OnLoaded();
    EXPECT_EQ(user->GetParentCount(), 2u);
    EXPECT_EQ(user->GetEffective(u"MaxConnectsCnt"), u"33");
}

}  // namespace
}  // namespace qvx
