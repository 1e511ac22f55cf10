// The group functions through a real session against the scripted peer, in both dialects.
#include <gtest/gtest.h>

#include "adminapi/saParams.h"
#include "adminapi/saTestPeer.h"
#include "params/fxGroupParams.h"

namespace qvx::test {
namespace {

// Calling UseTemporaryRegistryStore while this file's statics are initialised makes it run before
// any test here opens a session; the flag itself is never read.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// Settings objects made with new are given back through qvReleaser rather than delete when the
// pointer goes out of scope.
template <class T>
using Ptr = std::unique_ptr<T, qvReleaser>;

// A USERLIST reply's fields: the two presence flags, the group list, the user list.
std::vector<std::string> UserList(const std::string& groups, const std::string& users, bool withGroups = true,
                                  bool withUsers = true) {
    // The users flag comes first and the groups flag second, so UserList("", "7\talice\t", false)
    // yields {"1", "0", Base64("g\tg\t"), Base64("u\tu\t7\talice\t")}. Each list is "id\tname\t"
    // pairs after its "g\tg\t" or "u\tu\t" header.
    return {withUsers ? "1" : "0", withGroups ? "1" : "0", Base64("g\tg\t" + groups), Base64("u\tu\t" + users)};
}

// Serialises a group's settings as a reply would carry them; members is the pipe-framed id list,
// such as "|7|42|", read back as ids 7 and 42.
std::string GroupXml(std::uint32_t id, const char16_t* name, const char16_t* members) {
    Ptr<fxGroupParams> group(new fxGroupParams(nullptr, id));
    group->SetGroupName(name);
    group->SetValue(u"Members", members);
    return XmlOf(*group);
}

class saGroup : public DialectTest {
protected:
    // The reply to the server's SVR GCFG, which the first member walk on a server asks for before
    // it reads the group.
    std::string ServerSettings() const { return Ok({AdminServerXml()}); }
};

TEST_P(saGroup, CreateDeleteAndAddUserSendTheirRequests) {
    // The peer answers the requests in order: an Ok create reply carries the new group's settings,
    // so its id 105 comes back through &id. A refusal maps to SA_E_CREATE for a create but to
    // SA_E_COMMAND for a delete or an add.
    SessionPeer peer(D(), {Ok({GroupXml(105, u"Ops", u"")}), Refused(), Ok(), Refused(), Ok(), Refused()});
    uint32_t id = 0;
    ASSERT_EQ(saGroupCreate(peer.Handle(), W(u"Main"), W(u"Ops"), &id), SA_OK);
    EXPECT_EQ(id, 105u);
    EXPECT_EQ(saGroupCreate(peer.Handle(), W(u"Main"), W(u"Ops"), &id), SA_E_CREATE);
    EXPECT_EQ(saGroupDelete(peer.Handle(), W(u"Main"), W(u"Ops")), SA_OK);
    EXPECT_EQ(saGroupDelete(peer.Handle(), W(u"Main"), W(u"Ops")), SA_E_COMMAND);
    // The semicolon-separated users are sent after the group name as tab-separated fields:
    // "alice;bob" becomes "Ops\talice\tbob".
    EXPECT_EQ(saGroupAddUser(peer.Handle(), W(u"Main"), W(u"Ops"), W(u"alice;bob")), SA_OK);
    EXPECT_EQ(saGroupAddUser(peer.Handle(), W(u"Main"), W(u"Ops"), W(u"carol")), SA_E_COMMAND);
    EXPECT_EQ(peer.Requests(),
              (std::vector<std::string>{Req("GRP", "CREATE", "Main", "Ops"), Req("GRP", "CREATE", "Main", "Ops"),
                                        Req("GRP", "DELETE", "Main", "Ops"), Req("GRP", "DELETE", "Main", "Ops"),
                                        Req("GRP", "ADDUSER", "Main", "Ops\talice\tbob"),
                                        Req("GRP", "ADDUSER", "Main", "Ops\tcarol")}));
}

TEST_P(saGroup, BadArgumentsSendNothing) {
    SessionPeer peer(D(), {});
    const saHandle h = peer.Handle();
    // Outputs are preset ("x" and 77) so the end of the test can show that no refused call wrote
    // to them.
    saChar buffer[8] = {u'x', 0};
    uint32_t id = 77;
    Ptr<fxGroupParams> set(new fxGroupParams(nullptr));
    // Each call runs while the array is initialised, in order, before the loop checks it. A null
    // or empty server gives SA_E_SERVER, other null pointers give SA_E_ARGUMENT, and a zero size
    // gives SA_E_BUFFER. A tab in a group or user name, or a line feed in a member, is refused
    // because it would split the request's fields.
    const struct {
        const char* name;
        saResult got, expected;
    } cases[] = {
        {"Create null server", saGroupCreate(h, nullptr, W(u"Ops"), &id), SA_E_SERVER},
        {"Create null group", saGroupCreate(h, W(u"Main"), nullptr, &id), SA_E_ARGUMENT},
        {"Delete empty server", saGroupDelete(h, W(u""), W(u"Ops")), SA_E_SERVER},
        {"Delete null group", saGroupDelete(h, W(u"Main"), nullptr), SA_E_ARGUMENT},
        {"AddUser null users", saGroupAddUser(h, W(u"Main"), W(u"Ops"), nullptr), SA_E_ARGUMENT},
        {"AddUser null group", saGroupAddUser(h, W(u"Main"), nullptr, W(u"bob")), SA_E_ARGUMENT},
        {"AddUser TAB in group", saGroupAddUser(h, W(u"Main"), W(u"Admins\tbob"), W(u"eve")), SA_E_ARGUMENT},
        {"AddUser TAB in a user", saGroupAddUser(h, W(u"Main"), W(u"Ops"), W(u"eve\tmallory")), SA_E_ARGUMENT},
        {"AddMember null user", saGroupAddMember(h, W(u"Main"), W(u"Ops"), nullptr), SA_E_ARGUMENT},
        {"AddMember LF in the user", saGroupAddMember(h, W(u"Main"), W(u"Ops"), W(u"eve\nx")), SA_E_ARGUMENT},
        {"EnumFirst empty server", saGroupEnumFirst(h, W(u""), buffer, 8, &id), SA_E_SERVER},
        {"EnumFirst null buffer", saGroupEnumFirst(h, W(u"Main"), nullptr, 8, &id), SA_E_ARGUMENT},
        {"EnumFirst size 0", saGroupEnumFirst(h, W(u"Main"), buffer, 0, &id), SA_E_BUFFER},
        {"EnumNext null id", saGroupEnumNext(h, buffer, 8, nullptr), SA_E_ARGUMENT},
        {"MembersFirst null server", saGroupMembersFirst(h, nullptr, W(u"Ops"), buffer, 8, &id), SA_E_SERVER},
        {"MembersFirst null buffer", saGroupMembersFirst(h, W(u"Main"), W(u"Ops"), nullptr, 8, &id), SA_E_ARGUMENT},
        {"MembersNext size 0", saGroupMembersNext(h, buffer, 0, &id), SA_E_BUFFER},
        {"GetParams null group", saGroupGetParams(h, W(u"Main"), nullptr, nullptr, set.get()), SA_E_ARGUMENT},
        {"GetParams null set", saGroupGetParams(h, W(u"Main"), W(u"Ops"), nullptr, nullptr), SA_E_ARGUMENT},
        {"SetParams null set", saGroupSetParams(h, W(u"Main"), 5, nullptr, nullptr), SA_E_ARGUMENT},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
    // Key lists end at a null entry. A well-formed name the set lacks gives SA_E_NO_SETTING, while
    // a key carrying markup fails the key-name check, for both Get and Set.
    const saChar* unknown[] = {W(u"NoSuchKey"), nullptr};
    EXPECT_EQ(saGroupSetParams(h, W(u"Main"), 5, unknown, set.get()), SA_E_NO_SETTING);
    const saChar* markup[] = {W(u"HomeDir>x</HomeDir><Members"), nullptr};
    EXPECT_EQ(saGroupSetParams(h, W(u"Main"), 5, markup, set.get()), SA_E_ARGUMENT);
    EXPECT_EQ(saGroupGetParams(h, W(u"Main"), W(u"Ops"), markup, set.get()), SA_E_ARGUMENT);
    EXPECT_EQ(Text(buffer), u"x");
    EXPECT_EQ(id, 77u);
    EXPECT_TRUE(peer.Requests().empty());
}

// With no peer at all, a null handle is refused before any argument check: a null users list,
// group or set still gives SA_E_HANDLE rather than SA_E_ARGUMENT.
TEST(saGroupHandle, ANullHandleIsRefusedEverywhere) {
    saChar buffer[8];
    uint32_t id = 0;
    EXPECT_EQ(saGroupCreate(nullptr, W(u"Main"), W(u"Ops"), &id), SA_E_HANDLE);
    EXPECT_EQ(saGroupDelete(nullptr, W(u"Main"), W(u"Ops")), SA_E_HANDLE);
    EXPECT_EQ(saGroupAddUser(nullptr, W(u"Main"), W(u"Ops"), W(u"a")), SA_E_HANDLE);
    EXPECT_EQ(saGroupAddUser(nullptr, W(u"Main"), W(u"Ops"), nullptr), SA_E_HANDLE);
    EXPECT_EQ(saGroupAddMember(nullptr, W(u"Main"), W(u"Ops"), W(u"a;b")), SA_E_HANDLE);
    EXPECT_EQ(saGroupEnumFirst(nullptr, W(u"Main"), buffer, 8, &id), SA_E_HANDLE);
    EXPECT_EQ(saGroupEnumNext(nullptr, buffer, 8, &id), SA_E_HANDLE);
    EXPECT_EQ(saGroupMembersFirst(nullptr, W(u"Main"), nullptr, buffer, 8, &id), SA_E_HANDLE);
    EXPECT_EQ(saGroupMembersNext(nullptr, buffer, 8, &id), SA_E_HANDLE);
    EXPECT_EQ(saGroupGetParams(nullptr, W(u"Main"), W(u"Ops"), nullptr, nullptr), SA_E_HANDLE);
    EXPECT_EQ(saGroupSetParams(nullptr, W(u"Main"), 1, nullptr, nullptr), SA_E_HANDLE);
}

TEST_P(saGroup, EnumerationWalksTheGroupList) {
    SessionPeer peer(D(), {Ok(UserList("1\tEveryone\t105\tOperations\t", "7\talice\t")),
                           Ok(UserList("", "7\talice\t", false)), Refused()});
    // A size of 5 leaves room for four characters and the terminator, so "Everyone" is cut to
    // "Ever" and "Operations" to "Oper".
    saChar buffer[5] = {};
    uint32_t id = 0;
    ASSERT_EQ(saGroupEnumFirst(peer.Handle(), W(u"Main"), buffer, 5, &id), SA_OK);
    EXPECT_EQ(Text(buffer), u"Ever");
    EXPECT_EQ(id, 1u);
    ASSERT_EQ(saGroupEnumNext(peer.Handle(), buffer, 5, &id), SA_OK);
    EXPECT_EQ(Text(buffer), u"Oper");
    EXPECT_EQ(id, 105u);
    // Only EnumFirst sends a request; EnumNext walks the list already held, so the six calls make
    // three requests.
    EXPECT_EQ(saGroupEnumNext(peer.Handle(), buffer, 5, &id), SA_E_END);
    EXPECT_EQ(saGroupEnumFirst(peer.Handle(), W(u"Main"), buffer, 5, &id), SA_E_LISTS) << "no group list sent";
    EXPECT_EQ(saGroupEnumFirst(peer.Handle(), W(u"Main"), buffer, 5, &id), SA_E_LISTS) << "USERLIST refused";
    // A failed EnumFirst leaves no list behind: the earlier walk, which had already ended, is not
    // resumed.
    EXPECT_EQ(saGroupEnumNext(peer.Handle(), buffer, 5, &id), SA_E_END) << "nothing left of an older list";
    const std::string list = Req("SVR", "USERLIST", "Main");
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{list, list, list}));
}

TEST_P(saGroup, MembersAreFoundByIdAndUnknownIdsPassedOver) {
    const auto lists = Ok(UserList("105\tOps\t", "7\talice\t8\tbob\t"));
    // Replies in request order: USERLIST, the server's SVR GCFG, and the group's GCFG, then for
    // the second walk only USERLIST and GCFG again.
    SessionPeer peer(D(), {lists, ServerSettings(), Ok({GroupXml(105, u"Ops", u"|7|42|")}), lists,
                           Ok({GroupXml(105, u"Ops", u"|8|")})});
    saChar buffer[16] = {};
    uint32_t id = 0;
    ASSERT_EQ(saGroupMembersFirst(peer.Handle(), W(u"Main"), W(u"Ops"), buffer, 16, &id), SA_OK);
    EXPECT_EQ(Text(buffer), u"alice");
    EXPECT_EQ(id, 7u);
    // The group lists 7 and 42, but 42 is not in the user list, so it is skipped and the walk
    // ends.
    EXPECT_EQ(saGroupMembersNext(peer.Handle(), buffer, 16, &id), SA_E_END);
    EXPECT_EQ(id, 42u) << "the id of the member passed over is left in the number";
    // Asked again: the lists and the group's settings are read afresh (the server's are cached).
    ASSERT_EQ(saGroupMembersFirst(peer.Handle(), W(u"main"), W(u"Ops"), buffer, 16, &id), SA_OK);
    // The second group reply lists only 8, which the fresh user list resolves to bob.
    EXPECT_EQ(Text(buffer), u"bob");
    EXPECT_EQ(saGroupMembersNext(peer.Handle(), buffer, 16, &id), SA_E_END);
    const std::string list = Req("SVR", "USERLIST", "Main");
    const std::string group = Req("GRP", "GCFG", "Main", "Ops");
    // SVR GCFG appears once, even though the second walk names the server as "main".
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{list, Req("SVR", "GCFG", "Main"), group, list, group}));
}

