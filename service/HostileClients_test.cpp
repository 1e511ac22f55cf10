// Clients that break the rules: the service refuses or drops them, keeps serving everyone else and
// loses nothing.
#include <gtest/gtest.h>

#include <poll.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/Utf8.h"
#include "service/AdminTestClient.h"
#include "service/testing/AdmindProcess.h"

namespace qvx::admind {
namespace {

using test::AdminTestClient;
using test::ConnectLoopback;
using Clock = std::chrono::steady_clock;

qvString Wide(const std::string& text) { return platform::Utf8ToUtf16(text); }

// Reads until the service closes (or 20 s pass); returns what came.
std::string ReadToClose(int fd) {
    std::string reply;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        reply.append(buffer, static_cast<std::size_t>(n));
    }
    return reply;
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// A logged-in client that proves the service still answers and kept its state.
void ExpectServing(testing::AdmindProcess& service, const qvString& serverName) {
    AdminTestClient client(service.Port());
    ASSERT_TRUE(client.Probe());
    ASSERT_EQ(client.Login(Wide(service.AdminUser()), Wide(service.AdminPassword())).status, 200);
    EXPECT_EQ(client.Command(u"SVR", u"EXISTS", serverName, u"").Field(0), u"1");
}

// A connection counts against the cap until the service's worker has closed it, which can be a
// moment after its client saw the reply end. Tests that open connections one after another
// therefore run under a cap they cannot reach; the cap itself has a fixture of its own.
class HostileClients : public ::testing::Test {
protected:
    HostileClients() : HostileClients({"--request-timeout", "3", "--idle-timeout", "2", "--max-connections", "16"}) {}
    explicit HostileClients(std::vector<std::string> args) : m_service(Options(std::move(args))) {
        AdminTestClient client(m_service.Port());
        EXPECT_TRUE(client.Probe());
        EXPECT_EQ(client.Login(Wide(m_service.AdminUser()), Wide(m_service.AdminPassword())).status, 200);
        EXPECT_EQ(client.Command(u"SVR", u"CREATE", u"Kept", u"").status, 200);
    }
    static testing::AdmindOptions Options(std::vector<std::string> args) {
        testing::AdmindOptions options;
        options.extraArgs = std::move(args);
        return options;
    }
    testing::AdmindProcess m_service;
};

TEST_F(HostileClients, AnOversizeBodyIsRefusedFromItsLengthBeforeItIsSent) {
    for (const char* length : {"16777217", "999999999999"}) {
        SCOPED_TRACE(length);
        const int fd = ConnectLoopback(m_service.Port());
        ASSERT_GE(fd, 0);
        // Only the head goes out: the answer must come without the body.
        SendAll(fd, std::string("POST /admin.dll HTTP/1.0\r\nContent-Length: ") + length + "\r\n\r\n");
        const std::string reply = ReadToClose(fd);
        ::close(fd);
        EXPECT_NE(reply.find(" 413 "), std::string::npos) << reply;
    }
    ExpectServing(m_service, u"Kept");
}

TEST_F(HostileClients, BadLengthsAndBodiesAreRefused) {
    struct Case {
        std::string request;
        const char* status;
    };
    const Case cases[] = {
        {"POST /admin.dll HTTP/1.0\r\nContent-Length: -5\r\n\r\n", " 400 "},
        {"POST /admin.dll HTTP/1.0\r\nContent-Length: 12abc\r\n\r\n", " 400 "},
        {"POST /admin.dll HTTP/1.0\r\n\r\n", " 411 "},
        {"POST /admin.dll HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", " 411 "},
        {"POST /elsewhere HTTP/1.0\r\nContent-Length: 0\r\n\r\n", " 404 "},
        {"DELETE / HTTP/1.0\r\n\r\n", " 40"},
        {"\x16\x03\x01\x02\x00garbage\r\n\r\n", ""},
        {std::string("GET /") + std::string(70000, 'a') + " HTTP/1.0\r\n\r\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.substr(0, 60));
        AdminTestClient client(m_service.Port());
        const auto result = client.Exchange(c.request);
        if (*c.status) {
            EXPECT_NE(result.head.find(c.status), std::string::npos) << result.head;
        }
    }
    // A body that is neither form gets status 400 in the body.
    AdminTestClient client(m_service.Port());
    ASSERT_TRUE(client.Probe());
    const auto garbage = client.Exchange("POST /admin.dll HTTP/1.0\r\nContent-Length: 7\r\n\r\ngarbage");
    EXPECT_EQ(garbage.body.rfind("400\t", 0), 0u) << garbage.body;
    ExpectServing(m_service, u"Kept");
}

// One request must not cost the service (or bring back) many times its own size: Range is
// ignored, no reply quotes the request at length, and an encoded body is refused unread.
TEST_F(HostileClients, OneRequestCostsAboutItsOwnSize) {
    AdminTestClient client(m_service.Port());
    ASSERT_TRUE(client.Probe());
    std::string ranges = "bytes=0-";
    for (int i = 0; i < 2000; ++i) ranges += ",0-";
    const std::string unknown = std::string(20000, 'X');
    struct Case {
        const char* name;
        std::string extraHeaders;
        std::string body;
        const char* status;  // in the HTTP status line
    };
    const Case cases[] = {
        {"many ranges", "Range: " + ranges + "\r\n", "DOM\tENUM\t1\t0\t\t", " 200 "},
        {"one range", "Range: bytes=0-3\r\n", "DOM\tENUM\t1\t0\t\t", " 200 "},
        {"a long unknown command", "", unknown + "\t" + unknown + "\t1\t0\t\t", " 200 "},
        {"a long unknown command in XML", "QVN-XMLRequest: true\r\n",
         "<QVRequest><QVTarget>" + unknown + "</QVTarget><QVAction>" + unknown + "</QVAction></QVRequest>", " 200 "},
        {"gzip", "Content-Encoding: gzip\r\n", std::string("\x1f\x8b\x08\0\0\0\0\0", 8), " 415 "},
        {"deflate", "Content-Encoding: deflate\r\n", "x", " 415 "},
        {"br", "Content-Encoding: br\r\n", "x", " 415 "},
        {"identity", "Content-Encoding: identity\r\n", "DOM\tENUM\t1\t0\t\t", " 415 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = client.Exchange("POST /admin.dll HTTP/1.0\r\nCookie: " + client.Cookie() + "\r\n" +
                                            c.extraHeaders + "Content-Length: " + std::to_string(c.body.size()) +
                                            "\r\n\r\n" + c.body);
        ASSERT_TRUE(result.ok);
        EXPECT_NE(result.head.find(c.status), std::string::npos) << result.head;
        EXPECT_EQ(result.head.find(" 206 "), std::string::npos);
        EXPECT_LT(result.head.size() + result.body.size(), 2048u);
    }
    ExpectServing(m_service, u"Kept");
}

// Without a logged-in session a body larger than any login is answered 401 from the headers: the
// service does not wait for it, read it or parse it.
TEST_F(HostileClients, ALargeBodyWithoutASessionIsRefusedBeforeItIsRead) {
    AdminTestClient anonymous(m_service.Port());
    ASSERT_TRUE(anonymous.Probe());
    for (const std::string& cookie : {std::string(), "Cookie: " + anonymous.Cookie() + "\r\n",
                                      std::string("Cookie: QVNSessionId=00000000000000000000000000000000\r\n")}) {
        for (const char* xml : {"", "QVN-XMLRequest: true\r\n"}) {
            SCOPED_TRACE(cookie + xml);
            const int fd = ConnectLoopback(m_service.Port());
            ASSERT_GE(fd, 0);
            // The body never comes: a service that waited for it would drop the connection at its
            // deadline without a reply.
            SendAll(fd, "POST /admin.dll HTTP/1.0\r\n" + cookie + xml + "Content-Length: 8388608\r\n\r\n<QVRequest>");
            const std::string reply = ReadToClose(fd);
            ::close(fd);
            EXPECT_NE(reply.find(" 200 "), std::string::npos) << reply;
            EXPECT_TRUE(reply.find("\r\n\r\n401\t") != std::string::npos ||
                        reply.find("<PWAPIStatus>401</PWAPIStatus>") != std::string::npos)
                << reply;
        }
    }
    // A logged-in session may send a large body.
    AdminTestClient admin(m_service.Port());
    ASSERT_TRUE(admin.Probe());
    ASSERT_EQ(admin.Login(Wide(m_service.AdminUser()), Wide(m_service.AdminPassword())).status, 200);
    const auto large = admin.Command(u"SVR", u"EXISTS", u"Kept", qvString(100000, u'a'), false);
    EXPECT_EQ(large.status, 200);
    EXPECT_EQ(large.Field(0), u"1");
}

TEST_F(HostileClients, AHeadOverItsLimitIsDropped) {
    std::string request = "POST /admin.dll HTTP/1.0\r\n";
    for (int i = 0; i < 80; ++i) request += "X-Filler-" + std::to_string(i) + ": " + std::string(1000, 'x') + "\r\n";
    request += "Content-Length: 0\r\n\r\n";
    AdminTestClient client(m_service.Port());
    const auto result = client.Exchange(request);
    EXPECT_EQ(result.body.find("200\t"), std::string::npos);
    ExpectServing(m_service, u"Kept");
}

TEST_F(HostileClients, ATruncatedBodyChangesNothing) {
    AdminTestClient client(m_service.Port());
    ASSERT_TRUE(client.Probe());
    ASSERT_EQ(client.Login(Wide(m_service.AdminUser()), Wide(m_service.AdminPassword())).status, 200);
    const std::string body = "SVR\tCREATE\t1\t0\tHalf\t";
    const int fd = ConnectLoopback(m_service.Port());
    ASSERT_GE(fd, 0);
    SendAll(fd, "POST /admin.dll HTTP/1.0\r\nCookie: " + client.Cookie() +
                    "\r\nContent-Length: " + std::to_string(body.size() + 40) + "\r\n\r\n" + body);
    ::shutdown(fd, SHUT_WR);  // the rest never comes
    ReadToClose(fd);
    ::close(fd);
    EXPECT_EQ(client.Command(u"SVR", u"EXISTS", u"Half", u"").Field(0), u"0");
    ExpectServing(m_service, u"Kept");
}

TEST_F(HostileClients, ASlowDripIsDroppedAtItsDeadlineWhileOthersAreServed) {
    const int fd = ConnectLoopback(m_service.Port());
    ASSERT_GE(fd, 0);
    const auto start = Clock::now();
    std::thread drip([&] {
        const std::string request = "POST /admin.dll HTTP/1.0\r\nX-Slow: " + std::string(200, 'x') + "\r\n";
        for (char c : request) {
            if (::send(fd, &c, 1, MSG_NOSIGNAL) != 1) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    ExpectServing(m_service, u"Kept");
    ReadToClose(fd);  // ends when the service drops the connection
    const auto dropped = Clock::now() - start;
    ::shutdown(fd, SHUT_RDWR);
    drip.join();
    ::close(fd);
    EXPECT_LT(dropped, std::chrono::seconds(10));
    EXPECT_GE(dropped, std::chrono::milliseconds(2500));
}

// Four connections fill the cap. Idle ones are held for ten seconds, so the test has time to
// see which of them the service kept.
class HostileClientsAtTheCap : public HostileClients {
protected:
    static constexpr std::size_t kCap = 4;
    HostileClientsAtTheCap()
        : HostileClients({"--request-timeout", "10", "--idle-timeout", "10",  //
                          "--max-connections", std::to_string(kCap)}) {}
};

// True when the service has answered on (or closed) `fd` within `wait`.
bool Answered(int fd, std::chrono::milliseconds wait) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, static_cast<int>(wait.count())) > 0;
}

TEST_F(HostileClientsAtTheCap, ConnectionsOverTheCapGetBusyAtOnce) {
    // Idle connections until the service holds kCap of them. One that is refused (because the
    // set-up's connections were still being closed) is answered at once and opened again.
    std::vector<int> idle;
    for (int round = 0; round < 50 && idle.size() < kCap; ++round) {
        while (idle.size() < kCap) idle.push_back(ConnectLoopback(m_service.Port()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::erase_if(idle, [](int fd) {
            if (fd >= 0 && !Answered(fd, std::chrono::milliseconds(0))) return false;
            if (fd >= 0) ::close(fd);
            return true;
        });
    }
    ASSERT_EQ(idle.size(), kCap);
    AdminTestClient client(m_service.Port());
    const auto busy = client.Exchange("HEAD / HTTP/1.0\r\n\r\n");
    EXPECT_NE(busy.head.find(" 503 "), std::string::npos) << busy.head;
    for (int fd : idle) EXPECT_FALSE(Answered(fd, std::chrono::milliseconds(0))) << "a held connection was dropped";

    // Closed by their clients, the held connections give their places back.
    for (int fd : idle) ::close(fd);
    const auto until = Clock::now() + std::chrono::seconds(10);
    bool served = false;
    while (!served && Clock::now() < until) {
        const auto probe = AdminTestClient(m_service.Port()).Exchange("HEAD / HTTP/1.0\r\n\r\n");
        served = probe.head.find(" 200 ") != std::string::npos;
        if (!served) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(served);
    ExpectServing(m_service, u"Kept");
}

// One source address holds at most its own share of the connections: the rest of the places
// stay for other clients.
class HostileClientsFromOneSource : public HostileClients {
protected:
    static constexpr std::size_t kPerSource = 3;
    HostileClientsFromOneSource()
        : HostileClients({"--request-timeout", "10", "--idle-timeout", "10", "--max-connections", "8",
                          "--max-connections-per-source", std::to_string(kPerSource)}) {}
};

TEST_F(HostileClientsFromOneSource, OneSourceCannotTakeEveryConnection) {
    // Idle connections from 127.0.0.1 until the service holds its share of them; more are
    // refused at once.
    std::vector<int> idle;
    for (int round = 0; round < 50 && idle.size() < kPerSource; ++round) {
        while (idle.size() < kPerSource) idle.push_back(ConnectLoopback(m_service.Port()));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::erase_if(idle, [](int fd) {
            if (fd >= 0 && !Answered(fd, std::chrono::milliseconds(0))) return false;
            if (fd >= 0) ::close(fd);
            return true;
        });
    }
    ASSERT_EQ(idle.size(), kPerSource);
    std::vector<int> more;
    for (int i = 0; i < 8; ++i) more.push_back(ConnectLoopback(m_service.Port()));
    for (int fd : more) {
        EXPECT_NE(ReadToClose(fd).find(" 503 "), std::string::npos);
        ::close(fd);
    }
    // Another machine is served meanwhile.
    AdminTestClient other(m_service.Port());
    other.SetSource("127.0.0.2");
    ASSERT_TRUE(other.Probe());
    EXPECT_EQ(other.Login(Wide(m_service.AdminUser()), Wide(m_service.AdminPassword())).status, 200);
    EXPECT_EQ(other.Command(u"SVR", u"EXISTS", u"Kept", u"").Field(0), u"1");
    for (int fd : idle) ::close(fd);
}

}  // namespace
}  // namespace qvx::admind
