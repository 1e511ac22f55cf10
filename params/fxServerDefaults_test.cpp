/*
 * Tests the defaults of fxServerDefaults and how they load from the registry, using a temporary
 * registry store.
 */
#include "params/fxServerDefaults.h"

#include <gtest/gtest.h>

#include "foundation/qvRegistry.h"
#include "parambase/fxAppConfig.h"
#include "platform/Module.h"
#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

// Evaluated at static initialization, so the store is chosen before any test runs.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

TEST(fxServerDefaults, DefaultsAndLoading) {
    fxServerDefaults defaults;
    EXPECT_EQ(defaults.GetValue(u"RunTrayApp"), u"1");
    EXPECT_EQ(defaults.GetValue(u"FirstRun"), u"0");
    EXPECT_EQ(defaults.GetValue(u"HtmlDirectory"), u"");
    const qvString dir = platform::ExecutableDirectory() + platform::PathSeparator();
    // Admin and Daemon are the executable directory plus a program file name taken from the
    // profile.
    EXPECT_EQ(defaults.GetValue(u"Admin"), dir + u"qvxAdmin.exe");
    EXPECT_EQ(defaults.GetDaemon(), dir + u"qvxKavro.exe");
    EXPECT_EQ(defaults.GetRegistryPath(), fxAppConfig::Instance().GetString(1));
    EXPECT_EQ(defaults.GetCount(), 6) << "only the keys of the defaults";

    qvRegistry registry;
    ASSERT_TRUE(registry.CreateKey(qvRegRoot::LocalMachine, defaults.GetRegistryPath()));
    ASSERT_TRUE(registry.SetString(u"Daemon", u"D:\\Kavro\\qvxKavro.exe"));
    ASSERT_TRUE(registry.SetString(u"FirstRun", u""));  // an empty number keeps its default
    ASSERT_TRUE(registry.SetString(u"HtmlDirectory", u"C:\\web"));
    registry.CloseKey();

    // FirstRun is set to 1 before loading. The check below then shows that an empty registry value
    // restores the default 0 rather than keeping the current value.
    defaults.SetFirstRun(1);
    EXPECT_EQ(defaults.LoadDefaultsEx(), 0u);
    EXPECT_EQ(defaults.GetDaemon(), u"D:\\Kavro\\qvxKavro.exe");
    EXPECT_EQ(defaults.GetValue(u"HtmlDirectory"), u"C:\\web");
    EXPECT_EQ(defaults.GetValue(u"FirstRun"), u"0");

    // SetDefaults drops what was loaded and puts every default back.
    defaults.SetDefaults();
    EXPECT_EQ(defaults.GetValue(u"HtmlDirectory"), u"");
    EXPECT_EQ(defaults.GetValue(u"RunTrayApp"), u"1");

    // Cleanup of a subkey under SoftWare\Quorvane at the end of the test.
    ASSERT_TRUE(registry.OpenKey(qvRegRoot::LocalMachine, u"SoftWare\\Quorvane"));
    registry.DeleteKey(u"Kavro FTP Server");
}

}  // namespace
}  // namespace qvx
