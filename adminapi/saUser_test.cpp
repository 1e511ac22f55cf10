// The user functions through a real session against the scripted peer, in both dialects;
// saUserSetAttr sends the change and keeps the cached copy in step with the service.
#include <gtest/gtest.h>

#include <cstdlib>

#include "adminapi/saParams.h"
#include "adminapi/saSupport.h"
#include "adminapi/saTestPeer.h"
#include "params/fxGroupParams.h"
#include "params/fxUserParams.h"

namespace qvx::test {
namespace {

// Tests the saUser functions through a session against a scripted peer, once per dialect, checking
// both the results and the exact requests sent. The first read of a user fetches the server's
// settings and then the user's, and later reads are answered from the session's cache.
// saUserSetAttr fetches the user if needed, sends a SETPARAM request, and updates the cached copy
// only when the service accepts it. The scripted replies are used in call order, so each test
// lists them in the order its calls send requests.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// Passwords are sealed with the installation's key.
[[maybe_unused]] const bool g_key = [] {
#ifdef _WIN32
    _putenv_s("QVX_SECRET_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
#else
    ::setenv("QVX_SECRET_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 1);
#endif
    return true;
}();

template <class T>
using Ptr = std::unique_ptr<T, qvReleaser>;

// Four reply fields: two "1" fields, then the base64 of a group table and of a user table, each
// with its header. For example, users "5\tbob\t7\tcarol\t" are listed by saUserEnum as
// "5|bob|7|carol|".
std::vector<std::string> UserList(const std::string& groups, const std::string& users) {
    return {"1", "1", Base64("g\tg\t" + groups), Base64("u\tu\t" + users)};
}

// Builds a user set and renders it as a settings reply. The password set here reads back under the
// key CreationDateTime, as the GetAttr tests show, and SetPassword must return 0.
std::string UserXml(std::uint32_t id, const char16_t* name, const char16_t* membership,
                    const char16_t* password = u"", const char16_t* fullName = u"") {
    Ptr<fxUserParams> user(new fxUserParams(nullptr, id));
    user->SetUsername(name);
    user->SetMembership(membership);
    user->SetValue(u"FullName", fullName);
    EXPECT_EQ(user->SetPassword(password), 0u);
    return XmlOf(*user);
}

// Renders a group set with the given id and name as a settings reply.
std::string GroupXml(std::uint32_t id, const char16_t* name) {
    Ptr<fxGroupParams> group(new fxGroupParams(nullptr, id));
    group->SetGroupName(name);
    return XmlOf(*group);
}

class saUser : public DialectTest {
protected:
    // The server's settings reply, which a user's first fetch consumes before the user's own
    // reply.
    std::string ServerSettings() const { return Ok({AdminServerXml()}); }
    // The requests of a user's first fetch: the server's settings for the cache, then the user's.
    std::vector<std::string> FirstFetch(const std::string& user) const {
        return {Req("SVR", "GCFG", "Main"), Req("USR", "GCFG", "Main", user)};
    }
};

TEST_P(saUser, CreateAndDeleteSendTheirRequests) {
    // Replies alternate between accepted and refused. A refused create maps to SA_E_CREATE, while
    // a refused delete maps to SA_E_COMMAND.
    SessionPeer peer(D(), {Ok(), Refused(), Ok(), Refused()});
    EXPECT_EQ(saUserCreate(peer.Handle(), W(u"Main"), W(u"bob"), W(u"<fxUserParams/>")), SA_OK);
    EXPECT_EQ(saUserCreate(peer.Handle(), W(u"Main"), W(u"bob"), W(u"")), SA_E_CREATE);
    EXPECT_EQ(saUserDelete(peer.Handle(), W(u"Main"), W(u"bob")), SA_OK);
    EXPECT_EQ(saUserDelete(peer.Handle(), W(u"Main"), W(u"bob")), SA_E_COMMAND);
    EXPECT_EQ(peer.Requests(),
              (std::vector<std::string>{Req("USR", "CREATE", "Main", "bob\t<fxUserParams/>"),
                                        Req("USR", "CREATE", "Main", "bob\t"), Req("USR", "DELETE", "Main", "bob"),
                                        Req("USR", "DELETE", "Main", "bob")}));
}

TEST_P(saUser, BadArgumentsSendNothing) {
    // No replies are scripted: any request sent here would show up in the final emptiness check.
    SessionPeer peer(D(), {});
    const saHandle h = peer.Handle();
    saChar buffer[8] = {u'x', 0};
    saChar* text = nullptr;
    Ptr<fxUserParams> set(new fxUserParams(nullptr));
    // Every call runs while the array is built, before any check. A null or empty server gives
    // SA_E_SERVER, and other bad input gives SA_E_ARGUMENT. A TAB in a user name is refused
    // because TAB separates the fields of a request, as in "bob\t<fxUserParams/>".
    const struct {
        const char* name;
        saResult got, expected;
    } cases[] = {
        {"Create empty user", saUserCreate(h, W(u"Main"), W(u""), W(u"")), SA_E_ARGUMENT},
        {"Create null user", saUserCreate(h, W(u"Main"), nullptr, W(u"")), SA_E_ARGUMENT},
        {"Create TAB in user", saUserCreate(h, W(u"Main"), W(u"bob\tx"), W(u"")), SA_E_ARGUMENT},
        {"Create null XML", saUserCreate(h, W(u"Main"), W(u"bob"), nullptr), SA_E_ARGUMENT},
        {"Create null server", saUserCreate(h, nullptr, W(u"bob"), W(u"")), SA_E_SERVER},
        {"Delete null user", saUserDelete(h, W(u"Main"), nullptr), SA_E_ARGUMENT},
        {"Delete empty server", saUserDelete(h, W(u""), W(u"bob")), SA_E_SERVER},
        {"Enum null out", saUserEnum(h, W(u"Main"), nullptr), SA_E_ARGUMENT},
        {"Enum null server", saUserEnum(h, nullptr, &text), SA_E_SERVER},
        {"GetGroups null out", saUserGetGroups(h, W(u"Main"), W(u"bob"), nullptr), SA_E_ARGUMENT},
        {"GetAttr null user", saUserGetAttr(h, W(u"Main"), nullptr, W(u"FullName"), buffer, 8), SA_E_ARGUMENT},
        {"GetAttr null key", saUserGetAttr(h, W(u"Main"), W(u"bob"), nullptr, buffer, 8), SA_E_ARGUMENT},
        {"GetAttr null buffer", saUserGetAttr(h, W(u"Main"), W(u"bob"), W(u"FullName"), nullptr, 8), SA_E_ARGUMENT},
        {"SetAttr null value", saUserSetAttr(h, W(u"Main"), W(u"bob"), W(u"FullName"), nullptr), SA_E_ARGUMENT},
        {"SetAttr null key", saUserSetAttr(h, W(u"Main"), W(u"bob"), nullptr, W(u"x")), SA_E_ARGUMENT},
        {"SetAttr markup key", saUserSetAttr(h, W(u"Main"), W(u"bob"), W(u"a<b"), W(u"x")), SA_E_ARGUMENT},
        {"SetAttr null user", saUserSetAttr(h, W(u"Main"), nullptr, W(u"FullName"), W(u"x")), SA_E_ARGUMENT},
        {"GetParams null user", saUserGetParams(h, W(u"Main"), nullptr, nullptr, set.get()), SA_E_ARGUMENT},
        {"GetParams null set", saUserGetParams(h, W(u"Main"), W(u"bob"), nullptr, nullptr), SA_E_ARGUMENT},
    };
    for (const auto& c : cases) EXPECT_EQ(c.got, c.expected) << c.name;
    // None of the failing GetAttr calls wrote into buffer.
    EXPECT_EQ(Text(buffer), u"x");
    EXPECT_TRUE(peer.Requests().empty());
}

// A plain TEST with no peer, since a null handle is refused before any other argument is looked
// at.
TEST(saUserHandle, ANullHandleIsRefusedEverywhere) {
    saChar buffer[8];
    saChar* text = nullptr;
    EXPECT_EQ(saUserCreate(nullptr, W(u"Main"), W(u"bob"), W(u"")), SA_E_HANDLE);
    EXPECT_EQ(saUserDelete(nullptr, W(u"Main"), W(u"bob")), SA_E_HANDLE);
    EXPECT_EQ(saUserEnum(nullptr, W(u"Main"), &text), SA_E_HANDLE);
    EXPECT_EQ(saUserGetGroups(nullptr, W(u"Main"), W(u"bob"), &text), SA_E_HANDLE);
    EXPECT_EQ(saUserGetAttr(nullptr, W(u"Main"), W(u"bob"), W(u"FullName"), buffer, 8), SA_E_HANDLE);
    EXPECT_EQ(saUserSetAttr(nullptr, W(u"Main"), W(u"bob"), W(u"FullName"), W(u"x")), SA_E_HANDLE);
    EXPECT_EQ(saUserGetParams(nullptr, W(u"Main"), W(u"bob"), nullptr, nullptr), SA_E_HANDLE);
}

TEST_P(saUser, EnumListsIdsAndNames) {
    // Two lists, then a refusal. The empty user table gives an empty text, and the refusal gives
    // SA_E_COMMAND.
    SessionPeer peer(D(), {Ok(UserList("", "5\tbob\t7\tcarol\t")), Ok(UserList("", "")), Refused()});
    saChar* list = nullptr;
    ASSERT_EQ(saUserEnum(peer.Handle(), W(u"Main"), &list), SA_OK);
    EXPECT_EQ(Text(list), u"5|bob|7|carol|");
    // Each returned list is a new text that saFree must release.
    saFree(list);
    ASSERT_EQ(saUserEnum(peer.Handle(), W(u"Main"), &list), SA_OK);
    EXPECT_EQ(Text(list), u"");
    saFree(list);
    // Reset, so the check after the refused call shows that no list was handed out.
    list = nullptr;
    EXPECT_EQ(saUserEnum(peer.Handle(), W(u"Main"), &list), SA_E_COMMAND);
    EXPECT_EQ(list, nullptr);
    const std::string request = Req("SVR", "USERLIST", "Main");
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{request, request, request}));
}

TEST_P(saUser, GetGroupsNamesTheKnownGroupsOfTheMembership) {
    // The user's settings are read with its groups (9 cannot be read and is left out).
    SessionPeer peer(D(), {Ok(UserList("1\tEveryone\t", "5\tbob\t")), ServerSettings(),
                           Ok({UserXml(5, u"bob", u"|1|9|")}), Ok({GroupXml(1, u"Everyone")}), Refused(),
                           Ok(UserList("1\tEveryone\t", "5\tbob\t"))});
    saChar* groups = nullptr;
    ASSERT_EQ(saUserGetGroups(peer.Handle(), W(u"Main"), W(u"bob"), &groups), SA_OK);
    // Group 9 could not be read, so only group 1 appears.
    EXPECT_EQ(Text(groups), u"1|Everyone|");
    saFree(groups);
    // A null user still sends USERLIST but gives an empty group list.
    ASSERT_EQ(saUserGetGroups(peer.Handle(), W(u"Main"), nullptr, &groups), SA_OK);
    EXPECT_EQ(Text(groups), u"");
    saFree(groups);
    const std::string list = Req("SVR", "USERLIST", "Main");
    // Each group is asked for by its id between TABs, as "\t1\t".
    EXPECT_EQ(peer.Requests(),
              (std::vector<std::string>{list, Req("SVR", "GCFG", "Main"), Req("USR", "GCFG", "Main", "bob"),
                                        Req("GRP", "GCFG", "Main", "\t1\t"), Req("GRP", "GCFG", "Main", "\t9\t"),
                                        list}));
}

TEST_P(saUser, GetGroupsWithoutTheUsersSettingsFails) {
    // The user list and server settings succeed, but ghost's settings are refused, so the call
    // fails and hands out no list.
    SessionPeer peer(D(), {Ok(UserList("1\tEveryone\t", "5\tbob\t")), ServerSettings(), Refused()});
    saChar* groups = nullptr;
    EXPECT_EQ(saUserGetGroups(peer.Handle(), W(u"Main"), W(u"ghost"), &groups), SA_E_COMMAND);
    EXPECT_EQ(groups, nullptr);
    peer.Requests();
}

TEST_P(saUser, GetAttrReadsTheCachedSettings) {
    // Only two replies: every later GetAttr must be answered from the cache.
    SessionPeer peer(D(), {ServerSettings(), Ok({UserXml(5, u"bob", u"", u"s3cret", u"Bob Smith")})});
    saChar buffer[16] = {};
    ASSERT_EQ(saUserGetAttr(peer.Handle(), W(u"Main"), W(u"bob"), W(u"FullName"), buffer, 16), SA_OK);
    EXPECT_EQ(Text(buffer), u"Bob Smith");
    // The key is matched without regard to case.
    ASSERT_EQ(saUserGetAttr(peer.Handle(), W(u"Main"), W(u"bob"), W(u"creationdatetime"), buffer, 16), SA_OK);
    EXPECT_EQ(Text(buffer), u"s3cret");
    EXPECT_EQ(saUserGetAttr(peer.Handle(), W(u"Main"), W(u"bob"), W(u"NoSuchKey"), buffer, 16), SA_E_NO_SETTING);
    // Nine places cannot hold "Bob Smith", which has nine characters plus the terminator, so the
    // call gives SA_E_BUFFER and leaves small as it was.
    saChar small[9] = {u'k', 0};
    EXPECT_EQ(saUserGetAttr(peer.Handle(), W(u"Main"), W(u"bob"), W(u"FullName"), small, 9), SA_E_BUFFER);
    EXPECT_EQ(Text(small), u"k");
    EXPECT_EQ(peer.Requests(), FirstFetch("bob")) << "read once, then from the cache";
}

TEST_P(saUser, AUserWhoseSettingsCannotBeReadIsNotCached) {
    // A refusal, then ghost's settings: the second GetAttr must ask the service again.
    SessionPeer peer(D(), {ServerSettings(), Refused(404, "no such user"), Ok({UserXml(9, u"ghost", u"", u"",
                                                                                   u"Now There")})});
    saChar buffer[16] = {u'k', 0};
    EXPECT_EQ(saUserGetAttr(peer.Handle(), W(u"Main"), W(u"ghost"), W(u"FullName"), buffer, 16), SA_E_COMMAND);
    EXPECT_EQ(Text(buffer), u"k");
    EXPECT_NE(peer.ErrorText().find(u"no such user"), qvString::npos) << Narrow(peer.ErrorText());
    // Asked again, the service is asked again (no defaults were kept for it).
    ASSERT_EQ(saUserGetAttr(peer.Handle(), W(u"Main"), W(u"ghost"), W(u"FullName"), buffer, 16), SA_OK);
    EXPECT_EQ(Text(buffer), u"Now There");
    const std::string read = Req("USR", "GCFG", "Main", "ghost");
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{Req("SVR", "GCFG", "Main"), read, read}));
}

