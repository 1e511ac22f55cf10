// qvxadm end to end: the tool's commands through a real automation object against the reference
// administration service (native builds only; the service is a Linux program).
#ifdef QVX_ADMIND_PATH

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "adminapi/qvxAdminApi.h"
#include "automation/QVXKavro.h"
#include "automation/qvxGuids.h"
#include "automation/testing/CommandProxy.h"
#include "foundation/qvRegistry.h"
#include "foundation/qvSecretKey.h"
#include "platform/NetStream.h"
#include "platform/testing/TemporaryRegistry.h"
#include "service/testing/AdmindProcess.h"
#include "tools/admCli.h"
#include "tools/admJson.h"
#include "tools/admReachable.h"
#include "tools/admRun.h"

namespace qvx::adm {
namespace {

// The sealed user passwords need a key; the tests bring their own, and their own registry.
const bool kEnvironment = [] {
    // Runs once, before any test, because it initializes a namespace-scope constant. The registry
    // store is redirected to a temporary one. The key variable is set with overwrite 0, so a value
    // already in the environment is kept.
    qvx::testing::UseTemporaryRegistryStore();
    ::setenv("QVX_SECRET_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 0);
    return true;
}();

using nlohmann::json;

// Outcome of one tool run: the exit status from ParseArguments or RunInvocation, and all that the
// tool wrote to its output and error streams.
struct Result {
    int status;
    std::string out;
    std::string err;
};

// Fixture for every test here. One service process serves the whole suite, and Run drives the tool
// in this process so its output can be compared as strings. Servers live on in the service between
// tests, so each test deletes the ones it creates.
class qvxadmService : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Every run logs in anew and the object sends no logout: allow many sessions.
        qvx::testing::AdmindOptions options;
        // The service starts once, with its session limit raised to 10000, so the many logins
        // across the suite do not exhaust it.
        options.extraArgs = {"--max-sessions", "10000"};
        s_service = std::make_unique<qvx::testing::AdmindProcess>(options);
    }
    // Destroying the process object ends the service after the last test of the suite.
    static void TearDownTestSuite() { s_service.reset(); }

