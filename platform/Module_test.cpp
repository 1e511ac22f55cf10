#include "platform/Module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/Utf8.h"

extern char** environ;
#endif

namespace qvx::platform {
namespace {

TEST(Module, OwnModulePathNamesThisProgramInItsFolder) {
    const std::u16string path = OwnModulePath();
    const std::u16string directory = OwnModuleDirectory();
    ASSERT_GT(path.size(), directory.size() + 1);
    EXPECT_EQ(path.substr(0, directory.size()), directory);
    EXPECT_TRUE(path[directory.size()] == u'/' || path[directory.size()] == u'\\');
    const std::u16string name = path.substr(directory.size() + 1);
    EXPECT_TRUE(name == u"platform_tests" || name == u"platform_tests.exe");
}

#ifndef _WIN32
// Run by the test below in a child process: writes OwnModulePath() to the file it is given.
TEST(ModuleChild, DISABLED_WritesOwnModulePath) {
    const char* report = std::getenv("QVX_MODULE_REPORT");
    ASSERT_NE(report, nullptr);
    std::ofstream(report) << Utf16ToUtf8(OwnModulePath());
}

// A shell starts a program found on PATH with its bare name as argv[0], in whatever folder the
// user is in. The program's own path is still its file, so a library planted in the current folder
// is never taken for one beside the program.
TEST(Module, OwnModulePathOfAProgramStartedByItsBareName) {
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("qvx-module-" + std::to_string(getpid()));
    fs::create_directories(folder);
    const fs::path report = folder / "report.txt";
    const std::string self = fs::read_symlink("/proc/self/exe").string();

    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.emplace_back(*e);
    env.push_back("QVX_MODULE_REPORT=" + report.string());
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string name = fs::path(self).filename().string(),
                filter = "--gtest_filter=ModuleChild.DISABLED_WritesOwnModulePath",
                also = "--gtest_also_run_disabled_tests", brief = "--gtest_brief=1";
    char* argv[] = {name.data(), filter.data(), also.data(), brief.data(), nullptr};

    const fs::path before = fs::current_path();
    fs::current_path(folder);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv, envp.data());
    fs::current_path(before);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    std::string reported;
    std::getline(std::ifstream(report), reported);
    EXPECT_EQ(reported, self);
    fs::remove_all(folder);
}
#endif

// The message library that the build puts beside every program serves as the resource library.
TEST(Module, LoadStringResourceReadsBoundedTextsFromTheLibraryBesideUs) {
    struct Case {
        const char16_t* library;
        std::uint32_t id;
        std::size_t maxChars;
        const char16_t* want;
    };
    const Case cases[] = {
        {u"qvResDll.dll", 1, 10240, u"The operation failed."},
        {u"qvResDll.dll", 65535, 10240, u"A general failure occurred."},
        {u"qvResDll.dll", 1, 4, u"The"},  // at most maxChars - 1 characters
        {u"qvResDll.dll", 1, 1, u""},
        {u"qvResDll.dll", 1, 0, u""},
        {u"qvResDll.dll", 7, 10240, u""},  // no such string
        {u"qvNoSuchLibrary.dll", 1, 10240, u""},
        {u"", 1, 10240, u""},
        // Only a plain file name in our own folder: no way out of it.
        {u"../bin/qvResDll.dll", 1, 10240, u""},
        {u"..\\bin\\qvResDll.dll", 1, 10240, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " maxChars " << c.maxChars);
        EXPECT_EQ(LoadStringResource(c.library, c.id, c.maxChars), std::u16string(c.want));
    }
}

// The library stays open once a text was read from it; threads reading texts at once all get
// theirs.
TEST(Module, TextsReadFromSeveralThreadsAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&wrong] {
            for (int i = 0; i < 200; ++i) {
                if (LoadStringResource(u"qvResDll.dll", 1, 10240) != u"The operation failed.")
                    ++wrong;
                if (!LoadStringResource(u"qvNoSuchLibrary.dll", 1, 10240).empty()) ++wrong;
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace qvx::platform
