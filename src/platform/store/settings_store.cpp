#include "platform/store/settings_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <set>
#include <system_error>
#include <utility>

#include "platform/core/log.h"

namespace kv {
namespace fs = std::filesystem;

namespace {

constexpr int kSchemaVersion = 1;
// Long enough to ride out a sqlite3 client reading the file, short enough not to freeze a frame
// for long when something holds the file.
constexpr int kBusyTimeoutMs = 500;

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

bool isBusyLike(int rc) {
    switch (rc & 0xff) {
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
        case SQLITE_NOMEM:
        case SQLITE_INTERRUPT:
        case SQLITE_FULL:
            return true;
        default:
            return false;
    }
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
    Bad,          // the file is not a usable store: move it aside
    Unavailable,  // the file may be fine but cannot be used right now (locked, no memory, disk full)
};

}  // namespace

class SettingsStoreImpl {
public:
    sqlite3* db = nullptr;
    fs::path file;      // empty for in memory
    std::string label;  // how log lines name this store
    Statement get, has, update, upsert, remove, removeAll, all;

    ~SettingsStoreImpl() {
        // Statements go first: a connection with live statements does not close.
        get.reset();
        has.reset();
        update.reset();
        upsert.reset();
        remove.reset();
        removeAll.reset();
        all.reset();
        if (db) sqlite3_close_v2(db);
    }

