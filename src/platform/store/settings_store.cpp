#include "platform/store/settings_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/core/checksum.h"
#include "platform/core/log.h"
#include "platform/core/printable.h"
#include "platform/store/checkpointer.h"

namespace kv {
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int kSchemaVersion = 1;
// The journal beside the database: writes that returned but may not be committed to it yet.
constexpr const char* kPendingSuffix = "-pending";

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

std::string quoted(const fs::path& file) {
    std::string text = file.string();
    text.insert(text.begin(), '\'');
    text.push_back('\'');
    return text;
}

fs::path withSuffix(const fs::path& file, std::string_view suffix) {
    fs::path result = file;
    result += std::string(suffix);
    return result;
}

bool pathExists(const fs::path& p) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(p, ec));
}

// A journal is left behind empty at every normal end; only one with records belongs to a store.
bool holdsPendingChanges(const fs::path& file) {
    std::error_code ec;
    const fs::path journal = withSuffix(file, kPendingSuffix);
    return pathExists(journal) && (fs::file_size(journal, ec) != 0 || ec);
}

// rename() that refuses to replace an existing target, so moving a file aside can never destroy
// an earlier moved-aside file. Returns 0 or an errno value.
int renameNoReplace(const fs::path& from, const fs::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // The file system cannot do it atomically; the store is used from one thread, so check first.
    if (pathExists(to)) return EEXIST;
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

int fsyncPath(const fs::path& p, int flags) {
    int fd = ::open(p.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return errno;
    int rc = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return rc;
}

fs::path parentOf(const fs::path& file) {
    fs::path dir = file.parent_path();
    return dir.empty() ? fs::path(".") : dir;
}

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
int execSql(sqlite3* db, const char* sql, std::string* why) {
    char* message = nullptr;
    int rc = sqlite3_exec(db, sql, nullptr, nullptr, &message);
    if (rc != SQLITE_OK && why) *why = message ? message : sqlite3_errstr(rc);
    sqlite3_free(message);
    return rc;
}

// Runs a pragma that answers with one text row and returns it (empty on failure, rc set).
std::string pragmaText(sqlite3* db, const char* sql, int* rc, std::string* why) {
    sqlite3_stmt* raw = nullptr;
    *rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    Statement s(raw);
    if (*rc != SQLITE_OK) {
        *why = sqlite3_errmsg(db);
        return {};
    }
    *rc = sqlite3_step(s.get());
    if (*rc == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(s.get(), 0);
        *rc = SQLITE_OK;
        return text ? reinterpret_cast<const char*>(text) : "";
    }
    if (*rc == SQLITE_DONE) {
        *rc = SQLITE_OK;
        return {};
    }
    *why = sqlite3_errmsg(db);
    return {};
}

enum class OpenFailure {
    None,
    Bad,          // not a store, or a damaged one: move it aside
    Unavailable,  // may well be a sound store that cannot be used right now: leave it alone
};

// Only what shows the file itself is not a sound store makes it Bad; everything else (I/O errors, a
// full disk, locks, permissions, memory) can pass.
std::string changes(size_t n) {
    return std::to_string(n) + (n == 1 ? " change" : " changes");
}

OpenFailure classify(int rc) {
    switch (rc & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
        case SQLITE_ERROR:
        case SQLITE_SCHEMA:
        case SQLITE_MISMATCH:
            return OpenFailure::Bad;
        default:
            return OpenFailure::Unavailable;
    }
}

// Failures that come from the value itself (too big, ...): writing it again cannot help.
bool isFaultOfTheValue(int rc) {
    switch (rc & 0xff) {
        case SQLITE_TOOBIG:
        case SQLITE_RANGE:
        case SQLITE_MISUSE:
        case SQLITE_CONSTRAINT:
            return true;
        default:
            return false;
    }
}

std::optional<int> intFrom(const char* type, sqlite3_stmt* s, int column) {
    if (std::strcmp(type, kTypeInt) != 0 || sqlite3_column_type(s, column) != SQLITE_INTEGER) {
        return std::nullopt;
    }
    sqlite3_int64 v = sqlite3_column_int64(s, column);
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
    return static_cast<int>(v);
}

std::optional<float> floatFrom(const char* type, sqlite3_stmt* s, int column) {
    if (std::strcmp(type, kTypeFloat) != 0) return std::nullopt;
    switch (sqlite3_column_type(s, column)) {
        case SQLITE_FLOAT:
            return static_cast<float>(sqlite3_column_double(s, column));
        case SQLITE_NULL:
            return std::numeric_limits<float>::quiet_NaN();
        default:
            return std::nullopt;
    }
}

std::optional<std::string> stringFrom(const char* type, sqlite3_stmt* s, int column) {
    if (std::strcmp(type, kTypeString) != 0 || sqlite3_column_type(s, column) != SQLITE_TEXT) {
        return std::nullopt;
    }
    const unsigned char* text = sqlite3_column_text(s, column);
    int size = sqlite3_column_bytes(s, column);
    return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(size));
}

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

// SQLite's busy handler for a connection. SQLite's own timeout sleeps whole milliseconds; the usual
// holder of a lock (the checkpointer's one-page commit, another game process's write) lets go within
// microseconds, so this naps briefly and gives up once the connection's `wait` has passed.
int waitForLock(void* connection, int count) {
    auto* c = static_cast<Connection*>(connection);
    const Clock::time_point now = Clock::now();
    if (count == 0) c->busySince = now;
    const milliseconds limit =
        c->ownCommit && c->ownCommit->load() ? std::max(c->wait, kOwnCommitWait) : c->wait;
    if (now - c->busySince >= limit) return 0;
    std::this_thread::sleep_for(std::chrono::microseconds(count < 20 ? 20 : 200));
    return 1;
}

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
int copyRows(Connection& from, Connection& to, int* copied) {
    *copied = 0;
    return from.eachRow([&](std::string_view key, const char*, sqlite3_stmt* s) {
        if (to.writeRow(key, s, 1) == SQLITE_OK) ++*copied;
        return SQLITE_OK;
    });
}

// A fresh schema in a private in-memory database (without a handle only if SQLite has no memory).
std::unique_ptr<Connection> makeMemoryConnection() {
    auto c = std::make_unique<Connection>();
    std::string why;
    int rc = sqlite3_open_v2(":memory:", &c->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) rc = execSql(c->db, kCreateSchemaSql, &why);
    if (rc == SQLITE_OK) rc = c->prepare(&why);
    if (rc != SQLITE_OK) {
        log::error(std::string("settings store (in memory) could not be set up: ") +
                   (why.empty() ? sqlite3_errstr(rc) : why));
        c = std::make_unique<Connection>();  // drops the half-made connection
    }
    return c;
}

struct OpenAttempt {
    // Set when failure is None; also when Unavailable and the contents could be read through it.
    std::unique_ptr<Connection> connection;
    OpenFailure failure = OpenFailure::None;
    std::string reason;
};

OpenAttempt fail(OpenFailure failure, std::string reason, std::unique_ptr<Connection> reader = nullptr) {
    OpenAttempt a;
    a.failure = failure;
    a.connection = std::move(reader);
    // SQLite's integrity reports run over several lines; the log wants one.
    for (char& c : reason) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    a.reason = std::move(reason);
    return a;
}

// Cheap look at the first bytes, so the log can say plainly what is wrong with the file before
// SQLite is involved at all.
OpenFailure checkHeader(const fs::path& file, std::string* reason) {
    std::error_code ec;
    fs::file_status st = fs::status(file, ec);
    if (!fs::is_regular_file(st)) {
        *reason = "it is not a regular file";
        return OpenFailure::Bad;
    }
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        // Nothing shows that the file is not a store; it may well be one that cannot be read now.
        *reason = std::string("it cannot be opened for reading (") + std::strerror(err) + ")";
        return OpenFailure::Unavailable;
    }
    static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    char head[16];
    ssize_t got = 0;
    int readErr = 0;
    while (got < 16) {
        ssize_t n = ::read(fd, head + got, sizeof head - static_cast<size_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readErr = errno;
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    if (readErr != 0) {
        *reason = std::string("it cannot be read (") + std::strerror(readErr) + ")";
        return OpenFailure::Unavailable;
    }
    if (got == 0) {
        *reason = "the file is empty";
        return OpenFailure::Bad;
    }
    if (got < 16 || std::memcmp(head, kMagic, sizeof kMagic) != 0) {
        *reason = "it is not a SQLite database";
        return OpenFailure::Bad;
    }
    return OpenFailure::None;
}

// Opens `target` (a path, or a URI with `flags` holding SQLITE_OPEN_URI) and checks that it holds a
// sound store whose statements can run. On None the connection is returned, waiting kOpenWait for locks.
OpenAttempt openSoundStore(const std::string& target, int flags) {
    auto c = std::make_unique<Connection>();
    int rc = sqlite3_open_v2(target.c_str(), &c->db, flags, nullptr);
    if (rc != SQLITE_OK) return fail(classify(rc), "SQLite cannot open it (" + c->message(rc) + ")");
    c->waitForLocks();
    c->wait = kOpenWait;

    std::string why;
    // The full check, not quick_check: that one does not compare an index with its table, so a few
    // damaged bytes in the key index pass it and hand the game keys that were never written. On a
    // store of 400 keys (60 KB, far more than the game keeps) the full check took 0.59 ms against
    // quick_check's 0.49 ms, once per start.
    std::string check = pragmaText(c->db, "PRAGMA integrity_check(1)", &rc, &why);
    if (rc != SQLITE_OK) return fail(classify(rc), "SQLite cannot read it (" + why + ")");
    if (check != "ok") return fail(OpenFailure::Bad, "it is damaged (integrity_check: " + check + ")");

    // The schema must hold at least the three documented columns; the statements below check the rest
    // (a key that is not unique, for one, makes the upsert fail to prepare).
    {
        sqlite3_stmt* raw = nullptr;
        rc = sqlite3_prepare_v2(c->db, "SELECT name FROM pragma_table_info('settings')", -1, &raw, nullptr);
        Statement s(raw);
        if (rc != SQLITE_OK) return fail(classify(rc), "SQLite cannot read it (" + c->message(rc) + ")");
        std::set<std::string> columns;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            columns.insert(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
        }
        if (rc != SQLITE_DONE) return fail(classify(rc), "SQLite cannot read it (" + c->message(rc) + ")");
        if (columns.empty()) return fail(OpenFailure::Bad, "it has no settings table");
        for (const char* name : {"key", "type", "value"}) {
            if (!columns.count(name)) {
                return fail(OpenFailure::Bad, std::string("its settings table has no '") + name + "' column");
            }
        }
    }
    rc = c->prepare(&why);
    if (rc != SQLITE_OK) return fail(classify(rc), "its settings table is not usable (" + why + ")");
    OpenAttempt ok;
    ok.connection = std::move(c);
    return ok;
}

// Opens an existing file and checks that it is a sound store that can be written now. When it is sound
// but cannot be written (read-only, locked by another process, a full disk, ...), the result is
// Unavailable and still carries the connection, so its contents can be read.
OpenAttempt openExistingStore(const fs::path& file) {
    std::string reason;
    if (OpenFailure f = checkHeader(file, &reason); f != OpenFailure::None) return fail(f, reason);
    OpenAttempt sound = openSoundStore(file.string(), SQLITE_OPEN_READWRITE);
    if (sound.failure == OpenFailure::Unavailable && ::access(parentOf(file).c_str(), W_OK) != 0) {
        // SQLite's own words ("unable to open database file") hide the usual cause: its -wal and -shm
        // files cannot be made in a folder that cannot be written.
        sound.reason += std::string("; its folder cannot be written (") + std::strerror(errno) + ")";
    }
    if (sound.failure != OpenFailure::None) return sound;
    std::unique_ptr<Connection> c = std::move(sound.connection);

    // From here on the file has proved to be a store; only now may anything change it (a bad file is
    // kept aside exactly as it was found), and nothing that fails from here on makes it a bad one.
    if (c->readOnly()) return fail(OpenFailure::Unavailable, "it is read-only", std::move(c));
    int rc = SQLITE_OK;
    std::string why;
    std::string mode = pragmaText(c->db, "PRAGMA journal_mode = WAL", &rc, &why);
    if (rc != SQLITE_OK) {
        return fail(OpenFailure::Unavailable, "SQLite cannot switch it to WAL mode (" + why + ")",
                    std::move(c));
    }
    if (mode != "wal") {
        return fail(OpenFailure::Unavailable, "SQLite kept it in " + mode + " mode, not WAL", std::move(c));
    }
    // A committed transaction reaches the WAL file before the call returns, so a crash of the game
    // loses nothing; only power loss can, and flush() covers that.
    rc = execSql(c->db, "PRAGMA synchronous = NORMAL", &why);
    if (rc != SQLITE_OK)
        return fail(OpenFailure::Unavailable, "SQLite cannot configure it (" + why + ")", std::move(c));
    // One commit now shows whether the file can be written at all (another process may hold the write
    // lock for good, the disk may be full), and starts the log, with its header synced, before the game
    // writes anything.
    rc = rewriteSchemaVersion(c->db, &why);
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        return fail(OpenFailure::Unavailable, "another process holds its write lock", std::move(c));
    }
    if (rc != SQLITE_OK)
        return fail(OpenFailure::Unavailable, "it cannot be written (" + why + ")", std::move(c));
    OpenAttempt ok;
    ok.connection = std::move(c);
    return ok;
}

// "file:" URI of a path, every byte outside the unreserved set percent-encoded.
std::string fileUri(const fs::path& file) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char ch : file.string()) {
        if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            uri += static_cast<char>(ch);
        } else {
            uri += '%';
            uri += kHex[ch >> 4];
            uri += kHex[ch & 15];
        }
    }
    return uri;
}

