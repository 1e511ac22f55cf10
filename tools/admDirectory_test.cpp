// qvxadm directory against a real slapd: the settings of a server read through the object, or
// of an FXUA document, and the bind password from the environment only.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tools/admCli.h"
#include "tools/admRun.h"
#include "tools/testing/FakeQVXKavro.h"
#include "foundation/qvuSkinnyWide.h"
#include "userauth/fxAuthTables.h"
#include "userauth/testing/SlapdProcess.h"

namespace qvx::adm {
namespace {

using testing::FakeQVXKavro;

// One run's exit status and the text it wrote to each stream.
struct Result {
    int status;
    std::string out;
    std::string err;
};

class admDirectoryTest : public ::testing::Test {
protected:
    // When slapd cannot start, its error is kept and every test skips with it instead of failing.
    static void SetUpTestSuite() {
        try {
            s_slapd = std::make_unique<qvx::testing::SlapdProcess>();
        } catch (const std::exception& e) {
            s_why = e.what();
        }
    }
    static void TearDownTestSuite() { s_slapd.reset(); }

    void SetUp() override {
        if (!s_slapd) GTEST_SKIP() << s_why;
        // An LDAP simple bind against the local slapd. The same keys go both to the fake server
        // and into the FXUA file, so both ways of reading settings see one configuration.
        settings = {{"AuthType", "4"},
                    {"AuthPCName", "127.0.0.1"},
                    {"LDAPServerPort", std::to_string(s_slapd->Port())},
                    {"LDAPUsername", "cn=svc,cn=Users,dc=corp,dc=example"},
                    {"LDAPBindMethod", "128"},
                    {"LDAPUsersBaseDN", "cn=Users,dc=corp,dc=example"},
                    {"LDAPGroupsBaseDN", "ou=Groups,dc=corp,dc=example"},
                    {"LDAPAttrUserDN", "entryDN"},
                    {"LDAPAttrGroupDN", "entryDN"},
                    {"LDAPAttrGroupName", "cn"},
                    {"LDAPAttrGroupId", "objectSid"},
                    {"LDAPGroupClassFilter", "group"}};
        auto& server = fake.servers["Main"];
        for (const auto& [key, value] : settings) server.settings[key] = value;
        // The file sits in slapd's folder, so it goes away with that folder.
        file = (s_slapd->Folder() / "fxua.xml").string();
        std::ofstream xml(file);
        xml << "<FXUA>";
        // Each value is written with Encoded, so "cn=svc,..." becomes "cn%3Dsvc%2C...".
        for (const auto& [key, value] : settings) xml << "<" << key << ">" << Encoded(value) << "</" << key << ">";
        xml << "</FXUA>";
    }

    // The settings' value encoding: letters, digits, "/" and "." stay, the rest "%XX".
    static std::string Encoded(const std::string& value) {
        std::string out;
        for (const char ch : value) {
            const auto c = static_cast<unsigned char>(ch);
            if (std::isalnum(c) || c == '/' || c == '.') {
                out.push_back(static_cast<char>(c));
            } else {
                // Room for "%XX" and the terminating NUL.
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
        return out;
    }

    // Prepends the global options the tool needs before the command's own arguments.
    Result Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"qvxadm", "--user", "admin", "--port", "8080"});
        std::ostringstream out, err;
        // The environment comes from the test's map, readSecret always gives nothing as if there
        // were no terminal, every host counts as reachable, and no progress bar is drawn.
        admContext context{out, err,
                           [this](const std::string& name) -> std::optional<std::string> {
                               const auto found = environment.find(name);
                               if (found == environment.end()) return std::nullopt;
                               return found->second;
                           },
                           [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                           [](const std::string&, std::uint16_t) { return true; }, 0};
        int status = 0;
        // When parsing yields no invocation, the status ParseArguments set is returned and the
        // fake is not used.
        const auto invocation = ParseArguments(args, context, status);
        if (invocation) {
            // A reference is added for each run handed the fake.
            fake.AddRef();
            status = RunInvocation(*invocation, &fake, context);
        }
        return {status, out.str(), err.str()};
    }

