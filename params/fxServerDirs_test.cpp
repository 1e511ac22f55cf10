/*
 * Tests the folder rules: default roots per drive and profile, the usable-path test, each folder's
 * fallback and configured value, server-name sanitising, and empty roots in the context.
 */
#include "params/fxServerDirs.h"
#include "params/fxPathRules.h"

#include <gtest/gtest.h>

#include "params/fxServerKeys.h"
#include "platform/System.h"
#include "platform/Utf8.h"

namespace qvx {
namespace {

// Builds a context whose roots are the defaults on the given drive, D unless stated, so the
// fallbacks start with "D:".
fxServerDirContext Context(std::uint32_t serverId, const fxAppConfig& profile, char16_t drive = u'D') {
    return {serverId, fxDefaultServerRoots(drive, profile), drive, &profile};
}

TEST(fxServerDirs, DefaultRootsFollowDriveAndProfile) {
    // A freshly made fxAppConfig uses profile 6, whose folder names these are; profile 2 gives the
    // MFT names instead.
    fxAppConfig six;
    const fxServerRoots roots = fxDefaultServerRoots(u'E', six);
    EXPECT_EQ(roots.data, u"E:\\qvnFtpData");
    EXPECT_EQ(roots.log, u"E:\\qvnFtpLogs");
    EXPECT_EQ(roots.cert, u"E:\\qvnFtpSecFiles");
    fxAppConfig two;
    two.SelectProfile(2);
    EXPECT_EQ(fxDefaultServerRoots(u'C', two).data, u"C:\\qvnMFTData");
    // Checks only that the letter equals the first character of the real Windows directory.
    EXPECT_EQ(fxWindowsDriveLetter(), platform::WindowsDirectory()[0]);
}

TEST(fxServerDirs, UsablePathTest) {
    struct Case {
        const char16_t* path;
        bool usable;
    };
    // The edge cases are a drive with no separator, a rooted path with no drive, three leading
    // separators and a digit before the colon, and all are rejected.
    for (const Case& c : {Case{u"C:\\data", true}, Case{u"d:/data", true}, Case{u"Z:\\", true},
                          Case{u"\\\\host\\share\\x", true}, Case{u"C:", false}, Case{u"C:data", false},
                          Case{u"\\data", false}, Case{u"data\\x", false}, Case{u"", false},
                          Case{u"\\\\", false}, Case{u"\\\\\\x", false}, Case{u"1:\\x", false}}) {
        EXPECT_EQ(fxIsUsablePath(c.path), c.usable) << platform::Utf16ToUtf8(c.path);
    }
}

TEST(fxServerDirs, FallbacksAndConfiguredValues) {
    fxAppConfig profile;  // profile 6
    struct Case {
        std::uint32_t serverId;
        const char16_t* serverName;
        fxServerDir dir;
        const char16_t* configured;  // value of the folder's key
        std::int32_t stdUnixDirs;
        const char16_t* expected;
    };
    // Each case sets the server name, the folder's key and UseStdUnixDirs, then compares the
    // resolved folder. Relative paths fall back, and configured usable paths only gain a trailing
    // backslash.
    const Case cases[] = {
        {2, u"Web", fxServerDir::BaseData, u"", 0, u"D:\\qvnFtpData\\Web\\"},
        {2, u"Web", fxServerDir::BaseData, u"F:\\srv\\web", 0, u"F:\\srv\\web\\"},
        {2, u"Web", fxServerDir::BaseData, u"F:\\srv\\web\\", 0, u"F:\\srv\\web\\"},
        {2, u"Web", fxServerDir::BaseData, u"relative\\web", 0, u"D:\\qvnFtpData\\Web\\"},
        {2, u"Web", fxServerDir::BaseData, u"\\\\nas\\ftp", 0, u"\\\\nas\\ftp\\"},
        {2, u"", fxServerDir::BaseData, u"", 0, u"D:\\qvnFtpData\\"},
        {2, u"Web", fxServerDir::BaseLog, u"", 0, u"D:\\qvnFtpLogs\\Web\\"},
        {1, u"", fxServerDir::BaseLog, u"", 0, u"D:\\qvnFtpLogs\\Local Administration Server\\"},
        {3, u"", fxServerDir::BaseLog, u"", 0, u"D:\\qvnFtpLogs\\"},
        {2, u"Web", fxServerDir::BaseLog, u"G:\\logs", 0, u"G:\\logs\\"},
        {2, u"Web", fxServerDir::UserData, u"", 0, u"D:\\qvnFtpData\\Web\\"},
        {2, u"Web", fxServerDir::UserData, u"", 1, u"D:\\qvnFtpData\\Web\\usr\\"},
        {2, u"Web", fxServerDir::UserData, u"H:\\users", 1, u"H:\\users\\"},
        {2, u"Web", fxServerDir::TempData, u"", 0, u"D:\\qvnFtpData\\Web\\tmp\\"},
        {2, u"Web", fxServerDir::SSLCertStore, u"", 0, u"D:\\qvnFtpSecFiles\\Web\\CertStore\\"},
        {2, u"Web", fxServerDir::PGPKeyring, u"", 0, u"D:\\qvnFtpSecFiles\\Web\\CertStore\\"},
        {2, u"Web", fxServerDir::PGPKeyring, u"K:\\pgp", 0, u"K:\\pgp\\"},
        {2, u"Web", fxServerDir::DoveDirora, u"", 0, u"D:\\qvnFtpData\\Web\\DoveDirora\\"},
        {2, u"Web", fxServerDir::SFTPHostKey, u"", 0, u"D:\\qvnFtpSecFiles\\Web\\HostKeys\\"},
        {2, u"Web", fxServerDir::Database, u"", 0, u"D:\\qvnFtpSecFiles\\Web\\Database\\"},
        // A server name stays one path component.
        {2, u"..\\..\\Windows", fxServerDir::BaseData, u"", 0, u"D:\\qvnFtpData\\.._.._Windows\\"},
        {2, u"..", fxServerDir::Database, u"", 0, u"D:\\qvnFtpSecFiles\\__\\Database\\"},
        {2, u"C:x/y", fxServerDir::TempData, u"", 0, u"D:\\qvnFtpData\\C_x_y\\tmp\\"},
    };
    for (const Case& c : cases) {
        qvBaseParamList list;
        // The server keys must be defined with result 0, or the test stops here.
        ASSERT_EQ(fxDefineServerKeys(list, c.serverId, 6), 0u);
        list.SetValue(u"ServerName", c.serverName);
        // An empty configured value exercises the fallback for that folder.
        list.SetValue(fxServerDirKey(c.dir), c.configured);
        list.SetSigned(u"UseStdUnixDirs", c.stdUnixDirs);
        // On failure, the key name and the configured value are printed.
        EXPECT_EQ(fxGetServerDir(list, c.dir, Context(c.serverId, profile)), c.expected)
            << platform::Utf16ToUtf8(fxServerDirKey(c.dir)) << " " << platform::Utf16ToUtf8(c.configured);
    }
}

TEST(fxServerDirs, EmptyRootsUseDriveCAndTheProfileFolder) {
    fxAppConfig profile;
    profile.SelectProfile(2);
    qvBaseParamList list;
    ASSERT_EQ(fxDefineServerKeys(list, 4, 2), 0u);
    list.SetValue(u"ServerName", u"Files");
    fxServerDirContext context{4, {}, u'D', &profile};
    // The context has no roots, so data and log fall back to lowercase "c:" and the profile
    // folder, while SFTPHostKey still takes the context's drive D.
    EXPECT_EQ(fxGetServerDir(list, fxServerDir::BaseData, context), u"c:\\qvnMFTData\\Files\\");
    EXPECT_EQ(fxGetServerDir(list, fxServerDir::BaseLog, context), u"c:\\qvnMFTLogs\\Files\\");
    EXPECT_EQ(fxGetServerDir(list, fxServerDir::SFTPHostKey, context), u"D:\\qvnMFTSecFiles\\Files\\HostKeys\\");
}

}  // namespace
}  // namespace qvx
