#include "sqlite_storage.h"

#include <mutex>
#include <vector>

#include <sqlite3.h>

#include "secrets.h"
#include "text_rules.h"

namespace kvs {
namespace {

// Plain SQL that PostgreSQL reads the same way, apart from the autoincrementing key. These are the
// tables of schema version 0; the migrations below move them on.
constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS players (
    player_id    TEXT PRIMARY KEY,
    custom_id    TEXT NOT NULL UNIQUE,
    display_name TEXT,
    name_key     TEXT UNIQUE,
    created_at   BIGINT NOT NULL
);
CREATE TABLE IF NOT EXISTS tickets (
    ticket_hash TEXT PRIMARY KEY,
    player_id   TEXT NOT NULL REFERENCES players (player_id),
    expires_at  BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS tickets_expiry ON tickets (expires_at);
CREATE TABLE IF NOT EXISTS statistic_updates (
    update_id  INTEGER PRIMARY KEY AUTOINCREMENT,
    player_id  TEXT NOT NULL REFERENCES players (player_id),
    statistic  TEXT NOT NULL,
    version    BIGINT NOT NULL,
    value      BIGINT NOT NULL,
    at         BIGINT NOT NULL
);
CREATE INDEX IF NOT EXISTS statistic_updates_player ON statistic_updates (player_id, at);
CREATE TABLE IF NOT EXISTS statistic_values (
    statistic      TEXT NOT NULL,
    version        BIGINT NOT NULL,
    player_id      TEXT NOT NULL REFERENCES players (player_id),
    value          BIGINT NOT NULL,
    reached_update BIGINT NOT NULL,
    PRIMARY KEY (statistic, version, player_id)
);
CREATE INDEX IF NOT EXISTS statistic_board ON statistic_values (statistic, version, value DESC, reached_update);
CREATE TABLE IF NOT EXISTS ad_events (
    event_id    INTEGER PRIMARY KEY AUTOINCREMENT,
    game_id     TEXT NOT NULL,
    placement   TEXT NOT NULL,
    creative_id TEXT NOT NULL,
    event       TEXT NOT NULL,
    completion  TEXT,
    at          BIGINT NOT NULL
);
)sql";

// Each step moves the tables above one version on (PRAGMA user_version counts them); a database
// is brought to the last one when it opens. Steps are only ever appended, never edited.
const char* const migrations[] = {
    // 1: a custom id is the whole credential of its player, so only its keyed hash is kept (the
    // rows are hashed by hashCustomIds); the store's own settings, such as the key's check value.
    R"sql(
ALTER TABLE players RENAME COLUMN custom_id TO custom_id_hash;
CREATE TABLE server_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql",
    // 2: a display name's second uniqueness key, its look as written (made by rekeyNames, as
    // name_key is, whenever the name rules change).
    R"sql(
ALTER TABLE players ADD COLUMN name_look_key TEXT;
CREATE UNIQUE INDEX players_name_look_key ON players (name_look_key);
)sql",
};
constexpr int schemaVersion = static_cast<int>(std::size(migrations));
constexpr int customIdHashVersion = 1;

class Statement {
public:
    Statement(sqlite3* db, const char* sql) : db_(db) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK) fail();
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int i, const std::string& text) {
        check(sqlite3_bind_text(stmt_, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
        return *this;
    }
    Statement& bind(int i, std::int64_t v) {
        check(sqlite3_bind_int64(stmt_, i, v));
        return *this;
    }
    Statement& bindNull(int i) {
        check(sqlite3_bind_null(stmt_, i));
        return *this;
    }
    // True while there is a row to read.
    bool step() {
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        if (rc == SQLITE_CONSTRAINT) throw Constraint{};
        fail();
        return false;
    }
    void run() { step(); }
    // Makes the statement ready to run again with new values.
    void reset() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    std::string text(int col) const {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
        return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(stmt_, col))) : std::string();
    }
    std::optional<std::string> optionalText(int col) const {
        if (sqlite3_column_type(stmt_, col) == SQLITE_NULL) return std::nullopt;
        return text(col);
    }
    std::int64_t int64(int col) const { return sqlite3_column_int64(stmt_, col); }

    // A uniqueness rule refused the write.
    struct Constraint : StorageError {
        Constraint() : StorageError("constraint failed") {}
    };