// A read-only connection that can read a sound store which cannot be opened for writing. A store in WAL
// mode needs its shared-memory file even to be read; where that file cannot be made (a read-only
// folder) and no log is left beside it, the database file alone holds everything, and SQLite may read
// it as unchanging.
std::unique_ptr<Connection> openForReading(const fs::path& file) {
    OpenAttempt a = openSoundStore(file.string(), SQLITE_OPEN_READONLY);
    if (a.failure == OpenFailure::None) return std::move(a.connection);
    std::error_code ec;
    const fs::path wal = withSuffix(file, "-wal");
    if (pathExists(wal) && fs::file_size(wal, ec) > 0) return nullptr;
    a = openSoundStore(fileUri(file) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    return a.failure == OpenFailure::None ? std::move(a.connection) : nullptr;
}

// Builds a new store next to `file` under a temporary name and renames it into place, so a crash
// at any moment leaves either no store file or a complete one, never an empty or half-made file
// that the next start would take for a broken store. On failure, says why in `why`.
bool createStoreFile(const fs::path& file, std::string* why) {
    const fs::path temp = withSuffix(file, ".new");
    // Leftovers of an earlier creation that was cut short; only this code makes these names.
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(withSuffix(temp, suffix), ec);

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    bool ok = rc == SQLITE_OK;
    if (!ok) *why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (ok) {
        // Settings rows are small. 1 KiB pages make the WAL frame that each commit writes a quarter
        // of the default size, which makes a write about a third faster. Nothing is synced or journaled
        // on the way: the file counts only once it is whole, synced and renamed into place below, and
        // the dozen syncs SQLite would make were most of a new player's extra start-up time.
        std::string script = std::string(
                                 "PRAGMA page_size = 1024; PRAGMA synchronous = OFF; "
                                 "PRAGMA journal_mode = MEMORY; BEGIN; ") +
                             kCreateSchemaSql + " PRAGMA user_version = " + std::to_string(kSchemaVersion) +
                             "; COMMIT;";
        ok = execSql(db, script.c_str(), why) == SQLITE_OK;
    }
    if (ok) {
        int prc = SQLITE_OK;
        std::string mode = pragmaText(db, "PRAGMA journal_mode = WAL", &prc, why);
        if (prc == SQLITE_OK && mode != "wal") *why = "SQLite kept the new file in " + mode + " mode";
        ok = prc == SQLITE_OK && mode == "wal";
    }
    // Closing the only connection folds the WAL back into the file.
    if (sqlite3_close(db) != SQLITE_OK && ok) {
        *why = sqlite3_errmsg(db);
        ok = false;
    }
    if (ok) {
        if (int err = fsyncPath(temp, O_RDWR); err != 0) {
            *why = std::string("cannot sync the new file (") + std::strerror(err) + ")";
            ok = false;
        }
    }
    if (ok) {
        if (int err = renameNoReplace(temp, file); err != 0) {
            *why = std::string("cannot move the new file into place (") + std::strerror(err) + ")";
            ok = false;
        }
    }
    if (!ok) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(withSuffix(temp, suffix), ec);
        return false;
    }
    fsyncPath(parentOf(file), O_RDONLY | O_DIRECTORY);
    return true;
}

