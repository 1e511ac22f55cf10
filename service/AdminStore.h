#pragma once
// The service's state in one SQLite file: administrators (with their password hashes), servers, groups and users (each kept as its settings XML beside its id and
// name), group memberships and the client sessions shown by the session statistics. The file is
// in WAL mode with full synchronisation; every command runs in one transaction (Transaction), so
// what was acknowledged is on disk.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/qvText.h"

namespace qvx::admind {

// A failure of the store (the file cannot be opened, a statement fails).
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A unique name already taken.
class StoreConflict : public StoreError {
public:
    using StoreError::StoreError;
};

enum class ItemKind : char { Server = 'S', Group = 'G', User = 'U' };

struct ItemRow {
    std::uint32_t serverId = 0;  // 0 for a server
    std::uint32_t id = 0;
    qvString name;
    qvString settings;  // the settings XML
    bool running = false;  // servers only
};

struct AdminAccount {
    qvString name;
    std::string hash;
    bool enabled = true;
};

class AdminStore {
public:
    // Opens (creating when missing) the store at `path`. Throws StoreError.
    explicit AdminStore(const std::string& path);
    ~AdminStore();
    AdminStore(const AdminStore&) = delete;
    AdminStore& operator=(const AdminStore&) = delete;

    // Runs `body` in one write transaction under the store's lock: committed when it returns,
    // rolled back when it throws (the exception goes on).
    void Transaction(const std::function<void()>& body);
    // Runs `body` in one read transaction on a connection of its own, beside other readers and
    // the writer (WAL): every read in `body` sees one state of the store. `body` must not write.
    void ReadTransaction(const std::function<void()>& body);

    // --- administrators ---
    std::optional<AdminAccount> FindAdmin(qvStringView name);
    void PutAdmin(qvStringView name, const std::string& hash, bool enabled);
    int AdminCount();

    // --- servers, groups and users ---
    std::optional<ItemRow> FindItem(ItemKind kind, std::uint32_t serverId, qvStringView name);
    std::optional<ItemRow> FindItemById(ItemKind kind, std::uint32_t serverId, std::uint32_t id);
    std::vector<ItemRow> ListItems(ItemKind kind, std::uint32_t serverId);
    // The ids and names only (no settings).
    std::vector<ItemRow> ListNames(ItemKind kind, std::uint32_t serverId);
    // The next free id: one above the largest, and at least `floor`.
    std::uint32_t NextId(ItemKind kind, std::uint32_t serverId, std::uint32_t floor);
    // Throws StoreConflict when the name is taken.
    void InsertItem(ItemKind kind, const ItemRow& row);
    void UpdateItem(ItemKind kind, const ItemRow& row);
    void SetRunning(std::uint32_t serverId, bool running);
    // Removes the item; for a server also its groups, users, memberships and sessions; for a
    // group or user its memberships.
    void DeleteItem(ItemKind kind, std::uint32_t serverId, std::uint32_t id);

    // --- memberships (kept in order of joining) ---
    std::vector<std::uint32_t> GroupsOfUser(std::uint32_t serverId, std::uint32_t userId);
    std::vector<std::uint32_t> UsersOfGroup(std::uint32_t serverId, std::uint32_t groupId);
    // Returns whether the membership is new.
    bool AddMembership(std::uint32_t serverId, std::uint32_t groupId, std::uint32_t userId);
    void RemoveMembership(std::uint32_t serverId, std::uint32_t groupId, std::uint32_t userId);

    // --- client sessions (the text form of each session's statistics record) ---
    void AddClientSession(std::uint32_t serverId, qvStringView record);
    std::vector<qvString> ClientSessions(std::uint32_t serverId);
    void ClearClientSessions(std::uint32_t serverId);

    // The connection and its statements (defined beside the implementation).
    class Db;

private:
    class Access;

    std::string m_path;
    std::unique_ptr<Db> m_db;
    std::recursive_mutex m_lock;
    std::mutex m_readersLock;
    std::vector<std::unique_ptr<Db>> m_readers;  // idle reader connections
};

}  // namespace qvx::admind