private:
    void check(int rc) {
        if (rc != SQLITE_OK) fail();
    }
    [[noreturn]] void fail() { throw StorageError(sqlite3_errmsg(db_)); }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw StorageError(text);
    }
}

// Commits at the end of a scope that finished; rolls back when an exception leaves it.
class Transaction {
public:
    explicit Transaction(sqlite3* db) : db_(db) { exec(db, "BEGIN IMMEDIATE"); }
    ~Transaction() {
        if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        exec(db_, "COMMIT");
        done_ = true;
    }

private:
    sqlite3* db_;
    bool done_ = false;
};

class SqliteStorage final : public Storage {
public:
    SqliteStorage(const std::filesystem::path& file, const std::string& idKey) : file_(file), idKey_(idKey) {
        if (sqlite3_open_v2(file.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                            nullptr) != SQLITE_OK) {
            const std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StorageError("cannot open " + file.string() + ": " + message);
        }
        try {
            sqlite3_busy_timeout(db_, 5000);
            exec(db_, "PRAGMA journal_mode=WAL");
            // Every answered write survives a crash of the process; NORMAL keeps WAL commits cheap
            // and loses at most the last commits on power loss, never the file.
            exec(db_, "PRAGMA synchronous=NORMAL");
            exec(db_, "PRAGMA foreign_keys=ON");
            exec(db_, schema);
            migrate();
        } catch (...) {
            sqlite3_close(db_);
            throw;
        }
    }
    ~SqliteStorage() override {
        for (sqlite3* db : idleReaders_) sqlite3_close(db);
        sqlite3_close(db_);
    }

    bool healthy() override {
        const Reader reader(*this);
        try {
            Statement s(reader.db, "SELECT COUNT(*) FROM players WHERE player_id = ''");
            s.step();
            return true;
        } catch (const StorageError&) {
            return false;
        }
    }

    bool writable() override {
        std::lock_guard lock(mutex_);
        try {
            // The header's user version written back as it is: a page to commit, nothing changed.
            Transaction t(db_);
            std::string version;
            {
                Statement read(db_, "PRAGMA user_version");
                read.step();
                version = read.text(0);
            }
            exec(db_, ("PRAGMA user_version = " + version).c_str());
            t.commit();
            return true;
        } catch (const StorageError&) {
            return false;
        }
    }

    std::optional<Player> findOrCreatePlayer(const std::string& customId, bool create,
                                             const std::string& newPlayerId, std::int64_t nowMs,
                                             bool& created) override {
        std::lock_guard lock(mutex_);
        created = false;
        Transaction t(db_);
        const std::string customIdHash = hmacSha256Hex(idKey_, customId);
        Statement find(db_, "SELECT player_id, display_name FROM players WHERE custom_id_hash = ?");
        find.bind(1, customIdHash);
        if (find.step()) return Player{find.text(0), find.optionalText(1)};
        if (!create) return std::nullopt;
        Statement insert(db_, "INSERT INTO players (player_id, custom_id_hash, created_at) VALUES (?, ?, ?)");
        insert.bind(1, newPlayerId).bind(2, customIdHash).bind(3, nowMs).run();
        t.commit();
        created = true;
        return Player{newPlayerId, std::nullopt};
    }

    void addTicket(const std::string& ticketHash, const std::string& playerId, std::int64_t nowMs,
                   std::int64_t expiresMs) override {
        std::lock_guard lock(mutex_);
        Transaction t(db_);
        Statement(db_, "DELETE FROM tickets WHERE expires_at <= ?").bind(1, nowMs).run();
        Statement(db_, "INSERT INTO tickets (ticket_hash, player_id, expires_at) VALUES (?, ?, ?)")
            .bind(1, ticketHash)
            .bind(2, playerId)
            .bind(3, expiresMs)
            .run();
        t.commit();
    }