TEST_P(saUser, SetAttrSendsTheChangeAndCachesItOnlyWhenTaken) {
    // Replies: the server's settings, bob's settings, a refused SETPARAM and an accepted one.
    SessionPeer peer(D(), {ServerSettings(), Ok({UserXml(5, u"bob", u"", u"old", u"Bob")}), Refused(), Ok()});
    saChar buffer[32] = {};
    // Refused: the cached copy keeps its value.
    EXPECT_EQ(saUserSetAttr(peer.Handle(), W(u"Main"), W(u"bob"), W(u"FullName"), W(u"Robert Smith")),
              SA_E_COMMAND);
    // The first SetAttr fetched bob before sending, so this read is served from the cache and
    // shows the old value.
    ASSERT_EQ(saUserGetAttr(peer.Handle(), W(u"Main"), W(u"bob"), W(u"FullName"), buffer, 32), SA_OK);
    EXPECT_EQ(Text(buffer), u"Bob");
    ASSERT_EQ(saUserSetAttr(peer.Handle(), W(u"Main"), W(u"bob"), W(u"FullName"), W(u"Robert Smith")), SA_OK);
    ASSERT_EQ(saUserGetAttr(peer.Handle(), W(u"Main"), W(u"bob"), W(u"FullName"), buffer, 32), SA_OK);
    EXPECT_EQ(Text(buffer), u"Robert Smith");
    // A key the set does not know is refused before anything is sent.
    EXPECT_EQ(saUserSetAttr(peer.Handle(), W(u"Main"), W(u"bob"), W(u"NoSuchKey"), W(u"x")), SA_E_NO_SETTING);

    auto requests = peer.Requests();
    // The value is escaped in the request, so its space is sent as %20.
    const std::string set = Req("USR", "SETPARAM", "Main",
                                "<SETPARAM><Username>bob</Username><fxUserParams><FullName>Robert%20Smith"
                                "</FullName></fxUserParams></SETPARAM>");
    auto expected = FirstFetch("bob");
    expected.insert(expected.end(), {set, set});
    EXPECT_EQ(requests, expected);
}

