/*
 * Keeps the service's state in one SQLite file, behind a writer connection made with the store and
 * a pool of reader connections made on demand. Every public call goes through Access, which takes
 * this thread's reader while a ReadTransaction of this store runs. Otherwise it takes the
 * recursive store lock and the writer, so calls nested in Transaction reuse the lock that
 * Transaction already holds. Each SQL text is prepared once per connection through Db::Prepare and
 * bound through Stmt, which resets the statement when it goes. Text is UTF-8 inside SQL and UTF-16
 * qvString outside.
 */
#include "service/AdminStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <unordered_map>

#include "platform/Utf8.h"

namespace qvx::admind {
namespace {

// Exec runs this whole script on the writer at every open; the IF NOT EXISTS clauses make a second
// run change nothing in an existing file. COLLATE NOCASE on names makes lookups and the
// UNIQUE(kind, server_id, name) check ignore ASCII case, so Main and MAIN clash.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS admins(
  name TEXT PRIMARY KEY COLLATE NOCASE,
  hash TEXT NOT NULL,
  enabled INTEGER NOT NULL DEFAULT 1,
  failures INTEGER NOT NULL DEFAULT 0,      -- no longer used: failed logins are counted per source
  locked_until INTEGER NOT NULL DEFAULT 0); -- in memory (LoginThrottle)
CREATE TABLE IF NOT EXISTS items(
  kind TEXT NOT NULL,
  server_id INTEGER NOT NULL,
  id INTEGER NOT NULL,
  name TEXT NOT NULL COLLATE NOCASE,
  settings TEXT NOT NULL,
  running INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(kind, server_id, id),
  UNIQUE(kind, server_id, name));
CREATE TABLE IF NOT EXISTS memberships(
  server_id INTEGER NOT NULL,
  group_id INTEGER NOT NULL,
  user_id INTEGER NOT NULL,
  PRIMARY KEY(server_id, group_id, user_id));
CREATE INDEX IF NOT EXISTS memberships_by_user ON memberships(server_id, user_id);
CREATE TABLE IF NOT EXISTS client_sessions(
  seq INTEGER PRIMARY KEY AUTOINCREMENT,
  server_id INTEGER NOT NULL,
  record TEXT NOT NULL);
CREATE INDEX IF NOT EXISTS client_sessions_by_server ON client_sessions(server_id);
)sql";

// Converts UTF-16 text to the UTF-8 that the statements bind.
std::string Utf8(qvStringView text) { return platform::Utf16ToUtf8(text); }

// The store holds password hashes and the users' sealed passwords: it is made readable by its
// owner only, whatever the umask. SQLite gives its -wal and -shm files the mode of the store.
// A store made before with wider modes is narrowed, with those two files.
void KeepPrivate(const std::string& path) {
    // O_CREAT with 0600 creates a missing file before SQLite does, so it starts owner-only; the
    // umask can only clear more bits, never add any.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;  // sqlite3_open_v2 reports why
    struct stat info {};
    // Only the group and other bits are tested. The & 0700 keeps the owner's bits and drops the
    // file-type bits, so a store at 0644 becomes 0600.
    if (::fstat(fd, &info) == 0 && (info.st_mode & 077) != 0) ::fchmod(fd, info.st_mode & 0700);
    ::close(fd);
    // The side files exist only while or after a connection used WAL; a missing one fails stat and
    // is skipped.
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string side = path + suffix;
        if (::stat(side.c_str(), &info) == 0 && (info.st_mode & 077) != 0) ::chmod(side.c_str(), info.st_mode & 0700);
    }
}

qvString Column(sqlite3_stmt* stmt, int index) {
    // sqlite3_column_text must be called before sqlite3_column_bytes so that the byte count is of
    // the UTF-8 form; a NULL column gives a null pointer and so an empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, index));
    const int length = sqlite3_column_bytes(stmt, index);
    return text ? platform::Utf8ToUtf16(std::string_view(text, static_cast<std::size_t>(length))) : qvString();
}

}  // namespace