    std::optional<std::string> ticketPlayer(const std::string& ticketHash, std::int64_t nowMs) override {
        const Reader reader(*this);
        Statement s(reader.db, "SELECT player_id FROM tickets WHERE ticket_hash = ? AND expires_at > ?");
        s.bind(1, ticketHash).bind(2, nowMs);
        if (s.step()) return s.text(0);
        return std::nullopt;
    }

    std::optional<Player> player(const std::string& playerId) override {
        const Reader reader(*this);
        Statement s(reader.db, "SELECT player_id, display_name FROM players WHERE player_id = ?");
        s.bind(1, playerId);
        if (s.step()) return Player{s.text(0), s.optionalText(1)};
        return std::nullopt;
    }

    NameOutcome setDisplayName(const std::string& playerId, const std::string& name,
                               const NameKeys& keys) override {
        std::lock_guard lock(mutex_);
        Transaction t(db_);
        Statement holder(
            db_, "SELECT 1 FROM players WHERE (name_key = ? OR name_look_key = ?) AND player_id <> ?");
        holder.bind(1, keys.folded).bind(2, keys.look).bind(3, playerId);
        if (holder.step()) return NameOutcome::Taken;
        try {
            Statement(
                db_,
                "UPDATE players SET display_name = ?, name_key = ?, name_look_key = ? WHERE player_id = ?")
                .bind(1, name)
                .bind(2, keys.folded)
                .bind(3, keys.look)
                .bind(4, playerId)
                .run();
        } catch (const Statement::Constraint&) {
            return NameOutcome::Taken;
        }
        t.commit();
        return NameOutcome::Stored;
    }

    UpdateOutcome updateStatistics(const std::string& playerId, const std::vector<StatisticWrite>& writes,
                                   std::int64_t nowMs, std::int64_t windowStartMs, int limit) override {
        std::lock_guard lock(mutex_);
        Transaction t(db_);
        Statement count(db_, "SELECT COUNT(*) FROM statistic_updates WHERE player_id = ? AND at > ?");
        count.bind(1, playerId).bind(2, windowStartMs);
        count.step();
        if (count.int64(0) + static_cast<std::int64_t>(writes.size()) > limit)
            return UpdateOutcome::RateLimited;
        // Only the window is needed for the limit; older lines would just grow the file.
        Statement(db_, "DELETE FROM statistic_updates WHERE player_id = ? AND at <= ?")
            .bind(1, playerId)
            .bind(2, windowStartMs)
            .run();
        for (const StatisticWrite& w : writes) {
            Statement log(db_,
                          "INSERT INTO statistic_updates (player_id, statistic, version, value, at) "
                          "VALUES (?, ?, ?, ?, ?)");
            log.bind(1, playerId)
                .bind(2, w.definition->name)
                .bind(3, w.version)
                .bind(4, w.value)
                .bind(5, nowMs)
                .run();
            const std::int64_t updateId = sqlite3_last_insert_rowid(db_);
            Statement current(
                db_,
                "SELECT value FROM statistic_values WHERE statistic = ? AND version = ? AND player_id = ?");
            current.bind(1, w.definition->name).bind(2, w.version).bind(3, playerId);
            std::optional<std::int64_t> old;
            if (current.step()) old = current.int64(0);
            const std::optional<std::int64_t> next = w.definition->combine(old, w.value);
            if (!next || (old && *next == *old)) continue;  // an equal value was reached earlier
            if (old) {
                Statement(db_,
                          "UPDATE statistic_values SET value = ?, reached_update = ? "
                          "WHERE statistic = ? AND version = ? AND player_id = ?")
                    .bind(1, *next)
                    .bind(2, updateId)
                    .bind(3, w.definition->name)
                    .bind(4, w.version)
                    .bind(5, playerId)
                    .run();
            } else {
                Statement(
                    db_,
                    "INSERT INTO statistic_values (statistic, version, player_id, value, reached_update) "
                    "VALUES (?, ?, ?, ?, ?)")
                    .bind(1, w.definition->name)
                    .bind(2, w.version)
                    .bind(3, playerId)
                    .bind(4, *next)
                    .bind(5, updateId)
                    .run();
            }
        }
        t.commit();
        return UpdateOutcome::Stored;
    }