// Renames `file` (when `withMain`) and its -wal/-shm/-pending companions to "<file>.broken-N..." with
// the first N that is free for all four. A WAL left behind would otherwise be replayed into the new
// store created in the file's place. Returns the new name of the main file, or nullopt with `why`.
std::optional<fs::path> moveAside(const fs::path& file, bool withMain, std::string* why) {
    for (int n = 1; n < 10000; ++n) {
        fs::path aside = withSuffix(file, ".broken-" + std::to_string(n));
        if (pathExists(aside) || pathExists(withSuffix(aside, "-wal")) ||
            pathExists(withSuffix(aside, "-shm")) || pathExists(withSuffix(aside, kPendingSuffix))) {
            continue;
        }
        if (withMain) {
            int err = renameNoReplace(file, aside);
            if (err == EEXIST) continue;
            if (err != 0) {
                *why = std::strerror(err);
                return std::nullopt;
            }
        }
        for (const char* suffix : {"-wal", "-shm", kPendingSuffix}) {
            fs::path companion = withSuffix(file, suffix);
            if (!pathExists(companion)) continue;
            if (int err = renameNoReplace(companion, withSuffix(aside, suffix)); err != 0) {
                *why = std::string("cannot move ") + quoted(companion) + " (" + std::strerror(err) + ")";
                return std::nullopt;
            }
        }
        fsyncPath(parentOf(file), O_RDONLY | O_DIRECTORY);
        return aside;
    }
    *why = "no free name to move it to";
    return std::nullopt;
}

}  // namespace

// The SQLite side of a store with a file: every call here runs on the store's own thread (or, while
// the store opens and closes, on the caller's).
class Backend {
public:
    fs::path file;      // where the settings are saved; empty when they live in memory only
    std::string label;  // how log lines name this store
    // The file's connection; null when there is none (in memory only, or read-only and let go).
    std::unique_ptr<Connection> disk;
    // While the file cannot be written: the working copy every call uses. For a store in memory only:
    // the store itself. Null while writes go straight to the file.
    std::unique_ptr<Connection> memory;
    std::unique_ptr<Checkpointer> checkpointer;
    // Keys changed in `memory` that the file does not have yet; `unsavedClearAll`: deleteAll() came
    // first. `unsavedReason` says why the last try to write them failed.
    std::set<std::string, std::less<>> unsaved;
    bool unsavedClearAll = false;
    std::string unsavedReason;
    Clock::time_point nextRetry;

    ~Backend() { stopCheckpoints(); }

    Connection& active() { return memory ? *memory : *disk; }
    size_t unsavedCount() const { return unsaved.size() + (unsavedClearAll ? 1 : 0); }

    // Writes go straight to `disk` from now on, with checkpoints on their own thread.
    void writeToDisk() {
        memory.reset();
        if (!checkpointer) {
            checkpointer = Checkpointer::start(file, label);
            if (checkpointer) {
                checkpointer->watch(disk->db);
                disk->ownCommit = &checkpointer->committing();
            }
        }
    }

    void stopCheckpoints() {
        if (checkpointer && disk) {
            checkpointer->unwatch(disk->db);
            disk->ownCommit = nullptr;
        }
        checkpointer.reset();
    }

    // The settings live in memory only from now on: nothing is written to the file any more.
    void letGoOfFile() {
        stopCheckpoints();
        disk.reset();
        file.clear();
        unsaved.clear();
        unsavedClearAll = false;
    }

    void logFailure(std::string_view what, std::optional<std::string_view> key,
                    const std::string& why) const {
        std::string line = "settings store " + label + ": could not ";
        line += what;
        if (key) {
            line += " '";
            line += *key;
            line += "'";
        }
        log::error(line + ": " + why);
    }

