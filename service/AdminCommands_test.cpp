// The table of commands against a temporary store, without HTTP: each command's effect, its
// refusals, and that a refused command changes nothing.
#include "service/AdminCommands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <atomic>
#include <string_view>
#include <thread>

#include "foundation/qvEncoder.h"
#include "foundation/qvFormat.h"
#include "foundation/qvTokens.h"
#include "platform/testing/TemporaryRegistry.h"
#include "service/ClientSessions.h"
#include "service/StoreSetup.h"

namespace qvx::admind {
namespace {

// Runs UseTemporaryRegistryStore during static initialisation, before any test body. The bool
// exists only so that the call is made.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// Each test gets a fresh store file in its own temporary folder and the administration server. It
// also gets an administrator "admin" stored with the hash "fixture-hash", and a session bound to
// that same name and hash. Run therefore executes commands as a logged-in administrator.
class CommandTable : public ::testing::Test {
protected:
    CommandTable() {
        std::random_device random;
        // A random suffix keeps concurrent test processes from sharing a folder.
        m_folder = std::filesystem::temp_directory_path() / ("qvx-commands-" + std::to_string(random()));
        std::filesystem::create_directories(m_folder);
        m_store = std::make_unique<AdminStore>((m_folder / "store.db").string());
        EnsureAdminServer(*m_store);
        // The stored hash must equal the one given to Bind below. Otherwise CheckAccount ends the
        // session and every command that needs a login answers 401.
        m_store->Transaction([&] { m_store->PutAdmin(u"admin", "fixture-hash", true); });
        m_session = m_sessions.Open();
        m_sessions.Bind(m_session, u"admin", "fixture-hash");
    }
    ~CommandTable() override {
        // The store is released before its folder is removed, so the database file is no longer
        // held open.
        m_store.reset();
        // The error_code overload keeps a failed cleanup from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }

    // A session of "*" means the fixture's logged-in session. "" sends no cookie, and any other
    // value is sent as the cookie as given. No Basic credentials are sent and the source is fixed.
    AdminReply Run(qvStringView target, qvStringView command, qvStringView server, qvStringView arguments,
                   std::string session = "*") {
        AdminRequest request;
        request.target = qvString(target);
        request.command = qvString(command);
        request.serverName = qvString(server);
        request.arguments = qvString(arguments);
        // The positional order follows CommandContext: store, sessions, throttle, request, policy,
        // sessionId, newSession, basic, admin, source.
        CommandContext context{*m_store, m_sessions, m_throttle, request, LoginPolicy{},
                               session == "*" ? m_session : session, false, std::nullopt, {}, "192.0.2.1"};
        return RunCommand(context);
    }
    // Runs a command that must succeed and returns field 0.
    qvString Field0(qvStringView target, qvStringView command, qvStringView server, qvStringView arguments) {
        const AdminReply reply = Run(target, command, server, arguments);
        // EXPECT rather than ASSERT: a failed command is reported with its status text, and the
        // test goes on with an empty result.
        EXPECT_EQ(reply.status, 200) << std::string(reply.statusText.begin(), reply.statusText.end());
        // A reply with no fields yields empty text rather than an out-of-range read.
        return reply.fields.empty() ? qvString() : reply.fields[0];
    }
    static bool Holds(qvStringView text, qvStringView part) { return text.find(part) != qvStringView::npos; }

    std::filesystem::path m_folder;
    std::unique_ptr<AdminStore> m_store;
    AdminSessions m_sessions;
    LoginThrottle m_throttle;
    std::string m_session;
};

// Each case is refused with the listed status. Main is created first, so cases that need an
// existing server reach their own check.
TEST_F(CommandTable, StatusesOfRefusedCommands) {
    Field0(u"SVR", u"CREATE", u"Main", u"");
    struct Case {
        const char16_t* target;
        const char16_t* command;
        const char16_t* server;
        const char16_t* arguments;
        int status;
    };
    // "MAIN" clashes with "Main", so server names conflict regardless of case. An empty server
    // name for DELETE is refused because it addresses the built-in administration server. "\t77\t"
    // names group 77 by id, which does not exist, while "\tx\t" is not an id at all.
    const Case cases[] = {
        {u"SVR", u"FROBNICATE", u"Main", u"", kStatusUnknownCommand},
        {u"XYZ", u"GCFG", u"Main", u"", kStatusUnknownCommand},
        {u"SVR", u"GCFG", u"Nowhere", u"", kStatusNotFound},
        {u"SVR", u"CREATE", u"MAIN", u"", kStatusConflict},
        {u"SVR", u"CREATE", u"", u"", kStatusBadRequest},
        {u"SVR", u"DELETE", u"", u"", kStatusRefused},
        {u"SVR", u"RESTART", u"Main", u"soon", kStatusBadRequest},
        {u"SVR", u"SETPARAM", u"Main", u"<SETPARAM><nothing/></SETPARAM>", kStatusBadRequest},
        {u"SVR", u"GETPARAM", u"Main", u"not xml", kStatusBadRequest},
        {u"GRP", u"CREATE", u"Main", u"", kStatusBadRequest},
        {u"GRP", u"CREATE", u"Main", u"a|b", kStatusBadRequest},
        {u"GRP", u"CREATE", u"Main", u"Everyone", kStatusConflict},
        {u"GRP", u"DELETE", u"Main", u"Everyone", kStatusRefused},
        {u"GRP", u"DELETE", u"Main", u"None", kStatusNotFound},
        {u"GRP", u"GCFG", u"Main", u"\tx\t", kStatusBadRequest},
        {u"GRP", u"GCFG", u"Main", u"\t77\t", kStatusNotFound},
        {u"USR", u"CREATE", u"Main", u"\t<fxUserParams/>", kStatusBadRequest},
        {u"USR", u"GCFG", u"Main", u"nobody", kStatusNotFound},
        {u"USR", u"GETPARAM", u"Main", u"<GETPARAM><fxUserParams/></GETPARAM>", kStatusBadRequest},
        {u"DOM", u"CREATEDB", u"", u"a|b|c|", kStatusBadRequest},
        {u"DOM", u"TESTSQL", u"", u"a|b|c|d|x|", kStatusBadRequest},
    };
    // SCOPED_TRACE narrows the char16_t command word to char, one code unit at a time, so a
    // failing case names its command.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.command, c.command + std::char_traits<char16_t>::length(c.command)));
        EXPECT_EQ(Run(c.target, c.command, c.server, c.arguments).status, c.status);
    }
    // First no cookie at all, then an opened session nobody logged in on. Both answer 401 before
    // any handler runs.
    EXPECT_EQ(Run(u"DOM", u"ENUM", u"", u"", "").status, kStatusNotLoggedIn);
    EXPECT_EQ(Run(u"DOM", u"ENUM", u"", u"", m_sessions.Open()).status, kStatusNotLoggedIn);
    // CREATEDB accepts an empty third field. TESTSQL answers "OK" when the fifth field is a number
    // instead of the "x" refused above.
    EXPECT_EQ(Run(u"DOM", u"CREATEDB", u"", u"srv|u||db|").status, 200);
    EXPECT_EQ(Field0(u"DOM", u"TESTSQL", u"", u"srv|u|p|db|3|"), u"OK");
}

TEST_F(CommandTable, ServerSettingsStartFromTheDefaultsAndChangeByKey) {
    // Servers get ids after the administration server: Main gets 2 and Second gets 3, each
    // returned in field 0.
    EXPECT_EQ(Field0(u"SVR", u"CREATE", u"Main", u"<fxServerParams><Port>2100</Port></fxServerParams>"), u"2");
    EXPECT_EQ(Field0(u"SVR", u"CREATE", u"Second", u""), u"3");
    const qvString settings = Field0(u"SVR", u"GCFG", u"Main", u"");
    EXPECT_TRUE(Holds(settings, u"<Port>2100</Port>"));
    EXPECT_TRUE(Holds(settings, u"<ServerName>Main</ServerName>"));
    // A server created with no settings takes the defaults, here port 21.
    EXPECT_TRUE(Holds(Field0(u"SVR", u"GCFG", u"Second", u""), u"<Port>21</Port>"));

    // An unknown key in SETPARAM is ignored rather than refused. Values travel percent-encoded and
    // come back in the same encoded form.
    Field0(u"SVR", u"SETPARAM", u"Main",
           u"<SETPARAM><fxServerParams><Port>2121</Port><ServerDesc>A%20b%26c</ServerDesc><NoSuchKey>1</NoSuchKey>"
           u"</fxServerParams></SETPARAM>");
    // GETPARAM matches keys without regard to case (<port/> returns Port). It answers with the
    // stored spelling and leaves out keys it does not hold.
    EXPECT_EQ(Field0(u"SVR", u"GETPARAM", u"Main",
                     u"<GETPARAM><fxServerParams><port/><ServerDesc/><NoSuchKey/></fxServerParams></GETPARAM>"),
              u"<fxServerParams><Port>2121</Port><ServerDesc>A%20b%26c</ServerDesc></fxServerParams>");
    // Renaming goes through the name and stays unique.
    EXPECT_EQ(Run(u"SVR", u"SETPARAM", u"Main",
                  u"<SETPARAM><fxServerParams><ServerName>Second</ServerName></fxServerParams></SETPARAM>")
                  .status,
              kStatusConflict);
    // After the failed rename to Second, a free name goes through. EXISTS then answers "1" for the
    // new name and "0" for the old one, and ENUM lists the server with the same id, 2.
    Field0(u"SVR", u"SETPARAM", u"Main",
           u"<SETPARAM><fxServerParams><ServerName>Renamed</ServerName></fxServerParams></SETPARAM>");
    EXPECT_EQ(Field0(u"SVR", u"EXISTS", u"Renamed", u""), u"1");
    EXPECT_EQ(Field0(u"SVR", u"EXISTS", u"Main", u""), u"0");
    EXPECT_TRUE(Holds(Field0(u"DOM", u"ENUM", u"", u""),
                      u"<QVServerParams><ServerName>Renamed</ServerName><ServerId>2</ServerId></QVServerParams>"));
    // Each of the three commands accepts "0" as its argument, whereas RESTART refused "soon" in
    // the first test.
    for (const char16_t* command : {u"START", u"STOP", u"RESTART"}) EXPECT_EQ(Run(u"SVR", command, u"Renamed", u"0").status, 200);
    // After DELETE the name resolves to nothing, so GCFG answers 404.
    EXPECT_EQ(Run(u"SVR", u"DELETE", u"Renamed", u"").status, 200);
    EXPECT_EQ(Run(u"SVR", u"GCFG", u"Renamed", u"").status, kStatusNotFound);
}

TEST_F(CommandTable, GroupsAndUsersKeepMembersAndMembershipTogether) {
    Field0(u"SVR", u"CREATE", u"Main", u"");
    // The first group made on a server gets id 100. The built-in Everyone has id 1.
    const qvString staff = Field0(u"GRP", u"CREATE", u"Main", u"Staff");
    EXPECT_TRUE(Holds(staff, u"<GroupId>100</GroupId>"));
    EXPECT_TRUE(Holds(staff, u"<GroupName>Staff</GroupName>"));
    Field0(u"USR", u"CREATE", u"Main", u"alice\t<fxUserParams><FullName>Alice%20A</FullName></fxUserParams>");
    // Users are numbered from 100 too, in their own sequence: alice is 100 and bob is 101. A user
    // created with no Membership joins only Everyone, shown as the percent-encoded |1|.
    const qvString bob = Field0(u"USR", u"CREATE", u"Main", u"bob\t");
    EXPECT_TRUE(Holds(bob, u"<UserId>101</UserId>"));
    EXPECT_TRUE(Holds(bob, u"<Membership>%7C1%7C</Membership>"));
    // A tab-wrapped number addresses the group by id. Everyone's members are both users.
    EXPECT_TRUE(Holds(Field0(u"GRP", u"GCFG", u"Main", u"\t1\t"), u"<Members>%7C100%7C101%7C</Members>"));

    // An unknown user refuses the whole command: nobody is added.
    EXPECT_EQ(Run(u"GRP", u"ADDUSER", u"Main", u"Staff\talice\tcarol").status, kStatusNotFound);
    // Either empty form of the element passes, because the test does not fix which one the reply
    // uses. The refused ADDUSER above left Staff with no members, so one unknown user stops the
    // whole command.
    EXPECT_TRUE(Holds(Field0(u"GRP", u"GCFG", u"Main", u"Staff"), u"<Members/>") ||
                Holds(Field0(u"GRP", u"GCFG", u"Main", u"Staff"), u"<Members></Members>"));
    // With both names known, ADDUSER adds both users. alice's Membership then lists Everyone first
    // and Staff after it.
    Field0(u"GRP", u"ADDUSER", u"Main", u"Staff\talice\tbob");
    EXPECT_TRUE(Holds(Field0(u"GRP", u"GCFG", u"Main", u"Staff"), u"<Members>%7C100%7C101%7C</Members>"));
    EXPECT_TRUE(Holds(Field0(u"USR", u"GCFG", u"Main", u"alice"), u"<Membership>%7C1%7C100%7C</Membership>"));

    // A user's Membership set by key moves the user between groups; ids of no group are dropped.
    Field0(u"USR", u"SETPARAM", u"Main",
           u"<SETPARAM><Username>bob</Username><fxUserParams><Membership>%7C100%7C9%7C</Membership>"
           u"</fxUserParams></SETPARAM>");
    // Setting bob's Membership to |100|9| keeps only the existing group 100. Because 1 is absent,
    // bob leaves Everyone, which now holds alice alone.
    EXPECT_TRUE(Holds(Field0(u"USR", u"GCFG", u"Main", u"bob"), u"<Membership>%7C100%7C</Membership>"));
    EXPECT_TRUE(Holds(Field0(u"GRP", u"GCFG", u"Main", u"Everyone"), u"<Members>%7C100%7C</Members>"));

    // Deleting a user or a group takes it out of the other side.
    Field0(u"USR", u"DELETE", u"Main", u"alice");
    // Deleting alice removed her from Staff's members.
    EXPECT_TRUE(Holds(Field0(u"GRP", u"GCFG", u"Main", u"Staff"), u"<Members>%7C101%7C</Members>"));
    Field0(u"GRP", u"DELETE", u"Main", u"Staff");
    const qvString after = Field0(u"USR", u"GCFG", u"Main", u"bob");
    // Deleting Staff removed its id from bob's Membership.
    EXPECT_FALSE(Holds(after, u"%7C100%7C"));
}

// A group's members are the membership table's, never its stored settings': a new user does not
// rewrite the groups it joins (Everyone holds every user, so that would cost as much as the server
// is large), and a store written when settings still kept a member list reads the same.
TEST_F(CommandTable, GroupMembersComeFromTheTableNotTheStoredSettings) {
    Field0(u"SVR", u"CREATE", u"Main", u"");
    Field0(u"GRP", u"CREATE", u"Main", u"Staff");
    // Servers are found under parent id 0. Groups are looked up under the server's id.
    const auto server = m_store->FindItem(ItemKind::Server, 0, u"Main");
    ASSERT_TRUE(server);
    // Reads the raw stored settings, bypassing the commands, so the test sees what creating users
    // did or did not write.
    const auto stored = [&](qvStringView group) { return m_store->FindItem(ItemKind::Group, server->id, group)->settings; };
    const qvString everyone = stored(u"Everyone");
    const qvString staff = stored(u"Staff");
    // The gap in this argument and the next is a literal tab character, the separator between user
    // name and settings.
    Field0(u"USR", u"CREATE", u"Main", u"alice	<fxUserParams><Membership>%7C1%7C100%7C</Membership></fxUserParams>");
    Field0(u"USR", u"CREATE", u"Main", u"bob	");
    // Creating two users left both groups' stored settings unchanged, while GCFG still lists both
    // users in Everyone.
    EXPECT_EQ(stored(u"Everyone"), everyone);
    EXPECT_EQ(stored(u"Staff"), staff);
    EXPECT_TRUE(Holds(Field0(u"GRP", u"GCFG", u"Main", u"Everyone"), u"<Members>%7C100%7C101%7C</Members>"));

    // A member list left in the stored settings by an earlier version is not taken for the table.
    ItemRow old = *m_store->FindItem(ItemKind::Group, server->id, u"Staff");
    // A member list written straight into the stored settings, with ids 101 and 999, is ignored.
    // GCFG and GETPARAM both report only alice (100), as the membership table holds.
    old.settings = u"<fxGroupParams><GroupId>100</GroupId><GroupName>Staff</GroupName>"
                   u"<Members>%7C101%7C999%7C</Members></fxGroupParams>";
    m_store->Transaction([&] { m_store->UpdateItem(ItemKind::Group, old); });
    EXPECT_TRUE(Holds(Field0(u"GRP", u"GCFG", u"Main", u"Staff"), u"<Members>%7C100%7C</Members>"));
    const qvString reply = Field0(u"GRP", u"GETPARAM", u"Main",
                                  u"<GETPARAM><GroupName>Staff</GroupName><fxGroupParams><Members/></fxGroupParams></GETPARAM>");
    EXPECT_TRUE(Holds(reply, u"<Members>%7C100%7C</Members>")) << std::string(reply.begin(), reply.end());
    // A setting changed by key keeps the members the table holds.
    Field0(u"GRP", u"SETPARAM", u"Main",
           u"<SETPARAM><GroupId>100</GroupId><fxGroupParams><HomeDir>/srv</HomeDir></fxGroupParams></SETPARAM>");
    // Changing HomeDir by key drops neither the table's members nor alice's membership.
    EXPECT_TRUE(Holds(Field0(u"GRP", u"GCFG", u"Main", u"Staff"), u"<Members>%7C100%7C</Members>"));
    EXPECT_TRUE(Holds(Field0(u"USR", u"GCFG", u"Main", u"alice"), u"<Membership>%7C1%7C100%7C</Membership>"));
}

// Setting one group's members adds and removes only the pairs that changed: the order of each
// user's groups (the last one wins inherited settings) stays as it was.
TEST_F(CommandTable, MembershipChangesKeepEveryOtherOrder) {
    Field0(u"SVR", u"CREATE", u"Main", u"");
    Field0(u"GRP", u"CREATE", u"Main", u"A");  // 100
    Field0(u"GRP", u"CREATE", u"Main", u"B");  // 101
    Field0(u"GRP", u"CREATE", u"Main", u"C");  // 102
    // u becomes a member of A and B. v's Membership is an empty list, so v belongs to no group,
    // not even Everyone.
    Field0(u"USR", u"CREATE", u"Main", u"u\t<fxUserParams><Membership>%7C100%7C101%7C</Membership></fxUserParams>");
    Field0(u"USR", u"CREATE", u"Main", u"v\t<fxUserParams><Membership>%7C%7C</Membership></fxUserParams>");
    // Cuts out the text between the Membership tags; 12 is the length of "<Membership>". It
    // returns empty text when either tag is missing.
    auto membership = [&](const char16_t* user) {
        const qvString xml = Field0(u"USR", u"GCFG", u"Main", user);
        const std::size_t start = xml.find(u"<Membership>");
        const std::size_t end = xml.find(u"</Membership>");
        return start == qvString::npos || end == qvString::npos ? qvString() : xml.substr(start + 12, end - start - 12);
    };
    ASSERT_EQ(membership(u"u"), u"%7C100%7C101%7C");
    // v joins A by the group's members (by key, then as a whole), by ADDUSER to C.
    Field0(u"GRP", u"SETPARAM", u"Main",
           u"<SETPARAM><GroupId>100</GroupId><fxGroupParams><Members>%7C100%7C101%7C</Members></fxGroupParams>"
           u"</SETPARAM>");
    // A's members set by key to users |100|101| add v (101). u's order of 100 then 101 is
    // untouched, because the pair of u and A already existed.
    EXPECT_EQ(membership(u"u"), u"%7C100%7C101%7C");
    EXPECT_EQ(membership(u"v"), u"%7C100%7C");
    Field0(u"GRP", u"SCFG", u"Main",
           u"\t<fxGroupParams><GroupId>100</GroupId><GroupName>A</GroupName><Members>%7C101%7C100%7C</Members>"
           u"</fxGroupParams>");
    // SCFG lists the same two users in the other order, 101 then 100. No pair changed, so u's
    // order stays 100, 101.
    EXPECT_EQ(membership(u"u"), u"%7C100%7C101%7C");
    Field0(u"GRP", u"ADDUSER", u"Main", u"C\tv");
    // ADDUSER appends C (102) after A in v's list.
    EXPECT_EQ(membership(u"v"), u"%7C100%7C102%7C");
    // A user's own order is what the user's Membership says, a new group in the middle too.
    Field0(u"USR", u"SETPARAM", u"Main",
           u"<SETPARAM><Username>u</Username><fxUserParams><Membership>%7C101%7C102%7C100%7C</Membership>"
           u"</fxUserParams></SETPARAM>");
    // The user's own Membership sets its order exactly, placing C between B and A. v's list is
    // untouched.
    EXPECT_EQ(membership(u"u"), u"%7C101%7C102%7C100%7C");
    EXPECT_EQ(membership(u"v"), u"%7C100%7C102%7C");
}

// Names are checked alike wherever they are set; an administrator name that could never log in
// is refused by init.
TEST_F(CommandTable, NamesAreCheckedAlikeEverywhere) {
    Field0(u"SVR", u"CREATE", u"Main", u"");
    Field0(u"GRP", u"CREATE", u"Main", u"Staff");
    Field0(u"USR", u"CREATE", u"Main", u"bob\t");
    // Each bad name is given percent-encoded: tab, bar, carriage return, line feed, or nothing.
    // Each of the four setters refuses it with 400.
    for (const char16_t* bad : {u"a%09b", u"a%7Cb", u"a%0Db", u"a%0Ab", u""}) {
        const qvString name(bad);
        SCOPED_TRACE(std::string(name.begin(), name.end()));
        EXPECT_EQ(Run(u"GRP", u"SETPARAM", u"Main",
                      u"<SETPARAM><GroupId>100</GroupId><fxGroupParams><GroupName>" + name +
                          u"</GroupName></fxGroupParams></SETPARAM>")
                      .status,
                  kStatusBadRequest);
        EXPECT_EQ(Run(u"GRP", u"SCFG", u"Main",
                      u"\t<fxGroupParams><GroupId>100</GroupId><GroupName>" + name + u"</GroupName></fxGroupParams>")
                      .status,
                  kStatusBadRequest);
        EXPECT_EQ(Run(u"SVR", u"SETPARAM", u"Main",
                      u"<SETPARAM><fxServerParams><ServerName>" + name + u"</ServerName></fxServerParams></SETPARAM>")
                      .status,
                  kStatusBadRequest);
        EXPECT_EQ(Run(u"USR", u"SETPARAM", u"Main",
                      u"<SETPARAM><Username>bob</Username><fxUserParams><Username>" + name +
                          u"</Username></fxUserParams></SETPARAM>")
                      .status,
                  kStatusBadRequest);
    }
    // CREATE takes the server name raw from the request, so the same characters are tried
    // unencoded.
    for (const char16_t* bad : {u"a\tb", u"a|b", u"a\nb"}) EXPECT_EQ(Run(u"SVR", u"CREATE", bad, u"").status, kStatusBadRequest);
    // The refusals changed nothing: Staff keeps its name and Main still exists.
    EXPECT_TRUE(Holds(Field0(u"GRP", u"GCFG", u"Main", u"Staff"), u"<GroupName>Staff</GroupName>"));
    EXPECT_EQ(Field0(u"SVR", u"EXISTS", u"Main", u""), u"1");
    // SetAdministrator itself throws for a colon, tab, line feed or empty name. A colon could not
    // be told apart from the separator of HTTP Basic credentials.
    for (const char16_t* bad : {u"a:b", u"a\tb", u"a\nb", u""})
        EXPECT_THROW(SetAdministrator(*m_store, bad, "pw", true), std::invalid_argument);
}

// A command that is answered 200 did what it says: malformed settings are refused, Membership
// reads as the table holds it, and ids stay the store's.
TEST_F(CommandTable, MalformedSettingsAreRefusedAndIdsStayTheStores) {
    Field0(u"SVR", u"CREATE", u"Main", u"");
    struct Case {
        const char16_t* target;
        const char16_t* server;
        const char16_t* arguments;
    };
    // An unclosed element, text that is not XML, and a root element of another kind each answer
    // 400. Neither bob nor Second is created.
    const Case cases[] = {
        {u"USR", u"Main", u"bob\t<fxUserParams><FullName>Bob</FullName>"},
        {u"USR", u"Main", u"bob\tnot xml at all"},
        {u"USR", u"Main", u"bob\t<fxGroupParams/>"},
        {u"SVR", u"Second", u"<fxServerParams><ServerName>x</ServerName>"},
        {u"SVR", u"Second", u"garbage"},
    };
    for (const Case& c : cases) {
        const qvString text(c.arguments);
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        EXPECT_EQ(Run(c.target, u"CREATE", c.server, c.arguments).status, kStatusBadRequest);
    }
    EXPECT_EQ(Run(u"USR", u"GCFG", u"Main", u"bob").status, kStatusNotFound);
    EXPECT_EQ(Field0(u"SVR", u"EXISTS", u"Second", u""), u"0");

    // An empty fxUserParams element is well-formed and is accepted.
    Field0(u"USR", u"CREATE", u"Main", u"bob\t<fxUserParams/>");
    // The non-number and the 0 are dropped from Membership, leaving only Everyone's id 1.
    Field0(u"USR", u"SETPARAM", u"Main",
           u"<SETPARAM><Username>bob</Username><fxUserParams><Membership>%7C1%7Cabc%7C0%7C</Membership>"
           u"</fxUserParams></SETPARAM>");
    EXPECT_TRUE(Holds(Field0(u"USR", u"GCFG", u"Main", u"bob"), u"<Membership>%7C1%7C</Membership>"));

    // A ServerId sent by SETPARAM is ignored, and Main keeps 2.
    Field0(u"SVR", u"SETPARAM", u"Main",
           u"<SETPARAM><fxServerParams><ServerId>99</ServerId></fxServerParams></SETPARAM>");
    EXPECT_TRUE(Holds(Field0(u"SVR", u"GCFG", u"Main", u""), u"<ServerId>2</ServerId>"));
    // A ServerId in CREATE is ignored too. Third gets the next id, 3, because Second was never
    // created.
    Field0(u"SVR", u"CREATE", u"Third", u"<fxServerParams><ServerId>77</ServerId></fxServerParams>");
    EXPECT_TRUE(Holds(Field0(u"SVR", u"GCFG", u"Third", u""), u"<ServerId>3</ServerId>"));
    EXPECT_TRUE(Holds(Field0(u"DOM", u"ENUM", u"", u""), u"<ServerName>Third</ServerName><ServerId>3</ServerId>"));
}

// The built-in group "Everyone" and the administration server keep their names.
TEST_F(CommandTable, BuiltInNamesStay) {
    Field0(u"SVR", u"CREATE", u"Main", u"");
    // Group 1, Everyone, cannot be renamed either by key or by SCFG; both attempts answer 403.
    EXPECT_EQ(Run(u"GRP", u"SETPARAM", u"Main",
                  u"<SETPARAM><GroupId>1</GroupId><fxGroupParams><GroupName>Staff</GroupName></fxGroupParams>"
                  u"</SETPARAM>")
                  .status,
              kStatusRefused);
    EXPECT_EQ(Run(u"GRP", u"SCFG", u"Main",
                  u"\t<fxGroupParams><GroupId>1</GroupId><GroupName>Other</GroupName></fxGroupParams>")
                  .status,
              kStatusRefused);
    // The empty server name addresses the administration server, and renaming it is refused as
    // well.
    EXPECT_EQ(Run(u"SVR", u"SETPARAM", u"",
                  u"<SETPARAM><fxServerParams><ServerName>Renamed</ServerName></fxServerParams></SETPARAM>")
                  .status,
              kStatusRefused);
    // Creating a group named Everyone is a name clash, 409, not a refusal.
    EXPECT_EQ(Run(u"GRP", u"CREATE", u"Main", u"Everyone").status, kStatusConflict);
    EXPECT_TRUE(Holds(Field0(u"GRP", u"GCFG", u"Main", u"\t1\t"), u"<GroupName>Everyone</GroupName>"));
    // The administration server's name is stored percent-encoded.
    EXPECT_TRUE(Holds(Field0(u"SVR", u"GCFG", u"", u""), u"Local%20Administration"));
    // Other settings of the built-ins still change, the name given as it is.
    Field0(u"GRP", u"SCFG", u"Main",
           u"\t<fxGroupParams><GroupId>1</GroupId><GroupName>Everyone</GroupName><HomeDir>/srv</HomeDir>"
           u"</fxGroupParams>");
}

TEST_F(CommandTable, GroupSettingsByKeyAndAsAWholeSet) {
    Field0(u"SVR", u"CREATE", u"Main", u"");
    Field0(u"GRP", u"CREATE", u"Main", u"Staff");
    // Group 100 is addressed by id inside SETPARAM and by name inside GETPARAM.
    Field0(u"GRP", u"SETPARAM", u"Main",
           u"<SETPARAM><GroupId>100</GroupId><fxGroupParams><HomeDir>/srv/staff</HomeDir></fxGroupParams></SETPARAM>");
    EXPECT_EQ(Field0(u"GRP", u"GETPARAM", u"Main",
                     u"<GETPARAM><GroupName>Staff</GroupName><fxGroupParams><HomeDir/></fxGroupParams></GETPARAM>"),
              u"<fxGroupParams><HomeDir>/srv/staff</HomeDir></fxGroupParams>");
    // SCFG names the group inside its settings.
    Field0(u"GRP", u"SCFG", u"Main",
           u"\t<fxGroupParams><GroupId>100</GroupId><GroupName>Crew</GroupName><HomeDir>/srv/crew</HomeDir>"
           u"</fxGroupParams>");
    // SCFG with the same GroupId and a new GroupName renames Staff to Crew, keeps id 100 and
    // replaces HomeDir. The old name then answers 404.
    const qvString crew = Field0(u"GRP", u"GCFG", u"Main", u"Crew");
    EXPECT_TRUE(Holds(crew, u"<HomeDir>/srv/crew</HomeDir>"));
    EXPECT_TRUE(Holds(crew, u"<GroupId>100</GroupId>"));
    EXPECT_EQ(Run(u"GRP", u"GCFG", u"Main", u"Staff").status, kStatusNotFound);
    // Without a GroupId in the settings, SCFG cannot tell which group is meant and answers 400.
    EXPECT_EQ(Run(u"GRP", u"SCFG", u"Main", u"\t<fxGroupParams><HomeDir>x</HomeDir></fxGroupParams>").status,
              kStatusBadRequest);
}

TEST_F(CommandTable, UserSetParamCarriesThePasswordBlobAndItsDate) {
    Field0(u"SVR", u"CREATE", u"Main", u"");
    Field0(u"USR", u"CREATE", u"Main", u"alice\t");
    // The creation value is passed through as text and comes back with its trailing "="
    // percent-encoded. PassChangeDate and the encoded FullName come back as sent, and UserId
    // reports the store's 100.
    Field0(u"USR", u"SETPARAM", u"Main",
           u"<SETPARAM><Username>alice</Username><fxUserParams><CreationDateTime>AQIDBAU=</CreationDateTime>"
           u"<PassChangeDate>1700000000</PassChangeDate><FullName>Alice%20%C3%A9</FullName></fxUserParams></SETPARAM>");
    EXPECT_EQ(Field0(u"USR", u"GETPARAM", u"Main",
                     u"<GETPARAM><Username>alice</Username><fxUserParams><CreationDateTime/><PassChangeDate/>"
                     u"<FullName/><UserId/></fxUserParams></GETPARAM>"),
              u"<fxUserParams><CreationDateTime>AQIDBAU%3D</CreationDateTime><PassChangeDate>1700000000"
              u"</PassChangeDate><FullName>Alice%20%C3%A9</FullName><UserId>100</UserId></fxUserParams>");
    // The id stays; a rename must not take another user's name.
    Field0(u"USR", u"CREATE", u"Main", u"bob\t");
    // BOB clashes with bob regardless of case, so the rename answers 409. The UserId of 5 in the
    // same request is not applied either.
    EXPECT_EQ(Run(u"USR", u"SETPARAM", u"Main",
                  u"<SETPARAM><Username>alice</Username><fxUserParams><Username>BOB</Username><UserId>5</UserId>"
                  u"</fxUserParams></SETPARAM>")
                  .status,
              kStatusConflict);
    EXPECT_TRUE(Holds(Field0(u"USR", u"GCFG", u"Main", u"alice"), u"<UserId>100</UserId>"));
}

// Turns each decoded byte into one char16_t. The result can therefore match only text whose
// characters are all below 256, as the ö in the user list below is.
qvString Decode64(qvStringView text) {
    qvEncoder encoder;
    std::size_t length = 0;
    const std::uint8_t* bytes = encoder.Base64Decode(text, length);
    qvString out;
    for (std::size_t i = 0; i < length; ++i) out.push_back(bytes[i]);
    return out;
}

TEST_F(CommandTable, UserListsAndSessionStatsInTheirEncodedForms) {
    Field0(u"SVR", u"CREATE", u"Main", u"");
    Field0(u"USR", u"CREATE", u"Main", u"alice\t");
    Field0(u"USR", u"CREATE", u"Main", u"b\u00f6b\t");
    const AdminReply list = Run(u"SVR", u"USERLIST", u"Main", u"");
    // USERLIST answers four fields: two numbers, then the groups and the users, each as base64 of
    // tab-terminated values.
    ASSERT_EQ(list.fields.size(), 4u);
    EXPECT_EQ(list.fields[0], u"1");
    EXPECT_EQ(list.fields[1], u"1");
    // Each list starts with two numbers before its id and name pairs. The users list has alice as
    // 100 and the second user as 101.
    EXPECT_EQ(Decode64(list.fields[2]), u"1\t2\t1\tEveryone\t");
    EXPECT_EQ(Decode64(list.fields[3]), u"2\t2\t100\talice\t101\tb\u00f6b\t");

    // With no client sessions yet, GSSTAT answers empty text.
    EXPECT_EQ(Field0(u"SVR", u"GSSTAT", u"Main", u""), u"");
    ClientSessionEntry client;
    client.server = u"Main";
    client.user = u"alice";
    client.ip = "192.0.2.7";
    client.downloadKB = 512;
    // Two identical sessions make two records. The reply is base64 of bar-separated records, and
    // each record is base64 again.
    AddSessions(*m_store, {client, client});
    const qvString outer = Decode64(Field0(u"SVR", u"GSSTAT", u"Main", u""));
    qvTokens records(u"|");
    records.Split(outer);
    ASSERT_EQ(records.GetCount(), 2);
    const qvString record = Decode64(records.GetToken(0));
    // Each record starts with "3\t" and then holds key and value pairs separated by tabs.
    EXPECT_EQ(record.rfind(u"3\t", 0), 0u);
    EXPECT_TRUE(Holds(record, u"\tUsername\talice\t"));
    EXPECT_TRUE(Holds(record, u"\tDownloadKB\t512\t"));
    // The client address is reported as one unsigned number, first octet highest:
    // (192<<24)|(2<<8)|7 = 3221225991.
    EXPECT_TRUE(Holds(record, qvFormat(u"\tClientIP\t%u\t", (192u << 24) | (2u << 8) | 7u)));
    client.server = u"Nowhere";
    // A session for a server that does not exist is refused with invalid_argument.
    EXPECT_THROW(AddSessions(*m_store, {client}), std::invalid_argument);
}

// The login statuses, with the lock-out and the per-administrator session cap.
class LoginTable : public CommandTable {
protected:
    // Logs in on the fixture's sessions as a DOM login from the default source.
    AdminReply Login(qvStringView user, qvStringView password, std::string& session, LoginPolicy policy = {}) {
        return LoginOn(m_sessions, user, password, session, u"DOM", u"", policy);
    }
    // A login of `target` ("DOM" or "SVR", then to `server`) on `sessions`.
    AdminReply LoginOn(AdminSessions& sessions, qvStringView user, qvStringView password, std::string& session,
                       qvStringView target = u"DOM", qvStringView server = u"", LoginPolicy policy = {},
                       std::string_view source = "192.0.2.1") {
        // The arguments are "user\tpassword". The session string is the cookie sent in and, after
        // the call, the id the login left in the context.
        AdminRequest request;
        request.target = qvString(target);
        request.command = u"LOGIN";
        request.serverName = qvString(server);
        request.arguments = qvString(user) + u"\t" + qvString(password);
        CommandContext context{*m_store, sessions, m_throttle, request, policy, session, false, std::nullopt, {},
                               std::string(source)};
        const AdminReply reply = RunCommand(context);
        // Copies the id back, so a caller that passed an empty string sees a session the login
        // opened.
        session = context.sessionId;
        return reply;
    }
    // ENUM serves as a probe: it answers 200 while the session is logged in and 401 once it is
    // not.
    int Enum(const std::string& session) { return Run(u"DOM", u"ENUM", u"", u"", session).status; }
};

// A password reset or a disabled account (init, from another process) ends the administrator's
// open sessions.
TEST_F(LoginTable, AChangedAccountEndsItsSessions) {
    SetAdministrator(*m_store, u"root", "pw", true);
    std::string first = m_sessions.Open();
    std::string second = m_sessions.Open();
    ASSERT_EQ(Login(u"root", u"pw", first).status, 200);
    ASSERT_EQ(Login(u"root", u"pw", second).status, 200);
    EXPECT_EQ(Enum(first), 200);
    // Setting the same password again still ends both sessions. The first session is closed, not
    // merely refused.
    SetAdministrator(*m_store, u"root", "pw", true);  // the same password, set again
    EXPECT_EQ(Enum(first), kStatusNotLoggedIn);
    EXPECT_EQ(Enum(second), kStatusNotLoggedIn);
    EXPECT_FALSE(m_sessions.LoggedInAdmin(first).has_value());
    // A fresh login on the same id works again afterwards.
    ASSERT_EQ(Login(u"root", u"pw", first).status, 200);
    EXPECT_EQ(Enum(first), 200);
    // Disabling the account ends the session as well. CREATE is refused before it runs, and a new
    // login with the right password gets 603.
    SetAdministrator(*m_store, u"root", "pw", false);
    EXPECT_EQ(Enum(first), kStatusNotLoggedIn);
    EXPECT_EQ(Run(u"SVR", u"CREATE", u"New", u"", first).status, kStatusNotLoggedIn);
    EXPECT_EQ(Login(u"root", u"pw", first).status, kStatusDisabled);
}

// Wrong passwords sent at once from one source: the checks are reserved and counted in one step,
// so no more are checked than the policy allows; the rest are answered "locked" unchecked.
TEST_F(LoginTable, ParallelWrongPasswordsCheckNoMoreThanTheAllowedNumber) {
    // Ten threads send a wrong password at once with maxFailures 3. Exactly three reach the
    // password check and get 600, and the other seven get the lock answer. Afterwards even the
    // right password is locked out.
    SetAdministrator(*m_store, u"root", "pw", true);
    LoginPolicy policy;
    policy.maxFailures = 3;
    std::atomic<int> checked{0};
    std::atomic<int> locked{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < 10; ++i) {
        guessers.emplace_back([&] {
            std::string session;
            const int status = LoginOn(m_sessions, u"root", u"wrong", session, u"DOM", u"", policy).status;
            (status == kStatusBadLogin ? checked : locked)++;
        });
    }
    for (std::thread& guesser : guessers) guesser.join();
    EXPECT_EQ(checked.load(), 3);
    EXPECT_EQ(locked.load(), 7);
    std::string session;
    EXPECT_EQ(LoginOn(m_sessions, u"root", u"pw", session, u"DOM", u"", policy).status, kStatusLockedOut);
}

// Failed logins lock one source out of one name: the administrator's own address still logs
// in, and an unknown name is answered exactly as a known one.
TEST_F(LoginTable, AGuessingSourceIsLockedOutAloneAndUnknownNamesAnswerAlike) {
    // With maxFailures 2 and lockSeconds 60, the other source fails twice with each name and is
    // then locked even with the right password. root and the unknown name get the same statuses
    // and text, so the replies do not show which names exist.
    SetAdministrator(*m_store, u"root", "pw", true);
    LoginPolicy policy;
    policy.maxFailures = 2;
    policy.lockSeconds = 60;
    const std::string_view stranger = "203.0.113.9";
    for (const char16_t* name : {u"root", u"nobody"}) {
        SCOPED_TRACE(std::string(name, name + std::char_traits<char16_t>::length(name)));
        std::string session;
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(LoginOn(m_sessions, name, u"wrong", session, u"DOM", u"", policy, stranger).status,
                      kStatusBadLogin);
        const AdminReply third = LoginOn(m_sessions, name, u"pw", session, u"DOM", u"", policy, stranger);
        EXPECT_EQ(third.status, kStatusLockedOut);
        EXPECT_EQ(third.statusText, u"Locked after too many failed logins; try again in 60 s");
    }
    std::string own;
    // The fixture's usual source is not locked and logs root in at once.
    EXPECT_EQ(LoginOn(m_sessions, u"root", u"pw", own, u"DOM", u"", policy, "192.0.2.1").status, 200);
    // Moving the throttle's clock past the 60 s lock lets the locked source in again.
    m_throttle.AdvanceForTest(std::chrono::seconds(61));
    std::string later;
    EXPECT_EQ(LoginOn(m_sessions, u"root", u"pw", later, u"DOM", u"", policy, stranger).status, 200);
}

// A session stays with the administrator who logged in on it.
TEST_F(LoginTable, AnotherAdministratorsLoginOnASessionIsRefused) {
    SetAdministrator(*m_store, u"root", "pw", true);
    SetAdministrator(*m_store, u"second", "pw2", true);
    std::string session = m_sessions.Open();
    ASSERT_EQ(Login(u"root", u"pw", session).status, 200);
    // The login writes into a copy, so the test can check that the refusal left the id unchanged.
    std::string taken = session;
    // A second administrator logging in on a session already bound to root gets 600 and does not
    // take the session over.
    EXPECT_EQ(Login(u"second", u"pw2", taken).status, kStatusBadLogin);
    EXPECT_EQ(taken, session);
    EXPECT_EQ(m_sessions.LoggedInAdmin(session), qvString(u"root"));
    EXPECT_EQ(Enum(session), 200);
    // The same administrator logs in on it again; the other one gets a session of its own.
    EXPECT_EQ(Login(u"ROOT", u"pw", session).status, 200);
    // ROOT above matched root without regard to case. second, given no id, gets a session of its
    // own.
    std::string own;
    EXPECT_EQ(Login(u"second", u"pw2", own).status, 200);
    EXPECT_EQ(m_sessions.LoggedInAdmin(own), qvString(u"second"));
}

TEST_F(LoginTable, AServerLoginToAMissingServerLeavesTheSessionLoggedOut) {
    SetAdministrator(*m_store, u"root", "pw", true);
    std::string session = m_sessions.Open();
    // A login to a missing server answers 404 and leaves the opened session unbound.
    EXPECT_EQ(LoginOn(m_sessions, u"root", u"pw", session, u"SVR", u"Nowhere").status, kStatusNotFound);
    EXPECT_FALSE(m_sessions.LoggedInAdmin(session).has_value());
    EXPECT_EQ(Enum(session), kStatusNotLoggedIn);
    std::string none;
    // Given no id, the failed login does not open a session either.
    EXPECT_EQ(LoginOn(m_sessions, u"root", u"pw", none, u"SVR", u"Nowhere").status, kStatusNotFound);
    EXPECT_TRUE(none.empty());
    // An empty server name logs in to the administration server and answers its id, 1.
    const AdminReply done = LoginOn(m_sessions, u"root", u"pw", session, u"SVR", u"");
    EXPECT_EQ(done.status, 200);
    EXPECT_EQ(done.fields, std::vector<qvString>{u"1"});
    EXPECT_EQ(Enum(session), 200);
}

// At the per-administrator limit a login ends that administrator's least recently used session
// (a client that never logs out does not lock its administrator out).
TEST_F(LoginTable, ALoginAtTheLimitEndsTheLeastRecentlyUsedSession) {
    SetAdministrator(*m_store, u"root", "pw", true);
    SetAdministrator(*m_store, u"second", "pw2", true);
    // 2 is the per-administrator cap this test exercises. Trace: a logs in at 0 s and b at 1 s. At
    // 2 s a is used again, so at 3 s b, last used at 1 s, is the oldest, and c's login closes it.
    // The other administrator's session stays.
    AdminSessions capped(SessionLimits{std::chrono::seconds(60), 2, 16});
    std::string a, b, c, other;
    ASSERT_EQ(LoginOn(capped, u"root", u"pw", a).status, 200);
    capped.AdvanceForTest(std::chrono::seconds(1));
    ASSERT_EQ(LoginOn(capped, u"root", u"pw", b).status, 200);
    ASSERT_EQ(LoginOn(capped, u"second", u"pw2", other).status, 200);
    capped.AdvanceForTest(std::chrono::seconds(1));
    EXPECT_TRUE(capped.LoggedInAdmin(a).has_value());  // a is used again: b is now the oldest
    capped.AdvanceForTest(std::chrono::seconds(1));
    ASSERT_EQ(LoginOn(capped, u"root", u"pw", c).status, 200);
    EXPECT_TRUE(capped.LoggedInAdmin(a).has_value());
    EXPECT_FALSE(capped.LoggedInAdmin(b).has_value());
    EXPECT_TRUE(capped.LoggedInAdmin(c).has_value());
    EXPECT_TRUE(capped.LoggedInAdmin(other).has_value());  // another administrator's are not touched
}

TEST_F(LoginTable, WrongPasswordsLockTheAccountThenTheRightOneWorksAgain) {
    SetAdministrator(*m_store, u"root", "s3cret", true);
    std::string session = m_sessions.Open();
    // An unknown name answers 600, just like a wrong password.
    EXPECT_EQ(Login(u"nobody", u"s3cret", session).status, kStatusBadLogin);
    LoginPolicy policy;
    policy.maxFailures = 3;
    policy.lockSeconds = 2;
    // Three wrong passwords reach maxFailures 3, so the fourth try is locked even with the right
    // password.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Login(u"root", u"wrong", session, policy).status, kStatusBadLogin);
    EXPECT_EQ(Login(u"root", u"s3cret", session, policy).status, kStatusLockedOut);
    // Two seconds, exactly lockSeconds, end the lock. ROOT logs in and the session is bound to the
    // stored name root.
    m_throttle.AdvanceForTest(std::chrono::seconds(2));
    EXPECT_EQ(Login(u"ROOT", u"s3cret", session, policy).status, 200);
    EXPECT_EQ(m_sessions.LoggedInAdmin(session), qvString(u"root"));
}

TEST_F(LoginTable, DisabledAccountsAndTheSessionCap) {
    SetAdministrator(*m_store, u"off", "pw", false);
    std::string session = m_sessions.Open();
    EXPECT_EQ(Login(u"off", u"wrong", session).status, kStatusBadLogin);  // disabled only told after the password
    // Only with the right password does a disabled account learn that it is disabled, 603.
    EXPECT_EQ(Login(u"off", u"pw", session).status, kStatusDisabled);

    SetAdministrator(*m_store, u"root", "pw", true);
    AdminSessions capped(SessionLimits{std::chrono::seconds(60), 2, 16});
    std::vector<std::string> ids;
    for (int i = 0; i < 3; ++i) {
        AdminRequest request;
        request.target = u"DOM";
        request.command = u"LOGIN";
        request.arguments = u"root\tpw";
        CommandContext context{*m_store, capped,        m_throttle, request, LoginPolicy{}, capped.Open(),
                               false,    std::nullopt, {},         "192.0.2.1"};
        EXPECT_EQ(RunCommand(context).status, 200);  // the third ends the least recently used
        ids.push_back(context.sessionId);
    }
    capped.Close(ids[0]);
    AdminRequest request;
    request.target = u"DOM";
    request.command = u"LOGIN";
    request.arguments = u"root\tpw";
    // Basic credentials travel in context.basic beside the arguments. When they name a different
    // password the login is refused with 600, and once they match it succeeds.
    CommandContext context{*m_store, capped, m_throttle, request, LoginPolicy{}, capped.Open(), false,
                           std::make_pair(qvString(u"root"), qvString(u"other")), {}, "192.0.2.1"};
    EXPECT_EQ(RunCommand(context).status, kStatusBadLogin);  // Basic credentials that differ
    context.basic = std::make_pair(qvString(u"root"), qvString(u"pw"));
    EXPECT_EQ(RunCommand(context).status, 200);
}

TEST(AdminSessionsTable, IdleSessionsEndAndIdsAre128RandomBits) {
    AdminSessions sessions(SessionLimits{std::chrono::seconds(60), 4, 3});
    std::string id = sessions.Open();
    // 32 lowercase hex characters at 4 bits each carry 128 bits.
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_NE(id, sessions.Open());
    // Bind with only a name and no credential still logs the session in.
    ASSERT_TRUE(sessions.Bind(id, u"admin"));
    EXPECT_TRUE(sessions.LoggedInAdmin(id).has_value());
    // 61 s passes the 60 s idle limit, so the session is gone.
    sessions.AdvanceForTest(std::chrono::seconds(61));
    EXPECT_FALSE(sessions.LoggedInAdmin(id).has_value());
    // Anonymous sessions beyond the cap push out the oldest.
    const std::string first = sessions.Open();
    for (int i = 0; i < 3; ++i) sessions.Open();
    // With a cap of 3, opening three more sessions after first pushes first out.
    EXPECT_FALSE(sessions.IsOpen(first));
}

// Probes from one source push out only that source's pending probes; at the total cap, the
// source with the most pending gives way.
TEST(AdminSessionsTable, ProbesFromOneSourceDoNotPushOutAnothers) {
    // At most 64 anonymous sessions in total and 8 per source.
    SessionLimits limits;
    limits.maxAnonymous = 64;
    limits.maxAnonymousPerSource = 8;
    AdminSessions sessions(limits);
    const std::string client = sessions.Open("192.0.2.1");
    const std::string attackerFirst = sessions.Open("203.0.113.9");
    // 4000 more opens from one source evict only that source's own oldest probes, including its
    // first, and leave the client's probe untouched.
    for (int i = 0; i < 4000; ++i) sessions.Open("203.0.113.9");
    EXPECT_TRUE(sessions.IsOpen(client));
    EXPECT_FALSE(sessions.IsOpen(attackerFirst));
    // Many sources, each at its own cap, fill the total: the client's single probe stays.
    for (int source = 0; source < 20; ++source)
        for (int i = 0; i < 8; ++i) sessions.Open("198.51.100." + std::to_string(source));
    // Twenty more sources at 8 each would pass the total of 64. The source with the most pending
    // gives way, so the client's single probe survives.
    EXPECT_TRUE(sessions.IsOpen(client));
    EXPECT_LE(sessions.Count(), 64u + 1u);
    // The client logs in on its probe's session.
    std::string id = client;
    // Binding the probe's session logs it in without changing its id.
    EXPECT_TRUE(sessions.Bind(id, u"admin", "credential"));
    EXPECT_EQ(id, client);
}

}  // namespace
}  // namespace qvx::admind
