#include "sqlite_storage.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

#include "secrets.h"
#include "text_rules.h"

namespace kvs {
namespace {

// Each step moves the schema one version on (the file's user_version); a file is brought to the
// last one when it is opened. Steps are only ever appended: a step that has run somewhere is never
// edited. Plain SQL that PostgreSQL reads the same way, apart from the autoincrementing keys.
const char* const migrations[] = {
    // 1: the tables. A file made before the schema had versions holds them already.
    R"sql(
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
)sql",
    // 2: the rank index the PostgreSQL store keeps too: how many players hold each value of a board,
    // and each bucket of 1024 values. A player's rank is the players in the buckets above theirs,
    // plus those at higher values of their own bucket, plus the ties that reached the value first;
    // counting the better rows instead reads one index entry per better player (seconds at a million).
    R"sql(
CREATE TABLE board_counts (
    statistic TEXT NOT NULL,
    version   BIGINT NOT NULL,
    value     BIGINT NOT NULL,
    players   BIGINT NOT NULL,
    PRIMARY KEY (statistic, version, value)
) WITHOUT ROWID;
INSERT INTO board_counts (statistic, version, value, players)
    SELECT statistic, version, value, COUNT(*) FROM statistic_values GROUP BY statistic, version, value;
CREATE TABLE board_buckets (
    statistic TEXT NOT NULL,
    version   BIGINT NOT NULL,
    bucket    BIGINT NOT NULL,
    players   BIGINT NOT NULL,
    PRIMARY KEY (statistic, version, bucket)
) WITHOUT ROWID;
INSERT INTO board_buckets (statistic, version, bucket, players)
    SELECT statistic, version, value >> 10, COUNT(*) FROM statistic_values GROUP BY statistic, version, value >> 10;
)sql",
    // 3: how many players hold each block of 32 values, so that a rank reads at most 32 blocks of its
    // bucket and 32 values of its block, not 1024 values (a few hundred microseconds at a million).
    R"sql(
CREATE TABLE board_blocks (
    statistic TEXT NOT NULL,
    version   BIGINT NOT NULL,
    block     BIGINT NOT NULL,
    players   BIGINT NOT NULL,
    PRIMARY KEY (statistic, version, block)
) WITHOUT ROWID;
INSERT INTO board_blocks (statistic, version, block, players)
    SELECT statistic, version, value >> 5, COUNT(*) FROM statistic_values GROUP BY statistic, version, value >> 5;
)sql",
    // 4: a custom id is the whole credential of its player, so only its keyed hash is kept (the
    // rows are hashed by hashCustomIds); the store's own settings, such as the key's check value.
    R"sql(
ALTER TABLE players RENAME COLUMN custom_id TO custom_id_hash;
CREATE TABLE server_meta (name TEXT PRIMARY KEY, value TEXT NOT NULL);
)sql",
    // 5: a display name's second uniqueness key, its look as written (made by rekeyNames, as
    // name_key is, whenever the name rules change).
    R"sql(
ALTER TABLE players ADD COLUMN name_look_key TEXT;
CREATE UNIQUE INDEX players_name_look_key ON players (name_look_key);
)sql",
};
constexpr int schemaVersion = static_cast<int>(std::size(migrations));
constexpr int customIdHashVersion = 4;

// A bucket holds 2^bucketBits values and a block 2^blockBits; rankSql and migrations 2 and 3 use
// the same shifts.
constexpr int bucketBits = 10;
constexpr int blockBits = 5;
// The position of player ?3 on board (?1, ?2): the players in higher buckets, in higher blocks of the
// player's bucket, at higher values of the player's block, and the ties that reached the value
// earlier. Each part reads at most one row per bucket, 32 rows, 32 rows, and the ties.
constexpr const char* rankSql =
    "SELECT (SELECT COALESCE(SUM(b.players), 0) FROM board_buckets b "
    "        WHERE b.statistic = me.statistic AND b.version = me.version AND b.bucket > me.value >> 10) + "
    "       (SELECT COALESCE(SUM(k.players), 0) FROM board_blocks k "
    "        WHERE k.statistic = me.statistic AND k.version = me.version AND k.block > me.value >> 5 "
    "        AND k.block < ((me.value >> 10) + 1) << 5) + "
    "       (SELECT COALESCE(SUM(c.players), 0) FROM board_counts c "
    "        WHERE c.statistic = me.statistic AND c.version = me.version AND c.value > me.value "
    "        AND c.value < ((me.value >> 5) + 1) << 5) + "
    "       (SELECT COUNT(*) FROM statistic_values t WHERE t.statistic = me.statistic "
    "        AND t.version = me.version AND t.value = me.value AND t.reached_update < me.reached_update), "
    "       me.value, me.reached_update "
    "FROM statistic_values me WHERE me.statistic = ?1 AND me.version = ?2 AND me.player_id = ?3";