    // Reads through `op(connection)`, after a due attempt to write kept changes to the file.
    template <typename Op>
    void read(std::string_view what, std::optional<std::string_view> key, Op op) {
        retryIfDue(false, milliseconds(0));
        Connection& c = active();
        if (int rc = op(c); rc != SQLITE_OK) logFailure(what, key, c.message(rc));
    }

    // Applies a change (`op(connection)`, `key` empty for all keys) to the file, or while the file
    // cannot be written, to the working copy in memory, to be written to the file later.
    template <typename Op>
    void change(std::string_view what, std::optional<std::string_view> key, Op op) {
        if (!memory) {
            int rc = op(*disk);
            if (rc == SQLITE_OK) return;
            std::string why = disk->message(rc);
            if (isFaultOfTheValue(rc)) {
                logFailure(what, key, why);
                return;
            }
            keepInMemory(what, key, why);
        }
        if (int rc = op(*memory); rc != SQLITE_OK) {
            logFailure(what, key, memory->message(rc));
            return;
        }
        if (!file.empty()) {
            if (key) {
                unsaved.emplace(*key);
            } else {
                unsaved.clear();
                unsavedClearAll = true;
            }
        }
        retryIfDue(false, milliseconds(0));
    }

    // A write to the file failed for a reason that may pass: from now on every call works on a copy of
    // the file's contents in memory, and the changes are written to the file once it can be written.
    void keepInMemory(std::string_view what, std::optional<std::string_view> key, const std::string& why) {
        memory = makeMemoryConnection();
        int copied = 0;
        int rc = copyRows(*disk, *memory, &copied);
        std::string line = "settings store " + label + ": could not " + std::string(what);
        if (key) line += " '" + std::string(*key) + "'";
        line += " (" + why + ")";
        if (rc != SQLITE_OK) {
            // Values computed from a partial copy must never be written over the file's own.
            log::error(line + " and cannot read it either (" + disk->message(rc) +
                       "); keeping settings in memory for this session; nothing more is saved to it");
            letGoOfFile();
            return;
        }
        log::error(line + "; keeping changes in memory and writing them to the file once it can be written");
        unsavedReason = why;
        nextRetry = Clock::now() + kRetryInterval;
    }

    // Writes the kept changes to the file when a try is due (or `force`), waiting up to `wait` for its
    // write lock; on success every call goes to the file again.
    void retryIfDue(bool force, milliseconds wait) {
        if (!memory || file.empty()) return;
        const Clock::time_point now = Clock::now();
        if (!force && now < nextRetry) return;
        nextRetry = now + kRetryInterval;
        if (!disk || disk->readOnly()) {
            // Reopening checks the whole file: too slow for a frame, so only at a flush or the end.
            if (!force) return;
            OpenAttempt again = openExistingStore(file);
            if (again.failure != OpenFailure::None) {
                unsavedReason = again.reason;
                return;
            }
            disk = std::move(again.connection);
            disk->wait = kFrameWait;
        }
        WaitFor waiting(*disk, wait);
        std::string why;
        if (!writeUnsaved(&why)) {
            unsavedReason = why;
            return;
        }
        const size_t saved = unsavedCount();
        unsaved.clear();
        unsavedClearAll = false;
        writeToDisk();
        log::info("settings store " + label + " can be written again; saved " + changes(saved) +
                  " kept in memory");
    }

