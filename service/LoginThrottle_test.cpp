// The login throttle on its own: locks per source and name, their end, and the bound on what it
// remembers (a locked pair is never the one forgotten).
#include "service/LoginThrottle.h"

#include <gtest/gtest.h>

#include <string>

namespace qvx::admind {
namespace {

using Outcome = LoginThrottle::Outcome;

// One whole login attempt: reserved, then ended with `outcome`; false when it was refused.
bool Attempt(LoginThrottle& throttle, const std::string& source, qvStringView name, const LoginPolicy& policy,
             Outcome outcome) {
    int left = 0;
    if (!throttle.Begin(source, name, policy, left)) return false;
    throttle.End(source, name, policy, outcome);
    return true;
}

TEST(LoginThrottle, LocksOnePairUntilItsTimeEndsAndAPassClearsTheCount) {
    LoginThrottle throttle;
    const LoginPolicy policy{3, 60};
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(Attempt(throttle, "a", u"root", policy, Outcome::Failed));
    EXPECT_TRUE(Attempt(throttle, "a", u"ROOT", policy, Outcome::Passed));  // names without regard to case
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(Attempt(throttle, "a", u"root", policy, Outcome::Failed));
    int left = 0;
    EXPECT_FALSE(throttle.Begin("a", u"root", policy, left));
    EXPECT_EQ(left, 60);
    EXPECT_TRUE(Attempt(throttle, "b", u"root", policy, Outcome::Passed));   // another source
    EXPECT_TRUE(Attempt(throttle, "a", u"other", policy, Outcome::Failed));  // another name
    // A check that did not take place gives its place back.
    EXPECT_TRUE(Attempt(throttle, "a", u"other", policy, Outcome::NotChecked));
    EXPECT_TRUE(Attempt(throttle, "a", u"other", policy, Outcome::NotChecked));
    EXPECT_TRUE(Attempt(throttle, "a", u"other", policy, Outcome::Failed));
    throttle.AdvanceForTest(std::chrono::seconds(30));
    EXPECT_FALSE(throttle.Begin("a", u"root", policy, left));
    EXPECT_EQ(left, 30);
    throttle.AdvanceForTest(std::chrono::seconds(31));
    EXPECT_TRUE(Attempt(throttle, "a", u"root", policy, Outcome::Passed));
}

TEST(LoginThrottle, RemembersABoundedNumberOfPairsAndNeverForgetsALock) {
    LoginThrottle throttle(4);
    const LoginPolicy policy{2, 60};
    for (int i = 0; i < 2; ++i) EXPECT_TRUE(Attempt(throttle, "locked", u"root", policy, Outcome::Failed));
    // Many more sources, one failure each: the oldest of them are forgotten, the lock is not.
    for (int source = 0; source < 100; ++source)
        EXPECT_TRUE(Attempt(throttle, "s" + std::to_string(source), u"root", policy, Outcome::Failed));
    int left = 0;
    EXPECT_FALSE(throttle.Begin("locked", u"root", policy, left));
    // s0 was forgotten (its one failure with it); s99 still has its one.
    EXPECT_TRUE(Attempt(throttle, "s0", u"root", policy, Outcome::Failed));
    EXPECT_TRUE(Attempt(throttle, "s0", u"root", policy, Outcome::Failed));
    EXPECT_FALSE(throttle.Begin("s0", u"root", policy, left));
}

}  // namespace
}  // namespace qvx::admind
