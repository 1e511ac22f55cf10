/*
 * Tests the profile table and the start-up selection. ProfileTables checks chosen slots for each
 * profile number. It also checks that slot 25 and index 99 read empty, and that an unknown number
 * is stored while the strings stay. The start-up test removes, writes and rewrites "ProgId" under
 * the defaults key and checks the profile chosen each time. Both tests finish by restoring the
 * message library name, because SelectProfile changes it for the whole process.
 */
#include "parambase/fxAppConfig.h"

#include <gtest/gtest.h>

#include "foundation/qvMessages.h"
#include "foundation/qvRegistry.h"
#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

// Runs during static initialization, before any test. The result is kept only so that the call
// happens.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

TEST(fxAppConfig, ProfileTables) {
    struct Case {
        std::uint32_t profile;
        std::size_t index;
        const char16_t* want;
    };
    const Case cases[] = {
        {6, 0, u"SoftWare\\Quorvane\\Kavro FTP Server"},
        {6, 2, u"Kavro FTP Server"},
        {6, 23, u"\\qvnFtpData"},
        {6, 27, u"\\qvnFtpSecFiles"},
        {6, 36, u"qvResDll.dll"},
        {2, 0, u"SoftWare\\Quorvane\\Kavro FTP Server"},
        {2, 4, u"Lathmere MFT"},
        {2, 24, u"\\qvnMFTLogs"},
        {10, 1, u"SoftWare\\Quorvane\\Parcelo\\Defaults"},
        {10, 40, u"qvxParceloService.exe"},
        {10, 36, u"plResDll.dll"},
    };
    for (const auto& c : cases) {
        // A fresh profile for each case, so that one case's selection cannot carry into the next.
        fxAppConfig profile;
        profile.SelectProfile(c.profile);
        EXPECT_EQ(profile.GetString(c.index), c.want) << c.profile << " / " << c.index;
        EXPECT_EQ(profile.GetString(25), u"") << "never set";
        EXPECT_EQ(profile.GetString(99), u"");
    }
    fxAppConfig profile;
    // 7 has no row, so the number is stored but profile 6's strings remain, as the next two checks
    // show.
    profile.SelectProfile(7);  // an unknown number keeps the table
    EXPECT_EQ(profile.GetProfile(), 7u);
    EXPECT_EQ(profile.GetString(2), u"Kavro FTP Server");
    // Puts back profile 6 and its message library name, so later tests see the state a new profile
    // would give.
    profile.SelectProfile(6);
    qvSetMessageLibraryName(u"qvResDll.dll");
}

TEST(fxAppConfig, StartupReadsProgIdFromTheDefaultsKey) {
    fxAppConfig profile;
    qvRegistry registry;
    const qvString defaultsKey = profile.GetString(1);
    // Without the value: profile 6.
    if (registry.OpenKey(qvRegRoot::LocalMachine, defaultsKey)) {
        registry.CloseKey();
        ASSERT_TRUE(registry.CreateKey(qvRegRoot::LocalMachine, defaultsKey));
        registry.DeleteValue(u"ProgId");
    }
    profile.SelectAtStartup();
    EXPECT_TRUE(profile.IsProfile6());
    EXPECT_EQ(profile.GetString(23), u"\\qvnFtpData");

    ASSERT_TRUE(registry.CreateKey(qvRegRoot::LocalMachine, defaultsKey));
    ASSERT_TRUE(registry.SetString(u"ProgId", u"2"));
    // "2" switches the display name. Slot 0 stays the same because profile 2 shares profile 6's
    // root.
    profile.SelectAtStartup();
    EXPECT_TRUE(profile.IsProfile2());
    EXPECT_EQ(profile.GetString(2), u"Lathmere MFT");
    EXPECT_EQ(profile.GetString(0), u"SoftWare\\Quorvane\\Kavro FTP Server");

    ASSERT_TRUE(registry.SetString(u"ProgId", u"not a number"));
    // Text that does not parse to a number ends with profile 6, the state SelectAtStartup resets
    // to first.
    profile.SelectAtStartup();
    EXPECT_TRUE(profile.IsProfile6());
    registry.DeleteValue(u"ProgId");
    qvSetMessageLibraryName(u"qvResDll.dll");
}

}  // namespace
}  // namespace qvx