    // One transaction that gives the file every kept change.
    bool writeUnsaved(std::string* why) {
        int rc = sqlite3_exec(disk->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK && unsavedClearAll) rc = disk->run(disk->removeAll.get(), std::nullopt);
        for (auto it = unsaved.begin(); rc == SQLITE_OK && it != unsaved.end(); ++it) {
            rc = disk->copyKey(*memory, *it);
        }
        if (rc == SQLITE_OK) rc = sqlite3_exec(disk->db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return true;
        *why = (rc & 0xff) == SQLITE_BUSY ? "another process holds its write lock" : disk->message(rc);
        sqlite3_exec(disk->db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }

    // Makes every committed write durable against power loss; first tries to write kept changes.
    void flush() {
        if (file.empty()) return;
        if (memory) {
            retryIfDue(true, kFlushWait);
            if (memory) return;  // nothing of the file's own is waiting to be synced
        }
        Connection& db = *disk;
        WaitFor waiting(db, kFlushWait);
        if (checkpointer) checkpointer->releaseSnapshot();  // it would keep the log from emptying
        int logFrames = 0;
        int copied = 0;
        // TRUNCATE copies the whole WAL into the database file and syncs it, then empties the WAL.
        int rc = sqlite3_wal_checkpoint_v2(db.db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
        if (rc == SQLITE_OK) {
            // The emptied log gets its new header (and that header's sync) now, not in the next game write.
            rewriteSchemaVersion(db.db);
            return;
        }
        if (rc != SQLITE_BUSY) {
            logFailure("flush to disk", std::nullopt, db.message(rc));
            return;
        }
        // A reader (another process) kept the checkpoint from finishing. Every committed write is still
        // in the WAL, so syncing the WAL and the database file makes them durable all the same.
        for (int op : {SQLITE_FCNTL_JOURNAL_POINTER, SQLITE_FCNTL_FILE_POINTER}) {
            sqlite3_file* handle = nullptr;
            if (sqlite3_file_control(db.db, "main", op, &handle) != SQLITE_OK || !handle ||
                !handle->pMethods) {
                continue;
            }
            if (int src = handle->pMethods->xSync(handle, SQLITE_SYNC_NORMAL); src != SQLITE_OK) {
                logFailure("flush to disk", std::nullopt, sqlite3_errstr(src));
                return;
            }
        }
    }

    // A last try for kept changes; what still cannot be written is named in the log.
    void saveBeforeClosing() {
        if (!memory || file.empty() || unsavedCount() == 0) return;
        retryIfDue(true, kFlushWait);
        if (!memory) return;
        std::string keys;
        size_t named = 0;
        if (unsavedClearAll) {
            keys = "(all keys deleted)";
            ++named;
        }
        for (const std::string& k : unsaved) {
            if (named == kKeysNamed) {
                keys += ", ...";
                break;
            }
            keys += (named++ ? ", '" : "'") + k + "'";
        }
        log::error("settings store " + label + ": lost " + changes(unsavedCount()) +
                   " made while it could not be written (" + unsavedReason + "): " + keys);
    }
};

namespace {

using Impl = Backend;

std::unique_ptr<Impl> inMemoryImpl() {
    auto impl = std::make_unique<Impl>();
    impl->label = "(in memory)";
    impl->memory = makeMemoryConnection();
    return impl;
}

std::unique_ptr<Impl> fileImpl(const fs::path& file, std::unique_ptr<Connection> disk) {
    auto impl = std::make_unique<Impl>();
    impl->file = file;
    impl->label = quoted(file);
    impl->disk = std::move(disk);
    impl->disk->wait = kFrameWait;
    impl->writeToDisk();
    return impl;
}

}  // namespace

namespace {

// ---- Journal of changes not yet committed, and the store's own thread --------------------------------

enum class ChangeKind : std::uint8_t { SetInt = 1, SetFloat = 2, SetString = 3, Delete = 4, DeleteAll = 5 };

struct Change {
    ChangeKind kind = ChangeKind::SetInt;
    std::string key;  // empty for DeleteAll
    int intValue = 0;
    float floatValue = 0;
    std::string text;
};

// Applies a change to one connection. Returns SQLITE_OK or the failing code.
int applyTo(Connection& c, const Change& change) {
    const std::string_view key = change.key;
    switch (change.kind) {
        case ChangeKind::SetInt:
            return c.write(key, kTypeInt,
                           [v = change.intValue](sqlite3_stmt* s) { return sqlite3_bind_int(s, 3, v); });
        case ChangeKind::SetFloat:
            return c.write(key, kTypeFloat, [v = change.floatValue](sqlite3_stmt* s) {
                return std::isnan(v) ? sqlite3_bind_null(s, 3) : sqlite3_bind_double(s, 3, v);
            });
        case ChangeKind::SetString:
            return c.write(key, kTypeString, [&text = change.text](sqlite3_stmt* s) {
                // A non-null pointer even for an empty value: SQLite stores a null pointer as NULL, not "".
                return sqlite3_bind_text(s, 3, text.empty() ? "" : text.data(), static_cast<int>(text.size()),
                                         SQLITE_TRANSIENT);
            });
        case ChangeKind::Delete:
            return c.run(c.remove.get(), key);
        case ChangeKind::DeleteAll:
            return c.run(c.removeAll.get(), std::nullopt);
    }
    return SQLITE_MISUSE;
}

// Gives the store's SQLite side a run of changes in order: one transaction while the file is written
// directly; one change at a time, with every fallback of Backend::change(), otherwise or when that
// transaction fails (it is rolled back first, so nothing is applied twice).
void applyAll(Backend& b, const std::vector<const Change*>& changes) {
    if (!b.memory && b.disk && b.disk->db && changes.size() > 1 &&
        sqlite3_exec(b.disk->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK) {
        int rc = SQLITE_OK;
        for (const Change* c : changes) {
            rc = applyTo(*b.disk, *c);
            if (rc != SQLITE_OK) break;
        }
        if (rc == SQLITE_OK) rc = sqlite3_exec(b.disk->db, "COMMIT", nullptr, nullptr, nullptr);
        if (rc == SQLITE_OK) return;
        sqlite3_exec(b.disk->db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    for (const Change* c : changes) {
        const bool all = c->kind == ChangeKind::DeleteAll;
        const char* what = all                             ? "delete all keys"
                           : c->kind == ChangeKind::Delete ? "delete key"
                                                           : "store key";
        b.change(what, all ? std::nullopt : std::optional<std::string_view>(c->key),
                 [c](Connection& conn) { return applyTo(conn, *c); });
    }
}

// A journal record: body length (u32) | kind (u8) | key length (u32) | key | value | checksum (u64).
// The value is 4 bytes for an int or a float (its bits), the bytes of a string, nothing for a delete.
// The checksum (64-bit FNV-1a) covers everything before it, so a record cut short by a kill or left
// half-written shows itself.

template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

template <typename T>
bool take(std::string_view& in, T* value) {
    if (in.size() < sizeof *value) return false;
    std::memcpy(value, in.data(), sizeof *value);
    in.remove_prefix(sizeof *value);
    return true;
}

std::string encodeRecord(const Change& c) {
    std::string rec;
    rec.reserve(4 + 1 + 4 + c.key.size() + 4 + c.text.size() + 8);
    put<std::uint32_t>(rec, 0);  // length, set below
    put(rec, static_cast<std::uint8_t>(c.kind));
    put(rec, static_cast<std::uint32_t>(c.key.size()));
    rec += c.key;
    if (c.kind == ChangeKind::SetInt) put(rec, c.intValue);
    if (c.kind == ChangeKind::SetFloat) put(rec, c.floatValue);
    if (c.kind == ChangeKind::SetString) rec += c.text;
    const auto body = static_cast<std::uint32_t>(rec.size() - 4);
    std::memcpy(rec.data(), &body, sizeof body);
    put(rec, checksum64(rec));
    return rec;
}

// Reads records from the start of `bytes` into `out`, stopping at the first one that is cut short or
// fails its check (only the last one can be: records are appended whole, one at a time). Returns the
// length of the sound part.
size_t decodeRecords(std::string_view bytes, std::vector<Change>* out) {
    size_t sound = 0;
    for (;;) {
        std::string_view in = bytes.substr(sound);
        std::uint32_t body = 0;
        if (!take(in, &body) || in.size() < std::uint64_t{body} + 8) return sound;
        const size_t total = 4 + size_t{body} + 8;
        std::uint64_t sum = 0;
        std::string_view tail = bytes.substr(sound + 4 + body, 8);
        take(tail, &sum);
        if (sum != checksum64(bytes.substr(sound, 4 + size_t{body}))) return sound;
        std::string_view b = in.substr(0, body);
        std::uint8_t kind = 0;
        std::uint32_t keySize = 0;
        if (!take(b, &kind) || !take(b, &keySize) || b.size() < keySize) return sound;
        Change c;
        c.kind = static_cast<ChangeKind>(kind);
        c.key.assign(b.substr(0, keySize));
        b.remove_prefix(keySize);
        bool ok = false;
        switch (c.kind) {
            case ChangeKind::SetInt:
                ok = take(b, &c.intValue) && b.empty();
                break;
            case ChangeKind::SetFloat:
                ok = take(b, &c.floatValue) && b.empty();
                break;
            case ChangeKind::SetString:
                c.text.assign(b);
                ok = true;
                break;
            case ChangeKind::Delete:
            case ChangeKind::DeleteAll:
                ok = b.empty();
                break;
        }
        if (!ok) return sound;
        out->push_back(std::move(c));
        sound += total;
    }
}

// Reads the whole of the file behind `fd` into `bytes`; false (errno set) when a read fails.
bool readWhole(int fd, std::string* bytes) {
    bytes->clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes->size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes->append(buffer, static_cast<size_t>(n));
    }
}

// The journal's owner empties it only under a write lock on the whole file (an open file description's
// lock, so two stores of one process exclude each other too), and a store opened beside it reads the
// database and then the journal under a read lock: no change can be committed and cut from the journal
// in between, so the database with the journal replayed over it is everything written so far.
bool lockJournal(int fd, short type, bool wait) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0) return true;
        if (errno != EINTR) return false;
    }
}

// A value as the getters see it; `readable` is false for a row whose type and value do not match
// (hasKey() finds it, no getter returns it).
struct Stored {
    SettingType type = SettingType::Int;
    int intValue = 0;
    float floatValue = 0;
    std::string text;
    bool readable = true;
};

}  // namespace

// Every read is served from a map of the values. A write of a store with a file updates the map,
// appends one record to the journal beside the database (one write() on an O_APPEND descriptor: once
// it returns, the bytes belong to the system and survive a kill of the process) and hands the change
// to the store's own thread, which commits it to SQLite and empties the journal once everything in it
// is committed. A write that cannot be journalled is committed before the call returns, as the
// journal would otherwise be the only place it lives.
class SettingsStoreImpl {
public:
    SettingsStoreImpl() = default;  // in memory only: the map is the store

    explicit SettingsStoreImpl(std::unique_ptr<Backend> backend) {
        if (backend->file.empty()) return;  // nothing to keep beyond this session: the map alone
        backend_ = std::move(backend);
        journal_ = withSuffix(backend_->file, kPendingSuffix);
        const int othersJournal = openJournal();
        if (othersJournal < 0) {
            loadValues(backend_->active());
        } else {
            loadBesideOwner(othersJournal);
        }
        onFile_ = writesGoToFile();
        thread_ = std::thread([this] { work(); });
    }

    ~SettingsStoreImpl() {
        if (!backend_) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
        backend_->saveBeforeClosing();
        std::lock_guard<std::mutex> lock(mutex_);
        emptyJournalIfDone(true);
        if (journalFd_ >= 0) ::close(journalFd_);
    }

    SettingsStoreImpl(const SettingsStoreImpl&) = delete;
    SettingsStoreImpl& operator=(const SettingsStoreImpl&) = delete;

    const Stored* find(std::string_view key) const {
        auto it = values_.find(key);
        return it == values_.end() ? nullptr : &it->second;
    }
    const std::map<std::string, Stored, std::less<>>& values() const { return values_; }

    void record(Change change) {
        remember(change);
        if (!backend_) return;
        // (A record's length field is 32 bits; values anywhere near that are committed directly.)
        std::string rec;
        if (onFile_.load(std::memory_order_relaxed) && change.key.size() + change.text.size() < (1u << 30))
            rec = encodeRecord(change);
        std::unique_lock<std::mutex> lock(mutex_);
        const bool journalled = !rec.empty() && append(rec);
        const std::uint64_t ticket = enqueue(Task::Apply, std::move(change));
        if (!journalled) {
            waitFor(lock, ticket);
            return;
        }
        // Woken after the lock is let go, so the thread does not wake only to wait for it.
        lock.unlock();
        wake_.notify_one();
    }

    void flush() {
        if (!backend_) return;
        std::unique_lock<std::mutex> lock(mutex_);
        waitFor(lock, enqueue(Task::Flush, {}));
    }

    size_t unsavedChanges() {
        if (!backend_) return 0;
        std::unique_lock<std::mutex> lock(mutex_);
        waitFor(lock, enqueue(Task::Count, {}));
        return counted_;
    }

    const fs::path& file() {
        static const fs::path none;
        if (!backend_) return none;
        std::unique_lock<std::mutex> lock(mutex_);
        waitFor(lock, queued_);  // the thread may have had to let go of the file
        return backend_->file;
    }

private:
    enum class Task { Apply, Flush, Count };
    struct Queued {
        Task task;
        Change change;
    };

    void remember(const Change& c) {
        switch (c.kind) {
            case ChangeKind::Delete: {
                auto it = values_.find(c.key);
                if (it != values_.end()) values_.erase(it);
                return;
            }
            case ChangeKind::DeleteAll:
                values_.clear();
                return;
            default:
                break;
        }
        auto it = values_.find(c.key);
        if (it == values_.end()) it = values_.emplace(c.key, Stored{}).first;
        Stored& v = it->second;
        v.readable = true;
        v.type = c.kind == ChangeKind::SetInt     ? SettingType::Int
                 : c.kind == ChangeKind::SetFloat ? SettingType::Float
                                                  : SettingType::String;
        v.intValue = c.intValue;
        v.floatValue = c.floatValue;
        v.text = c.text;
    }

    void loadValues(Connection& c) {
        std::vector<std::string> unreadable;
        int rc = c.eachRow([&](std::string_view key, const char* type, sqlite3_stmt* s) {
            Stored v;
            if (auto i = intFrom(type, s, 2)) {
                v.intValue = *i;
            } else if (auto f = floatFrom(type, s, 2)) {
                v.type = SettingType::Float;
                v.floatValue = *f;
            } else if (auto t = stringFrom(type, s, 2)) {
                v.type = SettingType::String;
                v.text = std::move(*t);
            } else {
                v.readable = false;
                unreadable.push_back("'" + printable(key) + "' (" + printable(type) + ")");
            }
            values_.emplace(std::string(key), std::move(v));
            return SQLITE_OK;
        });
        if (rc != SQLITE_OK) backend_->logFailure("read its settings", std::nullopt, c.message(rc));
        if (!unreadable.empty()) {
            // Named once at the start: the getters answer these keys with the caller's default.
            constexpr std::size_t named = 8;
            std::string line = "settings store " + backend_->label + ": " +
                               std::to_string(unreadable.size()) +
                               (unreadable.size() == 1 ? " value cannot be read" : " values cannot be read") +
                               " (an int beyond 32 bits, or a type and value that do not match); read as "
                               "their defaults:";
            for (std::size_t i = 0; i < unreadable.size() && i < named; ++i) line += " " + unreadable[i];
            if (unreadable.size() > named)
                line += " and " + std::to_string(unreadable.size() - named) + " more";
            log::warning(line);
        }
    }

    bool writesGoToFile() const { return !backend_->memory && !backend_->file.empty(); }

    // Opens the journal, replays what a killed session left in it, and empties it once that is committed.
    // A store already open on the same file (in another process, or another handle in this one) keeps
    // the journal to itself (a lock on the file): this one then commits every write before it returns,
    // and gets back the journal's descriptor to read the changes waiting there (-1 otherwise).
    int openJournal() {
        const fs::path& path = journal_;
        const std::string name = "settings store " + backend_->label;
        int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) {
            if (writesGoToFile()) {
                log::warning(name + ": cannot open its journal " + quoted(path) + " (" +
                             std::strerror(errno) + "); every write is committed before it returns");
            }
            return -1;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            log::warning(name + ": is open elsewhere, which keeps its journal " + quoted(path) +
                         "; every write is committed before it returns");
            return fd;
        }
        std::string bytes;
        if (!readWhole(fd, &bytes)) {
            log::error(name + ": cannot read its journal " + quoted(path) + " (" + std::strerror(errno) +
                       "); left it in place, every write is committed before it returns");
            ::close(fd);
            return -1;
        }
        std::vector<Change> replayed;
        const size_t sound = decodeRecords(bytes, &replayed);
        if (sound < bytes.size()) {
            log::warning(name + ": the last record of its journal " + quoted(path) +
                         " was cut short and is left out");
        }
        if (!replayed.empty()) {
            std::vector<const Change*> run;
            for (const Change& c : replayed) run.push_back(&c);
            applyAll(*backend_, run);
            log::info(name + ": committed " + changes(replayed.size()) + " left in its journal");
        }
        journalFd_ = fd;
        journalSize_ = sound;
        // A cut-short record must go, or the records appended after it could never be read back.
        if (sound < bytes.size() && ::ftruncate(fd, static_cast<off_t>(sound)) != 0) journalUsable_ = false;
        if (sound < bytes.size() || !replayed.empty()) {
            std::lock_guard<std::mutex> lock(mutex_);
            emptyJournalIfDone(true);
        }
        return -1;
    }

    // Beside a store that is open elsewhere: its changes that returned but are not committed yet are
    // in its journal, so they are read over the database's values (and left for it to commit).
    void loadBesideOwner(int fd) {
        const bool locked = lockJournal(fd, F_RDLCK, true);
        loadValues(backend_->active());
        std::string bytes;
        std::vector<Change> waiting;
        if (locked && readWhole(fd, &bytes)) {
            decodeRecords(bytes, &waiting);
        } else {
            log::warning("settings store " + backend_->label + ": cannot read the journal " +
                         quoted(journal_) + " of the store open elsewhere (" + std::strerror(errno) +
                         "); its latest changes may be missing here");
        }
        ::close(fd);  // lets go of the read lock
        for (const Change& c : waiting) remember(c);
    }

    // Appends a record (under mutex_). On failure the journal is as before and the caller commits.
    bool append(const std::string& rec) {
        if (journalFd_ < 0 || !journalUsable_) return false;
        ssize_t n;
        do {
            n = ::write(journalFd_, rec.data(), rec.size());
        } while (n < 0 && errno == EINTR);
        if (n == static_cast<ssize_t>(rec.size())) {
            journalSize_ += rec.size();
            journalWarned_ = false;
            return true;
        }
        const int err = n < 0 ? errno : ENOSPC;
        // Part of a record would hide every record after it from a replay.
        if (n > 0 && ::ftruncate(journalFd_, static_cast<off_t>(journalSize_)) != 0) journalUsable_ = false;
        if (!journalWarned_) {
            journalWarned_ = true;
            log::warning("settings store " + backend_->label + ": cannot add to its journal " +
                         quoted(journal_) + " (" + std::strerror(err) +
                         "); committing writes before they return");
        }
        return false;
    }

    std::uint64_t enqueue(Task task, Change change) {
        queue_.push_back(Queued{task, std::move(change)});
        return ++queued_;
    }

    void waitFor(std::unique_lock<std::mutex>& lock, std::uint64_t ticket) {
        wake_.notify_one();
        done_.wait(lock, [&] { return completed_ >= ticket; });
    }

    // Under mutex_: once every journalled change is committed to the file, the journal is emptied. The
    // lock keeps appends out meanwhile, so no record is cut away before its change is committed. While
    // a store opened beside this one reads the journal, it stays as it is (the next batch tries again;
    // committed records replay to the values they already have) unless `waitForReaders`.
    void emptyJournalIfDone(bool waitForReaders = false) {
        if (journalFd_ < 0 || !queue_.empty() || !writesGoToFile()) return;
        if (journalSize_ == 0 && journalUsable_) return;
        // (A file system without such locks has no reader to wait for: the journal is emptied anyway.)
        if (!lockJournal(journalFd_, F_WRLCK, waitForReaders) && (errno == EAGAIN || errno == EACCES)) return;
        if (::ftruncate(journalFd_, 0) == 0) {
            journalSize_ = 0;
            journalUsable_ = true;
        }
        lockJournal(journalFd_, F_UNLCK, false);
    }

    // The store's own thread: commits queued changes in batches, answers flushes and counts, and while
    // the file cannot be written, tries again every second.
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                if (stop_) return;
                if (!onFile_ && !backend_->file.empty()) {
                    if (!wake_.wait_for(lock, kRetryInterval, [&] { return stop_ || !queue_.empty(); })) {
                        lock.unlock();
                        backend_->retryIfDue(false, milliseconds(0));
                        lock.lock();
                        onFile_ = writesGoToFile();
                        emptyJournalIfDone();
                    }
                } else {
                    wake_.wait(lock, [&] { return stop_ || !queue_.empty(); });
                }
                continue;
            }
            std::deque<Queued> batch;
            batch.swap(queue_);
            lock.unlock();
            run(batch);
            lock.lock();
            completed_ += batch.size();
            onFile_ = writesGoToFile();
            emptyJournalIfDone();
            done_.notify_all();
        }
    }

    void run(std::deque<Queued>& batch) {
        std::vector<const Change*> changes;
        auto commit = [&] {
            if (changes.empty()) return;
            applyAll(*backend_, changes);
            changes.clear();
        };
        for (Queued& q : batch) {
            if (q.task == Task::Apply) {
                changes.push_back(&q.change);
                continue;
            }
            commit();
            if (q.task == Task::Flush) {
                backend_->flush();
                // Changes still in the journal only (the file cannot be written) survive power loss too.
                if (backend_->memory && journalFd_ >= 0) ::fdatasync(journalFd_);
            } else {
                counted_ = backend_->unsavedCount();
            }
        }
        commit();
        // Due or not, a try to write kept changes: the thread may be woken too often to ever time out.
        backend_->retryIfDue(false, milliseconds(0));
    }

    std::map<std::string, Stored, std::less<>> values_;  // main thread only
    std::unique_ptr<Backend> backend_;                   // null in memory only; the thread's own
    fs::path journal_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;  // work for the thread
    std::condition_variable done_;  // the thread finished tasks
    // Guarded by mutex_:
    std::deque<Queued> queue_;
    std::uint64_t queued_ = 0;
    std::uint64_t completed_ = 0;
    bool stop_ = false;
    int journalFd_ = -1;  // -1: no journal, every write is committed before it returns
    size_t journalSize_ = 0;
    bool journalUsable_ = true;  // false while a cut-short record could not be cut away
    bool journalWarned_ = false;
    size_t counted_ = 0;  // the thread's answer to the last count
    // Written by the thread, read by writes: the file is being written (otherwise writes go to the
    // in-memory copy, committed before they return, as they were without a journal).
    std::atomic<bool> onFile_{false};
};

