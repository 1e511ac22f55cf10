/*
 * Checks the server rename table against the server key definitions and runs the move on a
 * temporary registry key. The runs check that moved values keep their type and data, that a
 * current name is left alone, that an oversized value stays under its old name, and that a second
 * run moves nothing. Every key lives under a test-only subtree that TearDown deletes after each
 * test.
 */
#include "params/fxServerLegacy.h"

#include <gtest/gtest.h>

#include <vector>

#include "params/fxServerKeys.h"
#include "platform/testing/TemporaryRegistry.h"

namespace qvx {
namespace {

// Runs during static initialisation, before any test, so this binary works on its own registry
// store; the variable itself is never read.
[[maybe_unused]] const bool g_store = testing::UseTemporaryRegistryStore();

// Must stay under SoftWare\qvxTest, because TearDown deletes that whole subkey.
constexpr char16_t kPath[] = u"SoftWare\\qvxTest\\Legacy\\Servers\\3";

class fxServerLegacy : public ::testing::Test {
protected:
    // Removes everything a test wrote so that values cannot carry over into the next test; if
    // SoftWare cannot be opened, nothing is deleted.
    void TearDown() override {
        qvRegistry registry;
        if (registry.OpenKey(qvRegRoot::CurrentUser, u"SoftWare")) registry.DeleteKey(u"qvxTest");
    }
};

// Every target must be a defined server key and no source may be one, so values found after a move
// land on keys the settings actually load.
TEST_F(fxServerLegacy, EveryNewNameIsAServerKey) {
    for (const fxValueRename& rename : kServerLegacyRenames) {
        EXPECT_NE(fxFindServerKey(rename.to), nullptr);
        EXPECT_EQ(fxFindServerKey(rename.from), nullptr);
    }
}

TEST_F(fxServerLegacy, OldValuesMoveWithTheirTypes) {
    qvRegistry registry;
    ASSERT_TRUE(registry.CreateKey(qvRegRoot::CurrentUser, kPath));
    ASSERT_TRUE(registry.SetString(u"SSLImplicitPort", u"9990"));
    ASSERT_TRUE(registry.SetString(u"SSLBannerMsg", u"Hello"));
    const std::uint32_t dword = 0;
    // Written as a raw value of type 4 so the test can show that the move copies the value type
    // and not only string data.
    ASSERT_TRUE(registry.SetValue(u"SSLCanCCC", 4 /* REG_DWORD */, &dword, sizeof(dword)));
    ASSERT_TRUE(registry.SetString(u"FtpsDisableWeakEncryption", u"0"));
    ASSERT_TRUE(registry.SetString(u"FtpsExplicit", u"0"));  // a current name stays
    // One byte past kMaxMovedValueBytes, so this entry must be skipped and left under its old
    // name.
    const std::vector<std::uint8_t> big(kMaxMovedValueBytes + 1, 7);
    ASSERT_TRUE(registry.SetBinary(u"SSLProtoVer", big.data(), big.size()));

    // Four moves: SSLImplicitPort, SSLBannerMsg, SSLCanCCC and FtpsDisableWeakEncryption.
    // FtpsExplicit is not a source name, and SSLProtoVer is too large to move.
    EXPECT_EQ(fxMoveLegacyServerValues(registry), 4);

    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    qvString text;
    EXPECT_TRUE(registry.GetString(u"FtpsImplicitPort", text));
    EXPECT_EQ(text, u"9990");
    EXPECT_TRUE(registry.GetString(u"FtpsBannerMsg", text));
    EXPECT_EQ(text, u"Hello");
    ASSERT_TRUE(registry.GetValue(u"FtpsCanCCC", type, data));
    EXPECT_EQ(type, 4u);
    EXPECT_EQ(data.size(), sizeof(dword));
    EXPECT_TRUE(registry.GetString(u"SSLDisableWeakEncryption", text));
    EXPECT_EQ(text, u"0");
    EXPECT_TRUE(registry.GetString(u"FtpsExplicit", text));
    EXPECT_EQ(text, u"0");
    for (const char16_t* gone : {u"SSLImplicitPort", u"SSLBannerMsg", u"SSLCanCCC", u"FtpsDisableWeakEncryption"})
        EXPECT_FALSE(registry.GetValue(gone, type, data));
    EXPECT_TRUE(registry.GetValue(u"SSLProtoVer", type, data)) << "a value above 10240 bytes stays";
    EXPECT_FALSE(registry.GetValue(u"FtpsProtoVer", type, data));

    // SSLProtoVer is still present, yet the count is 0, so a value refused for its size is not
    // counted on later runs either.
    EXPECT_EQ(fxMoveLegacyServerValues(registry), 0) << "nothing left to move";
}

// The key is reopened with OpenKey instead of CreateKey, and the test accepts either outcome. It
// only requires that the value survives, under the old name or the new one.
TEST_F(fxServerLegacy, AKeyOpenForReadingLosesNothing) {
    qvRegistry registry;
    ASSERT_TRUE(registry.CreateKey(qvRegRoot::CurrentUser, kPath));
    ASSERT_TRUE(registry.SetString(u"SSLExplicit", u"0"));
    registry.CloseKey();
    ASSERT_TRUE(registry.OpenKey(qvRegRoot::CurrentUser, kPath));
    const int moved = fxMoveLegacyServerValues(registry);
    qvString text;
    if (moved == 0) {
        EXPECT_TRUE(registry.GetString(u"SSLExplicit", text)) << "the old value stays when the new cannot be written";
    } else {
        EXPECT_TRUE(registry.GetString(u"FtpsExplicit", text));
    }
    EXPECT_EQ(text, u"0");
}

}  // namespace
}  // namespace qvx
