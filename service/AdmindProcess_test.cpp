// The service as a process, through the fixture other folders use: both dialects end to end, the
// login statuses, the session cookie and a clean stop.
#include "service/testing/AdmindProcess.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdio>

#include "foundation/qvEncoder.h"
#include "platform/Utf8.h"
#include "service/AdminTestClient.h"

namespace qvx::admind {
namespace {

using testing::AdmindProcess;
using test::AdminTestClient;

// Converts the fixture's UTF-8 user name and password into the UTF-16 qvString that the client's
// command arguments take.
qvString Wide(const std::string& text) { return platform::Utf8ToUtf16(text); }

// One run of the dialect test: the service's dialect option, whether commands after the login go
// as XML, and whether every reply is expected in XML.
struct DialectCase {
    const char* dialect;
    bool xmlRequests;      // what the client sends after the probe
    bool expectXmlReply;
};

class AdmindDialect : public ::testing::TestWithParam<DialectCase> {};

TEST_P(AdmindDialect, LoginServersAndTheServerListInEitherDialect) {
    const DialectCase& c = GetParam();
    AdmindProcess service(testing::DialectOptions(c.dialect));
    AdminTestClient client(service.Port());
    // The probe gets the client its session cookie; the session test shows that commands sent
    // without one are refused with 401.
    ASSERT_TRUE(client.Probe());
    // The first command goes in the tab form, as the component sends its login.
    auto login = client.Command(u"DOM", u"LOGIN", u"", Wide(service.AdminUser() + "\t" + service.AdminPassword()), false);
    ASSERT_TRUE(login.http.ok);
    EXPECT_EQ(login.xml, c.expectXmlReply);
    ASSERT_EQ(login.status, 200) << platform::Utf16ToUtf8(login.statusText);

    auto created = client.Command(u"SVR", u"CREATE", u"Main Site", u"", c.xmlRequests);
    EXPECT_EQ(created.status, 200);
    EXPECT_EQ(created.xml, c.expectXmlReply);
    EXPECT_EQ(client.Command(u"SVR", u"EXISTS", u"Main Site", u"", c.xmlRequests).Field(0), u"1");
    EXPECT_EQ(client.Command(u"SVR", u"EXISTS", u"Other", u"", c.xmlRequests).Field(0), u"0");
    // Names are compared without regard to case: "main site" clashes with "Main Site" and gets
    // 409.
    EXPECT_EQ(client.Command(u"SVR", u"CREATE", u"main site", u"", c.xmlRequests).status, 409);

    auto list = client.Command(u"DOM", u"ENUM", u"", u"", c.xmlRequests);
    ASSERT_EQ(list.status, 200);
    // The space in the name comes back as %20, and the first server created is expected to get id
    // 2.
    EXPECT_NE(list.Field(0).find(u"<ServerName>Main%20Site</ServerName><ServerId>2</ServerId>"), qvString::npos);

    auto settings = client.Command(u"SVR", u"GCFG", u"Main Site", u"", c.xmlRequests);
    ASSERT_EQ(settings.status, 200);
    // rfind with position 0 checks that the field starts with the fxServerParams element rather
    // than merely holding it.
    EXPECT_EQ(settings.Field(0).rfind(u"<fxServerParams>", 0), 0u);
    EXPECT_NE(settings.Field(0).find(u"<ServerName>Main%20Site</ServerName>"), qvString::npos);
    // The administration server answers for an empty server name.
    EXPECT_NE(client.Command(u"SVR", u"GCFG", u"", u"", c.xmlRequests).Field(0).find(u"Local%20Administration"),
              qvString::npos);

    EXPECT_EQ(client.Command(u"SVR", u"DELETE", u"Main Site", u"", c.xmlRequests).status, 200);
    EXPECT_EQ(client.Command(u"SVR", u"EXISTS", u"Main Site", u"", c.xmlRequests).Field(0), u"0");
    // An empty name addresses the administration server, which cannot be deleted, so the reply is
    // 403.
    EXPECT_EQ(client.Command(u"SVR", u"DELETE", u"", u"", c.xmlRequests).status, 403);
}

// Five cases: auto answers in XML whether the requests are tab or XML, tab never answers in XML,
// and xml answers in XML even to tab requests.
INSTANTIATE_TEST_SUITE_P(Dialects, AdmindDialect,
                         ::testing::Values(DialectCase{"auto", false, true}, DialectCase{"auto", true, true},
                                           DialectCase{"tab", false, false}, DialectCase{"xml", true, true},
                                           DialectCase{"xml", false, true}));

TEST(Admind, TabOnlyServiceDoesNotOfferXml) {
    AdmindProcess service(testing::DialectOptions("tab"));
    AdminTestClient client(service.Port());
    ASSERT_TRUE(client.Probe());
    auto login = client.Login(Wide(service.AdminUser()), Wide(service.AdminPassword()));
    // A tab-only service sends no QVN-CanAcceptXML header with the login reply, so the client is
    // never offered the XML form.
    EXPECT_TRUE(login.http.Header("QVN-CanAcceptXML").empty());
    EXPECT_FALSE(login.xml);
    EXPECT_EQ(login.status, 200);
}

TEST(Admind, CommandsNeedALoggedInSession) {
    AdmindProcess service;
    AdminTestClient client(service.Port());
    // This command is sent before Probe, so the client has no cookie yet.
    EXPECT_EQ(client.Command(u"DOM", u"ENUM", u"", u"", false).status, 401);  // no cookie at all
    ASSERT_TRUE(client.Probe());
    EXPECT_EQ(client.Command(u"DOM", u"ENUM", u"", u"", false).status, 401);  // not logged in yet
    // A wrong password or an unknown user gets 600 rather than 401, and the session stays logged
    // out, as the next command shows.
    EXPECT_EQ(client.Login(Wide(service.AdminUser()), u"wrong").status, 600);
    EXPECT_EQ(client.Login(u"nobody", Wide(service.AdminPassword())).status, 600);
    EXPECT_EQ(client.Command(u"DOM", u"ENUM", u"", u"", false).status, 401);
    EXPECT_EQ(client.Login(Wide(service.AdminUser()), Wide(service.AdminPassword())).status, 200);
    EXPECT_EQ(client.Command(u"DOM", u"ENUM", u"", u"", false).status, 200);
    // A made-up cookie is no session.
    client.SetCookie("QVNSessionId=00000000000000000000000000000000; path=/");
    EXPECT_EQ(client.Command(u"DOM", u"ENUM", u"", u"", false).status, 401);
}

TEST(Admind, ALoginWithoutAProbeGetsItsCookieWithTheReply) {
    AdmindProcess service;
    AdminTestClient client(service.Port());
    auto login = client.Login(Wide(service.AdminUser()), Wide(service.AdminPassword()));
    ASSERT_EQ(login.status, 200);
    const std::string cookie = login.http.Header("Set-Cookie");
    ASSERT_EQ(cookie.rfind("QVNSessionId=", 0), 0u);
    // "QVNSessionId=; path=/" is 21 characters; 128 bits at 4 bits per hex digit adds 32, so the
    // whole header must be 53 characters long.
    EXPECT_EQ(cookie.size(), std::string("QVNSessionId=; path=/").size() + 32);  // 128 bits in hex
    client.SetCookie(cookie);
    EXPECT_EQ(client.Command(u"DOM", u"ENUM", u"", u"", false).status, 200);
}

// Client sessions added by the command line (a second process on the store) while the service
// runs show in the session statistics: base64 of records, each base64 of its fields.
TEST(Admind, SessionsAddedFromTheCommandLineShowInTheStatistics) {
    AdmindProcess service;
    AdminTestClient client(service.Port());
    ASSERT_TRUE(client.Probe());
    ASSERT_EQ(client.Login(Wide(service.AdminUser()), Wide(service.AdminPassword())).status, 200);
    ASSERT_EQ(client.Command(u"SVR", u"CREATE", u"Main", u"").status, 200);
    // Before any session is added, the statistics field is empty.
    EXPECT_EQ(client.Command(u"SVR", u"GSSTAT", u"Main", u"").Field(0), u"");
    // Run starts the command-line program as a separate process on the service's data file; an
    // exit status of 0 means the session was stored.
    ASSERT_EQ(service.Run({"sessions", "add", "--data", service.DataFile(), "--server", "Main", "--user", "alice",
                           "--ip", "10.0.0.5", "--download-kb", "42"}),
              0);
    const std::string json = (service.Folder() / "sessions.json").string();
    {
        std::FILE* file = std::fopen(json.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // bob sets protocol 2; carol leaves every key other than server and user at its default.
        std::fputs(R"([{"server": "Main", "user": "bob", "protocol": 2}, {"server": "Main", "user": "carol"}])", file);
        std::fclose(file);
    }
    ASSERT_EQ(service.Run({"sessions", "load", "--data", service.DataFile(), "--json", json}), 0);
    // An unknown server and an address that is not dotted IPv4 each make the command-line process
    // exit nonzero and add nothing, so three records are still expected below.
    EXPECT_NE(service.Run({"sessions", "add", "--data", service.DataFile(), "--server", "Nowhere"}), 0);
    EXPECT_NE(service.Run({"sessions", "add", "--data", service.DataFile(), "--server", "Main", "--ip", "x"}), 0);

    const auto stats = client.Command(u"SVR", u"GSSTAT", u"Main", u"");
    ASSERT_EQ(stats.status, 200);
    qvEncoder outer;
    std::size_t length = 0;
    // The field is base64 of a bar-separated list of records, and each record is itself base64 of
    // tab-separated name and value fields.
    const std::uint8_t* bytes = outer.Base64Decode(stats.Field(0), length);
    const std::string list(reinterpret_cast<const char*>(bytes), length);
    std::vector<std::string> records;
    // Each record ends in '|'. The loop takes only text that a bar follows, so three bars give
    // three records.
    for (std::size_t start = 0, bar; (bar = list.find('|', start)) != std::string::npos; start = bar + 1)
        records.push_back(list.substr(start, bar - start));
    ASSERT_EQ(records.size(), 3u);
    std::vector<std::string> decoded;
    for (const std::string& record : records) {
        qvEncoder inner;
        const std::uint8_t* fields = inner.Base64Decode(FromWire(record), length);
        decoded.emplace_back(reinterpret_cast<const char*>(fields), length);
    }
    // Records come in the order they were added: alice by add, then bob and carol by load. That
    // alice is still first shows that load added to the sessions rather than replacing them.
    EXPECT_NE(decoded[0].find("\tUsername\talice\t"), std::string::npos);
    EXPECT_NE(decoded[0].find("\tClientIP\t167772165\t"), std::string::npos);
    EXPECT_NE(decoded[0].find("\tDownloadKB\t42\t"), std::string::npos);
    EXPECT_NE(decoded[1].find("\tUsername\tbob\t"), std::string::npos);
    EXPECT_NE(decoded[1].find("\tProtocol\t2\t"), std::string::npos);
    EXPECT_NE(decoded[2].find("\tUsername\tcarol\t"), std::string::npos);
}

// init from another process while the service runs: a password reset or a disabled account ends
// the administrator's open sessions at their next command.
TEST(Admind, InitWhileServingEndsTheAdministratorsSessions) {
    AdmindProcess service;
    AdminTestClient client(service.Port());
    ASSERT_TRUE(client.Probe());
    ASSERT_EQ(client.Login(Wide(service.AdminUser()), Wide(service.AdminPassword())).status, 200);
    ASSERT_EQ(client.Command(u"DOM", u"ENUM", u"", u"", false).status, 200);
    // init runs in another process on the same data file while the service keeps the session open.
    ASSERT_EQ(service.Run({"init", "--data", service.DataFile(), "--admin", service.AdminUser()}), 0);
    // The running service picks up the change at the next command and answers 401.
    EXPECT_EQ(client.Command(u"DOM", u"ENUM", u"", u"", false).status, 401);
    const auto again = client.Login(Wide(service.AdminUser()), Wide(service.AdminPassword()));
    ASSERT_EQ(again.status, 200);
    client.SetCookie(again.http.Header("Set-Cookie"));  // the ended session's cookie is no more
    EXPECT_EQ(client.Command(u"DOM", u"ENUM", u"", u"", false).status, 200);
    // With --disabled, the session that was just opened ends as well.
    ASSERT_EQ(service.Run({"init", "--data", service.DataFile(), "--admin", service.AdminUser(), "--disabled"}), 0);
    EXPECT_EQ(client.Command(u"DOM", u"ENUM", u"", u"", false).status, 401);
}

TEST(Admind, SigtermAndSigintStopTheServiceCleanly) {
    // A fresh service is started for each signal, because Stop ends the process.
    for (int signal : {SIGTERM, SIGINT}) {
        AdmindProcess service;
        // Stop returns the wait status; WIFEXITED fails the test when a signal killed the process
        // instead of it exiting.
        const int status = service.Stop(signal);
        ASSERT_TRUE(WIFEXITED(status)) << signal;
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
}

// serve --sessions makes the stored client sessions those of the file (a restart does not add
// them twice).
TEST(Admind, ASessionsFileGivenToServeReplacesTheStoredSessions) {
    // The first process only lends its folder to hold the sessions file; the second process below
    // has a different store.
    AdmindProcess first;
    const std::string json = (first.Folder() / "sessions.json").string();
    std::FILE* file = std::fopen(json.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(R"([{"server": "Local Administration Server", "user": "alice"}])", file);
    std::fclose(file);
    testing::AdmindOptions options;
    // extraArgs are passed to serve, which reads the file at every start.
    options.extraArgs = {"--sessions", json};
    AdmindProcess service(options);
    // The second process has its own store: the file is read into it twice over two starts.
    service.Restart();
    AdminTestClient client(service.Port());
    ASSERT_TRUE(client.Probe());
    ASSERT_EQ(client.Login(Wide(service.AdminUser()), Wide(service.AdminPassword())).status, 200);
    // An empty server name addresses the administration server, which is the server the file
    // names.
    const auto stats = client.Command(u"SVR", u"GSSTAT", u"", u"");
    qvEncoder encoder;
    std::size_t length = 0;
    const std::uint8_t* bytes = encoder.Base64Decode(stats.Field(0), length);
    const std::string list(reinterpret_cast<const char*>(bytes), length);
    // Each record is followed by one bar, so a single bar means alice was not added twice.
    EXPECT_EQ(std::count(list.begin(), list.end(), '|'), 1);
}

}  // namespace
}  // namespace qvx::admind