SettingsStore::SettingsStore(std::unique_ptr<SettingsStoreImpl> impl) : impl_(std::move(impl)) {}
SettingsStore::~SettingsStore() = default;

std::unique_ptr<SettingsStore> SettingsStore::inMemory() {
    return std::unique_ptr<SettingsStore>(new SettingsStore(std::make_unique<SettingsStoreImpl>()));
}

std::unique_ptr<SettingsStore> SettingsStore::open(const fs::path& file) {
    auto wrap = [](std::unique_ptr<Impl> impl) {
        return std::unique_ptr<SettingsStore>(
            new SettingsStore(std::make_unique<SettingsStoreImpl>(std::move(impl))));
    };
    const std::string name = "settings store " + quoted(file);
    const char* const inMemoryTail = "; keeping settings in memory for this session";

    if (file.empty()) {
        log::error(std::string("settings store: no file given") + inMemoryTail);
        return wrap(inMemoryImpl());
    }
    std::error_code ec;
    fs::file_status st = fs::status(file, ec);
    if (fs::is_directory(st)) {
        log::error(name + " is a directory, not a store file; left it in place" + inMemoryTail);
        return wrap(inMemoryImpl());
    }

    if (!fs::exists(st)) {
        std::string why;
        if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);  // failure shows below
        // A WAL without its database belongs to a store that is gone; it must not be replayed into
        // the new one.
        if (pathExists(withSuffix(file, "-wal")) || pathExists(withSuffix(file, "-shm")) ||
            holdsPendingChanges(file)) {
            if (auto aside = moveAside(file, false, &why)) {
                log::warning(name + " is missing but its WAL files were there; moved them next to " +
                             quoted(*aside));
            } else {
                log::error(name + " is missing and its stale WAL files cannot be moved (" + why + ")" +
                           inMemoryTail);
                return wrap(inMemoryImpl());
            }
        }
        if (!createStoreFile(file, &why)) {
            log::error(name + " cannot be created (" + why + ")" + inMemoryTail);
            return wrap(inMemoryImpl());
        }
        OpenAttempt fresh = openExistingStore(file);
        if (fresh.failure != OpenFailure::None) {
            log::error(name + " was created but cannot be opened (" + fresh.reason + ")" + inMemoryTail);
            return wrap(inMemoryImpl());
        }
        log::info(name + " created");
        return wrap(fileImpl(file, std::move(fresh.connection)));
    }

    OpenAttempt existing = openExistingStore(file);
    if (existing.failure == OpenFailure::None) return wrap(fileImpl(file, std::move(existing.connection)));

    if (existing.failure == OpenFailure::Unavailable) {
        std::unique_ptr<Connection> reader = std::move(existing.connection);
        if (!reader) reader = openForReading(file);
        if (!reader) {
            log::error(name + " cannot be used right now (" + existing.reason + "); left it untouched" +
                       inMemoryTail);
            return wrap(inMemoryImpl());
        }
        auto impl = inMemoryImpl();
        int copied = 0;
        int rc = copyRows(*reader, *impl->memory, &copied);
        if (rc != SQLITE_OK) {
            log::error(name + " cannot be used right now (" + existing.reason + ") and cannot be read (" +
                       reader->message(rc) + "); left it untouched" + inMemoryTail);
            return wrap(inMemoryImpl());
        }
        impl->file = file;
        impl->label = quoted(file);
        // A connection that can write later (a lock let go, space freed) is kept for the tries; a
        // read-only one is opened again at a flush and at the end.
        if (!reader->readOnly()) {
            reader->wait = kFrameWait;
            impl->disk = std::move(reader);
        }
        impl->unsavedReason = existing.reason;
        impl->nextRetry = Clock::now() + kRetryInterval;
        log::error(name + " cannot be written right now (" + existing.reason +
                   "); left it untouched and working on an in-memory copy of its " + std::to_string(copied) +
                   " settings; changes are written to it once it can be written");
        return wrap(std::move(impl));
    }

    existing.connection.reset();  // let go of the file before moving it
    std::string why;
    std::optional<fs::path> aside = moveAside(file, true, &why);
    if (!aside) {
        log::error(name + " is not a usable store (" + existing.reason + ") and cannot be moved aside (" +
                   why + "); left it untouched" + inMemoryTail);
        return wrap(inMemoryImpl());
    }
    std::string prefix =
        name + " is not a usable store (" + existing.reason + "); moved it to " + quoted(*aside);
    if (!createStoreFile(file, &why)) {
        log::error(prefix + " but cannot create a new one (" + why + ")" + inMemoryTail);
        return wrap(inMemoryImpl());
    }
    OpenAttempt fresh = openExistingStore(file);
    if (fresh.failure != OpenFailure::None) {
        log::error(prefix + " but cannot open the new one (" + fresh.reason + ")" + inMemoryTail);
        return wrap(inMemoryImpl());
    }
    log::error(prefix + " and started an empty store");
    return wrap(fileImpl(file, std::move(fresh.connection)));
}

