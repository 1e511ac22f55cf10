// qvxadm's message for each cause of a failed connect or login, end to end against the reference
// administration service (native builds only): TLS with a private CA (--ca, QVXADM_CA), a wrong
// host name, an expired certificate, TLS to a plain port, a closed port, an unknown host, a wrong
// password, a locked and a disabled account, and the session cap.
#ifdef QVX_ADMIND_PATH

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "automation/QVXKavro.h"
#include "automation/qvxGuids.h"
#include "platform/NetStream.h"
#include "platform/testing/TemporaryRegistry.h"
#include "service/testing/AdmindProcess.h"
#include "tools/admCli.h"
#include "tools/admFailure.h"
#include "tools/admJson.h"
#include "tools/admReachable.h"
#include "tools/admRun.h"

namespace qvx::adm {
namespace {

const bool kEnvironment = [] {
    qvx::testing::UseTemporaryRegistryStore();
    ::setenv("QVX_SECRET_KEY", "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff", 0);
    return true;
}();

const std::string kCerts = QVX_TOOLS_CERTS;

struct Result {
    int status;
    std::string out;
    std::string err;
};

// Runs qvxadm with `args` (after the program name) and QVXADM_PASSWORD `password`, as the program
// does but in this process.
Result RunTool(std::vector<std::string> args, const std::string& password) {
    args.insert(args.begin(), "qvxadm");
    std::ostringstream out, err;
    admContext context{out, err,
                       [&](const std::string& name) -> std::optional<std::string> {
                           if (name == "QVXADM_PASSWORD") return password;
                           return std::nullopt;
                       },
                       [](const std::string&) -> std::optional<std::string> { return std::nullopt; },
                       &Reachable, 0};
    int status = 0;
    const auto invocation = ParseArguments(args, context, status);
    if (invocation) {
        IQVXKavro* object = nullptr;
        EXPECT_EQ(CreateQVXKavro(nullptr, IID_IQVXKavro, reinterpret_cast<void**>(&object)), S_OK);
        status = RunInvocation(*invocation, object, context);
    }
    return {status, out.str(), err.str()};
}

std::vector<std::string> Login(const std::string& host, std::uint16_t port, const std::string& user) {
    return {"--host", host, "--port", std::to_string(port), "--user", user};
}

// `args` followed by "server list".
std::vector<std::string> List(std::vector<std::string> args) {
    args.insert(args.end(), {"server", "list"});
    return args;
}

// A failed login: exit status 3, the advice, and the object's line with 1304 and the cause.
void ExpectCause(const Result& result, int subError, const std::string& advice, const std::string& causeText) {
    EXPECT_EQ(result.status, 3) << result.err;
    EXPECT_NE(result.err.find(advice), std::string::npos) << result.err;
    const std::string line = "[Error: 1304, Connecting to the administration service failed. Sub-Error: " +
                             std::to_string(subError) + ", " + causeText + "]";
    EXPECT_NE(result.err.find(line), std::string::npos) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
}

qvx::testing::AdmindOptions Tls(const std::string& leaf, std::vector<std::string> extra = {}) {
    qvx::testing::AdmindOptions options =
        qvx::testing::TlsOptions(kCerts + "/" + leaf + ".pem", kCerts + "/" + leaf + "-key.pem");
    options.extraArgs = std::move(extra);
    return options;
}

struct ClearCaVariable {
    ~ClearCaVariable() { ::unsetenv("QVXADM_CA"); }
};

TEST(qvxadmFailures, TlsWithAPrivateCaNeedsTheCaAndChecksNameAndDates) {
    qvx::testing::AdmindProcess service(Tls("dns", {"--max-sessions", "100"}));
    const std::string ca = kCerts + "/ca.pem";
    const auto login = Login("https://localhost", service.Port(), service.AdminUser());
    const std::string& password = service.AdminPassword();

    ExpectCause(RunTool(List(login), password), 127,
                "the service's TLS certificate is not trusted (give its CA with --ca FILE or QVXADM_CA)",
                "The server certificate is not trusted.");

    std::vector<std::string> withCa = login;
    withCa.insert(withCa.end(), {"--ca", ca});
    Result trusted = RunTool(List(withCa), password);
    EXPECT_EQ(trusted.status, 0) << trusted.err;
    {
        ClearCaVariable clear;
        ::setenv("QVXADM_CA", ca.c_str(), 1);
        trusted = RunTool(List(login), password);
        EXPECT_EQ(trusted.status, 0) << trusted.err;
    }
    // The CA was trusted for those runs only.
    EXPECT_EQ(RunTool(List(login), password).status, 3);

    std::vector<std::string> byAddress = Login("https://127.0.0.1", service.Port(), service.AdminUser());
    byAddress.insert(byAddress.end(), {"--ca", ca});
    ExpectCause(RunTool(List(byAddress), password), 128, "the service's TLS certificate does not name this host",
                "The server certificate does not match the host name.");

    qvx::testing::AdmindProcess expired(Tls("expired"));
    std::vector<std::string> toExpired = Login("https://localhost", expired.Port(), expired.AdminUser());
    toExpired.insert(toExpired.end(), {"--ca", ca});
    ExpectCause(RunTool(List(toExpired), expired.AdminPassword()), 132,
                "the service's TLS certificate has expired or is not valid yet",
                "The server certificate has expired or is not valid yet.");
}

TEST(qvxadmFailures, TransportCausesOfAPlainService) {
    qvx::testing::AdmindOptions options;
    options.extraArgs = {"--idle-timeout", "2"};
    qvx::testing::AdmindProcess service(options);
    const std::string& password = service.AdminPassword();

    // TLS to the plain port.
    ExpectCause(RunTool(List(Login("https://127.0.0.1", service.Port(), service.AdminUser())), password), 142,
                "the service does not speak TLS on that port", "Server does not support SSL. Connection failed.");

    std::uint16_t closedPort = 0;
    {
        // A port that was free a moment ago: nothing listens there.
        platform::NetListener listener;
        ASSERT_EQ(listener.ListenLoopback(0), platform::NetError::None);
        closedPort = listener.Port();
    }
    const Result closed = RunTool(List(Login("127.0.0.1", closedPort, service.AdminUser())), password);
    ExpectCause(closed, 3, "nothing accepts connections there", "The connection was rejected.");

    ExpectCause(RunTool(List(Login("no-such-host.invalid", service.Port(), service.AdminUser())), password), 7,
                "the host name is not known", "Name lookup failed.");

    // The machine-readable form carries the same message.
    std::vector<std::string> args = List(Login("127.0.0.1", closedPort, service.AdminUser()));
    args.push_back("--json");
    const Result machine = RunTool(args, password);
    EXPECT_EQ(machine.status, 3);
    const nlohmann::json error = nlohmann::json::parse(machine.out);
    EXPECT_EQ(error["code"], 1304);
    EXPECT_NE(error["message"].get<std::string>().find("Sub-Error: 3, The connection was rejected."),
              std::string::npos);
}

TEST(qvxadmFailures, TheServiceSaysWhyItRefusedTheLogin) {
    qvx::testing::AdmindOptions options;
    options.extraArgs = {"--max-sessions", "1", "--lock-failures", "2", "--lock-seconds", "600"};
    qvx::testing::AdmindProcess service(options);
    const std::string& password = service.AdminPassword();
    // Two more administrators with the same password: one locked by failed logins, one disabled.
    ASSERT_EQ(service.Run({"init", "--data", service.DataFile(), "--admin", "locked"}), 0);
    ASSERT_EQ(service.Run({"init", "--data", service.DataFile(), "--admin", "off", "--disabled"}), 0);
    auto as = [&](const std::string& user) { return List(Login("127.0.0.1", service.Port(), user)); };

    ExpectCause(RunTool(as(service.AdminUser()), "not-the-password"), 600,
                "the service refused the login: the user name or password is wrong",
                "The service does not know this user name with this password.");

    RunTool(as("locked"), "wrong");
    RunTool(as("locked"), "wrong");
    ExpectCause(RunTool(as("locked"), password), 602,
                "the administrator's account is locked after too many failed logins",
                "The administrator's account is locked after too many failed logins.");

    ExpectCause(RunTool(as("off"), password), 603, "the administrator's account is disabled",
                "The administrator's account is disabled.");

    // At its cap of one session qvxadmind ends the administrator's least recently used session
    // instead of refusing the login, so a second run works; 604 comes only from services that refuse.
    const Result first = RunTool(as(service.AdminUser()), password);
    ASSERT_EQ(first.status, 0) << first.err;
    const Result second = RunTool(as(service.AdminUser()), password);
    EXPECT_EQ(second.status, 0) << second.err;
}

}  // namespace
}  // namespace qvx::adm

#endif  // QVX_ADMIND_PATH