// Users asked for before the last few are held as their settings text: asked for again, they
// answer from it with what the session wrote, without a request.
TEST_P(saUser, UsersHeldAsTextAnswerWithoutARequest) {
    // Replies in request order: bob's fetch, the accepted SETPARAM, then one settings reply for
    // each other user added below.
    std::vector<std::string> replies = {ServerSettings(), Ok({UserXml(5, u"bob", u"", u"s3cret", u"Bob")}), Ok()};
    std::vector<std::string> expected = FirstFetch("bob");
    expected.push_back(Req("USR", "SETPARAM", "Main",
                           "<SETPARAM><Username>bob</Username><fxUserParams><FullName>Robert</FullName>"
                           "</fxUserParams></SETPARAM>"));
    // One more than kLiveItems other users are read after bob, so bob is no longer among the last
    // few read and is held as text.
    const std::size_t others = CsaHttpSession::kLiveItems + 1;
    for (std::size_t i = 0; i < others; ++i) {
        const std::string name = "other" + std::to_string(i);
        replies.push_back(Ok({UserXml(10 + static_cast<std::uint32_t>(i), qvString(name.begin(), name.end()).c_str(), u"")}));
        expected.push_back(Req("USR", "GCFG", "Main", name));
    }
    SessionPeer peer(D(), replies);
    saChar buffer[32] = {};
    ASSERT_EQ(saUserSetAttr(peer.Handle(), W(u"Main"), W(u"bob"), W(u"FullName"), W(u"Robert")), SA_OK);
    for (std::size_t i = 0; i < others; ++i) {
        const std::string narrow = "other" + std::to_string(i);
        const qvString name(narrow.begin(), narrow.end());
        ASSERT_EQ(saUserGetAttr(peer.Handle(), W(u"Main"), W(name.c_str()), W(u"Username"), buffer, 32), SA_OK);
        EXPECT_EQ(Text(buffer), name);
    }
    struct Case {
        const char16_t* key;
        const char16_t* value;
    };
    // All four keys are read back from the held text, with FullName showing the change the session
    // wrote, and no request is sent.
    for (const Case& c : {Case{u"FullName", u"Robert"}, Case{u"CreationDateTime", u"s3cret"},
                          Case{u"Username", u"bob"}, Case{u"Enabled", u"2"}}) {
        ASSERT_EQ(saUserGetAttr(peer.Handle(), W(u"Main"), W(u"bob"), W(c.key), buffer, 32), SA_OK) << Narrow(c.key);
        EXPECT_EQ(Text(buffer), c.value) << Narrow(c.key);
    }
    // Bob is still counted among the cached users while held as text.
    EXPECT_EQ(saSessionOf(peer.Handle())->CachedUsers(), others + 1);
    EXPECT_EQ(peer.Requests(), expected);
}