// The write-ahead log. Commits append to it; a checkpoint copies it into the database file, and once
// all of it is there and no reader still reads from it, the next commit starts it afresh. SQLite's own
// checkpoints run inside whichever commit crosses 1000 pages, with every other write waiting behind
// it, and they never wait for readers: under a steady stream of reads some reader always still reads
// from the log, it never starts afresh and grows without end. So a thread of the store's own does the
// checkpoints. It copies the log (the syncs included) beside the writes; then, holding the writes off
// only for the few pages committed meanwhile and for the readers to finish (milliseconds), it has the
// log start afresh. The log is checkpointed once it holds this many pages (4 MiB at 4 KiB a page)...
constexpr int logPagesBeforeCheckpoint = 1000;
// ...and should the thread fall behind, a commit that leaves more than this does it itself, so the
// log's size is bounded whatever the load: these pages and one commit's.
constexpr int logPagesAtMost = 4000;
// The thread copies the log beside the writes, again while the commits meanwhile left more than
// this many pages, a few times at most, before it holds the writes off to start the log afresh.
constexpr int pagesLeftForRestart = 64;
constexpr int passesBeforeRestart = 4;
// A log started afresh is cut back to this size, so a burst leaves no large file behind.
constexpr std::int64_t logBytesKept = 16 * 1024 * 1024;
// How long the log keeper, holding the writes off, waits for readers to finish with the log: a read
// takes a millisecond, but on a loaded machine a reader's thread may wait long for a core, and the
// writes would wait as long. Past this it lets the writes go on and tries again later...
constexpr int restartWaitMs = 20;
// ...while a commit that finds the log at its bound waits this long, so the bound holds: only
// another process's long read (a backup) makes it give up, to try again another bound later.
constexpr int forcedRestartWaitMs = 1000;
// How long a connection waits for a lock another holds before it gives up. SQLite's own waiting
// sleeps 1, 2, 5, 10 ms and on, so a lock held for 100 us could cost a request 10 ms: this retries
// every 50 us for the first few milliseconds, then every millisecond.
template <int budgetMs>
int waitForLock(void*, int tries) {
    constexpr int quickTries = 100;
    if (tries < quickTries) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
        return 1;
    }
    if (tries - quickTries >= budgetMs) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return 1;
}
// A read that runs longer than this is stopped: no read of a bounded board takes it, and a request
// whose client has long gone must not hold a connection and a core.
constexpr std::chrono::milliseconds readBudget{2000};
// The writes one commit takes at most, so a steady stream of writes still sees commits.
constexpr std::size_t writesPerCommitAtMost = 256;
// Each connection's page cache; with the process-wide limit below, memory stays bounded however
// many reads run at once and however large the board.
constexpr const char* cacheSizeSql = "PRAGMA cache_size = -2048";  // KiB
constexpr std::int64_t sqliteHeapLimit = 32 * 1024 * 1024;

// One connection and the statements prepared on it, each parsed once and kept for its next use.
struct Connection {
    sqlite3* db = nullptr;
    std::unordered_map<std::string, sqlite3_stmt*> prepared;  // by SQL text
    // A read's budget (see readBudget); the progress handler stops it past this moment.
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::time_point::max();

    Connection() = default;
    ~Connection() {
        for (const auto& [sql, stmt] : prepared) sqlite3_finalize(stmt);
        sqlite3_close(db);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    static int pastDeadline(void* self) {
        return std::chrono::steady_clock::now() > static_cast<Connection*>(self)->deadline ? 1 : 0;
    }
};

// One use of a prepared statement; reset for the next use when it goes.
class Statement {
public:
    Statement(Connection& c, const char* sql) : db_(c.db) {
        auto it = c.prepared.find(sql);
        if (it == c.prepared.end()) {
            if (sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr) != SQLITE_OK)
                fail();
            it = c.prepared.emplace(sql, stmt_).first;
        }
        stmt_ = it->second;
    }
    ~Statement() {
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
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
        if ((rc & 0xff) == SQLITE_CONSTRAINT) throw Constraint{};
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
    [[noreturn]] void fail() {
        // A read stopped for running past its budget: the store is overloaded, not broken.
        if (sqlite3_errcode(db_) == SQLITE_INTERRUPT)
            throw StorageUnavailable("a read ran past its budget and was stopped");
        throw StorageError(sqlite3_errmsg(db_));
    }
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// Statements without parameters or rows, run once (set-up, migrations).
void exec(sqlite3* db, const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // The message is copied before it is freed, and when SQLite allocated none the
        // connection's own error text stands in. sqlite3_free accepts null.
        const std::string text = message ? message : sqlite3_errmsg(db);
        sqlite3_free(message);
        throw StorageError(text);
    }
}

// Commits at the end of a scope that finished; rolls back when an exception leaves it.
class Transaction {
public:
    explicit Transaction(Connection& c) : c_(c) { Statement(c_, "BEGIN IMMEDIATE").run(); }
    ~Transaction() {
        if (!done_) sqlite3_exec(c_.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        Statement(c_, "COMMIT").run();
        done_ = true;
    }

private:
    Connection& c_;
    bool done_ = false;
};

// Several reads that see one snapshot of the store.
class ReadTransaction {
public:
    explicit ReadTransaction(Connection& c) : c_(c) { Statement(c_, "BEGIN").run(); }
    ~ReadTransaction() { sqlite3_exec(c_.db, "COMMIT", nullptr, nullptr, nullptr); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    Connection& c_;
};

class SqliteStorage final : public Storage {
public:
    SqliteStorage(const std::filesystem::path& file, const std::string& idKey) : file_(file), idKey_(idKey) {
        sqlite3_soft_heap_limit64(sqliteHeapLimit);
        writer_.db = openConnection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, "open");
        exec(writer_.db, "PRAGMA journal_mode=WAL");
        // Every answered write survives a crash of the process; NORMAL keeps WAL commits cheap
        // and loses at most the last commits on power loss, never the file.
        exec(writer_.db, "PRAGMA synchronous=NORMAL");
        exec(writer_.db, "PRAGMA foreign_keys=ON");
        exec(writer_.db, ("PRAGMA journal_size_limit=" + std::to_string(logBytesKept)).c_str());
        migrate();
        checkpointer_.db = openConnection(SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, "open");
        exec(checkpointer_.db, "PRAGMA synchronous=NORMAL");  // checkpoints sync the log and the file
        // Also ends SQLite's own checkpoints inside commits.
        sqlite3_wal_hook(writer_.db, &SqliteStorage::onCommit, this);
        logKeeper_ = std::thread([this] { keepLog(); });
        writerThread_ = std::thread([this] { runWrites(); });
    }
    ~SqliteStorage() override {
        {
            std::scoped_lock lock(logMutex_, queueMutex_);
            stopping_ = true;
        }
        logDue_.notify_one();
        writesQueued_.notify_one();
        logKeeper_.join();
        writerThread_.join();
        sqlite3_wal_hook(writer_.db, nullptr, nullptr);
    }