// One connection with its prepared statements, each reset after use.
class AdminStore::Db {
public:
    // The writer (reader false) narrows the file's modes, sets WAL and full sync and creates the
    // schema. A reader only opens, because the AdminStore constructor has already built the
    // writer, and with it the file, the schema and WAL mode, which SQLite keeps in the file.
    Db(const std::string& path, bool reader) {
        if (!reader) KeepPrivate(path);
        // NOMUTEX leaves serialisation to this code: the writer is used only under the store lock,
        // and a reader only by the thread that took it from the pool.
        if (sqlite3_open_v2(path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK) {
            // On most failures SQLite still returns a handle carrying the message, and that handle
            // must be closed; a null handle means SQLite could not allocate one.
            const std::string message = m_db ? sqlite3_errmsg(m_db) : "out of memory";
            sqlite3_close(m_db);
            throw StoreError("cannot open the store " + path + ": " + message);
        }
        // Waits up to ten seconds for a lock held by another connection, such as another process's
        // store, before a step fails with SQLITE_BUSY.
        sqlite3_busy_timeout(m_db, 10000);
        if (reader) return;
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        Exec(kSchema);
    }
    ~Db() {
        // Statements must be finalized before the connection closes, or sqlite3_close fails with
        // SQLITE_BUSY and leaves the connection open.
        for (auto& [sql, stmt] : m_statements) sqlite3_finalize(stmt);
        sqlite3_close(m_db);
    }

    // sqlite3_exec runs each semicolon-separated statement in turn, which lets kSchema go in as
    // one call; the message SQLite allocated is freed before the throw.
    void Exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : sqlite3_errmsg(m_db);
            sqlite3_free(error);
            throw StoreError(message);
        }
    }

    // A prepared statement, reset and unbound when the holder goes.
    class Stmt {
    public:
        // The statement comes from the connection's cache, so every Stmt made from the same SQL
        // pointer shares it; two Stmt on one text must not be alive at once.
        Stmt(Db& db, const char* sql) : m_db(db), m_stmt(db.Prepare(sql)) {}
        // Resets and unbinds on every exit, exceptions included, so that at its next use the
        // cached statement starts from its first row with no stale values.
        ~Stmt() {
            sqlite3_reset(m_stmt);
            sqlite3_clear_bindings(m_stmt);
        }
        Stmt(const Stmt&) = delete;
        Stmt& operator=(const Stmt&) = delete;

        Stmt& Bind(int index, std::int64_t value) {
            Check(sqlite3_bind_int64(m_stmt, index, value));
            return *this;
        }
        Stmt& Bind(int index, const std::string& text) {
            // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as the UTF-8
            // string from the qvStringView overload may be destroyed right after.
            Check(sqlite3_bind_text(m_stmt, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
            return *this;
        }
        Stmt& Bind(int index, qvStringView text) { return Bind(index, Utf8(text)); }
        // A kind is stored as its one-character enum value; SetRunning and DeleteItem write those
        // same letters literally in their SQL.
        Stmt& Bind(int index, ItemKind kind) { return Bind(index, std::string(1, static_cast<char>(kind))); }

        // True while a row is there.
        bool Step() {
            const int rc = sqlite3_step(m_stmt);
            if (rc == SQLITE_ROW) return true;
            if (rc == SQLITE_DONE) return false;
            // A violated UNIQUE or PRIMARY KEY, such as a second item name that differs only in
            // case, becomes StoreConflict, so callers can tell a taken name apart from other
            // failures.
            if (rc == SQLITE_CONSTRAINT) throw StoreConflict(sqlite3_errmsg(m_db.m_db));
            throw StoreError(sqlite3_errmsg(m_db.m_db));
        }
        // Steps to the end and drops any rows; this is for writes, which yield none.
        void Run() {
            while (Step()) {
            }
        }
        std::int64_t Int(int index) { return sqlite3_column_int64(m_stmt, index); }
        qvString Text(int index) { return Column(m_stmt, index); }
        // Returns the raw UTF-8 bytes with no conversion to UTF-16; used for the password hash.
        std::string Bytes(int index) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, index));
            return text ? std::string(text, static_cast<std::size_t>(sqlite3_column_bytes(m_stmt, index)))
                        : std::string();
        }

    private:
        void Check(int rc) {
            if (rc != SQLITE_OK) throw StoreError(sqlite3_errmsg(m_db.m_db));
        }
        Db& m_db;
        sqlite3_stmt* m_stmt;
    };

    // Counts the rows changed by the last statement finished on this connection, so it must be
    // read under the same Access as that statement.
    int Changes() { return sqlite3_changes(m_db); }

