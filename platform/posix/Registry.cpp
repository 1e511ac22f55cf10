// The registry stand-in: keys and typed values in one SQLite file.
//
//   keys(id, parent, name, fold)        one row per key; the two roots have parent 0
//   vals(key, name, fold, type, data)   one row per value, data as the exact bytes stored
//
// `fold` is the upper-case form of the name that lookups compare, so names match without regard
// to case and keep the case they were created with. Every change runs in its own BEGIN IMMEDIATE
// transaction; the file is in WAL mode with a busy time-out, so several processes can share it.
// Every statement takes its inputs as bound parameters.
#include "platform/Registry.h"

#include <fcntl.h>
#include <pwd.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Utf8.h"

namespace qvx::platform {
namespace {

constexpr std::int64_t kLocalMachineId = 1;
constexpr std::int64_t kCurrentUserId = 2;
constexpr int kBusyTimeoutMs = 10000;

// ---- names -------------------------------------------------------------------------------------

// Upper case of one UTF-16 unit for the scripts most names use: ASCII, Latin-1, Latin
// Extended-A, Greek and Cyrillic. Other characters compare as they are.
char16_t UpperCase(char16_t c) {
    if (c >= u'a' && c <= u'z') return static_cast<char16_t>(c - 0x20);
    if (c < 0x80) return c;
    if ((c >= 0x00E0 && c <= 0x00FE && c != 0x00F7)) return static_cast<char16_t>(c - 0x20);
    if (c == 0x00FF) return 0x0178;
    if (c >= 0x0100 && c <= 0x017F) {
        // Pairs: upper case even, lower case odd, except 0x0139-0x0148 and 0x0179-0x017E where the
        // pairs start at an odd number; 0x0131, 0x0138, 0x0149 and 0x017F have no pair here.
        if (c == 0x0131 || c == 0x0138 || c == 0x0149 || c == 0x017F) return c;
        const bool oddPairs = (c >= 0x0139 && c <= 0x0148) || (c >= 0x0179 && c <= 0x017E);
        const bool lower = oddPairs ? (c % 2 == 0) : (c % 2 == 1);
        return lower ? static_cast<char16_t>(c - 1) : c;
    }
    if (c >= 0x03B1 && c <= 0x03C9 && c != 0x03C2) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x0430 && c <= 0x044F) return static_cast<char16_t>(c - 0x20);
    if (c >= 0x0450 && c <= 0x045F) return static_cast<char16_t>(c - 0x50);
    return c;
}

std::string Fold(std::u16string_view name) {
    std::u16string upper(name);
    for (auto& c : upper) c = UpperCase(c);
    return Utf16ToUtf8(upper);
}

// Splits a key path at "\"; empty components (a trailing "\") are skipped. A leading "\" is not
// a valid path.
RegStatus SplitPath(std::u16string_view path, std::vector<std::u16string_view>& parts) {
    if (!path.empty() && path.front() == u'\\') return kRegBadPathname;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find(u'\\', start);
        if (end == std::u16string_view::npos) end = path.size();
        std::u16string_view part = path.substr(start, end - start);
        if (part.size() > kRegMaxKeyNameChars) return kRegInvalidParameter;
        if (!part.empty()) parts.push_back(part);
        start = end + 1;
    }
    return kRegSuccess;
}

// ---- SQLite ------------------------------------------------------------------------------------

RegStatus FromSqlite(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE:
            return kRegSuccess;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            return kRegBusy;
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_CANTOPEN:
            return kRegAccessDenied;
        case SQLITE_NOMEM:
            return kRegOutOfMemory;
        case SQLITE_FULL:
            return kRegDiskFull;
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            return kRegCorrupt;
        case SQLITE_TOOBIG:
        case SQLITE_RANGE:
        case SQLITE_MISMATCH:
            return kRegInvalidParameter;
        default:
            return kRegIoFailed;
    }
}

struct StatementCloser {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};

