#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/testing/TemporaryRegistry.h"

#ifndef _WIN32
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

extern char** environ;
#endif

namespace qvx::platform {
namespace {

// A namespace-scope initializer, so the call runs before main and thus before every test; the
// value itself is never read.
[[maybe_unused]] const bool g_store = qvx::testing::UseTemporaryRegistryStore();

class RegistryStore : public ::testing::Test {
protected:
    // Each test gets its own key under CurrentUser; TearDown closes the handle and deletes that
    // key with everything below it.
    void SetUp() override {
        m_path = qvx::testing::UniqueTestKey();
        ASSERT_EQ(RegistryCreate(RegKey::Root(RegRoot::CurrentUser), m_path, kKeyAllAccess, m_key),
                  0u);
    }
    void TearDown() override {
        m_key.Close();
        EXPECT_EQ(RegistryDeleteTree(RegKey::Root(RegRoot::CurrentUser), m_path), 0u);
    }
    std::u16string m_path;
    RegKey m_key;
};

TEST_F(RegistryStore, NamesMatchWithoutRegardToCaseBeyondAscii) {
    RegKey created, opened;
    // The key is opened with the case of every letter flipped, Latin and Cyrillic alike, yet
    // enumeration still returns the spelling given at creation.
    ASSERT_EQ(RegistryCreate(m_key, u"\u00c4rger\\\u0416\u0443\u043a", kKeyAllAccess, created), 0u);
    ASSERT_EQ(RegistryOpen(m_key, u"\u00e4RGER\\\u0436\u0423\u041a", kKeyRead, opened), 0u);
    std::u16string name;
    ASSERT_EQ(RegistryEnumKey(m_key, 0, name), 0u);
    EXPECT_EQ(name, u"\u00c4rger");
    EXPECT_EQ(RegistryEnumKey(m_key, 1, name), kRegNoMoreItems);
}

TEST_F(RegistryStore, QuerySizeThenData) {
    const char16_t text[] = u"abc";
    // sizeof text is 8 bytes, three UTF-16 characters plus the terminator, so the terminator is
    // stored and later lets std::u16string(whole) stop after "abc".
    ASSERT_EQ(RegistrySetValue(m_key, u"", kRegSz, text, sizeof text), 0u);  // the default value
    std::uint32_t type = 0, size = 0;
    ASSERT_EQ(RegistryQueryValue(m_key, u"", &type, nullptr, &size), 0u);
    EXPECT_EQ(type, kRegSz);
    EXPECT_EQ(size, sizeof text);
    char16_t small[2] = {u'#', u'#'};
    size = sizeof small;
    // A 4-byte buffer is smaller than the 8-byte value: kRegMoreData, size becomes 8 and the
    // buffer keeps its "#" marks.
    EXPECT_EQ(RegistryQueryValue(m_key, u"", &type, small, &size), kRegMoreData);
    EXPECT_EQ(size, sizeof text);
    EXPECT_EQ(small[0], u'#');
    char16_t whole[4] = {};
    size = sizeof whole;
    ASSERT_EQ(RegistryQueryValue(m_key, u"", nullptr, whole, &size), 0u);
    EXPECT_EQ(std::u16string(whole), u"abc");
    ASSERT_EQ(RegistryDeleteValue(m_key, u""), 0u);
    EXPECT_EQ(RegistryQueryValue(m_key, u"", &type, nullptr, &size), kRegFileNotFound);
}

TEST_F(RegistryStore, EmptyTreeDeletionKeepsTheKey) {
    RegKey child;
    ASSERT_EQ(RegistryCreate(m_key, u"a\\b", kKeyAllAccess, child), 0u);
    const std::uint32_t one = 1;
    ASSERT_EQ(RegistrySetValue(m_key, u"v", kRegDword, &one, 4), 0u);
    // The empty subkey empties m_key of its subkey tree and its value, but the key itself still
    // opens by its path.
    ASSERT_EQ(RegistryDeleteTree(m_key, u""), 0u);
    std::u16string name;
    EXPECT_EQ(RegistryEnumKey(m_key, 0, name), kRegNoMoreItems);
    EXPECT_EQ(RegistryEnumValue(m_key, 0, name), kRegNoMoreItems);
    RegKey again;
    EXPECT_EQ(RegistryOpen(RegKey::Root(RegRoot::CurrentUser), m_path, kKeyRead, again), 0u);
}

#ifndef _WIN32
// Stand-in specifics: a handle of a deleted key, and malformed paths.
TEST_F(RegistryStore, DeletedKeyAndBadPaths) {
    RegKey child;
    ASSERT_EQ(RegistryCreate(m_key, u"gone", kKeyAllAccess, child), 0u);
    ASSERT_EQ(RegistryDeleteTree(m_key, u"gone"), 0u);
    const std::uint32_t one = 1;
    // The handle stays open after its key is deleted, and writing through it reports
    // kRegKeyDeleted.
    EXPECT_EQ(RegistrySetValue(child, u"v", kRegDword, &one, 4), kRegKeyDeleted);
    RegKey out;
    // A leading separator, a 256-character name (one above kRegMaxKeyNameChars) and a default
    // RegKey with handle 0 each give their own status.
    EXPECT_EQ(RegistryCreate(m_key, u"\\lead", kKeyAllAccess, out), kRegBadPathname);
    EXPECT_EQ(RegistryCreate(m_key, std::u16string(256, u'n'), kKeyAllAccess, out),
              kRegInvalidParameter);
    EXPECT_EQ(RegistryOpen(RegKey(), u"x", kKeyRead, out), kRegInvalidHandle);
}

// Run only as a child of ConcurrentProcessesLoseNoValue: writes 500 values of its own.
constexpr int kValuesPerWriter = 500;
constexpr char16_t kSharedKey[] = u"Software\\qvxComTest\\Concurrent";

TEST(RegistryStoreChild, DISABLED_Writer) {
    const char* id = std::getenv("QVX_REGISTRY_WRITER");
    if (!id) GTEST_SKIP() << "runs as a child process only";
    // Value names are "w" plus the writer id, "-" and n: writer 1 at n = 7 writes "w1-7" holding
    // 7.
    const std::u16string prefix =
        u"w" + std::u16string(id, id + std::char_traits<char>::length(id));
    const char* count = std::getenv("QVX_REGISTRY_WRITER_COUNT");
    // ConcurrentProcessesLoseNoValue leaves the count unset, so each writer writes 500 values;
    // DefaultStoreLocations asks for one.
    const int values = count ? std::atoi(count) : kValuesPerWriter;
    for (int n = 0; n < values; ++n) {
        RegKey key, sub;
        ASSERT_EQ(
            RegistryCreate(RegKey::Root(RegRoot::CurrentUser), kSharedKey, kKeyAllAccess, key), 0u);
        // Both writers also race to create the same subkeys.
        const std::string subName = "s" + std::to_string(n % 10);
        // n % 10 gives subkeys s0 to s9, so both writers repeatedly create the same ten names and
        // creating an existing one must still succeed.
        ASSERT_EQ(
            RegistryCreate(key, std::u16string(subName.begin(), subName.end()), kKeyAllAccess, sub),
            0u);
        const std::string name = "-" + std::to_string(n);
        const auto value = static_cast<std::uint32_t>(n);
        ASSERT_EQ(RegistrySetValue(key, prefix + std::u16string(name.begin(), name.end()),
                                   kRegDword, &value, sizeof value),
                  0u);
    }
}

// Checks, as a child process, what the two writers left: every value and the ten subkeys.
TEST(RegistryStoreChild, DISABLED_Checker) {
    if (!std::getenv("QVX_REGISTRY_CHECKER")) GTEST_SKIP() << "runs as a child process only";
    RegKey key;
    // Expects writer ids 1 and 2 with the default count: 1000 values in all, each found under its
    // name with its number.
    ASSERT_EQ(RegistryOpen(RegKey::Root(RegRoot::CurrentUser), kSharedKey, kKeyRead, key), 0u);
    std::uint32_t count = 0;
    std::u16string name;
    while (RegistryEnumValue(key, count, name) == 0) ++count;
    EXPECT_EQ(count, 2u * kValuesPerWriter);
    for (int w = 1; w <= 2; ++w) {
        for (int n = 0; n < kValuesPerWriter; ++n) {
            const std::string s = "w" + std::to_string(w) + "-" + std::to_string(n);
            const std::u16string valueName(s.begin(), s.end());
            // The value starts at 0xFFFFFFFF, so a query that writes nothing cannot pass as n.
            std::uint32_t value = 0xFFFFFFFF, size = sizeof value;
            ASSERT_EQ(RegistryQueryValue(key, valueName, nullptr, &value, &size), 0u) << s;
            EXPECT_EQ(value, static_cast<std::uint32_t>(n));
        }
    }
    std::uint32_t subkeys = 0;
    while (RegistryEnumKey(key, subkeys, name) == 0) ++subkeys;
    EXPECT_EQ(subkeys, 10u);
}

// Starts this test program to run one child test. `environment` ("NAME=value") replaces the
// variables it names.
pid_t SpawnChild(const char* test, const std::vector<std::string>& environment) {
    // Copies this process's environment minus each entry whose name, up to and including "=",
    // matches an override, then appends the overrides; "QVX_REGISTRY=" thus replaces an inherited
    // store path with an empty one.
    std::vector<std::string> env;
    auto overridden = [&](const std::string& entry) {
        for (const auto& o : environment)
            if (entry.compare(0, o.find('=') + 1, o, 0, o.find('=') + 1) == 0) return true;
        return false;
    };
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) env.emplace_back(*e);
    env.insert(env.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // /proc/self/exe starts this same program again; the child tests are DISABLED_, so they run
    // only with --gtest_also_run_disabled_tests and the filter naming one of them.
    std::string self = "/proc/self/exe", filter = std::string("--gtest_filter=") + test,
                also = "--gtest_also_run_disabled_tests", brief = "--gtest_brief=1";
    char* argv[] = {self.data(), filter.data(), also.data(), brief.data(), nullptr};
    pid_t pid = -1;
    // -1 on a failed spawn, which the callers' ASSERT_GT turns into a failure.
    if (posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return -1;
    return pid;
}

pid_t SpawnWriter(int id, std::vector<std::string> environment) {
    environment.push_back("QVX_REGISTRY_WRITER=" + std::to_string(id));
    return SpawnChild("RegistryStoreChild.DISABLED_Writer", environment);
}

// Waits up to `limit` for the child; kills it when it takes longer. Returns its exit status.
int WaitFor(pid_t pid, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    // Polls every 20 ms without blocking; past the limit the child is killed and reaped and -1
    // returned, as for any child that did not exit normally.
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The exit code is 0 only when the child's gtest run passed.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Two processes start on a store file that does not exist yet (both race to create it), each
// writes 500 values of its own into one key and creates the same ten subkeys; a third process
// then finds every value.
TEST(RegistryStoreProcesses, ConcurrentProcessesLoseNoValue) {
    namespace fs = std::filesystem;
    // The process id in the name keeps concurrent runs of this test apart, and the file is new, so
    // both writers race to create it.
    const fs::path store =
        fs::temp_directory_path() / ("qvx-concurrent-" + std::to_string(getpid()) + ".db");
    const std::vector<std::string> environment = {"QVX_REGISTRY=" + store.string()};
    const pid_t a = SpawnWriter(1, environment), b = SpawnWriter(2, environment);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // Both writers are waited for before the checker starts, so it sees their finished work.
    EXPECT_EQ(WaitFor(a, std::chrono::seconds(120)), 0);
    EXPECT_EQ(WaitFor(b, std::chrono::seconds(120)), 0);
    std::vector<std::string> checking = environment;
    checking.push_back("QVX_REGISTRY_CHECKER=1");
    const pid_t checker = SpawnChild("RegistryStoreChild.DISABLED_Checker", checking);
    ASSERT_GT(checker, 0);
    EXPECT_EQ(WaitFor(checker, std::chrono::seconds(120)), 0);
    std::error_code ec;
    // Also removes SQLite's -wal and -shm side files; the error_code overload keeps a missing file
    // from throwing.
    for (const char* suffix : {"", "-wal", "-shm"}) fs::remove(store.string() + suffix, ec);
}

// Without QVX_REGISTRY (empty counts as unset) the store lives under $XDG_DATA_HOME, else under
// ~/.local/share, in a file only its user may read.
TEST(RegistryStoreProcesses, DefaultStoreLocations) {
    namespace fs = std::filesystem;
    const fs::path home = fs::temp_directory_path() / ("qvx-home-" + std::to_string(getpid()));
    struct Case {
        std::vector<std::string> environment;
        fs::path store;
    };
    // An empty QVX_REGISTRY counts as unset: the first case falls back to $XDG_DATA_HOME, the
    // second, with that empty too, to $HOME/.local/share.
    const Case cases[] = {
        {{"QVX_REGISTRY=", "XDG_DATA_HOME=" + (home / "data").string()},
         home / "data/qvxcom/registry.db"},
        {{"QVX_REGISTRY=", "XDG_DATA_HOME=", "HOME=" + home.string()},
         home / ".local/share/qvxcom/registry.db"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.store.string());
        std::vector<std::string> environment = c.environment;
        // One value is enough to make the writer create the store file.
        environment.push_back("QVX_REGISTRY_WRITER_COUNT=1");
        const pid_t child = SpawnWriter(3, environment);
        ASSERT_GT(child, 0);
        EXPECT_EQ(WaitFor(child, std::chrono::seconds(60)), 0);
        ASSERT_TRUE(fs::exists(c.store));
        // Masking with perms::all keeps only the permission bits, which must be owner read and
        // write alone (0600).
        EXPECT_EQ(fs::status(c.store).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
    }
    std::error_code ec;
    fs::remove_all(home, ec);
}
#endif

}  // namespace
}  // namespace qvx::platform