    bool healthy() override {
        try {
            const Reader reader(*this);
            Statement s(reader.c, "SELECT COUNT(*) FROM players WHERE player_id = ''");
            s.step();
            return true;
        } catch (const StorageError&) {
            return false;
        }
    }

    // One process serves a SQLite file; other programs may only read it (a backup).
    bool sharedWithOtherProcesses() const override { return false; }

    bool writable() override {
        try {
            // The header's user version written back as it is: a page to commit, nothing changed.
            write([&] {
                std::string version;
                {
                    Statement read(writer_, "PRAGMA user_version");
                    read.step();
                    version = read.text(0);
                }
                exec(writer_.db, ("PRAGMA user_version = " + version).c_str());
                return 0;
            });
            return true;
        } catch (const StorageError&) {
            return false;
        }
    }

    std::optional<Player> findOrCreatePlayer(const std::string& customId, bool create,
                                             const std::string& newPlayerId, std::int64_t nowMs,
                                             bool& created) override {
        created = false;
        const std::string customIdHash = hmacSha256Hex(idKey_, customId);
        // A returning player, the common login, needs no write: looked up beside the writes.
        if (auto found = playerWhere("SELECT player_id, display_name FROM players WHERE custom_id_hash = ?",
                                     customIdHash))
            return found;
        if (!create) return std::nullopt;
        return write([&]() -> std::optional<Player> {
            Statement find(writer_, "SELECT player_id, display_name FROM players WHERE custom_id_hash = ?");
            find.bind(1, customIdHash);
            if (find.step()) return Player{find.text(0), find.optionalText(1)};  // made meanwhile
            Statement(writer_, "INSERT INTO players (player_id, custom_id_hash, created_at) VALUES (?, ?, ?)")
                .bind(1, newPlayerId)
                .bind(2, customIdHash)
                .bind(3, nowMs)
                .run();
            created = true;
            return Player{newPlayerId, std::nullopt};
        });
    }

    void addTicket(const std::string& ticketHash, const std::string& playerId, std::int64_t nowMs,
                   std::int64_t expiresMs) override {
        write([&] {
            // A few expired tickets at a time: a day after a burst of logins, all of its tickets expire
            // at once, and deleting them in one go would hold every write for as long.
            Statement(writer_,
                      "DELETE FROM tickets WHERE rowid IN "
                      "(SELECT rowid FROM tickets WHERE expires_at <= ? LIMIT 16)")
                .bind(1, nowMs)
                .run();
            Statement(writer_, "INSERT INTO tickets (ticket_hash, player_id, expires_at) VALUES (?, ?, ?)")
                .bind(1, ticketHash)
                .bind(2, playerId)
                .bind(3, expiresMs)
                .run();
            return 0;
        });
    }

    std::optional<Ticket> ticket(const std::string& ticketHash, std::int64_t nowMs) override {
        const Reader reader(*this);
        Statement s(reader.c,
                    "SELECT player_id, expires_at FROM tickets WHERE ticket_hash = ? AND expires_at > ?");
        s.bind(1, ticketHash).bind(2, nowMs);
        if (s.step()) return Ticket{s.text(0), s.int64(1)};
        return std::nullopt;
    }

    std::optional<Player> player(const std::string& playerId) override {
        return playerWhere("SELECT player_id, display_name FROM players WHERE player_id = ?", playerId);
    }

    NameOutcome setDisplayName(const std::string& playerId, const std::string& name,
                               const NameKeys& keys) override {
        return write([&] {
            Statement holder(
                writer_,
                "SELECT 1 FROM players WHERE (name_key = ? OR name_look_key = ?) AND player_id <> ?");
            holder.bind(1, keys.folded).bind(2, keys.look).bind(3, playerId);
            if (holder.step()) return NameOutcome::Taken;
            try {
                Statement(writer_,
                          "UPDATE players SET display_name = ?, name_key = ?, name_look_key = ? WHERE "
                          "player_id = ?")
                    .bind(1, name)
                    .bind(2, keys.folded)
                    .bind(3, keys.look)
                    .bind(4, playerId)
                    .run();
            } catch (const Statement::Constraint&) {
                return NameOutcome::Taken;
            }
            return NameOutcome::Stored;
        });
    }

