// The store under concurrent use: readers on their own connections see one state of the store
// while a writer changes it; a second connection (another process) writes beside them.
#include "service/AdminStore.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <random>
#include <thread>

#include "foundation/qvFormat.h"

namespace qvx::admind {
namespace {

class StoreFile : public ::testing::Test {
protected:
    StoreFile() {
        std::random_device random;
        m_folder = std::filesystem::temp_directory_path() / ("qvx-store-" + std::to_string(random()));
        std::filesystem::create_directories(m_folder);
    }
    ~StoreFile() override {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    std::string Path() const { return (m_folder / "store.db").string(); }
    std::filesystem::path m_folder;
};

TEST_F(StoreFile, ReadersSeeWholeCommandsWhileAWriterRuns) {
    AdminStore store(Path());
    store.Transaction([&] { store.InsertItem(ItemKind::Group, ItemRow{7, 1, u"Everyone", u"<g/>", false}); });
    std::atomic<bool> done{false};
    std::atomic<int> torn{0};
    std::atomic<int> reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            while (!done.load()) {
                store.ReadTransaction([&] {
                    // A user and its membership come in one command: a reader sees both or neither.
                    const std::size_t users = store.ListNames(ItemKind::User, 7).size();
                    const std::size_t members = store.UsersOfGroup(7, 1).size();
                    if (users != members) ++torn;
                });
                ++reads;
            }
        });
    }
    // The same file through a second store, as another process (qvxadmind sessions add) would.
    AdminStore other(Path());
    for (std::uint32_t id = 100; id < 400; ++id) {
        store.Transaction([&] {
            store.InsertItem(ItemKind::User, ItemRow{7, id, qvFormat(u"u%u", id), u"<u/>", false});
            store.AddMembership(7, 1, id);
        });
        if (id % 50 == 0) other.Transaction([&] { other.AddClientSession(7, u"record"); });
    }
    done = true;
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(store.ListNames(ItemKind::User, 7).size(), 300u);
    EXPECT_EQ(store.ClientSessions(7).size(), 6u);
}

TEST_F(StoreFile, AFailedTransactionLeavesNothingAndNamesStayUnique) {
    AdminStore store(Path());
    EXPECT_THROW(store.Transaction([&] {
        store.InsertItem(ItemKind::Server, ItemRow{0, 5, u"Main", u"", false});
        store.InsertItem(ItemKind::Server, ItemRow{0, 6, u"MAIN", u"", false});  // same name, other case
    }),
                 StoreConflict);
    EXPECT_FALSE(store.FindItem(ItemKind::Server, 0, u"Main").has_value());
    // Names go to SQL only as bound values.
    const qvString odd = u"x'); DROP TABLE items; --";
    store.Transaction([&] { store.InsertItem(ItemKind::Server, ItemRow{0, 5, odd, u"", false}); });
    ASSERT_TRUE(store.FindItem(ItemKind::Server, 0, odd).has_value());
    EXPECT_EQ(store.NextId(ItemKind::Server, 0, 2), 6u);
    EXPECT_EQ(store.NextId(ItemKind::Group, 5, 100), 100u);
}

// The store holds password hashes: it and its -wal and -shm files are its owner's only, whatever
// the umask; a store made before with wider modes is narrowed when opened.
TEST_F(StoreFile, TheStoreAndItsSideFilesAreTheOwnersOnly) {
    const mode_t saved = ::umask(022);
    auto modeOf = [](const std::string& path) {
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_mode & 0777;
    };
    {
        AdminStore store(Path());
        store.Transaction([&] { store.PutAdmin(u"root", "hash", true); });
        AdminStore second(Path());
        second.ReadTransaction([&] { EXPECT_TRUE(second.FindAdmin(u"root")); });
        for (const char* suffix : {"", "-wal", "-shm"}) EXPECT_EQ(modeOf(Path() + suffix), 0600u) << suffix;
    }
    ::chmod(Path().c_str(), 0644);
    {
        AdminStore store(Path());
        store.Transaction([&] { store.PutAdmin(u"other", "hash", true); });
        EXPECT_EQ(modeOf(Path()), 0600u);
    }
    ::umask(saved);
}

}  // namespace
}  // namespace qvx::admind
