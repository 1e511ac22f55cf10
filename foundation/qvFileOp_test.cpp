/*
 * Tests qvFileOp against the real file system, in a new folder below the temporary folder for each
 * test. Besides the boolean results, the tests check the sub-codes that Run records from platform
 * statuses. Long paths, wildcard searches, tree copy and delete, temporary files and the current
 * directory are covered. The tokens test runs only where impersonation is unsupported. A last test
 * checks the error text that qvNTImpersonate writes when impersonation fails.
 */
#include "foundation/qvFileOp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "foundation/qvNTImpersonate.h"
#include "foundation/qvuWinErrorMsg.h"

namespace qvx {
namespace {

using namespace platform;
namespace fs = std::filesystem;

// Each test works in a fresh folder below the temporary folder.
class qvFileOpTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random_device draws make the folder name unlikely to collide with another run.
        m_dir = fs::temp_directory_path() /
                ("qvx-files-" + std::to_string(rd()) + std::to_string(rd()));
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(m_dir, ec);
    }
    qvString P(const char* name) const { return (m_dir / name).u16string(); }
    qvString Folder() const { return m_dir.u16string(); }

    fs::path m_dir;
    qvFileOp m_files;
};

TEST_F(qvFileOpTest, CreateWriteSeekReadAndSize) {
    ASSERT_TRUE(m_files.Open(P("a.txt"), kGenericRead | kGenericWrite, 0, kCreateNew));
    const std::string data = "hello, files";
    std::uint32_t n = 0;
    ASSERT_TRUE(m_files.Write(data.data(), static_cast<std::uint32_t>(data.size()), n));
    EXPECT_EQ(n, data.size());
    std::uint64_t size = 0, at = 99;
    ASSERT_TRUE(m_files.GetSize(size));
    EXPECT_EQ(size, data.size());
    // "hello, files" has 12 characters, so offset 7 leaves "files" to read.
    ASSERT_TRUE(m_files.Seek(7, kFileBegin, &at));
    EXPECT_EQ(at, 7u);
    char buffer[32] = {};
    ASSERT_TRUE(m_files.Read(buffer, sizeof buffer, n));
    EXPECT_EQ(std::string(buffer, n), "files");
    // At end of file Read still succeeds and reports 0 bytes.
    ASSERT_TRUE(m_files.Read(buffer, sizeof buffer, n));
    EXPECT_EQ(n, 0u);  // end of file
    // -5 from the end of a 12-byte file lands at 7 again.
    ASSERT_TRUE(m_files.Seek(-5, kFileEnd, &at));
    EXPECT_EQ(at, 7u);
    // 7 - 100 would go before the start, so the seek fails with kNegativeSeek.
    EXPECT_FALSE(m_files.Seek(-100, kFileCurrent));
    EXPECT_EQ(m_files.QVGetLastSubError(), static_cast<std::int32_t>(kNegativeSeek));
    ASSERT_TRUE(m_files.Close());
    // After Close the handle is gone, so Read fails with kInvalidHandle.
    EXPECT_FALSE(m_files.Read(buffer, 1, n));
    EXPECT_EQ(m_files.QVGetLastSubError(), static_cast<std::int32_t>(kInvalidHandle));

    // CREATE_NEW on an existing file fails; OPEN_EXISTING reads it back.
    EXPECT_FALSE(m_files.Open(P("a.txt"), kGenericWrite, 0, kCreateNew));
    EXPECT_EQ(m_files.QVGetLastSubError(), static_cast<std::int32_t>(kFileExists));
    ASSERT_TRUE(m_files.Open(P("a.txt"), kGenericRead, kFileShareRead, kOpenExisting));
    EXPECT_EQ(m_files.QVGetLastError(), 0u);  // a success clears the earlier error
}