// Prepared statements are kept per SQL text for the connection they were made on; a statement
// already in use is prepared afresh.
class StatementCache {
public:
    struct Entry {
        std::unique_ptr<sqlite3_stmt, StatementCloser> stmt;
        bool busy = false;
    };
    // The cached entry for `sql` on `db`, or null when it is busy or cannot be prepared.
    Entry* Borrow(sqlite3* db, const char* sql) {
        if (db != m_db) {
            m_entries.clear();
            m_db = db;
        }
        Entry& e = m_entries[sql];
        if (e.busy) return nullptr;
        if (!e.stmt) {
            sqlite3_stmt* stmt = nullptr;
            if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) !=
                SQLITE_OK) {
                sqlite3_finalize(stmt);
                return nullptr;
            }
            e.stmt.reset(stmt);
        }
        e.busy = true;
        return &e;
    }
    void Forget(sqlite3* db) {
        if (db == m_db) {
            m_entries.clear();
            m_db = nullptr;
        }
    }

private:
    sqlite3* m_db = nullptr;
    std::map<std::string, Entry> m_entries;
};

// The store's cache (defined with the store below).
StatementCache& Cache();

// One use of a statement: bound, stepped, and reset again at the end of its scope, so no read
// stays open between calls.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) {
        m_entry = Cache().Borrow(db, sql);
        if (m_entry) {
            m_stmt = m_entry->stmt.get();
            return;
        }
        sqlite3_stmt* s = nullptr;
        m_rc = sqlite3_prepare_v2(db, sql, -1, &s, nullptr);
        m_own.reset(s);
        m_stmt = s;
        if (m_rc == SQLITE_OK && !s) m_rc = SQLITE_MISUSE;
    }
    ~Statement() {
        if (m_entry) {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
            m_entry->busy = false;
        }
    }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int i, std::int64_t v) {
        Keep(sqlite3_bind_int64(m_stmt, i, v));
        return *this;
    }
    Statement& Bind(int i, const std::string& text) {
        Keep(sqlite3_bind_text(m_stmt, i, text.data(), static_cast<int>(text.size()),
                               SQLITE_TRANSIENT));
        return *this;
    }
    Statement& BindBlob(int i, const void* data, std::size_t size) {
        // A zero-length blob is still a blob, never NULL.
        static const unsigned char kEmpty = 0;
        Keep(sqlite3_bind_blob64(m_stmt, i, size ? data : &kEmpty, size, SQLITE_TRANSIENT));
        return *this;
    }
    // SQLITE_ROW, SQLITE_DONE or an error.
    int Step() {
        if (m_rc != SQLITE_OK) return m_rc;
        return sqlite3_step(m_stmt);
    }
    std::int64_t Int(int col) { return sqlite3_column_int64(m_stmt, col); }
    std::string Text(int col) {
        const auto* p = sqlite3_column_text(m_stmt, col);
        const int n = sqlite3_column_bytes(m_stmt, col);
        return p ? std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n))
                 : std::string();
    }
    const void* Blob(int col, std::size_t& size) {
        const void* p = sqlite3_column_blob(m_stmt, col);
        size = static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, col));
        return p;
    }

private:
    void Keep(int rc) {
        if (m_rc == SQLITE_OK && rc != SQLITE_OK) m_rc = rc;
    }
    StatementCache::Entry* m_entry = nullptr;
    std::unique_ptr<sqlite3_stmt, StatementCloser> m_own;
    sqlite3_stmt* m_stmt = nullptr;
    int m_rc = SQLITE_OK;
};