    UpdateOutcome updateStatistics(const std::string& playerId, const std::vector<StatisticWrite>& writes,
                                   std::int64_t nowMs, std::int64_t windowStartMs, int limit) override {
        return write([&] {
            Window& window = windowOf(playerId, windowStartMs);
            if (window.size() + writes.size() > static_cast<std::size_t>(limit))
                return UpdateOutcome::RateLimited;
            for (const StatisticWrite& w : writes) {
                const std::string& name = w.definition->name;
                Statement(writer_,
                          "INSERT INTO statistic_updates (player_id, statistic, version, value, at) "
                          "VALUES (?, ?, ?, ?, ?)")
                    .bind(1, playerId)
                    .bind(2, name)
                    .bind(3, w.version)
                    .bind(4, w.value)
                    .bind(5, nowMs)
                    .run();
                // Kept in order, though requests may reach the writer in another order than their clocks.
                window.insert(std::upper_bound(window.begin(), window.end(), nowMs), nowMs);
                const std::int64_t updateId = sqlite3_last_insert_rowid(writer_.db);
                std::optional<std::int64_t> old;
                {
                    Statement current(
                        writer_,
                        "SELECT value FROM statistic_values WHERE statistic = ? AND version = ? "
                        "AND player_id = ?");
                    current.bind(1, name).bind(2, w.version).bind(3, playerId);
                    if (current.step()) old = current.int64(0);
                }
                const std::optional<std::int64_t> next = w.definition->combine(old, w.value);
                if (!next || (old && *next == *old)) continue;  // an equal value was reached earlier
                if (old) {
                    Statement(writer_,
                              "UPDATE statistic_values SET value = ?, reached_update = ? "
                              "WHERE statistic = ? AND version = ? AND player_id = ?")
                        .bind(1, *next)
                        .bind(2, updateId)
                        .bind(3, name)
                        .bind(4, w.version)
                        .bind(5, playerId)
                        .run();
                    jobIndexChanges_.add(name, w.version, *old, -1);
                } else {
                    Statement(
                        writer_,
                        "INSERT INTO statistic_values (statistic, version, player_id, value, reached_update) "
                        "VALUES (?, ?, ?, ?, ?)")
                        .bind(1, name)
                        .bind(2, w.version)
                        .bind(3, playerId)
                        .bind(4, *next)
                        .bind(5, updateId)
                        .run();
                }
                jobIndexChanges_.add(name, w.version, *next, +1);
            }
            return UpdateOutcome::Stored;
        });
    }

    void addAdReport(const AdReport& r, std::int64_t nowMs) override {
        write([&] {
            Statement insert(writer_,
                             "INSERT INTO ad_events (game_id, placement, creative_id, event, completion, at) "
                             "VALUES (?, ?, ?, ?, ?, ?)");
            insert.bind(1, r.gameId)
                .bind(2, r.placement)
                .bind(3, r.creativeId)
                .bind(4, r.event)
                .bind(6, nowMs);
            if (r.completion)
                insert.bind(5, *r.completion);
            else
                insert.bindNull(5);
            insert.run();
            return 0;
        });
    }

    std::vector<LeaderboardRow> leaderboard(const std::string& statistic, std::int64_t version,
                                            std::int64_t start, int max) override {
        const Reader reader(*this);
        Connection& c = reader.c;
        if (start == 0) return boardRows(c, statistic, version, start, max);
        // Skipping `start` rows would read each of them, and their players: a page half-way down a
        // board of a million took seconds. The rank index finds the page's first entry instead.
        const ReadTransaction snapshot(c);
        const auto first = entryAt(c, statistic, version, start);
        if (!first) return {};
        std::vector<LeaderboardRow> rows = fromEntry(c, statistic, version, first->first, first->second, max);
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i].position = start + static_cast<std::int64_t>(i);
        return rows;
    }

    std::optional<std::int64_t> position(const std::string& statistic, std::int64_t version,
                                         const std::string& playerId) override {
        const Reader reader(*this);
        Statement s(reader.c, rankSql);
        s.bind(1, statistic).bind(2, version).bind(3, playerId);
        if (s.step()) return s.int64(0);
        return std::nullopt;
    }

    std::vector<LeaderboardRow> aroundPlayer(const std::string& statistic, std::int64_t version,
                                             const std::string& playerId, int max) override {
        const Reader reader(*this);
        Connection& c = reader.c;
        // One read transaction, so the rank and the rows come from one snapshot.
        const ReadTransaction snapshot(c);
        Statement me(c, rankSql);
        me.bind(1, statistic).bind(2, version).bind(3, playerId);
        if (!me.step()) return boardRows(c, statistic, version, 0, max);
        const std::int64_t rank = me.int64(0), value = me.int64(1), reached = me.int64(2);
        const std::int64_t above = std::min<std::int64_t>(rank, max / 2);
        // The board's index walked from the player's entry up and down, so the cost follows the
        // window and not the rank: nearest first, the ties and then the other values.
        const std::vector<LeaderboardRow> up =
            nextTo(c,
                   "AND v.value = ?3 AND v.reached_update < ?4 "
                   "ORDER BY v.reached_update DESC",
                   "AND v.value > ?3 ORDER BY v.value ASC, v.reached_update DESC", statistic, version, value,
                   reached, above);
        const std::vector<LeaderboardRow> down =
            fromEntry(c, statistic, version, value, reached, max - static_cast<std::int64_t>(up.size()));
        std::vector<LeaderboardRow> rows(up.rbegin(), up.rend());
        rows.insert(rows.end(), down.begin(), down.end());
        const std::int64_t first = rank - static_cast<std::int64_t>(up.size());
        for (std::size_t i = 0; i < rows.size(); ++i) rows[i].position = first + static_cast<std::int64_t>(i);
        return rows;
    }

private:
    // One write waiting for the writer's thread.
    struct WriteJob {
        std::function<void()> run;
        std::exception_ptr failure;
        bool done = false;  // guarded by queueMutex_
        // Its waiter alone is woken when it is done, not every thread that waits for a write.
        std::condition_variable finished;
    };