    void addAdReport(const AdReport& r, std::int64_t nowMs) override {
        std::lock_guard lock(mutex_);
        Statement insert(db_,
                         "INSERT INTO ad_events (game_id, placement, creative_id, event, completion, at) "
                         "VALUES (?, ?, ?, ?, ?, ?)");
        insert.bind(1, r.gameId).bind(2, r.placement).bind(3, r.creativeId).bind(4, r.event).bind(6, nowMs);
        if (r.completion)
            insert.bind(5, *r.completion);
        else
            insert.bindNull(5);
        insert.run();
    }

    std::vector<LeaderboardRow> leaderboard(const std::string& statistic, std::int64_t version,
                                            std::int64_t start, int max) override {
        const Reader reader(*this);
        Statement s(reader.db,
                    "SELECT v.player_id, p.display_name, v.value FROM statistic_values v "
                    "JOIN players p ON p.player_id = v.player_id "
                    "WHERE v.statistic = ? AND v.version = ? "
                    "ORDER BY v.value DESC, v.reached_update ASC LIMIT ? OFFSET ?");
        s.bind(1, statistic).bind(2, version).bind(3, static_cast<std::int64_t>(max)).bind(4, start);
        std::vector<LeaderboardRow> rows;
        while (s.step())
            rows.push_back(
                {start + static_cast<std::int64_t>(rows.size()), s.text(0), s.optionalText(1), s.int64(2)});
        return rows;
    }

    std::optional<std::int64_t> position(const std::string& statistic, std::int64_t version,
                                         const std::string& playerId) override {
        const Reader reader(*this);
        Statement s(
            reader.db,
            "SELECT COUNT(a.player_id) FROM statistic_values me "
            "LEFT JOIN statistic_values a ON a.statistic = me.statistic AND a.version = me.version "
            "AND (a.value > me.value OR (a.value = me.value AND a.reached_update < me.reached_update)) "
            "WHERE me.statistic = ? AND me.version = ? AND me.player_id = ? GROUP BY me.player_id");
        s.bind(1, statistic).bind(2, version).bind(3, playerId);
        if (s.step()) return s.int64(0);
        return std::nullopt;
    }

private:
    void migrate() {
        bool hashedIds = false;
        {
            Transaction t(db_);
            Statement version(db_, "PRAGMA user_version");
            version.step();
            const int current = static_cast<int>(version.int64(0));
            if (current > schemaVersion)
                throw StorageError(file_.string() + " is of schema version " + std::to_string(current) +
                                   ", newer than this server knows (" + std::to_string(schemaVersion) +
                                   "): run a newer korvela-server");
            for (int v = current; v < schemaVersion; ++v) {
                exec(db_, migrations[v]);
                if (v + 1 == customIdHashVersion) hashedIds = hashCustomIds();
            }
            exec(db_, ("PRAGMA user_version = " + std::to_string(schemaVersion)).c_str());
            checkIdKey();
            if (meta("name_key_rules") != displayNameKeyRules()) rekeyNames();
            t.commit();
        }
        // The clear ids are gone from the table; rebuilding the file drops them from its free pages
        // and old index pages too, and the checkpoint from the write-ahead log.
        if (hashedIds) {
            exec(db_, "VACUUM");
            exec(db_, "PRAGMA wal_checkpoint(TRUNCATE)");
        }
    }