struct DatabaseCloser {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

std::string EnvironmentValue(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string();
}

std::string HomeDirectory() {
    std::string home = EnvironmentValue("HOME");
    if (!home.empty()) return home;
    struct passwd pw {};
    struct passwd* found = nullptr;
    std::vector<char> buffer(16384);
    if (getpwuid_r(getuid(), &pw, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir)
        return found->pw_dir;
    return {};
}

// Creates every missing folder of `dir` (mode 0700).
void MakeFolders(const std::string& dir) {
    for (std::size_t i = 1; i <= dir.size(); ++i) {
        if (i == dir.size() || dir[i] == '/') {
            const std::string part = dir.substr(0, i);
            if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
        }
    }
}

// The store's file: QVX_REGISTRY, else under $XDG_DATA_HOME (when absolute), else under
// ~/.local/share. Folders of the default places are created as needed.
std::string StorePath() {
    std::string path = EnvironmentValue("QVX_REGISTRY");
    if (!path.empty()) return path;
    std::string base = EnvironmentValue("XDG_DATA_HOME");
    if (base.empty() || base.front() != '/') {
        const std::string home = HomeDirectory();
        if (home.empty()) return {};
        base = home + "/.local/share";
    }
    MakeFolders(base + "/qvxcom");
    return base + "/qvxcom/registry.db";
}

// Runs fn inside BEGIN IMMEDIATE ... COMMIT; rolls back when fn fails.
template <class Fn>
RegStatus InWriteTransaction(sqlite3* db, Fn&& fn) {
    int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) return FromSqlite(rc);
    RegStatus status = kRegSuccess;
    try {
        status = fn();
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
    if (status != kRegSuccess) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return status;
    }
    rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return FromSqlite(rc);
    }
    return kRegSuccess;
}

class Store {
public:
    static Store& Instance() {
        static Store store;
        return store;
    }

    // Runs fn(db) under the store's lock, opening the file first when needed.
    template <class Fn>
    RegStatus With(Fn&& fn) {
        std::lock_guard lock(m_mutex);
        if (!m_db) {
            const RegStatus status = Open();
            if (status != kRegSuccess) return status;
        }
        return fn(m_db.get());
    }

private:
    RegStatus Open() {
        const std::string path = StorePath();
        if (path.empty()) return kRegFileNotFound;
        // Create the file ourselves so it is private to the user (SQLite's -wal and -shm files
        // take the same mode).
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0) ::close(fd);

