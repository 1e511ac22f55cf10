// A stop signal ends the service cleanly (exit status 0) whenever it comes after start-up: right
// after "listening on ...", while the machine is busy, while a request is on its way or being
// answered. Each case runs a number of rounds on one store: 10, or QVX_STOP_ROUNDS (the long run is
// QVX_STOP_ROUNDS=200 service_tests --gtest_filter='AdmindStop.*').
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <cstdlib>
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

int Rounds() {
    const char* text = std::getenv("QVX_STOP_ROUNDS");
    const int rounds = text != nullptr ? std::atoi(text) : 0;
    return rounds > 0 ? rounds : 10;
}

int SignalOf(int round) { return round % 2 == 0 ? SIGTERM : SIGINT; }

void ExpectCleanExit(int status, int round) {
    ASSERT_TRUE(WIFEXITED(status)) << "round " << round << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "round " << round;
}

void SendAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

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

// Threads that keep every core busy while they live.
class CpuLoad {
public:
    CpuLoad() {
        const unsigned cores = std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < cores * 2; ++i)
            m_threads.emplace_back([this] {
                while (!m_done.load(std::memory_order_relaxed)) {
                }
            });
    }
    ~CpuLoad() {
        m_done = true;
        for (std::thread& thread : m_threads) thread.join();
    }

private:
    std::atomic<bool> m_done{false};
    std::vector<std::thread> m_threads;
};

TEST(AdmindStop, ASignalRightAfterListeningStopsTheService) {
    testing::AdmindProcess service;
    const int rounds = Rounds();
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        if (round > 0) service.Restart();
        ExpectCleanExit(service.Stop(SignalOf(round)), round);
    }
}

TEST(AdmindStop, ASignalUnderCpuLoadStopsTheService) {
    testing::AdmindProcess service;
    CpuLoad load;
    const int rounds = Rounds();
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        if (round > 0) service.Restart();
        ExpectCleanExit(service.Stop(SignalOf(round)), round);
    }
}

// A connection whose request has not all arrived is dropped at the stop (it does not hold the
// service for its idle time); a whole request that was taken is answered in full first.
TEST(AdmindStop, ASignalWithARequestOnItsWayStopsTheService) {
    testing::AdmindProcess service;
    const int rounds = Rounds();
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        if (round > 0) service.Restart();
        const int partial = ConnectLoopback(service.Port());
        ASSERT_GE(partial, 0);
        SendAll(partial, "POST /admin.dll HTTP/1.0\r\nContent-Length: 100\r\n\r\nDOM\t");
        const int whole = ConnectLoopback(service.Port());
        ASSERT_GE(whole, 0);
        const std::string login = std::string("DOM\tLOGIN\t1\t0\t\t") + service.AdminUser() + "\t" +
                                  service.AdminPassword();
        SendAll(whole, "POST /admin.dll HTTP/1.0\r\nContent-Length: " + std::to_string(login.size()) +
                           "\r\n\r\n" + login);
        if (round % 3 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ExpectCleanExit(service.Stop(SignalOf(round)), round);
        ::close(partial);
        // Either the whole reply or none: never a reply cut short.
        const std::string reply = ReadToClose(whole);
        ::close(whole);
        if (!reply.empty()) {
            EXPECT_EQ(reply.rfind("HTTP/1.", 0), 0u) << "round " << round;
            EXPECT_NE(reply.find("\r\n\r\n200\t"), std::string::npos) << "round " << round << ": " << reply;
        }
    }
}

}  // namespace
}  // namespace qvx::admind