int SettingsStore::getInt(std::string_view key, int defaultValue) const {
    const Stored* v = impl_->find(key);
    return v && v->readable && v->type == SettingType::Int ? v->intValue : defaultValue;
}

float SettingsStore::getFloat(std::string_view key, float defaultValue) const {
    const Stored* v = impl_->find(key);
    return v && v->readable && v->type == SettingType::Float ? v->floatValue : defaultValue;
}

std::string SettingsStore::getString(std::string_view key, std::string_view defaultValue) const {
    const Stored* v = impl_->find(key);
    return v && v->readable && v->type == SettingType::String ? v->text : std::string(defaultValue);
}

void SettingsStore::setInt(std::string_view key, int value) {
    Change c;
    c.kind = ChangeKind::SetInt;
    c.key.assign(key);
    c.intValue = value;
    impl_->record(std::move(c));
}

void SettingsStore::setFloat(std::string_view key, float value) {
    Change c;
    c.kind = ChangeKind::SetFloat;
    c.key.assign(key);
    c.floatValue = value;
    impl_->record(std::move(c));
}

void SettingsStore::setString(std::string_view key, std::string_view value) {
    Change c;
    c.kind = ChangeKind::SetString;
    c.key.assign(key);
    c.text.assign(value);
    impl_->record(std::move(c));
}

