#include "platform/SystemError.h"

#include <gtest/gtest.h>

#include <thread>

namespace qvx::platform {
namespace {

TEST(SystemError, LastErrorBelongsToTheCallingThread) {
    SetLastError(5);
    EXPECT_EQ(LastError(), 5u);
    // Any system call may change the last error (starting and joining a thread does on
    // Windows), so each thread checks only its own value, right after setting it.
    std::uint32_t atStart = 1;
    std::uint32_t afterSet = 1;
    std::thread other([&] {
        atStart = LastError();
        SetLastError(87);
        afterSet = LastError();
    });
    other.join();
    EXPECT_EQ(atStart, 0u);
    EXPECT_EQ(afterSet, 87u);
    SetLastError(0);
    EXPECT_EQ(LastError(), 0u);
}

TEST(SystemError, KnownCodesHaveTextUnknownOnesNone) {
    for (std::uint32_t code : {2u, 5u, 87u, 10061u}) {
        SCOPED_TRACE(code);
        EXPECT_FALSE(SystemErrorMessage(code).empty());
    }
    EXPECT_TRUE(SystemErrorMessage(0x2000FFFFu).empty());
}

TEST(SystemError, LookingUpATextKeepsTheLastError) {
    SetLastError(32);
    (void)SystemErrorMessage(0x2000FFFFu);
    EXPECT_EQ(LastError(), 32u);
    SetLastError(0);
}

}  // namespace
}  // namespace qvx::platform