TEST_P(saGroup, MembersOfAGroupThatCannotBeReadFail) {
    const auto lists = Ok(UserList("105\tOps\t", "7\talice\t"));
    SessionPeer peer(D(), {lists, ServerSettings(), Refused(404, "no such group")});
    saChar buffer[16] = {u'k', 0};
    uint32_t id = 3;
    // The group's GCFG is refused with 404, so the walk fails with SA_E_COMMAND before it writes
    // the buffer or the number.
    EXPECT_EQ(saGroupMembersFirst(peer.Handle(), W(u"Main"), W(u"Gone"), buffer, 16, &id), SA_E_COMMAND);
    EXPECT_EQ(Text(buffer), u"k");
    EXPECT_EQ(id, 3u);
    peer.Requests();
}

TEST_P(saGroup, WithoutAGroupEveryUserIsAMember) {
    // With no group named, no group settings are read, so two USERLIST replies serve both walks.
    SessionPeer peer(D(), {Ok(UserList("", "5\tbob\t7\tcarol\t")), Ok(UserList("", "", true, false))});
    saChar buffer[16] = {};
    uint32_t id = 0;
    // Every user in the list is a member, returned in list order: bob (5), then carol (7).
    ASSERT_EQ(saGroupMembersFirst(peer.Handle(), W(u"Main"), nullptr, buffer, 16, &id), SA_OK);
    EXPECT_EQ(Text(buffer), u"bob");
    EXPECT_EQ(id, 5u);
    ASSERT_EQ(saGroupMembersNext(peer.Handle(), buffer, 16, &id), SA_OK);
    EXPECT_EQ(Text(buffer), u"carol");
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(saGroupMembersNext(peer.Handle(), buffer, 16, &id), SA_E_END);
    // A list whose users flag is 0 is not available.
    ASSERT_EQ(saGroupMembersFirst(peer.Handle(), W(u"Main"), nullptr, buffer, 16, &id), SA_E_LISTS);
    peer.Requests();
}