TEST_F(qvFileOpTest, MissingFilesGiveWindowsErrorNumbers) {
    struct Case {
        const char* name;
        std::int32_t sub;
    };
    // A missing file gives sub-code 2, and a missing parent folder gives 3.
    const Case cases[] = {{"missing.txt", 2}, {"no-such-folder/missing.txt", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(m_files.Open(P(c.name), kGenericRead, 0, kOpenExisting));
        EXPECT_EQ(m_files.QVGetLastError(), QVERR_GENERAL);
        EXPECT_EQ(m_files.QVGetLastSubError(), c.sub);
        EXPECT_FALSE(m_files.QVGetLastSubErrorStr().empty());
        // Exists fails with the same sub-code as Open for the same path.
        EXPECT_FALSE(m_files.Exists(P(c.name)));
        EXPECT_EQ(m_files.QVGetLastSubError(), c.sub);
    }
    EXPECT_FALSE(m_files.Delete(P("missing.txt")));
    EXPECT_EQ(m_files.QVGetLastSubError(), 2);
    EXPECT_FALSE(m_files.DeleteTree(P("missing")));
    EXPECT_EQ(m_files.QVGetLastSubError(), 2);
}

TEST_F(qvFileOpTest, FoldersFindRenameCopyAndDeleteTree) {
    ASSERT_TRUE(m_files.CreateDir(P("tree")));
    EXPECT_FALSE(m_files.CreateDir(P("tree")));
    EXPECT_EQ(m_files.QVGetLastSubError(), static_cast<std::int32_t>(kAlreadyExists));
    ASSERT_TRUE(m_files.CreateDir(P("tree/sub")));
    EXPECT_TRUE(m_files.IsDirectory(P("tree/sub")));
    // Each Open closes the file before it, and each file gets 3 bytes, the first three characters
    // of its name.
    for (const char* name :
         {"tree/one.TXT", "tree/two.txt", "tree/three.log", "tree/sub/deep.txt"}) {
        ASSERT_TRUE(m_files.Open(P(name), kGenericWrite, 0, kCreateAlways));
        std::uint32_t n = 0;
        ASSERT_TRUE(m_files.Write(name, 3, n));
    }
    ASSERT_TRUE(m_files.Close());

    // The helper returns an empty list when FindFirst fails. It stops when FindNext fails, which
    // must be with kNoMoreFiles. Names are sorted because the test does not fix the order of
    // matches.
    auto find = [&](const char* pattern) {
        std::vector<std::string> names;
        qvFindData data;
        if (!m_files.FindFirst(P(pattern), data)) return names;
        do {
            names.emplace_back(data.name.begin(), data.name.end());
            if ((data.attributes & kAttrDirectory) == 0) {
                EXPECT_EQ(data.size, 3u);
            }
        } while (m_files.FindNext(data));
        EXPECT_EQ(m_files.QVGetLastSubError(), static_cast<std::int32_t>(kNoMoreFiles));
        m_files.FindClose();
        std::sort(names.begin(), names.end());
        return names;
    };
    // "*.txt" also matches "one.TXT", so the match ignores letter case.
    EXPECT_EQ(find("tree/*.txt"), (std::vector<std::string>{"one.TXT", "two.txt"}));
    EXPECT_EQ(find("tree/t??.*"), (std::vector<std::string>{"two.txt"}));
    // A search with no match fails in FindFirst with sub-code 2 and yields no names.
    EXPECT_EQ(find("tree/*.zip"), std::vector<std::string>{});
    EXPECT_EQ(m_files.QVGetLastSubError(), 2);

    ASSERT_TRUE(m_files.Move(P("tree/two.txt"), P("tree/moved.txt")));
    EXPECT_FALSE(m_files.Exists(P("tree/two.txt")));
    // Flags 0 drop kMoveReplaceExisting, so the existing target makes the move fail.
    EXPECT_FALSE(m_files.Move(P("tree/moved.txt"), P("tree/one.TXT"), 0));  // no replacing
    EXPECT_EQ(m_files.QVGetLastSubError(), static_cast<std::int32_t>(kAlreadyExists));

    ASSERT_TRUE(m_files.CopyTree(P("tree"), P("copy")));
    EXPECT_TRUE(m_files.Exists(P("copy/sub/deep.txt")));
    EXPECT_TRUE(m_files.Exists(P("copy/moved.txt")));
    ASSERT_TRUE(m_files.DeleteTree(P("tree")));
    EXPECT_FALSE(m_files.Exists(P("tree")));
    EXPECT_TRUE(m_files.Exists(P("copy/sub/deep.txt")));
}

// Paths over 229 characters (and over Windows' 260) take the long-path form where the volume
// allows it, and work either way.
TEST_F(qvFileOpTest, LongPaths) {
    fs::path deep = m_dir;
    // Folders named with 40 repeated letters ('a', 'b', ...) are added until the path is over 300
    // UTF-16 units.
    for (int level = 0; deep.u16string().size() <= 300; ++level)
        deep /= std::string(40, static_cast<char>('a' + level));
    std::vector<fs::path> levels;
    // levels runs from the shallowest folder to the deepest, so each CreateDir finds its parent
    // already made.
    for (fs::path p = deep; p != m_dir; p = p.parent_path()) levels.insert(levels.begin(), p);
    for (const fs::path& p : levels)
        ASSERT_TRUE(m_files.CreateDir(p.u16string())) << m_files.QVGetLastSubError();
    const qvString file = (deep / "file.bin").u16string();
    ASSERT_GT(file.size(), 300u);
    ASSERT_TRUE(m_files.Open(file, kGenericRead | kGenericWrite, 0, kCreateAlways));
    std::uint32_t n = 0;
    ASSERT_TRUE(m_files.Write("long", 4, n));
    std::uint64_t size = 0;
    ASSERT_TRUE(m_files.GetSize(size));
    EXPECT_EQ(size, 4u);
    ASSERT_TRUE(m_files.Close());
    EXPECT_TRUE(m_files.Exists(file));
    // Deleting the top level removes the whole chain, including the file.
    ASSERT_TRUE(m_files.DeleteTree(levels.front().u16string()));
    EXPECT_FALSE(m_files.Exists(levels.front().u16string()));
}

TEST_F(qvFileOpTest, TempNamesAreNewFiles) {
    qvString first, second;
    ASSERT_TRUE(m_files.GetTempName(Folder(), u"qvxTemp", first));
    ASSERT_TRUE(m_files.GetTempName(Folder(), u"qvxTemp", second));
    EXPECT_NE(first, second);
    EXPECT_TRUE(m_files.Exists(first));
    const qvString base = fs::path(first).filename().u16string();
    EXPECT_EQ(base.substr(0, 3), u"qvx");
    // A missing folder makes GetTempName fail with kDirectory.
    EXPECT_FALSE(m_files.GetTempName(P("missing"), u"x", first));
    EXPECT_EQ(m_files.QVGetLastSubError(), static_cast<std::int32_t>(kDirectory));
}

TEST_F(qvFileOpTest, CurrentDirectory) {
    qvString before, now;
    ASSERT_TRUE(m_files.GetCurrentDir(before));
    ASSERT_TRUE(m_files.SetCurrentDir(Folder()));
    ASSERT_TRUE(m_files.GetCurrentDir(now));
    // fs::equivalent is used because the returned path may be spelled differently from m_dir.
    EXPECT_TRUE(fs::equivalent(fs::path(now), m_dir));
    // The original directory is restored before the failure check, so later tests are not
    // affected.
    ASSERT_TRUE(m_files.SetCurrentDir(before));
    EXPECT_FALSE(m_files.SetCurrentDir(P("missing")));
    EXPECT_EQ(m_files.QVGetLastSubError(), 2);
}

TEST_F(qvFileOpTest, TokensOnlyWhereImpersonationExists) {
    // Where impersonation exists, a real token would be needed, so the check runs only where a
    // non-zero token is refused.
    if (ImpersonationSupported()) GTEST_SKIP() << "impersonation needs a real user token";
    EXPECT_FALSE(m_files.SetToken(0x1234));
    EXPECT_EQ(m_files.QVGetLastError(), QVERR_GENERAL);
    EXPECT_EQ(m_files.QVGetLastSubError(), static_cast<std::int32_t>(kNotSupported));
    EXPECT_EQ(m_files.GetToken(), 0u);
    EXPECT_TRUE(m_files.SetToken(0));
}

// A token that cannot be impersonated (here: not a token at all; elsewhere: no impersonation)
// sets error 65535 with the system's error and the text naming the token.
TEST(qvNTImpersonate, FailureIsReportedAndTheOperationGoesOn) {
    qvErrorHandler owner;
    { qvNTImpersonate scope(owner, 0); }
    EXPECT_EQ(owner.QVGetLastError(), 0u);  // no token, nothing happens
    { qvNTImpersonate scope(owner, 0x1234); }
    EXPECT_EQ(owner.QVGetLastError(), QVERR_GENERAL);
    const std::int32_t sub = owner.QVGetLastSubError();
    EXPECT_NE(sub, 0);
    // The expected text shows the token as 8 hexadecimal digits, followed by the sub-code and
    // GetWinErrorMsg's text for it.
    EXPECT_EQ(owner.QVGetLastSubErrorStr(),
              qvFormat(u"Impersonate failed. Token = 0x00001234. GetLastError returned %d, %s ", sub,
                       GetWinErrorMsg(static_cast<std::uint32_t>(sub))));
}

}  // namespace
}  // namespace qvx
