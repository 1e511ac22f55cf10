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
#include "userauth/testing/SlapdProcess.h"

namespace qvx::adm {
namespace {

using testing::FakeQVXKavro;

struct Result {
    int status;
    std::string out;
    std::string err;
};

class admDirectoryTest : public ::testing::Test {
protected:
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
        file = (s_slapd->Folder() / "fxua.xml").string();
        std::ofstream xml(file);
        xml << "<FXUA>";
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
                char hex[4];
                std::snprintf(hex, sizeof hex, "%%%02X", c);
                out += hex;
            }
        }
        return out;
    }

    Result Run(std::vector<std::string> args) {
        args.insert(args.begin(), {"qvxadm", "--user", "admin", "--port", "8080"});
        std::ostringstream out, err;
        admContext context{out, err,
                           [this](const std::string& name) -> std::optional<std::string> {
                               const auto found = environment.find(name);
                               if (found == environment.end()) return std::nullopt;
                               return found->second;
                           },
                           [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                           [](const std::string&, std::uint16_t) { return true; }, 0};
        int status = 0;
        const auto invocation = ParseArguments(args, context, status);
        if (invocation) {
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
            if (fromFile) args.insert(args.begin() + (args[0] == "--json" ? 3 : 2), {"--settings", file});
            SCOPED_TRACE(::testing::PrintToString(args));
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

TEST_F(admDirectoryTest, FailuresShowCodeSubErrorAndTheDirectorysText) {
    environment["QVXADM_BIND_PASSWORD"] = "wrong";
    const Result refused = Run({"directory", "test", "Main"});
    EXPECT_NE(refused.status, 0);
    EXPECT_NE(refused.err.find("Error: 1118"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("Sub-Error: 49, Bind Failed: Invalid credentials"), std::string::npos)
        << refused.err;
    EXPECT_EQ(refused.err.find("wrong"), std::string::npos) << "the password is never shown";

    environment.erase("QVXADM_BIND_PASSWORD");  // and no terminal to ask on
    const Result noPassword = Run({"directory", "test", "Main"});
    EXPECT_NE(noPassword.status, 0);
    EXPECT_NE(noPassword.err.find("QVXADM_BIND_PASSWORD"), std::string::npos) << noPassword.err;

    environment["QVXADM_BIND_PASSWORD"] = "svc-pass";
    fake.servers["Main"].settings["AuthType"] = "0";
    const Result notLdap = Run({"directory", "users", "Main"});
    EXPECT_NE(notLdap.status, 0);
    EXPECT_NE(notLdap.err.find("AuthType 0"), std::string::npos) << notLdap.err;

    const Result missing = Run({"directory", "members", "--settings", file, "Nobody"});
    EXPECT_NE(missing.status, 0);
    EXPECT_NE(missing.err.find("Error: 1116"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace qvx::adm
#endif