private:
    // The cache key is the pointer, not the text. Each call site passes a string literal whose
    // address does not change, so its SQL is prepared once per connection. PERSISTENT tells SQLite
    // the statement is kept for a long time.
    sqlite3_stmt* Prepare(const char* sql) {
        auto it = m_statements.find(sql);
        if (it != m_statements.end()) return it->second;
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
            throw StoreError(sqlite3_errmsg(m_db));
        m_statements.emplace(sql, stmt);
        return stmt;
    }

    sqlite3* m_db = nullptr;
    std::unordered_map<const char*, sqlite3_stmt*> m_statements;
};

using Stmt = AdminStore::Db::Stmt;

namespace {

// The reader connection of the read transaction this thread runs, if any.
struct ReaderSlot {
    const AdminStore* store = nullptr;
    AdminStore::Db* db = nullptr;
};
// Being thread_local, each thread sees only its own read transaction. The store pointer keeps a
// read transaction of one store from redirecting calls made on another.
thread_local ReaderSlot t_reader;

}  // namespace

// The connection a call uses: this thread's reader inside a read transaction, else the writer
// under the store's lock.
class AdminStore::Access {
public:
    // Inside this store's ReadTransaction no lock is taken, because the reader belongs to this
    // thread alone. Otherwise the lock is taken, and being recursive it can be taken again by a
    // call made inside Transaction on the same thread.
    explicit Access(AdminStore& store) {
        if (t_reader.store == &store) {
            m_db = t_reader.db;
        } else {
            m_lock = std::unique_lock(store.m_lock);
            m_db = store.m_db.get();
        }
    }
    Db& operator*() const { return *m_db; }
    Db* operator->() const { return m_db; }

private:
    // Empty on the reader path. It is held until the Access goes, and callers declare Access
    // before their Stmt, so the statement is reset while the lock is still held.
    std::unique_lock<std::recursive_mutex> m_lock;
    Db* m_db = nullptr;
};

// The writer is built here, so the file, its modes and the schema exist before any reader opens.
AdminStore::AdminStore(const std::string& path) : m_path(path), m_db(std::make_unique<Db>(path, false)) {}
AdminStore::~AdminStore() = default;

void AdminStore::ReadTransaction(const std::function<void()>& body) {
    std::unique_ptr<Db> reader;
    {
        // Only taking a reader from the pool and returning it are locked; body runs without the
        // pool lock or the store lock.
        std::lock_guard lock(m_readersLock);
        if (!m_readers.empty()) {
            reader = std::move(m_readers.back());
            m_readers.pop_back();
        }
    }
    // With no idle reader, a new connection is made, and it joins the pool once it has committed.
    if (!reader) reader = std::make_unique<Db>(m_path, true);
    // The previous slot is saved and restored, so a ReadTransaction nested in another, of this
    // store or of another, leaves the outer one in place when it ends.
    const ReaderSlot saved = t_reader;
    t_reader = ReaderSlot{this, reader.get()};
    try {
        // A plain BEGIN is deferred: under WAL the snapshot is fixed at the first read in body,
        // and every later read sees it whatever the writer commits meanwhile.
        reader->Exec("BEGIN");
        body();
        reader->Exec("COMMIT");
    } catch (...) {
        // After a failure the reader is not put back but destroyed with its unique_ptr, which
        // closes it. A failed ROLLBACK is swallowed, so the exception that goes on is the body's.
        try {
            reader->Exec("ROLLBACK");
        } catch (const StoreError&) {
        }
        t_reader = saved;
        throw;
    }
    t_reader = saved;
    std::lock_guard lock(m_readersLock);
    // Only a reader that committed returns to the pool.
    m_readers.push_back(std::move(reader));
}