    // Prepares the cached statements; fails if the schema cannot serve them.
    int prepare(std::string* why) {
        struct Wanted {
            Statement* slot;
            const char* sql;
        };
        const Wanted wanted[] = {
            {&get, "SELECT type, value FROM settings WHERE key = ?1"},
            {&has, "SELECT 1 FROM settings WHERE key = ?1"},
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

    // `what` is e.g. "store key"; `key`, when given, is named after it.
    void logFailure(std::string_view what, std::optional<std::string_view> key, int rc) const {
        std::string line = "settings store " + label + ": could not ";
        line += what;
        if (key) {
            line += " '";
            line += *key;
            line += "'";
        }
        line += ": ";
        line += db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        log::error(line);
    }

    bool bindKey(sqlite3_stmt* s, std::string_view key) const {
        return sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT) ==
               SQLITE_OK;
    }

    // Looks the key up and calls `read(type, valueColumnStatement)` on a hit. Returns its result,
    // or nullopt for an absent key or a failed read (which is logged).
    template <typename T, typename Read>
    std::optional<T> lookup(std::string_view key, Read read) const {
        if (!db) return std::nullopt;
        sqlite3_stmt* s = get.get();
        StatementUse use(s);
        if (!bindKey(s, key)) {
            logFailure("read key", key, SQLITE_NOMEM);
            return std::nullopt;
        }
        int rc = sqlite3_step(s);
        if (rc == SQLITE_DONE) return std::nullopt;
        if (rc != SQLITE_ROW) {
            logFailure("read key", key, rc);
            return std::nullopt;
        }
        const char* type = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
        return read(type ? type : "", s);
    }

    // Commits key, type and value (bound by `bindValue` as ?3). An existing key, the usual case, takes
    // a plain UPDATE: every run of the upsert makes SQLite allocate and free some 150 KB of buffers,
    // which (measured) more than doubles the cost of a write. The upsert stays for new keys, where it
    // also covers another writer adding the key in between.
    template <typename BindValue>
    void write(std::string_view key, const char* type, BindValue bindValue) {
        if (!db) {
            logFailure("store key", key, SQLITE_CANTOPEN);
            return;
        }
        for (sqlite3_stmt* s : {update.get(), upsert.get()}) {
            StatementUse use(s);
            if (!bindKey(s, key) || sqlite3_bind_text(s, 2, type, -1, SQLITE_STATIC) != SQLITE_OK ||
                bindValue(s) != SQLITE_OK) {
                logFailure("store key", key, SQLITE_NOMEM);
                return;
            }
            int rc = sqlite3_step(s);
            if (rc != SQLITE_DONE) {
                logFailure("store key", key, rc);
                return;
            }
            if (s == update.get() && sqlite3_changes(db) > 0) return;
        }
    }

    void runChange(sqlite3_stmt* s, std::string_view action, std::optional<std::string_view> key) {
        if (!db) {
            logFailure(action, key, SQLITE_CANTOPEN);
            return;
        }
        StatementUse use(s);
        if (key && !bindKey(s, *key)) {
            logFailure(action, key, SQLITE_NOMEM);
            return;
        }
        int rc = sqlite3_step(s);
        if (rc != SQLITE_DONE) logFailure(action, key, rc);
    }
};

namespace {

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

using Impl = SettingsStoreImpl;

struct OpenAttempt {
    std::unique_ptr<Impl> impl;  // set when failure is None
    OpenFailure failure = OpenFailure::None;
    std::string reason;
};

OpenFailure classify(int rc) {
    return isBusyLike(rc) ? OpenFailure::Unavailable : OpenFailure::Bad;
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
        *reason = std::string("it cannot be opened for reading (") + std::strerror(err) + ")";
        bool transient = err == EMFILE || err == ENFILE || err == ENOMEM || err == EINTR || err == EAGAIN;
        return transient ? OpenFailure::Unavailable : OpenFailure::Bad;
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
        return OpenFailure::Bad;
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

OpenAttempt fail(OpenFailure failure, std::string reason) {
    OpenAttempt a;
    a.failure = failure;
    // SQLite's integrity reports run over several lines; the log wants one.
    for (char& c : reason) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    a.reason = std::move(reason);
    return a;
}

// Opens an existing file and checks that it is a healthy, writable store.
OpenAttempt openExistingStore(const fs::path& file) {
    std::string reason;
    if (OpenFailure f = checkHeader(file, &reason); f != OpenFailure::None) return fail(f, reason);

    auto impl = std::make_unique<Impl>();
    impl->file = file;
    impl->label = quoted(file);
    int rc = sqlite3_open_v2(file.c_str(), &impl->db, SQLITE_OPEN_READWRITE, nullptr);
    if (rc != SQLITE_OK) {
        return fail(classify(rc), std::string("SQLite cannot open it (") +
                                      (impl->db ? sqlite3_errmsg(impl->db) : sqlite3_errstr(rc)) + ")");
    }
    sqlite3_busy_timeout(impl->db, kBusyTimeoutMs);
    if (sqlite3_db_readonly(impl->db, "main") == 1) {
        return fail(OpenFailure::Bad, "it cannot be written (read-only)");
    }

    std::string why;
    std::string check = pragmaText(impl->db, "PRAGMA quick_check(1)", &rc, &why);
    if (rc != SQLITE_OK) return fail(classify(rc), "SQLite cannot read it (" + why + ")");
    if (check != "ok") return fail(OpenFailure::Bad, "it is damaged (quick_check: " + check + ")");

    // The schema must hold at least the three documented columns; the statements below check the rest
    // (a key that is not unique, for one, makes the upsert fail to prepare).
    {
        sqlite3_stmt* raw = nullptr;
        rc =
            sqlite3_prepare_v2(impl->db, "SELECT name FROM pragma_table_info('settings')", -1, &raw, nullptr);
        Statement s(raw);
        if (rc != SQLITE_OK) {
            return fail(classify(rc),
                        std::string("SQLite cannot read it (") + sqlite3_errmsg(impl->db) + ")");
        }
        std::set<std::string> columns;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            columns.insert(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
        }
        if (rc != SQLITE_DONE) {
            return fail(classify(rc),
                        std::string("SQLite cannot read it (") + sqlite3_errmsg(impl->db) + ")");
        }
        if (columns.empty()) return fail(OpenFailure::Bad, "it has no settings table");
        for (const char* name : {"key", "type", "value"}) {
            if (!columns.count(name)) {
                return fail(OpenFailure::Bad, std::string("its settings table has no '") + name + "' column");
            }
        }
    }

    rc = impl->prepare(&why);
    if (rc != SQLITE_OK) return fail(classify(rc), "its settings table is not usable (" + why + ")");

    // Only now that the file has proved to be a store may anything change it: a bad file is kept
    // aside exactly as it was found.
    std::string mode = pragmaText(impl->db, "PRAGMA journal_mode = WAL", &rc, &why);
    if (rc != SQLITE_OK) return fail(classify(rc), "SQLite cannot switch it to WAL mode (" + why + ")");
    if (mode != "wal") return fail(OpenFailure::Unavailable, "SQLite kept it in " + mode + " mode, not WAL");
    // A committed transaction reaches the WAL file before the call returns, so a crash of the game
    // loses nothing; only power loss can, and flush() covers that.
    rc = execSql(impl->db, "PRAGMA synchronous = NORMAL", &why);
    if (rc != SQLITE_OK) return fail(classify(rc), "SQLite cannot configure it (" + why + ")");

    OpenAttempt ok;
    ok.impl = std::move(impl);
    return ok;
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
        // of the default size, which makes a write about a third faster.
        std::string script = std::string("PRAGMA page_size = 1024; BEGIN; ") + kCreateSchemaSql +
                             " PRAGMA user_version = " + std::to_string(kSchemaVersion) + "; COMMIT;";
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

// Renames `file` (when `withMain`) and its -wal/-shm companions to "<file>.broken-N..." with the
// first N that is free for all three. A WAL left behind would otherwise be replayed into the new
// store created in the file's place. Returns the new name of the main file, or nullopt with `why`.
std::optional<fs::path> moveAside(const fs::path& file, bool withMain, std::string* why) {
    for (int n = 1; n < 10000; ++n) {
        fs::path aside = withSuffix(file, ".broken-" + std::to_string(n));
        if (pathExists(aside) || pathExists(withSuffix(aside, "-wal")) ||
            pathExists(withSuffix(aside, "-shm"))) {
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
        for (const char* suffix : {"-wal", "-shm"}) {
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

// A fresh schema in a private in-memory database. Null impl->db only if SQLite has no memory left.
std::unique_ptr<Impl> makeInMemory() {
    auto impl = std::make_unique<Impl>();
    impl->label = "(in memory)";
    std::string why;
    int rc = sqlite3_open_v2(":memory:", &impl->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc == SQLITE_OK) rc = execSql(impl->db, kCreateSchemaSql, &why);
    if (rc == SQLITE_OK) rc = impl->prepare(&why);
    if (rc != SQLITE_OK) {
        log::error(std::string("settings store (in memory) could not be set up: ") +
                   (why.empty() ? sqlite3_errstr(rc) : why));
        impl = std::make_unique<Impl>();  // drops the half-made connection
        impl->label = "(in memory)";
    }
    return impl;
}

}  // namespace

SettingsStore::SettingsStore(std::unique_ptr<SettingsStoreImpl> impl) : impl_(std::move(impl)) {}
SettingsStore::~SettingsStore() = default;

std::unique_ptr<SettingsStore> SettingsStore::inMemory() {
    return std::unique_ptr<SettingsStore>(new SettingsStore(makeInMemory()));
}

std::unique_ptr<SettingsStore> SettingsStore::open(const fs::path& file) {
    auto wrap = [](std::unique_ptr<Impl> impl) {
        return std::unique_ptr<SettingsStore>(new SettingsStore(std::move(impl)));
    };
    const std::string name = "settings store " + quoted(file);
    const char* const inMemoryTail = "; keeping settings in memory for this session";

    if (file.empty()) {
        log::error(std::string("settings store: no file given") + inMemoryTail);
        return wrap(makeInMemory());
    }
    std::error_code ec;
    fs::file_status st = fs::status(file, ec);
    if (fs::is_directory(st)) {
        log::error(name + " is a directory, not a store file; left it in place" + inMemoryTail);
        return wrap(makeInMemory());
    }

    if (!fs::exists(st)) {
        std::string why;
        if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);  // failure shows below
        // A WAL without its database belongs to a store that is gone; it must not be replayed into
        // the new one.
        if (pathExists(withSuffix(file, "-wal")) || pathExists(withSuffix(file, "-shm"))) {
            if (auto aside = moveAside(file, false, &why)) {
                log::warning(name + " is missing but its WAL files were there; moved them next to " +
                             quoted(*aside));
            } else {
                log::error(name + " is missing and its stale WAL files cannot be moved (" + why + ")" +
                           inMemoryTail);
                return wrap(makeInMemory());
            }
        }
        if (!createStoreFile(file, &why)) {
            log::error(name + " cannot be created (" + why + ")" + inMemoryTail);
            return wrap(makeInMemory());
        }
        OpenAttempt fresh = openExistingStore(file);
        if (fresh.failure != OpenFailure::None) {
            log::error(name + " was created but cannot be opened (" + fresh.reason + ")" + inMemoryTail);
            return wrap(makeInMemory());
        }
        log::info(name + " created");
        return wrap(std::move(fresh.impl));
    }

    OpenAttempt existing = openExistingStore(file);
    if (existing.failure == OpenFailure::None) return wrap(std::move(existing.impl));
    existing.impl.reset();  // let go of the file before moving it

    if (existing.failure == OpenFailure::Unavailable) {
        log::error(name + " cannot be used right now (" + existing.reason + "); left it untouched" +
                   inMemoryTail);
        return wrap(makeInMemory());
    }

    std::string why;
    std::optional<fs::path> aside = moveAside(file, true, &why);
    if (!aside) {
        log::error(name + " is not a usable store (" + existing.reason + ") and cannot be moved aside (" +
                   why + "); left it untouched" + inMemoryTail);
        return wrap(makeInMemory());
    }
    std::string prefix =
        name + " is not a usable store (" + existing.reason + "); moved it to " + quoted(*aside);
    if (!createStoreFile(file, &why)) {
        log::error(prefix + " but cannot create a new one (" + why + ")" + inMemoryTail);
        return wrap(makeInMemory());
    }
    OpenAttempt fresh = openExistingStore(file);
    if (fresh.failure != OpenFailure::None) {
        log::error(prefix + " but cannot open the new one (" + fresh.reason + ")" + inMemoryTail);
        return wrap(makeInMemory());
    }
    log::error(prefix + " and started an empty store");
    return wrap(std::move(fresh.impl));
}

int SettingsStore::getInt(std::string_view key, int defaultValue) const {
    return impl_->lookup<int>(key, [](const char* type, sqlite3_stmt* s) { return intFrom(type, s, 1); })
        .value_or(defaultValue);
}

float SettingsStore::getFloat(std::string_view key, float defaultValue) const {
    return impl_->lookup<float>(key, [](const char* type, sqlite3_stmt* s) { return floatFrom(type, s, 1); })
        .value_or(defaultValue);
}

std::string SettingsStore::getString(std::string_view key, std::string_view defaultValue) const {
    auto found = impl_->lookup<std::string>(
        key, [](const char* type, sqlite3_stmt* s) { return stringFrom(type, s, 1); });
    return found ? std::move(*found) : std::string(defaultValue);
}

void SettingsStore::setInt(std::string_view key, int value) {
    impl_->write(key, kTypeInt, [value](sqlite3_stmt* s) { return sqlite3_bind_int(s, 3, value); });
}

void SettingsStore::setFloat(std::string_view key, float value) {
    impl_->write(key, kTypeFloat, [value](sqlite3_stmt* s) {
        return std::isnan(value) ? sqlite3_bind_null(s, 3) : sqlite3_bind_double(s, 3, value);
    });
}

void SettingsStore::setString(std::string_view key, std::string_view value) {
    impl_->write(key, kTypeString, [value](sqlite3_stmt* s) {
        // A non-null pointer even for an empty view: SQLite stores a null pointer as NULL, not "".
        return sqlite3_bind_text(s, 3, value.empty() ? "" : value.data(), static_cast<int>(value.size()),
                                 SQLITE_TRANSIENT);
    });
}

bool SettingsStore::hasKey(std::string_view key) const {
    if (!impl_->db) return false;
    sqlite3_stmt* s = impl_->has.get();
    StatementUse use(s);
    if (!impl_->bindKey(s, key)) {
        impl_->logFailure("read key", key, SQLITE_NOMEM);
        return false;
    }
    int rc = sqlite3_step(s);
    if (rc == SQLITE_ROW) return true;
    if (rc != SQLITE_DONE) impl_->logFailure("read key", key, rc);
    return false;
}

void SettingsStore::deleteKey(std::string_view key) {
    impl_->runChange(impl_->remove.get(), "delete key", key);
}

void SettingsStore::deleteAll() {
    impl_->runChange(impl_->removeAll.get(), "delete all keys", std::nullopt);
}

void SettingsStore::flush() {
    if (!impl_->db || impl_->file.empty()) return;
    int logFrames = 0;
    int copied = 0;
    // TRUNCATE copies the whole WAL into the database file and syncs it, then empties the WAL.
    int rc = sqlite3_wal_checkpoint_v2(impl_->db, "main", SQLITE_CHECKPOINT_TRUNCATE, &logFrames, &copied);
    if (rc == SQLITE_OK) return;
    if (rc != SQLITE_BUSY) {
        impl_->logFailure("flush to disk", std::nullopt, rc);
        return;
    }
    // A reader (another process) kept the checkpoint from finishing. Every committed write is still
    // in the WAL, so syncing the WAL and the database file makes them durable all the same.
    for (int op : {SQLITE_FCNTL_JOURNAL_POINTER, SQLITE_FCNTL_FILE_POINTER}) {
        sqlite3_file* handle = nullptr;
        if (sqlite3_file_control(impl_->db, "main", op, &handle) != SQLITE_OK || !handle ||
            !handle->pMethods) {
            continue;
        }
        if (int src = handle->pMethods->xSync(handle, SQLITE_SYNC_NORMAL); src != SQLITE_OK) {
            impl_->logFailure("flush to disk", std::nullopt, src);
            return;
        }
    }
}

std::vector<SettingEntry> SettingsStore::entries() const {
    std::vector<SettingEntry> result;
    if (!impl_->db) return result;
    sqlite3_stmt* s = impl_->all.get();
    StatementUse use(s);
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        SettingEntry e;
        const unsigned char* key = sqlite3_column_text(s, 0);
        e.key.assign(reinterpret_cast<const char*>(key), static_cast<size_t>(sqlite3_column_bytes(s, 0)));
        const char* typeText = reinterpret_cast<const char*>(sqlite3_column_text(s, 1));
        const char* type = typeText ? typeText : "";
        // Only what the getters would return, so a dump and the game always agree.
        if (auto v = intFrom(type, s, 2)) {
            e.type = SettingType::Int;
            e.intValue = *v;
        } else if (auto f = floatFrom(type, s, 2)) {
            e.type = SettingType::Float;
            e.floatValue = *f;
        } else if (auto t = stringFrom(type, s, 2)) {
            e.type = SettingType::String;
            e.stringValue = std::move(*t);
        } else {
            continue;
        }
        result.push_back(std::move(e));
    }
    if (rc != SQLITE_DONE) impl_->logFailure("list the keys", std::nullopt, rc);
    return result;
}

const fs::path& SettingsStore::file() const {
    return impl_->file;
}

namespace {

std::unique_ptr<SettingsStore>& installedSettings() {
    static std::unique_ptr<SettingsStore> store = SettingsStore::inMemory();
    return store;
}

}  // namespace

SettingsStore& settings() {
    return *installedSettings();
}

void installSettings(std::unique_ptr<SettingsStore> store) {
    installedSettings() = store ? std::move(store) : SettingsStore::inMemory();
}

}  // namespace kv