    // Replaces every clear custom id by its keyed hash; says whether there was any.
    bool hashCustomIds() {
        std::vector<std::pair<std::string, std::string>> rows;  // player, clear id
        {
            Statement all(db_, "SELECT player_id, custom_id_hash FROM players");
            while (all.step()) rows.emplace_back(all.text(0), all.text(1));
        }
        Statement update(db_, "UPDATE players SET custom_id_hash = ? WHERE player_id = ?");
        for (const auto& [playerId, customId] : rows) {
            update.bind(1, hmacSha256Hex(idKey_, customId)).bind(2, playerId).run();
            update.reset();
        }
        return !rows.empty();
    }

    std::optional<std::string> meta(const char* name) {
        Statement s(db_, "SELECT value FROM server_meta WHERE name = ?");
        s.bind(1, std::string(name));
        if (s.step()) return s.text(0);
        return std::nullopt;
    }
    void setMeta(const char* name, const std::string& value) {
        Statement(db_,
                  "INSERT INTO server_meta (name, value) VALUES (?, ?) "
                  "ON CONFLICT (name) DO UPDATE SET value = excluded.value")
            .bind(1, std::string(name))
            .bind(2, value)
            .run();
    }

    // A server given another key would find nobody and make every returning player anew.
    void checkIdKey() {
        const std::string check = idKeyCheck(idKey_);
        const std::optional<std::string> stored = meta("custom_id_key_check");
        if (!stored)
            setMeta("custom_id_key_check", check);
        else if (*stored != check)
            throw StorageError(file_.string() +
                               " was set up with another custom-id key: start the server with the key its "
                               "players were stored with (--id-key-file)");
    }

    // Makes every name's uniqueness key under today's rules. Where stored names now share a key,
    // the oldest account keeps it; the others keep their names, unkeyed.
    void rekeyNames() {
        std::vector<std::string> players, names;
        {
            Statement all(db_,
                          "SELECT player_id, display_name FROM players WHERE display_name IS NOT NULL "
                          "ORDER BY created_at, player_id");
            while (all.step()) {
                players.push_back(all.text(0));
                names.push_back(all.text(1));
            }
        }
        exec(db_, "UPDATE players SET name_key = NULL, name_look_key = NULL");
        const std::vector<std::optional<NameKeys>> keys = storedNameKeys(names);
        Statement update(db_, "UPDATE players SET name_key = ?, name_look_key = ? WHERE player_id = ?");
        for (std::size_t i = 0; i < players.size(); ++i) {
            if (!keys[i]) continue;
            update.bind(1, keys[i]->folded).bind(2, keys[i]->look).bind(3, players[i]).run();
            update.reset();
        }
        setMeta("name_key_rules", displayNameKeyRules());
    }

    // A read-only connection of the pool for the length of one call.
    struct Reader {
        explicit Reader(SqliteStorage& s) : storage(s), db(s.acquireReader()) {}
        ~Reader() { storage.releaseReader(db); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        SqliteStorage& storage;
        sqlite3* db;
    };

    sqlite3* acquireReader() {
        {
            std::lock_guard lock(readersMutex_);
            if (!idleReaders_.empty()) {
                sqlite3* db = idleReaders_.back();
                idleReaders_.pop_back();
                return db;
            }
        }
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file_.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw StorageError("cannot read " + file_.string() + ": " + message);
        }
        sqlite3_busy_timeout(db, 5000);
        return db;
    }
    void releaseReader(sqlite3* db) {
        std::lock_guard lock(readersMutex_);
        idleReaders_.push_back(db);
    }

    std::filesystem::path file_;
    const std::string idKey_;
    // Writes share one connection, one at a time, as SQLite commits them anyway. Reads take
    // connections of their own from a pool and run side by side, beside a write too: the
    // write-ahead log keeps what they see consistent.
    std::mutex mutex_;
    sqlite3* db_ = nullptr;
    std::mutex readersMutex_;
    std::vector<sqlite3*> idleReaders_;
};

}  // namespace

std::unique_ptr<Storage> openSqliteStorage(const std::filesystem::path& file, const std::string& idKey) {
    return std::make_unique<SqliteStorage>(file, idKey);
}

}  // namespace kvs
