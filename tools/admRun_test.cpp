// The tool from its command line to its output and exit status, over an in-memory object.
#include "tools/admRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "qvxBuildVersion.h"
#include "tools/admCli.h"
#include "tools/testing/FakeQVXKavro.h"

namespace qvx::adm {
namespace {

using testing::FakeQVXKavro;

// What one run of the tool leaves behind: its exit status and everything written to out and err.
struct Result {
    int status;
    std::string out;
    std::string err;
};

class TemporaryFolder {
public:
    // A random number names the folder so that separate runs do not share it; create_directories
    // throws if the folder cannot be made.
    TemporaryFolder() {
        std::random_device rd;
        m_path = std::filesystem::temp_directory_path() / ("qvxadm-test-" + std::to_string(rd()));
        std::filesystem::create_directories(m_path);
    }
    ~TemporaryFolder() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(m_path, ec);
    }
    std::string File(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};

class admRunTest : public ::testing::Test {
protected:
    // Each test starts with one server "Main" holding two groups and one user. The user belongs to
    // both groups and has a full name.
    void SetUp() override {
        fake.servers["Main"].groups["Admins"].members = {"alice"};
        fake.servers["Main"].users["alice"].settings["FullName"] = "Alice A.";
        fake.servers["Main"].groups["Everyone"].members = {"alice"};
    }

