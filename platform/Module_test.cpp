#include "platform/Module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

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
