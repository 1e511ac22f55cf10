// Crash safety (SIGKILL during a burst of writes: every acknowledged change is there after a
// restart) and TLS with a test CA.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "foundation/qvFormat.h"
#include "platform/Utf8.h"
#include "service/AdminTestClient.h"
#include "service/testing/AdmindProcess.h"

namespace qvx::admind {
namespace {

using test::AdminTestClient;

qvString Wide(const std::string& text) { return platform::Utf8ToUtf16(text); }

AdminTestClient LoggedIn(testing::AdmindProcess& service, std::string ca = {}, std::string name = "127.0.0.1") {
    AdminTestClient client(service.Port(), std::move(ca), std::move(name));
    EXPECT_TRUE(client.Probe());
    EXPECT_EQ(client.Login(Wide(service.AdminUser()), Wide(service.AdminPassword())).status, 200);
    return client;
}

TEST(CrashSafety, EveryAcknowledgedChangeSurvivesSigkillDuringABurstOfWrites) {
    testing::AdmindProcess service;
    EXPECT_EQ(LoggedIn(service).Command(u"SVR", u"CREATE", u"Main", u"").status, 200);

    std::mutex lock;
    std::vector<qvString> acknowledged;
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 4; ++w) {
        writers.emplace_back([&, w] {
            // Logins may still be running when the service is killed: such a writer just ends.
            AdminTestClient client(service.Port());
            if (!client.Probe() ||
                client.Login(Wide(service.AdminUser()), Wide(service.AdminPassword())).status != 200)
                return;
            for (int i = 0; !stop.load(); ++i) {
                const qvString name = qvFormat(u"user-%d-%d", w, i);
                const auto reply = client.Command(u"USR", u"CREATE", u"Main", name + u"\t");
                if (reply.status != 200) return;  // the service is gone
                std::lock_guard hold(lock);
                acknowledged.push_back(name);
            }
        });
    }
    // Kill once a good number of writes went through.
    for (int i = 0; i < 400; ++i) {
        {
            std::lock_guard hold(lock);
            if (acknowledged.size() >= 60) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    service.Stop(SIGKILL);
    stop = true;
    for (std::thread& writer : writers) writer.join();
    ASSERT_GE(acknowledged.size(), 20u);

    service.Restart();
    AdminTestClient client = LoggedIn(service);
    for (const qvString& name : acknowledged) {
        const auto reply = client.Command(u"USR", u"GCFG", u"Main", name);
        EXPECT_EQ(reply.status, 200) << platform::Utf16ToUtf8(name);
    }
    // The store is whole: a new user still gets the next free id.
    EXPECT_EQ(client.Command(u"USR", u"CREATE", u"Main", u"after\t").status, 200);
}

std::string Cert(const char* file) { return std::string(QVX_SERVICE_CERTS) + "/" + file; }

TEST(Tls, CommandsOverTlsVerifiedAgainstTheTestCa) {
    testing::AdmindProcess service(testing::TlsOptions(Cert("ip.pem"), Cert("ip-key.pem")));
    AdminTestClient client = LoggedIn(service, Cert("ca.pem"));
    EXPECT_EQ(client.Command(u"SVR", u"CREATE", u"Secure", u"").status, 200);
    EXPECT_EQ(client.Command(u"SVR", u"EXISTS", u"Secure", u"").Field(0), u"1");
    const auto settings = client.Command(u"SVR", u"GCFG", u"Secure", u"");
    EXPECT_TRUE(settings.xml);
    EXPECT_GT(settings.Field(0).size(), 10000u);

    // A plain client gets nothing, a client that trusts another name fails its check; the
    // service goes on.
    AdminTestClient plain(service.Port());
    EXPECT_FALSE(plain.Exchange("HEAD / HTTP/1.0\r\n\r\n").ok);
    AdminTestClient wrongName(service.Port(), Cert("ca.pem"), "elsewhere.example");
    EXPECT_FALSE(wrongName.Probe());
    EXPECT_EQ(client.Command(u"SVR", u"EXISTS", u"Secure", u"").Field(0), u"1");
}

TEST(Tls, AHostNameCertificate) {
    testing::AdmindProcess service(testing::TlsOptions(Cert("dns.pem"), Cert("dns-key.pem"), "xml"));
    AdminTestClient client = LoggedIn(service, Cert("ca.pem"), "localhost");
    EXPECT_EQ(client.Command(u"DOM", u"ENUM", u"", u"").status, 200);
}

TEST(Tls, AKeyThatDoesNotMatchStopsTheStart) {
    EXPECT_THROW(testing::AdmindProcess(testing::TlsOptions(Cert("ip.pem"), Cert("dns-key.pem"))), std::runtime_error);
}

}  // namespace
}  // namespace qvx::admind
