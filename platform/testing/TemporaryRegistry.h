#pragma once
// Test support, for test binaries only: every test binary that touches the registry keeps its
// keys in a store of its own (outside Windows: a fresh QVX_REGISTRY file in the temporary folder,
// set before the first registry call and removed at exit) and below a test key under
// HKEY_CURRENT_USER that the test deletes afterwards.
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace qvx::testing {

// Points QVX_REGISTRY at a new temporary file unless the environment sets the variable (a test
// that starts a child process with an empty QVX_REGISTRY has it use the default place). Call it
// from a static initialiser, before any test runs.
inline bool UseTemporaryRegistryStore() {
#ifndef _WIN32
    if (std::getenv("QVX_REGISTRY") != nullptr) return true;
    struct Remover {
        std::filesystem::path path;
        ~Remover() {
            std::error_code ec;
            for (const char* suffix : {"", "-wal", "-shm", "-journal"})
                std::filesystem::remove(path.string() + suffix, ec);
        }
    };
    std::random_device rd;
    static Remover remover{
        std::filesystem::temp_directory_path() /
        ("qvx-registry-" + std::to_string(rd()) + "-" + std::to_string(rd()) + ".db")};
    ::setenv("QVX_REGISTRY", remover.path.c_str(), 1);
#endif
    return true;
}

// A unique key path below HKEY_CURRENT_USER\Software\qvxComTest for one test.
inline std::u16string UniqueTestKey() {
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    const std::string name =
        "Software\\qvxComTest\\t" + std::to_string(rd()) + "-" + std::to_string(++counter);
    return std::u16string(name.begin(), name.end());
}

inline constexpr char16_t kTestKeyParent[] = u"Software\\qvxComTest";

}  // namespace qvx::testing
