// Password checks: a burst of them at once runs two and queues a few; the rest are turned away at
// once (HashesBusy) instead of holding the threads that called them.
#include "service/PasswordHash.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace qvx::admind {
namespace {

TEST(PasswordHash, ABurstOfChecksBeyondTheQueueIsTurnedAwayAtOnce) {
    const std::string hash = HashPassword("right");
    constexpr int kChecks = 16;
    std::atomic<bool> go{false};
    std::atomic<int> busy{0};
    std::atomic<int> wrong{0};
    std::vector<std::thread> checks;
    for (int i = 0; i < kChecks; ++i) {
        checks.emplace_back([&] {
            while (!go.load()) std::this_thread::yield();
            try {
                if (!VerifyPassword(hash, "wrong")) ++wrong;
            } catch (const HashesBusy&) {
                ++busy;
            }
        });
    }
    go = true;
    for (std::thread& check : checks) check.join();
    EXPECT_EQ(busy + wrong, kChecks);
    EXPECT_GE(busy.load(), 1);
    EXPECT_GE(wrong.load(), kHashesRunning);
    EXPECT_TRUE(VerifyPassword(hash, "right"));
}

}  // namespace
}  // namespace qvx::admind