void AdminStore::Transaction(const std::function<void()>& body) {
    // The store lock is held for the whole body, so other threads' calls wait and cannot
    // interleave with this command.
    std::lock_guard lock(m_lock);
    // IMMEDIATE takes SQLite's write lock at once, waiting up to the busy timeout if another
    // connection holds it. Without it, the failure could come later, when a read has to upgrade to
    // a write.
    m_db->Exec("BEGIN IMMEDIATE");
    try {
        body();
        m_db->Exec("COMMIT");
    } catch (...) {
        try {
            m_db->Exec("ROLLBACK");
        } catch (const StoreError&) {
            // The transaction is gone already (SQLite rolled it back itself).
        }
        throw;
    }
}

std::optional<AdminAccount> AdminStore::FindAdmin(qvStringView name) {
    Access db(*this);
    // Because name has COLLATE NOCASE, the match ignores case and the returned name keeps the
    // stored spelling.
    Stmt stmt(*db, "SELECT name, hash, enabled FROM admins WHERE name = ?1");
    stmt.Bind(1, name);
    if (!stmt.Step()) return std::nullopt;
    return AdminAccount{stmt.Text(0), stmt.Bytes(1), stmt.Int(2) != 0};
}

void AdminStore::PutAdmin(qvStringView name, const std::string& hash, bool enabled) {
    Access db(*this);
    // An upsert: a new name is inserted, and an existing one, in any case, gets the new hash and
    // flag while keeping its stored spelling and its other columns.
    Stmt stmt(*db,
              "INSERT INTO admins(name, hash, enabled) VALUES(?1, ?2, ?3) "
              "ON CONFLICT(name) DO UPDATE SET hash = ?2, enabled = ?3");
    stmt.Bind(1, name).Bind(2, hash).Bind(3, enabled ? 1 : 0).Run();
}

int AdminStore::AdminCount() {
    Access db(*this);
    Stmt stmt(*db, "SELECT count(*) FROM admins");
    // count(*) always yields one row; returning 0 when Step finds none is only a fallback.
    return stmt.Step() ? static_cast<int>(stmt.Int(0)) : 0;
}

namespace {

// Every SELECT whose rows come here lists server_id, id, name, settings and running in that order.
ItemRow ReadRow(Stmt& stmt) {
    return ItemRow{static_cast<std::uint32_t>(stmt.Int(0)), static_cast<std::uint32_t>(stmt.Int(1)), stmt.Text(2),
                   stmt.Text(3), stmt.Int(4) != 0};
}

}  // namespace

std::optional<ItemRow> AdminStore::FindItem(ItemKind kind, std::uint32_t serverId, qvStringView name) {
    Access db(*this);
    Stmt stmt(*db,
              "SELECT server_id, id, name, settings, running FROM items "
              "WHERE kind = ?1 AND server_id = ?2 AND name = ?3");
    stmt.Bind(1, kind).Bind(2, serverId).Bind(3, name);
    if (!stmt.Step()) return std::nullopt;
    return ReadRow(stmt);
}

std::optional<ItemRow> AdminStore::FindItemById(ItemKind kind, std::uint32_t serverId, std::uint32_t id) {
    Access db(*this);
    Stmt stmt(*db,
              "SELECT server_id, id, name, settings, running FROM items "
              "WHERE kind = ?1 AND server_id = ?2 AND id = ?3");
    stmt.Bind(1, kind).Bind(2, serverId).Bind(3, id);
    if (!stmt.Step()) return std::nullopt;
    return ReadRow(stmt);
}