        sqlite3* raw = nullptr;
        int rc = sqlite3_open_v2(path.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                                 nullptr);
        std::unique_ptr<sqlite3, DatabaseCloser> db(raw);
        if (rc != SQLITE_OK) return FromSqlite(rc);
        sqlite3_busy_timeout(db.get(), kBusyTimeoutMs);
        sqlite3_extended_result_codes(db.get(), 1);
        // WAL lets readers go on while one process writes; a read-only file keeps its mode.
        sqlite3_exec(db.get(), "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
        sqlite3_exec(db.get(), "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);

        const RegStatus status = EnsureSchema(db.get());
        if (status != kRegSuccess) {
            m_statements.Forget(db.get());
            return status;
        }
        m_db = std::move(db);
        return kRegSuccess;
    }

    static RegStatus EnsureSchema(sqlite3* db) {
        std::int64_t tables = 0;
        {
            // Reset before the write transaction below, so no stale read stays open.
            Statement probe(
                db,
                "SELECT count(*) FROM sqlite_master WHERE type='table' AND name IN ('keys','vals')");
            const int rc = probe.Step();
            if (rc != SQLITE_ROW) return FromSqlite(rc);
            tables = probe.Int(0);
        }
        if (tables == 2) return kRegSuccess;
        return InWriteTransaction(db, [db]() -> RegStatus {
            static const char* const kSchema[] = {
                "CREATE TABLE IF NOT EXISTS keys("
                " id INTEGER PRIMARY KEY AUTOINCREMENT,"
                " parent INTEGER NOT NULL,"
                " name TEXT NOT NULL,"
                " fold TEXT NOT NULL,"
                " UNIQUE(parent, fold))",
                "CREATE TABLE IF NOT EXISTS vals("
                " key INTEGER NOT NULL,"
                " name TEXT NOT NULL,"
                " fold TEXT NOT NULL,"
                " type INTEGER NOT NULL,"
                " data BLOB NOT NULL,"
                " PRIMARY KEY(key, fold))",
                "INSERT OR IGNORE INTO keys(id, parent, name, fold) VALUES"
                " (1, 0, 'HKEY_LOCAL_MACHINE', 'HKEY_LOCAL_MACHINE'),"
                " (2, 0, 'HKEY_CURRENT_USER', 'HKEY_CURRENT_USER')",
                "PRAGMA user_version=1",
            };
            for (const char* sql : kSchema) {
                const int r = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
                if (r != SQLITE_OK) return FromSqlite(r);
            }
            return kRegSuccess;
        });
    }

    std::mutex m_mutex;
    std::unique_ptr<sqlite3, DatabaseCloser> m_db;
    StatementCache m_statements;  // destroyed before the connection it belongs to

    friend StatementCache& Cache();
};

StatementCache& Cache() { return Store::Instance().m_statements; }

// ---- key lookups (inside the store's lock) -----------------------------------------------------

std::int64_t KeyId(const RegKey& key) { return static_cast<std::int64_t>(key.Handle()); }

// kRegSuccess when the key still exists, kRegKeyDeleted when it was deleted meanwhile.
RegStatus CheckKey(sqlite3* db, std::int64_t id) {
    Statement s(db, "SELECT 1 FROM keys WHERE id=?1");
    const int rc = s.Bind(1, id).Step();
    if (rc == SQLITE_ROW) return kRegSuccess;
    if (rc == SQLITE_DONE) return kRegKeyDeleted;
    return FromSqlite(rc);
}

// Finds subkey `name` of `parent`: kRegSuccess with its id, kRegFileNotFound, or an error.
RegStatus FindChild(sqlite3* db, std::int64_t parent, std::u16string_view name, std::int64_t& id) {
    Statement s(db, "SELECT id FROM keys WHERE parent=?1 AND fold=?2");
    const int rc = s.Bind(1, parent).Bind(2, Fold(name)).Step();
    if (rc == SQLITE_ROW) {
        id = s.Int(0);
        return kRegSuccess;
    }
    return rc == SQLITE_DONE ? kRegFileNotFound : FromSqlite(rc);
}

RegStatus InsertChild(sqlite3* db, std::int64_t parent, std::u16string_view name,
                      std::int64_t& id) {
    Statement s(db, "INSERT INTO keys(parent, name, fold) VALUES(?1, ?2, ?3)");
    const int rc = s.Bind(1, parent).Bind(2, Utf16ToUtf8(name)).Bind(3, Fold(name)).Step();
    if (rc != SQLITE_DONE) return FromSqlite(rc);
    id = sqlite3_last_insert_rowid(db);
    return kRegSuccess;
}

// The ids of a key and every key below it (SQL text shared by the tree deletion).
constexpr const char* kTreeCte =
    "WITH RECURSIVE tree(id) AS (SELECT ?1 UNION ALL "
    "SELECT keys.id FROM keys JOIN tree ON keys.parent = tree.id) ";

}  // namespace

// ---- RegKey ------------------------------------------------------------------------------------

RegKey RegKey::Root(RegRoot root) {
    return Adopt(static_cast<std::uintptr_t>(root == RegRoot::LocalMachine ? kLocalMachineId
                                                                           : kCurrentUserId),
                 kKeyAllAccess, false);
}

// A key of the store holds no resource: closing forgets its id.
void RegKey::Close() {
    m_handle = 0;
    m_access = 0;
    m_owned = false;
}

// ---- operations --------------------------------------------------------------------------------

RegStatus RegistryOpen(const RegKey& parent, std::u16string_view path, std::uint32_t access,
                       RegKey& out) {
    if (!parent.IsOpen()) return kRegInvalidHandle;
    std::vector<std::u16string_view> parts;
    if (RegStatus s = SplitPath(path, parts); s != kRegSuccess) return s;
    return Store::Instance().With([&](sqlite3* db) -> RegStatus {
        std::int64_t id = KeyId(parent);
        if (RegStatus s = CheckKey(db, id); s != kRegSuccess) return s;
        for (auto part : parts)
            if (RegStatus s = FindChild(db, id, part, id); s != kRegSuccess) return s;
        out = RegKey::Adopt(static_cast<std::uintptr_t>(id), access, true);
        return kRegSuccess;
    });
}