    // Runs `work` on the writer's thread and returns once a commit holds it. The thread runs the
    // writes that wait, one after another, in one transaction, and commits them together: a commit
    // appends every page it changed to the log, the same few pages for one post as for forty, and the
    // writes follow one another without a thread waking up between them. Each write has a savepoint
    // of its own, so one that fails takes none of the others with it; a commit that fails fails them
    // all, as each one's own commit would have.
    template <class F>
    auto write(F work) -> decltype(work()) {
        std::optional<decltype(work())> result;
        WriteJob job;
        job.run = [&] { result.emplace(work()); };
        {
            std::unique_lock lock(queueMutex_);
            queue_.push_back(&job);
            writesQueued_.notify_one();
            job.finished.wait(lock, [&] { return job.done; });
        }
        if (job.failure) std::rethrow_exception(job.failure);
        return std::move(*result);
    }

    // The writer's thread.
    void runWrites() {
        std::vector<WriteJob*> batch;
        for (;;) {
            {
                std::unique_lock lock(queueMutex_);
                writesQueued_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) return;  // stopping, and every write is done
                const std::size_t n = std::min(queue_.size(), writesPerCommitAtMost);
                batch.assign(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
                queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
            }
            commitTogether(batch);
            // Under the lock, so no waiter leaves (and takes its job with it) before all are told.
            std::lock_guard lock(queueMutex_);
            for (WriteJob* job : batch) {
                job->done = true;
                job->finished.notify_one();
            }
        }
    }

    void commitTogether(const std::vector<WriteJob*>& batch) {
        std::lock_guard lock(writerMutex_);
        try {
            Statement(writer_, "BEGIN IMMEDIATE").run();
        } catch (const StorageError&) {
            for (WriteJob* job : batch) job->failure = std::current_exception();
            return;
        }
        IndexChanges batchChanges;
        std::vector<std::string> touched;  // players whose window the batch's writes changed
        for (WriteJob* job : batch) {
            jobIndexChanges_ = {};
            windowsTouched_.clear();
            try {
                Statement(writer_, "SAVEPOINT request").run();
                job->run();
                Statement(writer_, "RELEASE request").run();
                batchChanges.add(jobIndexChanges_);
                touched.insert(touched.end(), windowsTouched_.begin(), windowsTouched_.end());
            } catch (...) {
                job->failure = std::current_exception();
                sqlite3_exec(writer_.db, "ROLLBACK TO request; RELEASE request", nullptr, nullptr, nullptr);
                forgetWindows(windowsTouched_);  // they may hold what was just rolled back
            }
        }
        try {
            applyIndexChanges(batchChanges);
            Statement(writer_, "COMMIT").run();
        } catch (const StorageError& e) {
            sqlite3_exec(writer_.db, "ROLLBACK", nullptr, nullptr, nullptr);
            forgetWindows(touched);
            const auto failed =
                std::make_exception_ptr(StorageError(std::string("the commit failed: ") + e.what()));
            for (WriteJob* job : batch)
                if (!job->failure) job->failure = failed;
        }
    }

    // Changes to the rank index's value, block and bucket counts, by board and value (or block,
    // bucket), summed over the writes of one commit: posts that arrive together mostly move players
    // between the same few blocks and buckets, whose rows are then written once or not at all.
    struct IndexChanges {
        using Key = std::tuple<std::string, std::int64_t, std::int64_t>;
        std::map<Key, std::int64_t> counts, blocks, buckets;

        void add(const std::string& statistic, std::int64_t version, std::int64_t value,
                 std::int64_t players) {
            counts[{statistic, version, value}] += players;
            blocks[{statistic, version, value >> blockBits}] += players;
            buckets[{statistic, version, value >> bucketBits}] += players;
        }
        void add(const IndexChanges& other) {
            for (const auto& [key, n] : other.counts) counts[key] += n;
            for (const auto& [key, n] : other.blocks) blocks[key] += n;
            for (const auto& [key, n] : other.buckets) buckets[key] += n;
        }
    };

    void applyIndexChanges(const IndexChanges& changes) {
        // Each change adds to its row, made at 0 when the board had none there.
        auto apply = [this](const std::map<IndexChanges::Key, std::int64_t>& rows, const char* upsert) {
            for (const auto& [key, change] : rows) {
                if (change == 0) continue;
                const auto& [name, version, at] = key;
                Statement(writer_, upsert).bind(1, name).bind(2, version).bind(3, at).bind(4, change).run();
            }
        };
        apply(changes.counts,
              "INSERT INTO board_counts (statistic, version, value, players) VALUES (?, ?, ?, ?) "
              "ON CONFLICT (statistic, version, value) DO UPDATE SET players = players + excluded.players");
        apply(changes.blocks,
              "INSERT INTO board_blocks (statistic, version, block, players) VALUES (?, ?, ?, ?) "
              "ON CONFLICT (statistic, version, block) DO UPDATE SET players = players + excluded.players");
        apply(changes.buckets,
              "INSERT INTO board_buckets (statistic, version, bucket, players) VALUES (?, ?, ?, ?) "
              "ON CONFLICT (statistic, version, bucket) DO UPDATE SET players = players + excluded.players");
    }