TEST_P(saGroup, ThePublicUserLoadsTheListsOnlyWhenNeeded) {
    // Open as "public": the lists are kept per server until a change makes them stale.
    const auto lists = Ok(UserList("1\tEveryone\t", ""));
    // The fourth reply answers the USERLIST for the second server.
    SessionPeer peer(D(), {lists, Ok({GroupXml(9, u"New", u"")}), lists, lists}, u"public");
    ASSERT_EQ(peer.OpenResult(), SA_OK);
    saChar buffer[16] = {};
    uint32_t id = 0;
    ASSERT_EQ(saGroupEnumFirst(peer.Handle(), W(u"Main"), buffer, 16, &id), SA_OK);
    // Served from the kept lists of Main: no request is sent.
    ASSERT_EQ(saGroupEnumFirst(peer.Handle(), W(u"Main"), buffer, 16, &id), SA_OK);
    ASSERT_EQ(saGroupCreate(peer.Handle(), W(u"Main"), W(u"New"), &id), SA_OK);
    // The create has made Main's lists stale, so they are fetched again.
    ASSERT_EQ(saGroupEnumFirst(peer.Handle(), W(u"Main"), buffer, 16, &id), SA_OK);
    // Lists are kept per server, so Other needs a USERLIST of its own.
    ASSERT_EQ(saGroupEnumFirst(peer.Handle(), W(u"Other"), buffer, 16, &id), SA_OK);
    const std::string list = Req("SVR", "USERLIST", "Main");
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{list, Req("GRP", "CREATE", "Main", "New"), list,
                                                         Req("SVR", "USERLIST", "Other")}));
}