RegStatus RegistryCreate(const RegKey& parent, std::u16string_view path, std::uint32_t access,
                         RegKey& out,
                         std::u16string_view /*securityDescriptor: no access control here*/) {
    if (!parent.IsOpen()) return kRegInvalidHandle;
    std::vector<std::u16string_view> parts;
    if (RegStatus s = SplitPath(path, parts); s != kRegSuccess) return s;
    return Store::Instance().With([&](sqlite3* db) -> RegStatus {
        std::int64_t id = KeyId(parent);
        const RegStatus status = InWriteTransaction(db, [&]() -> RegStatus {
            if (RegStatus s = CheckKey(db, id); s != kRegSuccess) return s;
            bool first = true;
            for (auto part : parts) {
                RegStatus s = FindChild(db, id, part, id);
                if (s == kRegFileNotFound) {
                    if (first && (parent.Access() & kKeyCreateSubKey) == 0) return kRegAccessDenied;
                    s = InsertChild(db, id, part, id);
                }
                if (s != kRegSuccess) return s;
                first = false;
            }
            return kRegSuccess;
        });
        if (status == kRegSuccess)
            out = RegKey::Adopt(static_cast<std::uintptr_t>(id), access, true);
        return status;
    });
}

RegStatus RegistrySetValue(const RegKey& key, std::u16string_view name, std::uint32_t type,
                           const void* data, std::size_t size) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    if ((key.Access() & kKeySetValue) == 0) return kRegAccessDenied;
    if (name.size() > kRegMaxValueNameChars || size > 0xFFFFFFFFu || (size && !data))
        return kRegInvalidParameter;
    return Store::Instance().With([&](sqlite3* db) -> RegStatus {
        return InWriteTransaction(db, [&]() -> RegStatus {
            if (RegStatus s = CheckKey(db, KeyId(key)); s != kRegSuccess) return s;
            Statement s(
                db,
                "INSERT INTO vals(key, name, fold, type, data) VALUES(?1, ?2, ?3, ?4, ?5) "
                "ON CONFLICT(key, fold) DO UPDATE SET type=excluded.type, data=excluded.data");
            const int rc = s.Bind(1, KeyId(key))
                               .Bind(2, Utf16ToUtf8(name))
                               .Bind(3, Fold(name))
                               .Bind(4, static_cast<std::int64_t>(type))
                               .BindBlob(5, data, size)
                               .Step();
            return rc == SQLITE_DONE ? kRegSuccess : FromSqlite(rc);
        });
    });
}

RegStatus RegistryQueryValue(const RegKey& key, std::u16string_view name, std::uint32_t* type,
                             void* data, std::uint32_t* size) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    if ((key.Access() & kKeyQueryValue) == 0) return kRegAccessDenied;
    if (data && !size) return kRegInvalidParameter;
    return Store::Instance().With([&](sqlite3* db) -> RegStatus {
        Statement s(db, "SELECT type, data FROM vals WHERE key=?1 AND fold=?2");
        const int rc = s.Bind(1, KeyId(key)).Bind(2, Fold(name)).Step();
        if (rc == SQLITE_DONE) {
            const RegStatus k = CheckKey(db, KeyId(key));
            return k == kRegSuccess ? kRegFileNotFound : k;
        }
        if (rc != SQLITE_ROW) return FromSqlite(rc);
        std::size_t length = 0;
        const void* bytes = s.Blob(1, length);
        if (type) *type = static_cast<std::uint32_t>(s.Int(0));
        const auto needed = static_cast<std::uint32_t>(length);
        if (data) {
            if (*size < needed) {
                *size = needed;
                return kRegMoreData;
            }
            if (length) std::memcpy(data, bytes, length);
        }
        if (size) *size = needed;
        return kRegSuccess;
    });
}