    static inline std::unique_ptr<qvx::testing::SlapdProcess> s_slapd;
    static inline std::string s_why;
    std::map<std::string, std::string> settings;
    std::string file;
    FakeQVXKavro fake;
    std::map<std::string, std::string> environment{{"QVXADM_PASSWORD", "secret"},
                                                   {"QVXADM_BIND_PASSWORD", "svc-pass"}};
};

TEST_F(admDirectoryTest, CommandsThroughTheServerAndFromASettingsFile) {
    struct Case {
        std::vector<std::string> args;
        std::string expected;  // a part of the output
    };
    // Each case names a fragment that must appear in the output, whichever way the settings are
    // read.
    const Case cases[] = {
        {{"directory", "test", "Main"}, "users: 306 under cn=Users,dc=corp,dc=example"},
        {{"directory", "test", "Main"}, "bind: simple bind as cn=svc,cn=Users,dc=corp,dc=example"},
        {{"directory", "users", "Main"}, "star*  1001\n"},
        {{"directory", "groups", "Main"}, "Sales (EU)  2003\n"},
        {{"directory", "members", "Main", "Sales (EU)"}, "1003  paren(x)\n1104  user0004\n"},
        {{"directory", "membership", "Main", "user0001"}, "2001  Inner\n"},
        {{"--json", "directory", "members", "Main", "Staff"}, "{\"id\":1001,\"name\":\"star*\"}"},
        {{"--json", "directory", "test", "Main"}, "\"users\":306"},
    };
    for (const auto& c : cases) {
        for (bool fromFile : {false, true}) {
            std::vector<std::string> args = c.args;
            // Puts --settings FILE right after "directory <command>", at index 2, or at index 3
            // when "--json" leads.
            if (fromFile) args.insert(args.begin() + (args[0] == "--json" ? 3 : 2), {"--settings", file});
            SCOPED_TRACE(::testing::PrintToString(args));
            // Cleared so only this run's calls to the fake are checked.
            fake.calls.clear();
            const Result result = Run(args);
            EXPECT_EQ(result.status, 0) << result.err;
            EXPECT_NE(result.out.find(c.expected), std::string::npos) << result.out;
            // A settings file needs no service: no method of the object is called.
            if (fromFile) {
                EXPECT_TRUE(fake.calls.empty()) << ::testing::PrintToString(fake.calls);
            }
        }
    }
}

// Covers failure cases: a wrong bind password, no password and no terminal, a non-directory
// AuthType, and an unknown group read from the file.
TEST_F(admDirectoryTest, FailuresShowCodeSubErrorAndTheDirectorysText) {
    environment["QVXADM_BIND_PASSWORD"] = "wrong";
    const Result refused = Run({"directory", "test", "Main"});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("Error: 1118"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("Sub-Error: 49, Bind Failed: Invalid credentials"), std::string::npos)
        << refused.err;
    // The error text must not echo the password that was given.
    EXPECT_EQ(refused.err.find("wrong"), std::string::npos) << "the password is never shown";

    environment.erase("QVXADM_BIND_PASSWORD");  // and no terminal to ask on
    const Result noPassword = Run({"directory", "test", "Main"});
    EXPECT_NE(noPassword.status, 0);
    EXPECT_NE(noPassword.err.find("QVXADM_BIND_PASSWORD"), std::string::npos) << noPassword.err;

    environment["QVXADM_BIND_PASSWORD"] = "svc-pass";
    // AuthType 0 is outside the accepted range, so the run stops before any bind.
    fake.servers["Main"].settings["AuthType"] = "0";
    const Result notLdap = Run({"directory", "users", "Main"});
    EXPECT_NE(notLdap.status, 0);
    EXPECT_NE(notLdap.err.find("AuthType 0"), std::string::npos) << notLdap.err;

    // The only positional is "Nobody", which the swap turns into the group name; the failure comes
    // from the layer, not from parsing.
    const Result missing = Run({"directory", "members", "--settings", file, "Nobody"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("Error: 1116"), std::string::npos) << missing.err;
}

// The other providers through the same commands: ADSI over the same directory (slapd answers no
// ranged reads, so the member lists come from one plain read) and the ODBC directory tables of a
// SQLite file.
TEST_F(admDirectoryTest, AdsiAndOdbcDirectories) {
    // ADSI reads the same slapd with a domain name set, so the same counts and member lines are
    // expected.
    fake.servers["Main"].settings["AuthType"] = "6";
    fake.servers["Main"].settings["AuthDomainName"] = "corp.example";
    const Result adsi = Run({"directory", "test", "Main"});
    EXPECT_EQ(adsi.status, 0) << adsi.err;
    EXPECT_NE(adsi.out.find("directory: ADSI at ldap://127.0.0.1:"), std::string::npos) << adsi.out;
    EXPECT_NE(adsi.out.find("users: 306"), std::string::npos) << adsi.out;
    const Result members = Run({"directory", "members", "Main", "Sales (EU)"});
    EXPECT_EQ(members.status, 0) << members.err;
    EXPECT_NE(members.out.find("1003  paren(x)\n1104  user0004\n"), std::string::npos) << members.out;

    const std::string db = (s_slapd->Folder() / "directory.db").string();
    {
        auto database = qvRef<qvDatabase>::Adopt(new qvDatabase);
        // A fresh SQLite file, opened through the ODBC connection text the server setting will
        // name.
        ASSERT_EQ(database->DBOpen({}, {}, {}, {}, UTF8ToWide("DRIVER={SQLite3};Database=" + db + ";")), 0u);
        fxAuthUserTable users(database.get());
        fxAuthGroupTable groups(database.get());
        fxAuthMembers rows(database.get());
        // Creates or checks the three directory tables before rows are inserted.
        ASSERT_EQ(users.VerifyTable() + groups.VerifyTable() + rows.VerifyTable(), 0u);
        // One user, id 7, in one group, id 70, linked by a single membership row.
        ASSERT_EQ(users.QueryDoInsert({{u"userid", std::int64_t{7}}, {u"uname", qvString(u"olga")},
                                       {u"upass", qvString(u"x")}, {u"ufullname", qvString(u"Olga")},
                                       {u"uhomedir", qvString(u"/home/olga")},
                                       {u"uenabled", std::int64_t{1}}}),
                  0u);
        ASSERT_EQ(groups.QueryDoInsert({{u"groupid", std::int64_t{70}}, {u"gname", qvString(u"Ops")},
                                        {u"gdesc", qvString(u"")}}),
                  0u);
        ASSERT_EQ(rows.QueryDoInsert({{u"groupid", std::int64_t{70}}, {u"userid", std::int64_t{7}}}), 0u);
    }
    fake.servers["Main"].settings["AuthType"] = "5";
    fake.servers["Main"].settings["AuthODBCDSN"] = "DRIVER={SQLite3};Database=" + db + ";";
    // ODBC takes no bind, so the run must succeed with no bind password available.
    environment.erase("QVXADM_BIND_PASSWORD");  // no bind: nothing is asked for
    const Result odbc = Run({"directory", "test", "Main"});
    EXPECT_EQ(odbc.status, 0) << odbc.err;
    EXPECT_NE(odbc.out.find("directory: ODBC at DRIVER={SQLite3}"), std::string::npos) << odbc.out;
    EXPECT_NE(odbc.out.find("bind: none"), std::string::npos) << odbc.out;
    const Result odbcMembers = Run({"directory", "members", "Main", "Ops"});
    EXPECT_EQ(odbcMembers.status, 0) << odbcMembers.err;
    // The group's only member, from the membership row above.
    EXPECT_NE(odbcMembers.out.find("7  olga\n"), std::string::npos) << odbcMembers.out;
}

}  // namespace
}  // namespace qvx::adm
#endif