    // Runs qvxadm with `args` against the service, as the program does but in this process.
    Result Run(std::vector<std::string> args, std::uint16_t port = 0) {
        const qvx::testing::AdmindProcess& service = *s_service;
        // Every run puts the program name and the service's host, port and administrator name in
        // front of the test's arguments. A nonzero port replaces the service's own, which lets a
        // test go through a proxy or a closed port.
        args.insert(args.begin(), {"qvxadm", "--host", service.Host(), "--port",
                                   std::to_string(port != 0 ? port : service.Port()), "--user",
                                   service.AdminUser()});
        // The environment is copied for each run, so the default password added here never lands
        // in m_environment. A test that set QVXADM_PASSWORD keeps its value; once it erases it,
        // the real password is supplied again.
        std::map<std::string, std::string> environment = m_environment;
        if (!environment.contains("QVXADM_PASSWORD")) environment["QVXADM_PASSWORD"] = service.AdminPassword();
        std::ostringstream out, err;
        // The context writes to the two string streams and looks names up in the copied
        // environment. The second callback answers std::nullopt for any name.
        admContext context{out, err,
                           [&](const std::string& name) -> std::optional<std::string> {
                               const auto found = environment.find(name);
                               if (found == environment.end()) return std::nullopt;
                               return found->second;
                           },
                           [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                           &Reachable, 0};
        int status = 0;
        // When no invocation comes back, no object is created and the status the parser left in
        // status is returned (0 if it set none).
        const auto invocation = ParseArguments(args, context, status);
        if (invocation) {
            IQVXKavro* object = nullptr;
            // A fresh automation object for each run, so each run logs in again.
            EXPECT_EQ(CreateQVXKavro(nullptr, IID_IQVXKavro, reinterpret_cast<void**>(&object)), S_OK);
            status = RunInvocation(*invocation, object, context);
        }
        return {status, out.str(), err.str()};
    }

    // Runs the command in both forms and checks both outputs.
    void Both(const std::vector<std::string>& args, const std::string& plain, const std::string& asJson) {
        // Both runs the command plain, then again with --json appended. The expected strings
        // include the trailing newline, e.g. "2121\n" plain and "\"2121\"\n" as JSON.
        const Result text = Run(args);
        EXPECT_EQ(text.status, 0) << args[0] << " " << args[1] << ": " << text.err;
        EXPECT_EQ(text.out, plain) << args[0] << " " << args[1];
        std::vector<std::string> jsonArgs = args;
        jsonArgs.push_back("--json");
        const Result machine = Run(jsonArgs);
        EXPECT_EQ(machine.status, 0) << machine.err;
        EXPECT_EQ(machine.out, asJson) << args[0] << " " << args[1];
    }

    // Reads a group's members through the JSON form and returns them as a set, so the order in
    // which the service lists them does not matter.
    std::set<std::string> Members(const std::string& server, const std::string& group) {
        const json list = json::parse(Run({"group", "members", server, group, "--json"}).out);
        return std::set<std::string>(list.begin(), list.end());
    }

    static std::unique_ptr<qvx::testing::AdmindProcess> s_service;
    // QVXADM_NEW_PASSWORD is present from construction; QVXADM_PASSWORD only when a test sets it,
    // and Run supplies the administrator's otherwise.
    std::map<std::string, std::string> m_environment{{"QVXADM_NEW_PASSWORD", "Use-r-Pa55"}};
};

// Definition of the static member; it stays null until SetUpTestSuite.
std::unique_ptr<qvx::testing::AdmindProcess> qvxadmService::s_service;

// Names a file in the system temporary directory with a random number between stem and ".json",
// e.g. qvxadm-main-123456.json. It creates nothing itself. The destructor removes whatever was
// written there and ignores errors, such as the file never having been written.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& stem)
        : m_path(std::filesystem::temp_directory_path() /
                 (stem + "-" + std::to_string(std::random_device{}()) + ".json")) {}
    ~TemporaryFile() {
        std::error_code ec;
        std::filesystem::remove(m_path, ec);
    }
    std::string Path() const { return m_path.string(); }

private:
    std::filesystem::path m_path;
};

TEST_F(qvxadmService, EveryCommandInBothForms) {
    // Port 2121 and data directory /srv/cli are given here so both can be read back below. ASSERT
    // ends the test if creation fails, since every later step needs the server.
    ASSERT_EQ(Run({"server", "create", "Cli", "--server-port", "2121", "--data-dir", "/srv/cli"}).status, 0);
    Both({"server", "get", "Cli", "Port"}, "2121\n", "\"2121\"\n");
    Both({"server", "get", "Cli", "BaseDataDir"}, "/srv/cli\n", "\"/srv/cli\"\n");
    // The server list is only checked for containing Cli, so other servers on the service do not
    // matter.
    const json servers = json::parse(Run({"server", "list", "--json"}).out);
    EXPECT_NE(std::find(servers.begin(), servers.end(), "Cli"), servers.end()) << servers.dump();
    EXPECT_NE(Run({"server", "list"}).out.find("Cli\n"), std::string::npos);

    // A set prints nothing. The description with < and & shows that values come back unescaped in
    // both forms.
    EXPECT_EQ(Run({"server", "set", "Cli", "ServerDesc", "a <server> & more"}).out, "");
    Both({"server", "get", "Cli", "ServerDesc"}, "a <server> & more\n", "\"a <server> & more\"\n");

    EXPECT_EQ(Run({"group", "create", "Cli", "Staff"}).status, 0);
    EXPECT_EQ(Run({"group", "set", "Cli", "Staff", "HomeDir", "/srv/staff"}).status, 0);
    Both({"group", "get", "Cli", "Staff", "HomeDir"}, "/srv/staff\n", "\"/srv/staff\"\n");
    EXPECT_EQ(Run({"user", "create", "Cli", "alice"}).status, 0);
    EXPECT_EQ(Run({"user", "create", "Cli", "bob"}).status, 0);
    // A non-ASCII value checks that UTF-8 survives the round trip.
    EXPECT_EQ(Run({"user", "set", "Cli", "alice", "FullName", "Alice Ä."}).status, 0);
    Both({"user", "get", "Cli", "alice", "FullName"}, "Alice Ä.\n", "\"Alice Ä.\"\n");
    Both({"user", "list", "Cli"}, "alice\nbob\n", "[\"alice\",\"bob\"]\n");

    EXPECT_EQ(Run({"group", "set-members", "Cli", "Staff", "alice", "bob"}).status, 0);
    Both({"group", "members", "Cli", "Staff"}, "alice\nbob\n", "[\"alice\",\"bob\"]\n");
    // The raw Members setting is a bar-terminated list, "alice|bob|"; the members command splits
    // it into lines or a JSON array.
    Both({"group", "get", "Cli", "Staff", "Members"}, "alice|bob|\n", "\"alice|bob|\"\n");
    EXPECT_EQ(Run({"group", "create", "Cli", "Admins"}).status, 0);
    EXPECT_EQ(Run({"user", "join", "Cli", "bob", "Admins"}).status, 0);
    // Compared as a set: bob is in Staff through set-members, in Admins through join, and Everyone
    // also appears.
    const json groups = json::parse(Run({"user", "groups", "Cli", "bob", "--json"}).out);
    EXPECT_EQ(std::set<std::string>(groups.begin(), groups.end()),
              (std::set<std::string>{"Admins", "Everyone", "Staff"}));
    // The list keeps the service's order: Everyone first, then the groups in the order they were
    // created.
    Both({"group", "list", "Cli"}, "Everyone\nStaff\nAdmins\n", "[\"Everyone\",\"Staff\",\"Admins\"]\n");

    Both({"server", "sessions", "Cli"}, "", "[]\n");
    // The session is added by the service's own helper writing into its data file. Its fields then
    // show as "Key: value" lines in plain output and as object keys in JSON.
    ASSERT_EQ(s_service->Run({"sessions", "add", "--data", s_service->DataFile(), "--server", "Cli", "--user",
                              "alice", "--session-id", "00c0ffee"}),
              0);
    const Result sessions = Run({"server", "sessions", "Cli"});
    EXPECT_NE(sessions.out.find("Username: alice\n"), std::string::npos) << sessions.out;
    EXPECT_NE(sessions.out.find("SessionId: 00c0ffee\n"), std::string::npos) << sessions.out;
    const json list = json::parse(Run({"server", "sessions", "Cli", "--json"}).out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["Username"], "alice");
    EXPECT_EQ(list[0]["SessionId"], "00c0ffee");

    // Stop, start and restart are checked for status only.
    EXPECT_EQ(Run({"server", "stop", "Cli"}).status, 0);
    EXPECT_EQ(Run({"server", "start", "Cli"}).status, 0);
    EXPECT_EQ(Run({"server", "restart", "Cli"}).status, 0);
    EXPECT_EQ(Run({"user", "delete", "Cli", "bob"}).status, 0);
    Both({"user", "list", "Cli"}, "alice\n", "[\"alice\"]\n");
    EXPECT_EQ(Run({"group", "delete", "Cli", "Admins"}).status, 0);
    EXPECT_EQ(Run({"server", "delete", "Cli"}).status, 0);
    // After deletion, Cli no longer appears in the list.
    EXPECT_EQ(Run({"server", "list"}).out.find("Cli\n"), std::string::npos);
}

TEST_F(qvxadmService, ExitStatusesAndMessages) {
    ASSERT_EQ(Run({"server", "create", "Statuses"}).status, 0);
    // Each case gives the arguments, the exit status and the service code the message must carry.
    // A missing server gives 4, an existing one 5, and a missing user, group or key gives 1.
    const struct {
        std::vector<std::string> args;
        int status;
        long code;
    } cases[] = {
        {{"server", "get", "Nowhere", "Port"}, 4, 5001},
        {{"group", "list", "Nowhere"}, 4, 5001},
        {{"server", "create", "Statuses"}, 5, 5002},
        {{"server", "get", "Statuses", "NoSuchKey"}, 1, 5007},
        {{"user", "delete", "Statuses", "nobody"}, 1, 5003},
        {{"group", "delete", "Statuses", "nogroup"}, 1, 5005},
        {{"user", "get", "Statuses", "nobody", "NoSuchKey"}, 1, 5007},
        {{"group", "get", "Statuses", "Everyone", "NoSuchKey"}, 1, 5007},
    };
    for (const auto& c : cases) {
        const Result plain = Run(c.args);
        EXPECT_EQ(plain.status, c.status) << c.args[0] << " " << c.args[1] << ": " << plain.err;
        EXPECT_EQ(plain.out, "");
        // Plain errors go to the error stream as "Error: <code>, <text>", e.g. "Error: 5001, ",
        // and the output stays empty.
        EXPECT_NE(plain.err.find("Error: " + std::to_string(c.code) + ", "), std::string::npos) << plain.err;
        std::vector<std::string> jsonArgs = c.args;
        jsonArgs.push_back("--json");
        // In JSON form the error is an object in the output stream, holding the numeric code and a
        // message with the same "Error: " prefix.
        const Result machine = Run(jsonArgs);
        EXPECT_EQ(machine.status, c.status);
        const json error = json::parse(machine.out);
        EXPECT_EQ(error["code"], c.code);
        EXPECT_NE(error["message"].get<std::string>().find("Error: " + std::to_string(c.code)), std::string::npos);
        // A setting that does not exist is named, whether of a server, a group or a user.
        if (c.code == 5007 && c.args.back() == "NoSuchKey") {
            // The missing key's name appears in quotes.
            EXPECT_NE(plain.err.find("\"NoSuchKey\""), std::string::npos) << plain.err;
        }
    }
    EXPECT_EQ(Run({"server", "delete", "Statuses"}).status, 0);
}

TEST_F(qvxadmService, AWrongPasswordAndAClosedPortSayWhatHappened) {
    // A wrong password makes the login fail, with exit status 3 and code 1304 in the message.
    m_environment["QVXADM_PASSWORD"] = "not-the-password";
    Result result = Run({"server", "list"});
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("the service refused the login"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Error: 1304, "), std::string::npos) << result.err;

    // With the variable erased, Run supplies the real password again, so the second failure comes
    // from the port alone.
    m_environment.erase("QVXADM_PASSWORD");
    std::uint16_t closedPort = 0;
    {
        // A port that was free a moment ago: nothing listens there.
        qvx::platform::NetListener listener;
        // Port 0 lets the system pick a free loopback port. The end of the block destroys the
        // listener and leaves the number without one.
        ASSERT_EQ(listener.ListenLoopback(0), qvx::platform::NetError::None);
        closedPort = listener.Port();
    }
    result = Run({"server", "list", "--json"}, closedPort);
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("nothing accepts connections there"), std::string::npos) << result.err;
    // The closed port also gives code 1304 in JSON, the same as the refused login.
    EXPECT_EQ(json::parse(result.out)["code"], 1304);
}

// The target and command word of a request ("USR CREATE").
std::string CommandOf(const std::string& request) {
    // Returns the text between <name> and the next '<', e.g. "USR" from
    // "<QVTarget>USR</QVTarget>". start + size + 2 skips the name and its two angle brackets; an
    // absent element gives "".
    const auto element = [](const std::string& text, const std::string& name) {
        const std::size_t start = text.find("<" + name + ">");
        if (start == std::string::npos) return std::string();
        const std::size_t from = start + name.size() + 2;
        return text.substr(from, text.find('<', from) - from);
    };
    // Only the body after the blank line that ends the HTTP headers is searched; a request without
    // one has an empty body.
    const std::size_t body = request.find("\r\n\r\n");
    const std::string text = body == std::string::npos ? std::string() : request.substr(body + 4);
    const std::string target = element(text, "QVTarget");
    // XML bodies give target and action. Otherwise the first two tab-separated words are joined,
    // e.g. "SVR\tSTOP\tMain" gives "SVR STOP".
    if (!target.empty()) return target + " " + element(text, "QVAction");
    const std::size_t tab = text.find('\t');
    return text.substr(0, tab) + " " + text.substr(tab + 1, text.find('\t', tab + 1) - tab - 1);
}

// The requests that change something.
std::vector<std::string> Writes(const std::vector<std::string>& requests) {
    // Keeps, in request order, each command whose word after the first space is in this set, e.g.
    // "USR SETPARAM". Any other word, such as a read, is dropped.
    static const std::set<std::string> kWrites = {"CREATE", "DELETE", "SETPARAM", "SCFG", "ADDUSER",
                                                  "START", "STOP", "RESTART"};
    std::vector<std::string> writes;
    for (const std::string& request : requests) {
        const std::string command = CommandOf(request);
        if (kWrites.contains(command.substr(command.find(' ') + 1))) writes.push_back(command);
    }
    return writes;
}

// A server "Main" of one user, alice ("Alice A."), in the group Admins.
class qvxadmTransfer : public qvxadmService {
protected:
    // Each step asserts, so a failure skips the test body. The group and the user must exist
    // before set-members names alice.
    void SetUp() override {
        ASSERT_EQ(Run({"server", "create", "Main"}).status, 0);
        ASSERT_EQ(Run({"group", "create", "Main", "Admins"}).status, 0);
        ASSERT_EQ(Run({"user", "create", "Main", "alice"}).status, 0);
        ASSERT_EQ(Run({"user", "set", "Main", "alice", "FullName", "Alice A."}).status, 0);
        ASSERT_EQ(Run({"group", "set-members", "Main", "Admins", "alice"}).status, 0);
    }
    void TearDown() override {
        // Deletes both servers without checking status, since Copy exists only in tests that
        // import into it.
        for (const char* server : {"Main", "Copy"}) Run({"server", "delete", server});
    }
    // A user's password as the Administration API reads it back.
    static std::u16string Password(const std::string& server, const std::string& user) {
        // Maps each byte to one UTF-16 unit; the names and credentials passed here are ASCII.
        const auto wide = [](const std::string& text) { return std::u16string(text.begin(), text.end()); };
        saHandle session = nullptr;
        // Opens a separate session through the Administration API with the administrator's
        // credentials. It reads the user's CreationDateTime attribute into a zeroed 256-unit
        // buffer and closes the session before returning the buffer's text.
        EXPECT_EQ(saOpenRemoteHttpSessionEx(&session, wide(s_service->Address()).c_str(),
                                            wide(s_service->AdminUser()).c_str(),
                                            wide(s_service->AdminPassword()).c_str(), 10),
                  SA_OK);
        saChar value[256] = {};
        EXPECT_EQ(saUserGetAttr(session, wide(server).c_str(), wide(user).c_str(), u"CreationDateTime", value, 256),
                  SA_OK);
        saHelpCloseHttpSession(session);
        return value;
    }
};

TEST_F(qvxadmTransfer, ExportThenImportIntoAFreshServerGivesAnEqualExport) {
    // Twenty more users, each with an address. Every third is disabled (0, 3, ..., 18: seven
    // users) and every fifth joins Admins (0, 5, 10, 15).
    for (int i = 0; i < 20; ++i) {
        const std::string name = "user" + std::to_string(i);
        ASSERT_EQ(Run({"user", "create", "Main", name}).status, 0);
        ASSERT_EQ(Run({"user", "set", "Main", name, "EmailAddress", name + "@example.org"}).status, 0);
        if (i % 3 == 0) {
            ASSERT_EQ(Run({"user", "set", "Main", name, "Enabled", "0"}).status, 0);
        }
        if (i % 5 == 0) {
            ASSERT_EQ(Run({"user", "join", "Main", name, "Admins"}).status, 0);
        }
    }
    // A group without members but with a setting checks that such groups are exported too.
    ASSERT_EQ(Run({"group", "create", "Main", "Empty"}).status, 0);
    ASSERT_EQ(Run({"group", "set", "Main", "Empty", "HomeDir", "/srv/empty"}).status, 0);

    TemporaryFile file("qvxadm-main");
    // Exporting to a file and to the output stream must give the same text.
    ASSERT_EQ(Run({"export", "Main", "--output", file.Path()}).status, 0);
    const Result exported = Run({"export", "Main"});
    ASSERT_EQ(exported.status, 0);
    std::ifstream written(file.Path());
    std::stringstream text;
    text << written.rdbuf();
    EXPECT_EQ(text.str(), exported.out);
    const json document = json::parse(exported.out);
    // 21 users: alice plus the twenty created above.
    EXPECT_EQ(document["users"].size(), 21u);
    // "assword" matches both "Password" and "password", so no password field appears in the
    // export.
    EXPECT_EQ(exported.out.find("assword"), std::string::npos);
    // The text is the document's own two-space form, written as it was read.
    EXPECT_EQ(exported.out, document.dump(2) + "\n");

    // A dry run plans and changes nothing.
    test::CommandProxy proxy(s_service->Host(), s_service->Port());
    const Result plan = Run({"import", "Copy", file.Path(), "--dry-run"}, proxy.Port());
    EXPECT_EQ(plan.status, 0) << plan.err;
    EXPECT_NE(plan.out.find("create server Copy"), std::string::npos);
    EXPECT_NE(plan.out.find("nothing was changed"), std::string::npos);
    EXPECT_EQ(Writes(proxy.Requests()), std::vector<std::string>{});

    const Result imported = Run({"import", "Copy", file.Path(), "--json"});
    ASSERT_EQ(imported.status, 0) << imported.err;
    const json report = json::parse(imported.out);
    EXPECT_EQ(report["failures"].size(), 0u);
    // Each imported user gets a random password, since the document carries none: all 21.
    EXPECT_EQ(report["usersWithRandomPassword"].size(), 21u);

    json copy = json::parse(Run({"export", "Copy"}).out);
    // The copy differs only in the server name; setting it back makes the two documents equal.
    copy["server"]["name"] = "Main";
    EXPECT_EQ(copy, document);
    // The values read back for two different users differ.
    EXPECT_NE(Password("Copy", "user0"), Password("Copy", "user1"));

    // Importing again changes nothing and writes nothing.
    test::CommandProxy again(s_service->Host(), s_service->Port());
    const Result second = Run({"import", "Copy", file.Path()}, again.Port());
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.out.find("0 of 0 change(s) made (nothing to change)"), std::string::npos) << second.out;
    EXPECT_EQ(Writes(again.Requests()), std::vector<std::string>{});
}

