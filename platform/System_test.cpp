#include "platform/System.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace qvx::platform {
namespace {

TEST(System, WindowsDirectoryStartsWithADrive) {
    const std::u16string dir = WindowsDirectory();
    ASSERT_GE(dir.size(), 3u);
    EXPECT_TRUE((dir[0] >= u'A' && dir[0] <= u'Z') || (dir[0] >= u'a' && dir[0] <= u'z'));
    EXPECT_EQ(dir.substr(1, 2), u":\\");
}

TEST(System, TimeZoneBiasIsWithinTheWorldsZones) {
    const std::int32_t bias = TimeZoneBiasMinutes();
    EXPECT_GE(bias, -14 * 60);
    EXPECT_LE(bias, 12 * 60);
}

#ifndef _WIN32
// Sets an environment variable for the life of the object and restores it afterwards.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone) {
        if (const char* old = std::getenv("TZ")) m_old = old;
        ::setenv("TZ", zone, 1);
    }
    ~ScopedTimeZone() {
        if (m_old) {
            ::setenv("TZ", m_old->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
    }

private:
    std::optional<std::string> m_old;
};

TEST(System, TimeZoneBiasFollowsTheZone) {
    struct Case {
        const char* zone;
        std::int32_t bias;
    };
    // POSIX zone strings name the offset west of UTC; daylight time does not change the bias.
    for (const Case& c : {Case{"UTC0", 0}, Case{"EST5EDT", 300}, Case{"CET-1CEST", -60},
                          Case{"IST-5:30", -330}}) {
        ScopedTimeZone zone(c.zone);
        EXPECT_EQ(TimeZoneBiasMinutes(), c.bias) << c.zone;
    }
}
#endif

}  // namespace
}  // namespace qvx::platform