std::vector<ItemRow> AdminStore::ListItems(ItemKind kind, std::uint32_t serverId) {
    Access db(*this);
    Stmt stmt(*db,
              "SELECT server_id, id, name, settings, running FROM items "
              "WHERE kind = ?1 AND server_id = ?2 ORDER BY id");
    stmt.Bind(1, kind).Bind(2, serverId);
    std::vector<ItemRow> rows;
    while (stmt.Step()) rows.push_back(ReadRow(stmt));
    return rows;
}

std::vector<ItemRow> AdminStore::ListNames(ItemKind kind, std::uint32_t serverId) {
    Access db(*this);
    Stmt stmt(*db,
              "SELECT server_id, id, name, '', running FROM items WHERE kind = ?1 AND server_id = ?2 ORDER BY id");
    stmt.Bind(1, kind).Bind(2, serverId);
    std::vector<ItemRow> rows;
    while (stmt.Step()) rows.push_back(ReadRow(stmt));
    return rows;
}

std::uint32_t AdminStore::NextId(ItemKind kind, std::uint32_t serverId, std::uint32_t floor) {
    Access db(*this);
    // coalesce turns the NULL max of no rows into 0.
    Stmt stmt(*db, "SELECT coalesce(max(id), 0) FROM items WHERE kind = ?1 AND server_id = ?2");
    stmt.Bind(1, kind).Bind(2, serverId);
    const std::int64_t largest = stmt.Step() ? stmt.Int(0) : 0;
    // The check keeps largest + 1 within uint32. The result is the larger of that and floor: with
    // ids up to 5 and floor 2 it is 6, and with no groups and floor 100 it is 100.
    if (largest >= 0xFFFFFFFELL) throw StoreError("no free id is left");
    return std::max<std::uint32_t>(floor, static_cast<std::uint32_t>(largest + 1));
}