TEST_F(qvxadmTransfer, ImportWritesOncePerChangedSetting) {
    TemporaryFile file("qvxadm-main");
    ASSERT_EQ(Run({"export", "Main", "--output", file.Path()}).status, 0);
    // After the export, one user setting and one member list change. The import must restore just
    // these two: one USR SETPARAM, then one GRP SETPARAM.
    ASSERT_EQ(Run({"user", "set", "Main", "alice", "FullName", "changed"}).status, 0);
    // set-members with no names empties Admins.
    ASSERT_EQ(Run({"group", "set-members", "Main", "Admins"}).status, 0);
    test::CommandProxy proxy(s_service->Host(), s_service->Port());
    const Result result = Run({"import", "Main", file.Path()}, proxy.Port());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(Writes(proxy.Requests()), (std::vector<std::string>{"USR SETPARAM", "GRP SETPARAM"}));
    EXPECT_EQ(Run({"user", "get", "Main", "alice", "FullName"}).out, "Alice A.\n");
    EXPECT_EQ(Run({"group", "members", "Main", "Admins"}).out, "alice\n");
}

TEST_F(qvxadmTransfer, ImportGoesOnAfterAFailedStepAndFails) {
    TemporaryFile file("qvxadm-main");
    ASSERT_EQ(Run({"export", "Main", "--output", file.Path()}).status, 0);
    test::CommandProxy proxy(s_service->Host(), s_service->Port());
    // Every user-creation request is dropped, so creating alice fails with 5006 while the server
    // and group are still created.
    proxy.DropWhen([](const std::string& request) { return CommandOf(request) == "USR CREATE"; });
    const Result result = Run({"import", "Copy", file.Path()}, proxy.Port());
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.out.find("failed: create user alice: Error: 5006"), std::string::npos) << result.out;
    // The summary counts the failure and one skipped step. The exit status is 1 although other
    // steps went through.
    EXPECT_NE(result.out.find("1 failed, 1 skipped"), std::string::npos) << result.out;
    EXPECT_NE(Run({"server", "list"}).out.find("Copy\n"), std::string::npos);
    // The member list leaves out the user that could not be created.
    EXPECT_EQ(Run({"group", "members", "Copy", "Admins"}).out, "");
}