TEST_P(saGroup, ParamsWholeSetAndChosenKeys) {
    const std::string reply = "<GETPARAM><fxGroupParams><HomeDir>%2Fdata%2Fops</HomeDir></fxGroupParams></GETPARAM>";
    SessionPeer peer(D(), {Ok({GroupXml(105, u"Ops", u"|7|")}), Ok({reply}), Refused(), Ok(), Ok(), Refused()});
    Ptr<fxGroupParams> set(new fxGroupParams(nullptr));
    // With null keys the whole set is read by GCFG by name, which also fills in the group id.
    ASSERT_EQ(saGroupGetParams(peer.Handle(), W(u"Main"), W(u"Ops"), nullptr, set.get()), SA_OK);
    EXPECT_EQ(set->GetGroupId(), 105u);
    const saChar* keys[] = {W(u"HomeDir"), W(u"GroupName"), nullptr};
    // With chosen keys a GETPARAM request lists them as empty elements; the reply's
    // "%2Fdata%2Fops" is decoded to "/data/ops".
    ASSERT_EQ(saGroupGetParams(peer.Handle(), W(u"Main"), W(u"Ops"), keys, set.get()), SA_OK);
    EXPECT_EQ(set->GetHomeDirValue(), u"/data/ops");
    EXPECT_EQ(saGroupGetParams(peer.Handle(), W(u"Main"), W(u"Ops"), keys, set.get()), SA_E_COMMAND);

    // With null keys SetParams sends the set's whole XML by SCFG; with keys it sends SETPARAM
    // addressed by GroupId 105, carrying the values the set now holds.
    ASSERT_EQ(saGroupSetParams(peer.Handle(), W(u"Main"), 105, nullptr, set.get()), SA_OK);
    ASSERT_EQ(saGroupSetParams(peer.Handle(), W(u"Main"), 105, keys, set.get()), SA_OK);
    EXPECT_EQ(saGroupSetParams(peer.Handle(), W(u"Main"), 105, keys, set.get()), SA_E_COMMAND);

    qvString whole;
    set->GetXML(whole, u"fxGroupParams");
    const std::string get = Req("GRP", "GETPARAM", "Main",
                                "<GETPARAM><GroupName>Ops</GroupName><fxGroupParams><HomeDir/><GroupName/>"
                                "</fxGroupParams></GETPARAM>");
    const std::string set1 = Req("GRP", "SETPARAM", "Main",
                                 "<SETPARAM><GroupId>105</GroupId><fxGroupParams><HomeDir>/data/ops</HomeDir>"
                                 "<GroupName>Ops</GroupName></fxGroupParams></SETPARAM>");
    // The expected SCFG field is the set's XML with a tab put in front of it.
    std::string scfg = Narrow(whole);
    scfg.insert(scfg.begin(), '\t');
    const auto requests = peer.Requests();
    EXPECT_EQ(requests, (std::vector<std::string>{Req("GRP", "GCFG", "Main", "Ops"), get, get,
                                                  Req("GRP", "SCFG", "Main", scfg), set1, set1}));
    // Only the Tab dialect's raw request is checked for the tab that comes right after "Main\t".
    if (D() == Dialect::Tab) {
        EXPECT_EQ(requests[3].substr(requests[3].find("Main\t") + 5, 1), "\t") << "the whole set follows a tab";
    }
}

// Every TEST_P above runs once per dialect, and DialectParamName names each run.
INSTANTIATE_TEST_SUITE_P(Dialects, saGroup, ::testing::Values(Dialect::Tab, Dialect::Xml), DialectParamName);

}  // namespace
}  // namespace qvx::test
