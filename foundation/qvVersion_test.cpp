#include "foundation/qvVersion.h"

#include <gtest/gtest.h>

#include "platform/Module.h"

namespace qvx {
namespace {

// The strings our own modules carry (from the project version and product strings).
void ExpectOurStrings(qvVersion& version, qvStringView internalName, qvStringView fileName) {
    ASSERT_TRUE(version.ReadVersionInfo()) << version.QVGetLastSubError();
    EXPECT_EQ(version.GetTranslation(), u"040904b0");
    EXPECT_EQ(version.GetFileVersion(), u"9.0.0.1550");
    EXPECT_EQ(version.GetProductVersion(), u"9.0.0.1550");
    EXPECT_EQ(version.GetProductName(), u"Kavro FTP Server");
    EXPECT_EQ(version.GetCompanyName(), u"Quorvane");
    EXPECT_EQ(version.Get(qvVersion::InternalName), internalName);
    EXPECT_EQ(version.Get(qvVersion::OriginalFilename), fileName);
    EXPECT_FALSE(version.Get(qvVersion::FileDescription).empty());
    EXPECT_TRUE(version.Get(qvVersion::PrivateBld).empty());
}

TEST(qvVersion, MessageLibrary) {
#ifdef _WIN32
    qvVersion version(platform::OwnModuleDirectory() + u"\\qvResDll.dll");
#else
    qvVersion version(platform::OwnModuleDirectory() + u"/qvResDll.so");
#endif
    ExpectOurStrings(version, u"qvResDll", u"qvResDll.dll");
}

#ifndef _WIN32
// Outside Windows the built-in table answers for the component by its name, and for the module
// that holds this code.
TEST(qvVersion, ComponentByNameAndOwnModule) {
    qvVersion byName(u"/opt/qvx/libqvxCom.so");
    ExpectOurStrings(byName, u"qvxCom", u"qvxCom.dll");
    qvVersion own;
    EXPECT_EQ(own.GetModuleName(), platform::OwnModulePath());
    ExpectOurStrings(own, u"qvxCom", u"qvxCom.dll");
}
#endif

TEST(qvVersion, FilesWithoutVersionResourceFail) {
    qvVersion missing(u"no-such-module.dll");
    EXPECT_FALSE(missing.ReadVersionInfo());
    EXPECT_EQ(missing.QVGetLastError(), QVERR_GENERAL);
    EXPECT_EQ(missing.QVGetLastSubError(), 2);
    EXPECT_TRUE(missing.GetFileVersion().empty());
}

}  // namespace
}  // namespace qvx