bool SettingsStore::hasKey(std::string_view key) const {
    return impl_->find(key) != nullptr;
}

void SettingsStore::deleteKey(std::string_view key) {
    Change c;
    c.kind = ChangeKind::Delete;
    c.key.assign(key);
    impl_->record(std::move(c));
}

void SettingsStore::deleteAll() {
    Change c;
    c.kind = ChangeKind::DeleteAll;
    impl_->record(std::move(c));
}

void SettingsStore::flush() {
    impl_->flush();
}

std::vector<SettingEntry> SettingsStore::entries() const {
    std::vector<SettingEntry> result;
    for (const auto& [key, v] : impl_->values()) {
        if (!v.readable) continue;  // only what the getters would return, so a dump and the game agree
        SettingEntry e;
        e.key = key;
        e.type = v.type;
        if (v.type == SettingType::Int) e.intValue = v.intValue;
        if (v.type == SettingType::Float) e.floatValue = v.floatValue;
        if (v.type == SettingType::String) e.stringValue = v.text;
        result.push_back(std::move(e));
    }
    return result;
}

const fs::path& SettingsStore::file() const {
    return impl_->file();
}

size_t SettingsStore::unsavedChanges() const {
    return impl_->unsavedChanges();
}

namespace {

// Empty until first used or installed: a game that installs its file store at start never builds
// the in-memory one (an SQLite database of its own).
std::unique_ptr<SettingsStore>& installedSettings() {
    static std::unique_ptr<SettingsStore> store;
    return store;
}

}  // namespace

SettingsStore& settings() {
    std::unique_ptr<SettingsStore>& store = installedSettings();
    if (!store) store = SettingsStore::inMemory();
    return *store;
}

void installSettings(std::unique_ptr<SettingsStore> store) {
    installedSettings() = store ? std::move(store) : SettingsStore::inMemory();
}

}  // namespace kv