    // The rate limit's window of a player: the times of their updates since `windowStartMs`, in order,
    // as statistic_updates holds them. Read from the table on the player's first post, then kept here
    // by the writer, the table's only writer, so a post need not count the player's rows. Updates
    // older than the window are deleted from the table as they leave it: only the window is needed
    // for the limit, and older lines would just grow the file.
    using Window = std::deque<std::int64_t>;
    Window& windowOf(const std::string& playerId, std::int64_t windowStartMs) {
        // Players gone quiet are let go now and then, so memory follows the players of the last minute.
        if (windows_.size() >= windowsSweptAt_ * 2) {
            for (auto it = windows_.begin(); it != windows_.end();)
                it = it->second.empty() || it->second.back() <= windowStartMs ? windows_.erase(it)
                                                                              : std::next(it);
            windowsSweptAt_ = std::max<std::size_t>(windows_.size(), 1024);
        }
        windowsTouched_.push_back(playerId);
        auto [it, made] = windows_.try_emplace(playerId);
        Window& window = it->second;
        bool expired = made;
        if (made) {
            Statement read(writer_,
                           "SELECT at FROM statistic_updates WHERE player_id = ? AND at > ? ORDER BY at");
            read.bind(1, playerId).bind(2, windowStartMs);
            while (read.step()) window.push_back(read.int64(0));
        }
        for (; !window.empty() && window.front() <= windowStartMs; expired = true) window.pop_front();
        if (expired)
            Statement(writer_, "DELETE FROM statistic_updates WHERE player_id = ? AND at <= ?")
                .bind(1, playerId)
                .bind(2, windowStartMs)
                .run();
        return window;
    }

    // Windows that may no longer be what the table holds (their writes were rolled back) are read
    // from it again on the player's next post.
    void forgetWindows(const std::vector<std::string>& players) {
        for (const std::string& p : players) windows_.erase(p);
    }

    // A read-only connection of the pool for the length of one call, with a budget for its reads.
    struct Reader {
        explicit Reader(SqliteStorage& s) : storage(s), c(s.acquireReader()) {
            c.deadline = std::chrono::steady_clock::now() + readBudget;
        }
        ~Reader() { storage.releaseReader(c); }
        Reader(const Reader&) = delete;
        Reader& operator=(const Reader&) = delete;
        SqliteStorage& storage;
        Connection& c;
    };

    std::optional<Player> playerWhere(const char* sql, const std::string& key) {
        const Reader reader(*this);
        Statement s(reader.c, sql);
        s.bind(1, key);
        if (s.step()) return Player{s.text(0), s.optionalText(1)};
        return std::nullopt;
    }

