#pragma once
// The settings table in SQLite: its schema, the store's timing rules, the connection with the store's
// cached statements, and the reading of stored values through the type they were written with.
// Private to the store.
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kv::store {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kSchemaVersion = 1;

// How long a call may wait for a lock that someone else holds. During a frame: enough for the
// background checkpointer's one-page commit or another game process's write (well under a
// millisecond), and short enough that a lock held for good costs a frame no more than this.
constexpr milliseconds kFrameWait{2};
// The checkpointer's own rare commit (one page and the log header's sync) is waited for, however slow
// the disk is: giving up would put the game's write in memory only.
constexpr milliseconds kOwnCommitWait{200};
// Opening, flushing and closing are not frames: they ride out a checkpoint or a short transaction of
// another process.
constexpr milliseconds kOpenWait{250};
constexpr milliseconds kFlushWait{500};
// While the file cannot be written, changes wait in memory, and writing them is tried again this
// often (and at every flush and at the end).
constexpr milliseconds kRetryInterval{1000};
// How many keys a log line names when changes are lost.
constexpr size_t kKeysNamed = 8;

// Keep in step with the schema documented in settings_store.h.
constexpr const char* kCreateSchemaSql =
    "CREATE TABLE settings ("
    " key TEXT PRIMARY KEY NOT NULL,"
    " type TEXT NOT NULL CHECK (type IN ('int', 'float', 'string')),"
    " value,"
    " CHECK ((type = 'int' AND typeof(value) = 'integer') OR"
    "        (type = 'float' AND typeof(value) IN ('real', 'null')) OR"
    "        (type = 'string' AND typeof(value) = 'text'))"
    ");";

constexpr const char* kTypeInt = "int";
constexpr const char* kTypeFloat = "float";
constexpr const char* kTypeString = "string";

struct StatementDeleter {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

// Resets a cached statement when the call that used it ends, whatever way it ends, so no statement
// keeps a read transaction open between calls (that would hold back checkpoints).
class StatementUse {
public:
    explicit StatementUse(sqlite3_stmt* s) : s_(s) {}
    ~StatementUse() {
        if (s_) {
            sqlite3_reset(s_);
            sqlite3_clear_bindings(s_);
        }
    }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    sqlite3_stmt* s_;
};

// Runs SQL without results. Returns SQLITE_OK or the failing code, with the message in `why`.
int execSql(sqlite3* db, const char* sql, std::string* why);
// Runs a pragma that answers with one text row and returns it (empty on failure, rc set).
std::string pragmaText(sqlite3* db, const char* sql, int* rc, std::string* why);
// Failures that come from the value itself (too big, ...): writing it again cannot help.
bool isFaultOfTheValue(int rc);
// A stored value read through the type it was written with; empty when the row holds another type.
std::optional<int> intFrom(const char* type, sqlite3_stmt* s, int column);
std::optional<float> floatFrom(const char* type, sqlite3_stmt* s, int column);
std::optional<std::string> stringFrom(const char* type, sqlite3_stmt* s, int column);

class Connection;
int waitForLock(void* connection, int count);

// One SQLite connection with the store's cached statements. Every operation returns SQLITE_OK or the
// failing code; the caller decides what a failure means.
class Connection {
public:
    sqlite3* db = nullptr;  // null only if SQLite had no memory for it
    Statement get, has, updateValue, update, upsert, remove, removeAll, all;
    milliseconds wait = kFrameWait;  // see waitForLock()
    Clock::time_point busySince;
    const std::atomic<bool>* ownCommit = nullptr;  // the checkpointer holds the write lock

    Connection() = default;
    ~Connection() {
        // Statements go first: a connection with live statements does not close.
        for (Statement* s : {&get, &has, &updateValue, &update, &upsert, &remove, &removeAll, &all})
            s->reset();
        if (db) sqlite3_close_v2(db);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void waitForLocks() { sqlite3_busy_handler(db, waitForLock, this); }
    bool readOnly() const { return db && sqlite3_db_readonly(db, "main") == 1; }
    std::string message(int rc) const { return db ? sqlite3_errmsg(db) : sqlite3_errstr(rc); }

    // Prepares the cached statements; fails if the schema cannot serve them.
    int prepare(std::string* why) {
        struct Wanted {
            Statement* slot;
            const char* sql;
        };
        const Wanted wanted[] = {
            {&get, "SELECT type, value FROM settings WHERE key = ?1"},
            {&has, "SELECT 1 FROM settings WHERE key = ?1"},
            {&updateValue, "UPDATE settings SET value = ?3 WHERE key = ?1 AND type = ?2"},
            {&update, "UPDATE settings SET type = ?2, value = ?3 WHERE key = ?1"},
            {&upsert,
             "INSERT INTO settings (key, type, value) VALUES (?1, ?2, ?3) "
             "ON CONFLICT (key) DO UPDATE SET type = excluded.type, value = excluded.value"},
            {&remove, "DELETE FROM settings WHERE key = ?1"},
            {&removeAll, "DELETE FROM settings"},
            {&all, "SELECT key, type, value FROM settings ORDER BY key"},
        };
        for (const Wanted& w : wanted) {
            sqlite3_stmt* raw = nullptr;
            int rc = sqlite3_prepare_v3(db, w.sql, -1, SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
            if (rc != SQLITE_OK) {
                *why = sqlite3_errmsg(db);
                sqlite3_finalize(raw);
                return rc;
            }
            w.slot->reset(raw);
        }
        return SQLITE_OK;
    }

    static int bindKey(sqlite3_stmt* s, std::string_view key) {
        return sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
    }

    // Looks the key up: `*found` is `read(type, statement)` on a hit (its value is column 1), else empty.
    template <typename T, typename Read>
    int lookup(std::string_view key, Read read, std::optional<T>* found) {
        if (!db) return SQLITE_NOMEM;
        sqlite3_stmt* s = get.get();
        StatementUse use(s);
        if (int rc = bindKey(s, key); rc != SQLITE_OK) return rc;
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return SQLITE_OK;
        if (rc != SQLITE_ROW) return rc;
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        *found = read(type ? type : "", s);
        return SQLITE_OK;
    }

    int contains(std::string_view key, bool* found) {
        if (!db) return SQLITE_NOMEM;
        sqlite3_stmt* s = has.get();
        StatementUse use(s);
        if (int rc = bindKey(s, key); rc != SQLITE_OK) return rc;
        int rc = sqlite3_step(s);
        *found = rc == SQLITE_ROW;
        return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Commits key, type and value (bound by `bindValue` as ?3). An existing key, the usual case, takes a
    // plain UPDATE: every run of the upsert makes SQLite allocate and free some 150 KB of buffers, which
    // (measured) more than doubles the cost of a write. A key that keeps its type, the usual case of
    // that, has its value set alone: a statement that sets the type checks the type's IN list, which
    // SQLite builds as a temporary table at every run (half of an in-memory write). The upsert stays
    // for new keys, where it also covers another writer adding the key in between.
    template <typename BindValue>
    int write(std::string_view key, const char* type, BindValue bindValue) {
        if (!db) return SQLITE_NOMEM;
        for (sqlite3_stmt* s : {updateValue.get(), update.get(), upsert.get()}) {
            StatementUse use(s);
            int rc = bindKey(s, key);
            if (rc == SQLITE_OK) rc = sqlite3_bind_text(s, 2, type, -1, SQLITE_STATIC);
            if (rc == SQLITE_OK) rc = bindValue(s);
            if (rc != SQLITE_OK) return rc;
            rc = sqlite3_step(s);
            if (rc != SQLITE_DONE) return rc;
            if (s != upsert.get() && sqlite3_changes(db) > 0) break;
        }
        return SQLITE_OK;
    }

    // Writes the row that `row` stands on (type in `typeColumn`, value in the next) under `key`.
    int writeRow(std::string_view key, sqlite3_stmt* row, int typeColumn) {
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(row, typeColumn));
        sqlite3_value* value = sqlite3_column_value(row, typeColumn + 1);
        return write(key, type ? type : "",
                     [value](sqlite3_stmt* s) { return sqlite3_bind_value(s, 3, value); });
    }

    // Runs a change statement, with the key bound when given.
    int run(sqlite3_stmt* s, std::optional<std::string_view> key) {
        if (!db) return SQLITE_NOMEM;
        StatementUse use(s);
        if (key) {
            if (int rc = bindKey(s, *key); rc != SQLITE_OK) return rc;
        }
        int rc = sqlite3_step(s);
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }

    // Gives this connection `from`'s row of `key`, or deletes it here when `from` has none.
    int copyKey(Connection& from, std::string_view key) {
        sqlite3_stmt* s = from.get.get();
        StatementUse use(s);
        if (int rc = bindKey(s, key); rc != SQLITE_OK) return rc;
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return run(remove.get(), key);
        if (rc != SQLITE_ROW) return rc;
        return writeRow(key, s, 0);
    }

    // Calls `each(key, type, statement)` for every row in key order; the value is column 2.
    template <typename Each>
    int eachRow(Each each) {
        if (!db) return SQLITE_NOMEM;
        sqlite3_stmt* s = all.get();
        StatementUse use(s);
        int rc;
        while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
            const unsigned char* key = sqlite3_column_text(s, 0);
            std::string_view k(reinterpret_cast<const char*>(key),
                               static_cast<size_t>(sqlite3_column_bytes(s, 0)));
            const char* type = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
            if (int erc = each(k, type ? type : "", s); erc != SQLITE_OK) return erc;
        }
        return rc == SQLITE_DONE ? SQLITE_OK : rc;
    }
};

// SQLite's busy handler for a connection: naps briefly and gives up once the connection's `wait` has
// passed (longer while the checkpointer's own commit holds the lock).
int waitForLock(void* connection, int count);

// Sets how long a connection waits for locks, for one scope.
class WaitFor {
public:
    WaitFor(Connection& c, milliseconds wait) : c_(c), old_(c.wait) { c.wait = wait; }
    ~WaitFor() { c_.wait = old_; }
    WaitFor(const WaitFor&) = delete;
    WaitFor& operator=(const WaitFor&) = delete;

private:
    Connection& c_;
    milliseconds old_;
};

// Copies every row of `from` into `to` (rows that break the documented typing stay behind: no getter
// would return them). Returns SQLITE_OK or the failing code of reading `from`.
int copyRows(Connection& from, Connection& to, int* copied);
// A fresh schema in a private in-memory database (without a handle only if SQLite has no memory).
std::unique_ptr<Connection> makeMemoryConnection();

// "1 change", "3 changes", as log lines count them.
std::string changes(size_t n);

}  // namespace kv::store