// Session values a client chose come back decoded and harmless: entities decoded, control
// characters escaped in plain output, the address dotted and the times ISO 8601.
TEST_F(qvxadmService, SessionsShowDecodedValuesAndNoControlSequences) {
    ASSERT_EQ(Run({"server", "create", "Sess"}).status, 0);
    // The literal is split after "\xc2\x9b" because a hex escape takes in every following hex
    // digit: "\x9b31m" would read 31 as part of the escape.
    ASSERT_EQ(s_service->Run({"sessions", "add", "--data", s_service->DataFile(), "--server", "Sess", "--user",
                              "a&b<c>\x1b[2J\xc2\x9b" "31m", "--ip", "10.0.0.9", "--session-id", "S1"}),
              0);
    const Result plain = Run({"server", "sessions", "Sess"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    // ESC is no XML character: the object's document holds "?" for it. CSI (U+009B) is one, and
    // the plain output escapes it.
    EXPECT_NE(plain.out.find("Username: a&b<c>?[2J\\u009b31m\n"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(plain.out.find("&amp;"), std::string::npos) << plain.out;
    EXPECT_NE(plain.out.find("ClientIP: 10.0.0.9\n"), std::string::npos) << plain.out;
    const std::size_t start = plain.out.find("StartTime: ");
    ASSERT_NE(start, std::string::npos) << plain.out;
    // Twenty characters is the length of YYYY-MM-DDThh:mm:ssZ, where positions 4, 10 and 19 hold
    // '-', 'T' and 'Z'.
    const std::string time = plain.out.substr(start + 11, 20);
    EXPECT_EQ(time.size(), 20u);
    EXPECT_EQ(time[4], '-');
    EXPECT_EQ(time[10], 'T');
    EXPECT_EQ(time[19], 'Z') << time;

    const json list = json::parse(Run({"server", "sessions", "Sess", "--json"}).out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]["Username"], "a&b<c>?[2J\xc2\x9b" "31m");  // JSON escapes it itself
    EXPECT_EQ(list[0]["ClientIP"], "167772169");      // the number, as the object keeps it
    EXPECT_EQ(Run({"server", "delete", "Sess"}).status, 0);
}

// Importing a user that names an existing group adds the user; the group's members stay.
TEST_F(qvxadmService, ImportingAUserOfAnExistingGroupKeepsItsMembers) {
    ASSERT_EQ(Run({"server", "create", "Keep"}).status, 0);
    ASSERT_EQ(Run({"group", "create", "Keep", "Staff"}).status, 0);
    for (const char* user : {"carol", "dave"}) ASSERT_EQ(Run({"user", "create", "Keep", user}).status, 0);
    ASSERT_EQ(Run({"group", "set-members", "Keep", "Staff", "carol", "dave"}).status, 0);

    TemporaryFile file("qvxadm-keep");
    // A hand-written document: format, version 1, server Keep, and one user bob who names Staff,
    // with no groups list.
    json document = {{"format", "qvxadm-export"}, {"version", 1}, {"server", {{"name", "Keep"}}}};
    document["users"] = json::array({{{"name", "bob"}, {"groups", json::array({"Staff"})}}});
    // The temporary stream is flushed and closed at the end of the statement, before the import
    // reads the file.
    std::ofstream(file.Path()) << document.dump();
    const Result imported = Run({"import", "Keep", file.Path()});
    ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
    EXPECT_EQ(Members("Keep", "Staff"), (std::set<std::string>{"bob", "carol", "dave"}));

    // A document that lists the group with its members sets that list.
    document["groups"] = json::array({{{"name", "Staff"}, {"members", json::array({"carol"})}}});
    std::ofstream(file.Path()) << document.dump();
    ASSERT_EQ(Run({"import", "Keep", file.Path()}).status, 0);
    EXPECT_EQ(Members("Keep", "Staff"), (std::set<std::string>{"bob", "carol"}));

    // A member name the object cannot send is refused before anything changes.
    document["groups"] = json::array({{{"name", "Staff"}, {"members", json::array({"nobody|dave"})}}});
    std::ofstream(file.Path()) << document.dump();
    const Result refused = Run({"import", "Keep", file.Path()});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("names cannot hold"), std::string::npos) << refused.err;
    // The refused import left the members as they were.
    EXPECT_EQ(Members("Keep", "Staff"), (std::set<std::string>{"bob", "carol"}));
    EXPECT_EQ(Run({"server", "delete", "Keep"}).status, 0);
}

// A fresh installation: no key anywhere. The first command that seals a password creates the
// key in the store and says so; the next finds it and says nothing; the password reads back.
TEST_F(qvxadmService, TheFirstCommandThatNeedsTheSecretKeyCreatesIt) {
    // Keeps the key variable to restore at the end; an empty saved value means nothing is
    // restored.
    const std::string variable = std::getenv("QVX_SECRET_KEY") ? std::getenv("QVX_SECRET_KEY") : "";
    ::unsetenv("QVX_SECRET_KEY");
    qvRegistry registry;
    // Removes any stored key value; with the variable unset too, no key is left anywhere.
    if (registry.CreateKey(qvRegRoot::LocalMachine, kSecretKeyRegistryRoot)) registry.DeleteValue(kSecretKeyValueName);
    ASSERT_FALSE(qvReadSecretKeyFromRegistry().has_value());

    // The test expects server creation not to need the key, since the message is looked for at the
    // first user creation.
    ASSERT_EQ(Run({"server", "create", "Fresh Key"}).status, 0);
    const Result first = Run({"user", "create", "Fresh Key", "alice"});
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_NE(first.err.find("created the installation's secret key"), std::string::npos) << first.err;
    EXPECT_TRUE(qvReadSecretKeyFromRegistry().has_value());
    const Result second = Run({"user", "create", "Fresh Key", "bob"});
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err.find("secret key"), std::string::npos) << second.err;
    // The sealed password opens with the key that was created.
    qvSecretKey key;
    // qvLoadSecretKey is expected to return 0 now that the key exists in the store.
    EXPECT_EQ(qvLoadSecretKey(key), 0u);
    Result full = Run({"user", "get", "Fresh Key", "bob", "UserId"});
    EXPECT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(Run({"server", "delete", "Fresh Key"}).status, 0);
    // Restores the variable that the other tests rely on.
    if (!variable.empty()) ::setenv("QVX_SECRET_KEY", variable.c_str(), 1);
}

json Document(const std::string& server, int users, int groups) {
    // A synthetic export. Groups group0 to group(groups-1) get HomeDir only when even. User u
    // joins group(u % groups), e.g. user23 with 20 groups joins group3, so groups must be nonzero.
    // Every fourth user has an address; every tenth is disabled with "0", the others get "2".
    json document = {{"format", "qvxadm-export"}, {"version", 1}};
    document["server"] = {{"name", server}, {"settings", {{"ServerDesc", "bulk"}, {"Port", "2200"}}}};
    document["groups"] = json::array();
    for (int g = 0; g < groups; ++g) {
        json group = {{"name", "group" + std::to_string(g)}, {"members", json::array()}};
        group["settings"] = {{"HomeDir", g % 2 == 0 ? "/srv/g" + std::to_string(g) : ""}};
        document["groups"].push_back(group);
    }
    document["users"] = json::array();
    for (int u = 0; u < users; ++u) {
        const std::string name = "user" + std::to_string(u);
        json user = {{"name", name}, {"groups", json::array({"group" + std::to_string(u % groups)})}};
        user["settings"] = {{"FullName", "User " + std::to_string(u)},
                            {"EmailAddress", u % 4 == 0 ? name + "@example.org" : ""},
                            {"Enabled", u % 10 == 0 ? "0" : "2"}};
        document["users"].push_back(user);
    }
    return document;
}

// 1,000 users; 50 under the sanitizers, whose build checks memory rather than scale and runs
// several times slower.
#if defined(__SANITIZE_ADDRESS__)
constexpr int kBulkUsers = 50;
#else
constexpr int kBulkUsers = 1000;
#endif

TEST_F(qvxadmService, ExportOfAThousandUsersImportedIntoAFreshServerGivesAnEqualExport) {
    // Three files: the generated seed, Bulk's export, and Fresh's export.
    TemporaryFile seed("qvxadm-seed"), exported("qvxadm-export"), copy("qvxadm-copy");
    std::ofstream(seed.Path()) << Document("Bulk", kBulkUsers, 20).dump();
    const Result seeded = Run({"import", "Bulk", seed.Path(), "--json"});
    ASSERT_EQ(seeded.status, 0) << seeded.out << seeded.err;

    ASSERT_EQ(Run({"export", "Bulk", "--output", exported.Path()}).status, 0);
    json original;
    std::ifstream(exported.Path()) >> original;
    EXPECT_EQ(original["users"].size(), static_cast<std::size_t>(kBulkUsers));
    // user0 is listed in Everyone as well, though the seed named only group0.
    EXPECT_EQ(original["users"][0]["groups"], json::array({"Everyone", "group0"}));
    EXPECT_EQ(original.dump().find("assword"), std::string::npos);

    // A dry run into a fresh server plans and changes nothing.
    const Result plan = Run({"import", "Fresh", exported.Path(), "--dry-run", "--json"});
    ASSERT_EQ(plan.status, 0) << plan.err;
    // The dry-run plan counts every user as to be created.
    EXPECT_EQ(json::parse(plan.out)["changes"]["users created"], kBulkUsers);
    // The dry run did not create Fresh.
    EXPECT_EQ(Run({"server", "list"}).out.find("Fresh\n"), std::string::npos);

    const Result imported = Run({"import", "Fresh", exported.Path(), "--json"});
    ASSERT_EQ(imported.status, 0) << imported.out << imported.err;
    EXPECT_EQ(json::parse(imported.out)["failures"].size(), 0u);
    ASSERT_EQ(Run({"export", "Fresh", "--output", copy.Path()}).status, 0);
    json again;
    std::ifstream(copy.Path()) >> again;
    // Only the server name differs; setting it back makes the exports equal.
    again["server"]["name"] = "Bulk";
    EXPECT_EQ(again, original);

    // On a server that holds the document there is nothing to do (the import reads, and writes
    // nothing: qvxadmTransfer counts that).
    const json noPlan = json::parse(Run({"import", "Fresh", exported.Path(), "--dry-run", "--json"}).out);
    // Zero steps: Fresh already matches the document.
    EXPECT_EQ(noPlan["steps"], 0) << noPlan.dump();

    EXPECT_EQ(Run({"server", "delete", "Fresh"}).status, 0);
    EXPECT_EQ(Run({"server", "delete", "Bulk"}).status, 0);
}

}  // namespace
}  // namespace qvx::adm

#endif  // QVX_ADMIND_PATH