    // Up to `max` rows of the board from position `start`, best first.
    static std::vector<LeaderboardRow> boardRows(Connection& c, const std::string& statistic,
                                                 std::int64_t version, std::int64_t start, int max) {
        Statement s(c,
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

    // Up to `limit` rows of the board from the entry at `value`, `reached` on, that one first.
    static std::vector<LeaderboardRow> fromEntry(Connection& c, const std::string& statistic,
                                                 std::int64_t version, std::int64_t value,
                                                 std::int64_t reached, std::int64_t limit) {
        return nextTo(c, "AND v.value = ?3 AND v.reached_update >= ?4 ORDER BY v.reached_update ASC",
                      "AND v.value < ?3 ORDER BY v.value DESC, v.reached_update ASC", statistic, version,
                      value, reached, limit);
    }

    // The value and the reaching update of the entry at `position` of the board; none past its end.
    // Reads a row per bucket above it, the blocks of its bucket, the values of its block and the ties
    // before it, as a rank does.
    static std::optional<std::pair<std::int64_t, std::int64_t>> entryAt(Connection& c,
                                                                        const std::string& statistic,
                                                                        std::int64_t version,
                                                                        std::int64_t position) {
        std::int64_t before = 0;  // the players above what the walk has reached
        // The bucket, the block in it, the value in that: the first whose players take the count of
        // those above past `position`, each walked best first within [lo, hi).
        auto walk = [&](const char* sql, std::int64_t lo, std::int64_t hi) -> std::optional<std::int64_t> {
            Statement s(c, sql);
            s.bind(1, statistic).bind(2, version).bind(3, lo).bind(4, hi);
            while (s.step()) {
                if (before + s.int64(1) > position) return s.int64(0);
                before += s.int64(1);
            }
            return std::nullopt;
        };
        const auto bucket = walk(
            "SELECT bucket, players FROM board_buckets WHERE statistic = ? AND version = ? AND bucket >= ? "
            "AND bucket < ? AND players <> 0 ORDER BY bucket DESC",
            std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
        if (!bucket) return std::nullopt;
        const auto block = walk(
            "SELECT block, players FROM board_blocks WHERE statistic = ? AND version = ? AND block >= ? "
            "AND block < ? AND players <> 0 ORDER BY block DESC",
            *bucket << (bucketBits - blockBits), (*bucket + 1) << (bucketBits - blockBits));
        if (!block) return std::nullopt;
        const auto value = walk(
            "SELECT value, players FROM board_counts WHERE statistic = ? AND version = ? AND value >= ? "
            "AND value < ? AND players <> 0 ORDER BY value DESC",
            *block << blockBits, (*block + 1) << blockBits);
        if (!value) return std::nullopt;
        Statement tie(c,
                      "SELECT reached_update FROM statistic_values WHERE statistic = ? AND version = ? "
                      "AND value = ? ORDER BY reached_update ASC LIMIT 1 OFFSET ?");
        tie.bind(1, statistic).bind(2, version).bind(3, *value).bind(4, position - before);
        if (!tie.step()) return std::nullopt;
        return std::pair{*value, tie.int64(0)};
    }

    // Up to `limit` rows of board (?1, ?2) on one side of the entry at value ?3, reached ?4, nearest
    // first: the ties on that side, then the other values. Each part is a condition and an order.
    static std::vector<LeaderboardRow> nextTo(Connection& c, const std::string& ties,
                                              const std::string& others, const std::string& statistic,
                                              std::int64_t version, std::int64_t value, std::int64_t reached,
                                              std::int64_t limit) {
        std::vector<LeaderboardRow> rows;
        for (const std::string* part : {&ties, &others}) {
            const std::int64_t wanted = limit - static_cast<std::int64_t>(rows.size());
            if (wanted <= 0) break;
            const std::string sql =
                "SELECT v.player_id, p.display_name, v.value FROM statistic_values v JOIN players p USING "
                "(player_id) WHERE v.statistic = ?1 AND v.version = ?2 " +
                *part + " LIMIT ?5";
            Statement s(c, sql.c_str());
            s.bind(1, statistic).bind(2, version).bind(3, value).bind(4, reached).bind(5, wanted);
            while (s.step()) rows.push_back({0, s.text(0), s.optionalText(1), s.int64(2)});
        }
        return rows;
    }

    sqlite3* openConnection(int flags, const char* what) const {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(file_.c_str(), &db, flags, nullptr) != SQLITE_OK) {
            const std::string message = db ? sqlite3_errmsg(db) : "out of memory";
            sqlite3_close(db);
            throw StorageError(std::string("cannot ") + what + " " + file_.string() + ": " + message);
        }
        sqlite3_busy_handler(db, &waitForLock<5000>, nullptr);
        sqlite3_exec(db, cacheSizeSql, nullptr, nullptr, nullptr);
        return db;
    }

    void migrate() {
        bool hashedIds = false;
        {
            Transaction t(writer_);
            int current = 0;
            {
                Statement read(writer_, "PRAGMA user_version");
                read.step();
                current = static_cast<int>(read.int64(0));
            }
            if (current > schemaVersion)
                throw StorageError("the database's schema is version " + std::to_string(current) +
                                   ", newer than this server knows (" + std::to_string(schemaVersion) +
                                   "): run a newer korvela-server");
            for (int v = current; v < schemaVersion; ++v) {
                exec(writer_.db, migrations[v]);
                if (v + 1 == customIdHashVersion) hashedIds = hashCustomIds();
            }
            exec(writer_.db, ("PRAGMA user_version=" + std::to_string(schemaVersion)).c_str());
            checkIdKey();
            if (meta("name_key_rules") != displayNameKeyRules()) rekeyNames();
            t.commit();
        }
        // The clear ids are gone from the table; rebuilding the file drops them from its free pages
        // and old index pages too, and the checkpoint from the write-ahead log.
        if (hashedIds) {
            exec(writer_.db, "VACUUM");
            exec(writer_.db, "PRAGMA wal_checkpoint(TRUNCATE)");
        }
    }

    // Replaces every clear custom id by its keyed hash; says whether there was any.
    bool hashCustomIds() {
        std::vector<std::pair<std::string, std::string>> rows;  // player, clear id
        {
            Statement all(writer_, "SELECT player_id, custom_id_hash FROM players");
            while (all.step()) rows.emplace_back(all.text(0), all.text(1));
        }
        Statement update(writer_, "UPDATE players SET custom_id_hash = ? WHERE player_id = ?");
        for (const auto& [playerId, customId] : rows) {
            update.bind(1, hmacSha256Hex(idKey_, customId)).bind(2, playerId).run();
            update.reset();
        }
        return !rows.empty();
    }

    std::optional<std::string> meta(const char* name) {
        Statement s(writer_, "SELECT value FROM server_meta WHERE name = ?");
        s.bind(1, std::string(name));
        if (s.step()) return s.text(0);
        return std::nullopt;
    }
    void setMeta(const char* name, const std::string& value) {
        Statement(writer_,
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
            Statement all(writer_,
                          "SELECT player_id, display_name FROM players WHERE display_name IS NOT NULL "
                          "ORDER BY created_at, player_id");
            while (all.step()) {
                players.push_back(all.text(0));
                names.push_back(all.text(1));
            }
        }
        exec(writer_.db, "UPDATE players SET name_key = NULL, name_look_key = NULL");
        const std::vector<std::optional<NameKeys>> keys = storedNameKeys(names);
        Statement update(writer_, "UPDATE players SET name_key = ?, name_look_key = ? WHERE player_id = ?");
        for (std::size_t i = 0; i < players.size(); ++i) {
            if (!keys[i]) continue;
            update.bind(1, keys[i]->folded).bind(2, keys[i]->look).bind(3, players[i]).run();
            update.reset();
        }
        setMeta("name_key_rules", displayNameKeyRules());
    }

    Connection& acquireReader() {
        {
            std::lock_guard lock(readersMutex_);
            if (!idleReaders_.empty()) {
                Connection* c = idleReaders_.back();
                idleReaders_.pop_back();
                return *c;
            }
        }
        auto made = std::make_unique<Connection>();
        made->db = openConnection(SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, "read");
        // Every thousand steps of a read, its budget is looked at.
        sqlite3_progress_handler(made->db, 1000, &Connection::pastDeadline, made.get());
        std::lock_guard lock(readersMutex_);
        readers_.push_back(std::move(made));
        return *readers_.back();
    }
    // The pool of readers; the one writing connection is not counted in it.
    PoolUse poolUse() override {
        const std::lock_guard lock(readersMutex_);
        const int idle = static_cast<int>(idleReaders_.size());
        return {static_cast<int>(readers_.size()) - idle, idle, 0};
    }
    void releaseReader(Connection& c) {
        std::lock_guard lock(readersMutex_);
        idleReaders_.push_back(&c);
    }

    // After each commit of the writer, which holds writerMutex_; `pages` is the log's length.
    static int onCommit(void* self, sqlite3*, const char*, int pages) {
        auto* s = static_cast<SqliteStorage*>(self);
        s->logPages_.store(pages);
        if (pages > logPagesAtMost && pages >= s->nextForcedRestart_) {
            // The log keeper fell behind: this write pays, so the log stays bounded. Should another
            // process's long read hold it, the next try is another bound's worth of pages later.
            s->nextForcedRestart_ =
                s->restartLog(&waitForLock<forcedRestartWaitMs>) ? 0 : pages + logPagesAtMost;
        } else if (pages >= logPagesBeforeCheckpoint) {
            std::lock_guard lock(s->logMutex_);
            s->logDue_.notify_one();
        }
        return SQLITE_OK;
    }

    // The log keeper's thread: see logPagesBeforeCheckpoint.
    void keepLog() {
        std::unique_lock lock(logMutex_);
        for (;;) {
            logDue_.wait(lock, [&] { return stopping_ || logPages_.load() >= logPagesBeforeCheckpoint; });
            if (stopping_) return;
            lock.unlock();
            // Copies beside the writes until what came meanwhile is little: the restart below, which
            // holds the writes off, copies (and syncs) only that.
            for (int pass = 0; pass < passesBeforeRestart; ++pass) {
                std::lock_guard checkpointing(checkpointMutex_);
                int copied = 0;
                sqlite3_wal_checkpoint_v2(checkpointer_.db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr,
                                          &copied);
                if (logPages_.load() - copied <= pagesLeftForRestart) break;
            }
            bool restarted = false;
            {
                std::lock_guard writing(writerMutex_);
                restarted = restartLog(&waitForLock<restartWaitMs>);
            }
            lock.lock();
            // Another process's long read holds the log: a while before the next try.
            if (!restarted) logDue_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stopping_; });
        }
    }