RegStatus RegistryDeleteValue(const RegKey& key, std::u16string_view name) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    if ((key.Access() & kKeySetValue) == 0) return kRegAccessDenied;
    return Store::Instance().With([&](sqlite3* db) -> RegStatus {
        return InWriteTransaction(db, [&]() -> RegStatus {
            if (RegStatus s = CheckKey(db, KeyId(key)); s != kRegSuccess) return s;
            Statement s(db, "DELETE FROM vals WHERE key=?1 AND fold=?2");
            const int rc = s.Bind(1, KeyId(key)).Bind(2, Fold(name)).Step();
            if (rc != SQLITE_DONE) return FromSqlite(rc);
            return sqlite3_changes(db) > 0 ? kRegSuccess : kRegFileNotFound;
        });
    });
}

namespace {

RegStatus EnumName(const RegKey& key, std::uint32_t index, std::u16string& name, const char* sql) {
    return Store::Instance().With([&](sqlite3* db) -> RegStatus {
        Statement s(db, sql);
        const int rc = s.Bind(1, KeyId(key)).Bind(2, static_cast<std::int64_t>(index)).Step();
        if (rc == SQLITE_ROW) {
            name = Utf8ToUtf16(s.Text(0));
            return kRegSuccess;
        }
        if (rc != SQLITE_DONE) return FromSqlite(rc);
        const RegStatus k = CheckKey(db, KeyId(key));
        return k == kRegSuccess ? kRegNoMoreItems : k;
    });
}

}  // namespace

RegStatus RegistryEnumKey(const RegKey& key, std::uint32_t index, std::u16string& name) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    if ((key.Access() & kKeyEnumerateSubKeys) == 0) return kRegAccessDenied;
    return EnumName(key, index, name,
                    "SELECT name FROM keys WHERE parent=?1 ORDER BY fold LIMIT 1 OFFSET ?2");
}

RegStatus RegistryEnumValue(const RegKey& key, std::uint32_t index, std::u16string& name) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    if ((key.Access() & kKeyQueryValue) == 0) return kRegAccessDenied;
    return EnumName(key, index, name,
                    "SELECT name FROM vals WHERE key=?1 ORDER BY rowid LIMIT 1 OFFSET ?2");
}

RegStatus RegistryDeleteTree(const RegKey& key, std::u16string_view subkey) {
    if (!key.IsOpen()) return kRegInvalidHandle;
    std::vector<std::u16string_view> parts;
    if (RegStatus s = SplitPath(subkey, parts); s != kRegSuccess) return s;
    return Store::Instance().With([&](sqlite3* db) -> RegStatus {
        return InWriteTransaction(db, [&]() -> RegStatus {
            std::int64_t id = KeyId(key);
            if (RegStatus s = CheckKey(db, id); s != kRegSuccess) return s;
            for (auto part : parts)
                if (RegStatus s = FindChild(db, id, part, id); s != kRegSuccess) return s;
            // The values of the whole tree go; the keys too, except the key itself when no
            // subkey was named.
            const std::int64_t keep = parts.empty() ? id : -1;
            const std::string deleteValues =
                std::string(kTreeCte) + "DELETE FROM vals WHERE key IN (SELECT id FROM tree)";
            const std::string deleteKeys =
                std::string(kTreeCte) +
                "DELETE FROM keys WHERE id IN (SELECT id FROM tree) AND id<>?2";
            Statement values(db, deleteValues.c_str());
            int rc = values.Bind(1, id).Step();
            if (rc != SQLITE_DONE) return FromSqlite(rc);
            Statement keys(db, deleteKeys.c_str());
            rc = keys.Bind(1, id).Bind(2, keep).Step();
            return rc == SQLITE_DONE ? kRegSuccess : FromSqlite(rc);
        });
    });
}

}  // namespace qvx::platform