    Result Run(std::vector<std::string> args) {
        // Every run logs in as "admin" on port 8080, so the cases add only their own arguments.
        args.insert(args.begin(), {"qvxadm", "--user", "admin", "--port", "8080"});
        std::ostringstream out, err;
        // Environment lookups read the fixture's map, and the secret prompt always gives nothing,
        // as if no terminal were attached. The reachability probe returns the fixture's flag, so
        // no terminal or network is used.
        admContext context{out, err,
                           [this](const std::string& name) -> std::optional<std::string> {
                               const auto found = environment.find(name);
                               if (found == environment.end()) return std::nullopt;
                               return found->second;
                           },
                           [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                           [this](const std::string&, std::uint16_t) { return reachable; }, 0};
        int status = 0;
        // ParseArguments gives no invocation when parsing alone ends the run, as with help,
        // version or a usage error, and leaves the status in `status`.
        const auto invocation = ParseArguments(args, context, status);
        if (invocation) {
            // RunInvocation takes over one reference, as admRun.h says, so each run adds one to
            // balance it.
            fake.AddRef();
            status = RunInvocation(*invocation, &fake, context);
        }
        return {status, out.str(), err.str()};
    }

    // Counts recorded calls whose names contain Create, Set or Delete, by substring, to tell
    // whether anything was changed.
    std::size_t Writes() const {
        std::size_t writes = 0;
        for (const std::string& call : fake.calls)
            if (call.find("Create") != std::string::npos || call.find("Set") != std::string::npos ||
                call.find("Delete") != std::string::npos)
                ++writes;
        return writes;
    }

    FakeQVXKavro fake;
    std::map<std::string, std::string> environment{{"QVXADM_PASSWORD", "secret"}};
    bool reachable = true;
};

TEST_F(admRunTest, ReadingCommandsInBothForms) {
    const struct {
        std::vector<std::string> args;
        const char* plain;
        const char* json;
    } cases[] = {
        {{"server", "list"}, "Main\n", "[\"Main\"]\n"},
        {{"server", "get", "Main", "Port"}, "21\n", "\"21\"\n"},
        {{"group", "list", "Main"}, "Admins\nEveryone\n", "[\"Admins\",\"Everyone\"]\n"},
        {{"group", "members", "Main", "Admins"}, "alice\n", "[\"alice\"]\n"},
        {{"group", "get", "Main", "Admins", "HomeDirEnabled"}, "0\n", "\"0\"\n"},
        {{"user", "list", "Main"}, "alice\n", "[\"alice\"]\n"},
        {{"user", "get", "Main", "alice", "FullName"}, "Alice A.\n", "\"Alice A.\"\n"},
        {{"user", "groups", "Main", "alice"}, "Admins\nEveryone\n", "[\"Admins\",\"Everyone\"]\n"},
        {{"server", "sessions", "Main"}, "", "[]\n"},
    };
    for (const auto& c : cases) {
        // Each case runs twice against the same fake: plain, then with --json appended.
        const Result plain = Run(c.args);
        EXPECT_EQ(plain.status, 0) << c.args[0] << " " << c.args[1] << plain.err;
        EXPECT_EQ(plain.out, c.plain) << c.args[0] << " " << c.args[1];
        std::vector<std::string> jsonArgs = c.args;
        jsonArgs.push_back("--json");
        const Result json = Run(jsonArgs);
        EXPECT_EQ(json.status, 0);
        EXPECT_EQ(json.out, c.json) << c.args[0] << " " << c.args[1];
    }
    EXPECT_EQ(fake.connectedHost, "127.0.0.1");
    EXPECT_EQ(fake.connectedPort, 8080u);
    EXPECT_EQ(fake.connectedUser, "admin");
}

TEST_F(admRunTest, SessionsAsObjects) {
    // The fake returns the session list as XML text. Each session element becomes one record, with
    // its fields in document order.
    fake.servers["Main"].sessions =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\" ?>\r\n<SessionList>\r\n"
        "<session><SessionID>4</SessionID>\r\n<UserName>alice</UserName>\r\n</session>\r\n</SessionList>\r\n";
    EXPECT_EQ(Run({"server", "sessions", "Main", "--json"}).out, "[{\"SessionID\":\"4\",\"UserName\":\"alice\"}]\n");
    EXPECT_EQ(Run({"server", "sessions", "Main"}).out, "SessionID: 4\nUserName: alice\n");
}

TEST_F(admRunTest, ChangingCommands) {
    // --ip and --server-port become the new server's Host and Port settings.
    EXPECT_EQ(Run({"server", "create", "Second", "--ip", "10.0.0.1", "--server-port", "2121"}).status, 0);
    EXPECT_EQ(fake.servers["Second"].settings["Host"], "10.0.0.1");
    EXPECT_EQ(fake.servers["Second"].settings["Port"], "2121");
    // A setting command prints nothing when it succeeds.
    EXPECT_EQ(Run({"server", "set", "Second", "ServerDesc", "two words"}).out, "");
    EXPECT_EQ(fake.servers["Second"].settings["ServerDesc"], "two words");
    EXPECT_EQ(Run({"server", "stop", "Second"}).status, 0);
    EXPECT_EQ(Run({"server", "start", "Second"}).status, 0);
    // After stop and then start the server is running; restart only has to succeed.
    EXPECT_TRUE(fake.servers["Second"].running);
    EXPECT_EQ(Run({"server", "restart", "Second"}).status, 0);

    EXPECT_EQ(Run({"group", "create", "Second", "Staff"}).status, 0);
    EXPECT_EQ(Run({"group", "set", "Second", "Staff", "HomeDir", "/srv/staff"}).status, 0);
    EXPECT_EQ(fake.servers["Second"].groups["Staff"].settings["HomeDir"], "/srv/staff");

    // The new user's password is read from QVXADM_NEW_PASSWORD, since the secret prompt gives
    // nothing here.
    environment["QVXADM_NEW_PASSWORD"] = "n3w-pass";
    EXPECT_EQ(Run({"user", "create", "Second", "bob"}).status, 0);
    EXPECT_EQ(fake.servers["Second"].users["bob"].password, "n3w-pass");
    EXPECT_EQ(Run({"user", "set", "Second", "bob", "Enabled", "0"}).status, 0);
    EXPECT_EQ(fake.servers["Second"].users["bob"].settings["Enabled"], "0");
    EXPECT_EQ(Run({"user", "join", "Second", "bob", "Staff"}).status, 0);
    EXPECT_EQ(fake.servers["Second"].groups["Staff"].members, std::vector<std::string>{"bob"});
    // set-members with no names empties the group. The next call sets exactly the names given, in
    // that order, taking "42" as a name.
    EXPECT_EQ(Run({"group", "set-members", "Second", "Staff"}).status, 0);
    EXPECT_TRUE(fake.servers["Second"].groups["Staff"].members.empty());
    EXPECT_EQ(Run({"group", "set-members", "Second", "Staff", "bob", "42"}).status, 0);
    EXPECT_EQ(fake.servers["Second"].groups["Staff"].members, (std::vector<std::string>{"bob", "42"}));

    // Deleting the user, then the group, then the server leaves nothing of that server in the
    // fake.
    EXPECT_EQ(Run({"user", "delete", "Second", "bob"}).status, 0);
    EXPECT_EQ(Run({"group", "delete", "Second", "Staff"}).status, 0);
    EXPECT_EQ(Run({"server", "delete", "Second"}).status, 0);
    EXPECT_FALSE(fake.servers.contains("Second"));
}

TEST_F(admRunTest, FailuresGiveTheirExitStatusAndTheObjectsText) {
    const struct {
        std::vector<std::string> args;
        int status;
        long code;
    } cases[] = {
        {{"server", "get", "Nowhere", "Port"}, 4, 5001},
        {{"server", "create", "Main"}, 5, 5002},
        {{"server", "get", "Main", "NoSuchKey"}, 1, 5007},
        {{"group", "create", "Main", "Admins"}, 1, 5006},
    };
    // In plain form a failure prints nothing on out and the object's "Error: code, " text on err.
    // With --json, out holds an object carrying the same code. The four codes map to exit statuses
    // 4, 5, 1 and 1.
    for (const auto& c : cases) {
        const Result plain = Run(c.args);
        EXPECT_EQ(plain.status, c.status) << plain.err;
        EXPECT_EQ(plain.out, "");
        EXPECT_NE(plain.err.find("Error: " + std::to_string(c.code) + ", "), std::string::npos) << plain.err;
        std::vector<std::string> jsonArgs = c.args;
        jsonArgs.push_back("--json");
        const Result json = Run(jsonArgs);
        EXPECT_EQ(json.status, c.status);
        const auto error = nlohmann::json::parse(json.out);
        EXPECT_EQ(error["code"], c.code);
        EXPECT_NE(error["message"].get<std::string>().find("Error: "), std::string::npos);
    }
}

TEST_F(admRunTest, AFailedMethodCode0x8007000EIsAnInternalError) {
    // An entry in fake.failures makes that method fail with the given code. Listing servers goes
    // through SVR_Enum, so the run exits with 6.
    fake.failures["SVR_Enum"] = static_cast<HRESULT>(0x8007000E);
    EXPECT_EQ(Run({"server", "list"}).status, 6);
}

TEST_F(admRunTest, LoginFailuresSayWhichItWas) {
    // A wrong password makes Connect fail with 1304. While the probe reports the port open, the
    // message blames the login.
    environment["QVXADM_PASSWORD"] = "wrong";
    Result result = Run({"server", "list"});
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("refused the login"), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("Error: 1304"), std::string::npos) << result.err;
    // With the probe reporting nothing listening, the message blames the port instead. The status
    // is still 3, and the JSON still carries code 1304.
    reachable = false;
    result = Run({"server", "list", "--json"});
    EXPECT_EQ(result.status, 3);
    EXPECT_NE(result.err.find("nothing accepts connections"), std::string::npos) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["code"], 1304);
}

TEST_F(admRunTest, UsageErrors) {
    // Each case must fail as a usage error. The cases are a missing or unknown subcommand, a
    // missing argument, --ca, a port inside --host, a key the tool refuses to get or set, and a
    // port out of range.
    const std::vector<std::vector<std::string>> cases{
        {"server"},
        {"server", "frobnicate"},
        {"server", "get", "Main"},
        {"--ca", "/no/such/ca.pem", "server", "list"},
        {"--host", "host:99", "server", "list"},
        {"user", "get", "Main", "alice", "CreationDateTime"},
        {"user", "set", "Main", "alice", "creationdatetime", "pw"},
        {"--port", "70000", "server", "list"},
    };
    for (const auto& args : cases) {
        const Result result = Run(args);
        EXPECT_EQ(result.status, 2) << args[0] << " " << args[1];
        EXPECT_FALSE(result.err.empty());
    }
    // --help ends the run with status 0.
    EXPECT_EQ(Run({"server", "list", "--help"}).status, 0);
    // Without the variable the prompt gives nothing, so the run stops as a usage error that names
    // the variable.
    environment.erase("QVXADM_PASSWORD");
    const Result noPassword = Run({"server", "list"});
    EXPECT_EQ(noPassword.status, 2);
    EXPECT_NE(noPassword.err.find("QVXADM_PASSWORD"), std::string::npos);
    // calls accumulates over the whole test, so this shows that no case above reached the object.
    EXPECT_TRUE(fake.calls.empty());  // nothing was sent
}

// --version names the build's version and sends nothing.
TEST_F(admRunTest, VersionNamesTheBuild) {
    const Result result = Run({"--version"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "qvxadm " QVX_BUILD_VERSION "\n");
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(admRunTest, ACaFileWithoutCertificatesIsAUsageError) {
    TemporaryFolder folder;
    const std::string ca = folder.File("ca.pem");
    // The file holds only a certificate's opening line, not a whole certificate.
    std::ofstream(ca) << "-----BEGIN CERTIFICATE-----\n";
    const Result result = Run({"--host", "https://admin.local", "--ca", ca, "server", "list"});
    EXPECT_EQ(result.status, 2);
#ifdef _WIN32
    EXPECT_NE(result.err.find("--ca is not available here"), std::string::npos) << result.err;
#else
    EXPECT_NE(result.err.find("holds no certificate"), std::string::npos) << result.err;
#endif
    // The message takes exactly one line, and nothing was sent to the object.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_TRUE(fake.calls.empty());
}

TEST_F(admRunTest, HostForms) {
    const struct {
        const char* host;
        const char* connected;
    } cases[] = {
        {"admin.local", "admin.local"},
        {"http://admin.local", "admin.local"},
        {"HTTPS://admin.local/", "https://admin.local"},  // the object takes the scheme with the host
        {"10.1.2.3", "10.1.2.3"},
    };
    for (const auto& c : cases) {
        // Options may follow the command.
        EXPECT_EQ(Run({"server", "list", "--host", c.host, "--json"}).out, "[\"Main\"]\n");
        EXPECT_EQ(fake.connectedHost, c.connected);
    }
}


// Export and import go through the Administration API beside the object: their tests run against
// the reference service (qvxadmService_test.cpp).

TEST_F(admRunTest, ImportRefusesABadDocument) {
    TemporaryFolder folder;
    const std::string file = folder.File("bad.json");
    // A truncated JSON object.
    std::ofstream(file) << "{\"format\": \"qvxadm-export\", ";
    Result result = Run({"import", "Main", file});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("is not a JSON document"), std::string::npos) << result.err;
    // A file that does not exist is a usage error too.
    result = Run({"import", "Main", folder.File("missing.json")});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("cannot read"), std::string::npos) << result.err;
    // Neither bad input led to any changing call.
    EXPECT_EQ(Writes(), 0u);
}

}  // namespace
}  // namespace qvx::adm
