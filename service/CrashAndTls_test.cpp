// Crash safety (SIGKILL during a burst of writes: every acknowledged change is there after a
// restart) and TLS with a test CA.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include <atomic>
#include <mutex>
#include <thread>

#include "foundation/qvFormat.h"
#include "platform/Utf8.h"
#include "service/AdminFront.h"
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

// A key file that other users can read stops the start, with a message that says so.
TEST(Tls, AKeyOthersCanReadStopsTheStart) {
    testing::AdmindProcess service;  // for its folder
    const std::string key = (service.Folder() / "open-key.pem").string();
    std::filesystem::copy_file(Cert("ip-key.pem"), key);
    ::chmod(key.c_str(), 0644);
    AdminStore store((service.Folder() / "front.db").string());
    AdminSessions sessions;
    FrontOptions options;
    options.tlsCert = Cert("ip.pem");
    options.tlsKey = key;
    try {
        AdminFront front(options, store, sessions);
        ADD_FAILURE() << "a key that others can read was taken";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("other users"), std::string::npos) << error.what();
    }
    ::chmod(key.c_str(), 0600);
    EXPECT_NO_THROW(AdminFront(options, store, sessions));
}

// An RSA certificate (self-signed, for 127.0.0.1) and its key in `folder`: with RSA, TLS 1.2 also
// has key exchanges without forward secrecy, which the service must not offer.
std::pair<std::string, std::string> MakeRsaCertificate(const std::filesystem::path& folder) {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_RSA_gen(2048), EVP_PKEY_free);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 7);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert.get(), name);
    X509_sign(cert.get(), key.get(), EVP_sha256());
    const std::string certFile = (folder / "rsa.pem").string();
    const std::string keyFile = (folder / "rsa-key.pem").string();
    std::FILE* out = std::fopen(certFile.c_str(), "w");
    PEM_write_X509(out, cert.get());
    std::fclose(out);
    const int fd = ::open(keyFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    out = ::fdopen(fd, "w");
    PEM_write_PrivateKey(out, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    return {certFile, keyFile};
}

// Whether a client of one TLS version that offers only `ciphers` (for TLS 1.2) completes a
// handshake.
bool HandshakeWith(std::uint16_t port, const char* ciphers, int version = TLS1_2_VERSION) {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), SSL_CTX_free);
    SSL_CTX_set_min_proto_version(ctx.get(), version);
    SSL_CTX_set_max_proto_version(ctx.get(), version);
    if (SSL_CTX_set_cipher_list(ctx.get(), ciphers) != 1) return false;
    const int fd = test::ConnectLoopback(port);
    if (fd < 0) return false;
    std::unique_ptr<SSL, decltype(&SSL_free)> ssl(SSL_new(ctx.get()), SSL_free);
    SSL_set_fd(ssl.get(), fd);
    const bool done = SSL_connect(ssl.get()) == 1;
    if (done) SSL_shutdown(ssl.get());
    ssl.reset();
    ::close(fd);
    return done;
}

TEST(Tls, Tls12OffersOnlyForwardSecretAeadSuites) {
    testing::AdmindProcess plain;  // for its folder
    const auto [cert, key] = MakeRsaCertificate(plain.Folder());
    testing::AdmindProcess service(testing::TlsOptions(cert, key));
    struct Case {
        const char* ciphers;
        bool taken;
    };
    const Case cases[] = {
        {"AES128-SHA", false},
        {"AES256-SHA256", false},
        {"AES128-GCM-SHA256", false},
        {"AES256-GCM-SHA384", false},
        {"ECDHE-RSA-AES128-SHA", false},  // forward-secret, but not AEAD
        {"ECDHE-RSA-AES128-GCM-SHA256", true},
        {"ECDHE-RSA-CHACHA20-POLY1305", true},
        {"DHE-RSA-AES256-GCM-SHA384", true},
    };
    for (const Case& c : cases) EXPECT_EQ(HandshakeWith(service.Port(), c.ciphers), c.taken) << c.ciphers;
    // TLS 1.3 as it is.
    EXPECT_TRUE(HandshakeWith(service.Port(), "DEFAULT", TLS1_3_VERSION));
}

}  // namespace
}  // namespace qvx::admind