TEST_P(saUser, APasswordChangeSendsTheSealedBlobAndTheChangeDate) {
    // A user name with a space shows the escaping of the Username element as bob%20carr.
    SessionPeer peer(D(), {ServerSettings(), Ok({UserXml(5, u"bob carr", u"", u"old")}), Refused(), Ok()});
    saChar buffer[32] = {};
    EXPECT_EQ(saUserSetAttr(peer.Handle(), W(u"Main"), W(u"bob carr"), W(u"CreationDateTime"), W(u"n3w")),
              SA_E_COMMAND);
    ASSERT_EQ(saUserGetAttr(peer.Handle(), W(u"Main"), W(u"bob carr"), W(u"CreationDateTime"), buffer, 32), SA_OK);
    EXPECT_EQ(Text(buffer), u"old");
    // A differently cased key name is accepted for the change.
    ASSERT_EQ(saUserSetAttr(peer.Handle(), W(u"Main"), W(u"bob carr"), W(u"creationDateTime"), W(u"n3w")), SA_OK);
    ASSERT_EQ(saUserGetAttr(peer.Handle(), W(u"Main"), W(u"bob carr"), W(u"CreationDateTime"), buffer, 32), SA_OK);
    EXPECT_EQ(Text(buffer), u"n3w");
    ASSERT_EQ(saUserGetAttr(peer.Handle(), W(u"Main"), W(u"bob carr"), W(u"PassChangeDate"), buffer, 32), SA_OK);
    // The change date reads back as a number above this bound.
    EXPECT_GT(std::atol(Narrow(Text(buffer)).c_str()), 1'700'000'000L);

    const auto requests = peer.Requests();
    ASSERT_EQ(requests.size(), 4u);
    const std::string& sent = requests[3];
    // In the Tab dialect the request starts with a TAB-separated head, and in the Xml dialect with
    // <QVRequest>.
    const std::string head = D() == Dialect::Tab ? "USR\tSETPARAM\t1\t0\tMain\t" : "";
    EXPECT_EQ(sent.find(head + (D() == Dialect::Tab ? "" : "<QVRequest>")), 0u);
    EXPECT_NE(sent.find("<SETPARAM><Username>bob%20carr</Username><fxUserParams><CreationDateTime>"),
              std::string::npos)
        << sent;
    EXPECT_NE(sent.find("</CreationDateTime><PassChangeDate>"), std::string::npos) << sent;
    EXPECT_NE(sent.find("</PassChangeDate></fxUserParams></SETPARAM>"), std::string::npos) << sent;
    // The plain password must not appear anywhere in the request.
    EXPECT_EQ(sent.find("n3w"), std::string::npos) << "the password travels sealed";
}

TEST_P(saUser, ParamsWholeSetAndChosenKeys) {
    // A reply to a request for chosen keys, with %20 standing for the space in "Bob S".
    const std::string reply = "<GETPARAM><fxUserParams><FullName>Bob%20S</FullName></fxUserParams></GETPARAM>";
    SessionPeer peer(D(), {Ok({UserXml(5, u"bob", u"")}), Ok({reply}), Refused()});
    Ptr<fxUserParams> set(new fxUserParams(nullptr));
    // Without a key list the whole set is read through GCFG, which also fills the user id.
    ASSERT_EQ(saUserGetParams(peer.Handle(), W(u"Main"), W(u"bob"), nullptr, set.get()), SA_OK);
    EXPECT_EQ(set->GetUserId(), 5u);
    const saChar* keys[] = {W(u"FullName"), nullptr};
    // With a key list the request is GETPARAM, with each chosen key as an empty element.
    ASSERT_EQ(saUserGetParams(peer.Handle(), W(u"Main"), W(u"bob"), keys, set.get()), SA_OK);
    EXPECT_EQ(set->GetFullName(), u"Bob S");
    EXPECT_EQ(saUserGetParams(peer.Handle(), W(u"Main"), W(u"bob"), keys, set.get()), SA_E_COMMAND);
    const std::string get = Req("USR", "GETPARAM", "Main",
                                "<GETPARAM><Username>bob</Username><fxUserParams><FullName/></fxUserParams>"
                                "</GETPARAM>");
    EXPECT_EQ(peer.Requests(), (std::vector<std::string>{Req("USR", "GCFG", "Main", "bob"), get, get}));
}

// Each TEST_P of saUser runs once for Tab and once for Xml.
INSTANTIATE_TEST_SUITE_P(Dialects, saUser, ::testing::Values(Dialect::Tab, Dialect::Xml), DialectParamName);

}  // namespace
}  // namespace qvx::test
