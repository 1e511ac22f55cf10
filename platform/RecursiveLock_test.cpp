/*
 * Checks that the owning thread can take the lock again while other threads cannot take it until
 * every lock has been matched by an unlock, and that nested std::scoped_lock guards keep four
 * threads from losing counter increments.
 */
#include "platform/RecursiveLock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace qvx::platform {
namespace {

// A new thread never owns the lock, so this shows whether anyone holds it; on success the lock is
// released at once, leaving its count as it was.
bool TryLockFromAnotherThread(RecursiveLock& lock) {
    bool taken = false;
    std::thread other([&] {
        taken = lock.try_lock();
        if (taken) lock.unlock();
    });
    other.join();
    return taken;
}

TEST(RecursiveLock, TheOwnerMayReenterAndOthersWaitUntilTheLastUnlock) {
    for (unsigned spinCount : {0u, 2000u, 4000u}) {
        SCOPED_TRACE(spinCount);
        RecursiveLock lock(spinCount);
        lock.lock();
        ASSERT_TRUE(lock.try_lock());
        EXPECT_FALSE(TryLockFromAnotherThread(lock));
        lock.unlock();
        EXPECT_FALSE(TryLockFromAnotherThread(lock));
        lock.unlock();
        EXPECT_TRUE(TryLockFromAnotherThread(lock));
    }
}

TEST(RecursiveLock, KeepsThreadsApart) {
    RecursiveLock lock;
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                std::scoped_lock guard(lock);
                std::scoped_lock again(lock);
                counter = counter + 1;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(counter, 4 * 20000);
}

}  // namespace
}  // namespace qvx::platform