void AdminStore::InsertItem(ItemKind kind, const ItemRow& row) {
    Access db(*this);
    Stmt stmt(*db,
              "INSERT INTO items(kind, server_id, id, name, settings, running) VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
    stmt.Bind(1, kind).Bind(2, row.serverId).Bind(3, row.id).Bind(4, row.name).Bind(5, row.settings);
    stmt.Bind(6, row.running ? 1 : 0).Run();
}

void AdminStore::UpdateItem(ItemKind kind, const ItemRow& row) {
    Access db(*this);
    // Only name and settings change and running is kept; when no row matches, nothing changes and
    // nothing is thrown. A new name that is already taken throws StoreConflict from Step.
    Stmt stmt(*db, "UPDATE items SET name = ?4, settings = ?5 WHERE kind = ?1 AND server_id = ?2 AND id = ?3");
    stmt.Bind(1, kind).Bind(2, row.serverId).Bind(3, row.id).Bind(4, row.name).Bind(5, row.settings).Run();
}

void AdminStore::SetRunning(std::uint32_t serverId, bool running) {
    Access db(*this);
    // Servers are the 'S' items with server_id 0, so serverId here is matched against the server's
    // own id.
    Stmt stmt(*db, "UPDATE items SET running = ?2 WHERE kind = 'S' AND server_id = 0 AND id = ?1");
    stmt.Bind(1, serverId).Bind(2, running ? 1 : 0).Run();
}

void AdminStore::DeleteItem(ItemKind kind, std::uint32_t serverId, std::uint32_t id) {
    Access db(*this);
    {
        Stmt stmt(*db, "DELETE FROM items WHERE kind = ?1 AND server_id = ?2 AND id = ?3");
        stmt.Bind(1, kind).Bind(2, serverId).Bind(3, id).Run();
    }
    switch (kind) {
    case ItemKind::Server: {
        // A server's id is the server_id of its groups, users, memberships and sessions, so id,
        // not serverId, is bound below.
        Stmt items(*db, "DELETE FROM items WHERE server_id = ?1 AND kind IN ('G', 'U')");
        items.Bind(1, id).Run();
        Stmt members(*db, "DELETE FROM memberships WHERE server_id = ?1");
        members.Bind(1, id).Run();
        Stmt sessions(*db, "DELETE FROM client_sessions WHERE server_id = ?1");
        sessions.Bind(1, id).Run();
        break;
    }
    case ItemKind::Group: {
        Stmt members(*db, "DELETE FROM memberships WHERE server_id = ?1 AND group_id = ?2");
        members.Bind(1, serverId).Bind(2, id).Run();
        break;
    }
    case ItemKind::User: {
        Stmt members(*db, "DELETE FROM memberships WHERE server_id = ?1 AND user_id = ?2");
        members.Bind(1, serverId).Bind(2, id).Run();
        break;
    }
    }
}

std::vector<std::uint32_t> AdminStore::GroupsOfUser(std::uint32_t serverId, std::uint32_t userId) {
    Access db(*this);
    // The memberships table has a rowid, which SQLite normally sets one above the largest so far,
    // so rowid order is the order of joining.
    Stmt stmt(*db, "SELECT group_id FROM memberships WHERE server_id = ?1 AND user_id = ?2 ORDER BY rowid");
    stmt.Bind(1, serverId).Bind(2, userId);
    std::vector<std::uint32_t> ids;
    while (stmt.Step()) ids.push_back(static_cast<std::uint32_t>(stmt.Int(0)));
    return ids;
}

std::vector<std::uint32_t> AdminStore::UsersOfGroup(std::uint32_t serverId, std::uint32_t groupId) {
    Access db(*this);
    Stmt stmt(*db, "SELECT user_id FROM memberships WHERE server_id = ?1 AND group_id = ?2 ORDER BY rowid");
    stmt.Bind(1, serverId).Bind(2, groupId);
    std::vector<std::uint32_t> ids;
    while (stmt.Step()) ids.push_back(static_cast<std::uint32_t>(stmt.Int(0)));
    return ids;
}

bool AdminStore::AddMembership(std::uint32_t serverId, std::uint32_t groupId, std::uint32_t userId) {
    Access db(*this);
    // OR IGNORE turns an existing membership into no change rather than a conflict, and Changes
    // then reports 0.
    Stmt stmt(*db, "INSERT OR IGNORE INTO memberships(server_id, group_id, user_id) VALUES(?1, ?2, ?3)");
    stmt.Bind(1, serverId).Bind(2, groupId).Bind(3, userId).Run();
    return db->Changes() > 0;
}

void AdminStore::RemoveMembership(std::uint32_t serverId, std::uint32_t groupId, std::uint32_t userId) {
    Access db(*this);
    Stmt stmt(*db, "DELETE FROM memberships WHERE server_id = ?1 AND group_id = ?2 AND user_id = ?3");
    stmt.Bind(1, serverId).Bind(2, groupId).Bind(3, userId).Run();
}

void AdminStore::AddClientSession(std::uint32_t serverId, qvStringView record) {
    Access db(*this);
    // seq is AUTOINCREMENT and never reused, so ClientSessions lists records in the order they
    // were added.
    Stmt stmt(*db, "INSERT INTO client_sessions(server_id, record) VALUES(?1, ?2)");
    stmt.Bind(1, serverId).Bind(2, record).Run();
}

std::vector<qvString> AdminStore::ClientSessions(std::uint32_t serverId) {
    Access db(*this);
    Stmt stmt(*db, "SELECT record FROM client_sessions WHERE server_id = ?1 ORDER BY seq");
    stmt.Bind(1, serverId);
    std::vector<qvString> records;
    while (stmt.Step()) records.push_back(stmt.Text(0));
    return records;
}

void AdminStore::ClearClientSessions(std::uint32_t serverId) {
    Access db(*this);
    Stmt stmt(*db, "DELETE FROM client_sessions WHERE server_id = ?1");
    stmt.Bind(1, serverId).Run();
}

}  // namespace qvx::admind