    // Copies what is left of the log and waits for the readers to finish with it, so the next
    // commit starts it afresh. The caller holds writerMutex_, so no commit comes meanwhile.
    // `wait` is the busy handler that waits for the readers.
    bool restartLog(int (*wait)(void*, int)) {
        std::lock_guard checkpointing(checkpointMutex_);
        sqlite3_busy_handler(checkpointer_.db, wait, nullptr);
        const int rc =
            sqlite3_wal_checkpoint_v2(checkpointer_.db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
        if (rc != SQLITE_OK) return false;
        logPages_.store(0);
        return true;
    }

    std::filesystem::path file_;
    const std::string idKey_;
    // Writes share one connection, one at a time, as SQLite commits them anyway. Reads take
    // connections of their own from a pool and run side by side, beside a write too: the
    // write-ahead log keeps what they see consistent.
    std::mutex writerMutex_;
    Connection writer_;
    int nextForcedRestart_ = 0;  // guarded by writerMutex_
    // The writer's own (guarded by writerMutex_): the rate limit's windows (see windowOf), the
    // size windows_ had when it was last swept, the index changes of the write running and the
    // windows it changed.
    std::unordered_map<std::string, Window> windows_;
    std::size_t windowsSweptAt_ = 1024;
    IndexChanges jobIndexChanges_;
    std::vector<std::string> windowsTouched_;
    // The writes waiting for the writer's thread (see write()).
    std::mutex queueMutex_;
    std::condition_variable writesQueued_;
    std::vector<WriteJob*> queue_;  // guarded by queueMutex_
    std::mutex readersMutex_;
    std::vector<std::unique_ptr<Connection>> readers_;
    std::vector<Connection*> idleReaders_;
    // The log keeper; checkpointMutex_ is taken after writerMutex_ where both are held.
    std::mutex checkpointMutex_;
    Connection checkpointer_;
    std::atomic<int> logPages_{0};
    std::mutex logMutex_;
    std::condition_variable logDue_;
    bool stopping_ = false;  // guarded by logMutex_ and queueMutex_
    std::thread logKeeper_;
    std::thread writerThread_;
};

}  // namespace

std::unique_ptr<Storage> openSqliteStorage(const std::filesystem::path& file, const std::string& idKey) {
    return std::make_unique<SqliteStorage>(file, idKey);
}

}  // namespace kvs
