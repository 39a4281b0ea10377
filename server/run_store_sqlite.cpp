// The runs on the server's SQLite file, through a connection of their own: one worker takes
// runs from it, as one SQLite file has one server.
#include <sqlite3.h>

#include <mutex>

#include "run_store.h"
#include "secrets.h"
#include "storage.h"

namespace kvs {
namespace {

// An existing table is left as it is, so a column added here needs a migration of its own. The
// unique pair keeps one row for a player's run key, and lease_ms at 0 makes a new run claimable at
// once.
const char* const schema = R"(
CREATE TABLE IF NOT EXISTS runs (
    run_id TEXT PRIMARY KEY,
    player_id TEXT NOT NULL,
    run_key TEXT NOT NULL,
    body_hash TEXT NOT NULL,
    replay_hash TEXT NOT NULL,
    version TEXT NOT NULL,
    week INTEGER NOT NULL,
    claimed INTEGER NOT NULL,
    status TEXT NOT NULL,
    distance INTEGER,
    error TEXT NOT NULL DEFAULT '',
    body TEXT NOT NULL,
    posted_ms INTEGER NOT NULL,
    lease_ms INTEGER NOT NULL DEFAULT 0,
    UNIQUE (player_id, run_key));
CREATE INDEX IF NOT EXISTS runs_by_replay ON runs (replay_hash);
CREATE INDEX IF NOT EXISTS runs_by_queue ON runs (status, version, posted_ms);
)";

// select() depends on this order, counting columns from 0.
const char* const columns =
    "run_id, player_id, run_key, body_hash, replay_hash, version, week, claimed, status, distance, error, "
    "body, "
    "posted_ms";

class SqliteRunStore : public RunStore {
public:
    explicit SqliteRunStore(const std::string& file) {
        // NOMUTEX turns off SQLite's own locking of the connection, so the methods must hold
        // mutex_ whenever they use db_.
        if (sqlite3_open_v2(file.c_str(), &db_,
                            SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                            nullptr) != SQLITE_OK)
            fail("open");
        // Other connections may be writing to the same file; a statement waits up to 5 seconds for
        // their lock before it fails as busy.
        sqlite3_busy_timeout(db_, 5000);
        exec(schema);
    }
    // Statements are finalized before the methods return, so none is left to make the close fail.
    ~SqliteRunStore() override { sqlite3_close(db_); }

    AddRunOutcome addRun(RunRow& row) override {
        const std::lock_guard lock(mutex_);
        // The write lock is taken at the start, so no other connection can insert between the
        // checks below and the INSERT.
        Transaction t(*this);
        if (auto mine =
                select("SELECT " + std::string(columns) + " FROM runs WHERE player_id = ? AND run_key = ?",
                       {row.playerId, row.runKey})) {
            // The same key with a different body is refused and leaves the caller's row untouched;
            // returning without a commit rolls back.
            if (mine->bodyHash != row.bodyHash) return AddRunOutcome::KeyReused;
            row = *mine;
            return AddRunOutcome::Same;
        }
        if (select("SELECT " + std::string(columns) +
                       " FROM runs WHERE replay_hash = ? AND player_id <> ? LIMIT 1",
                   {row.replayHash, row.playerId}))
            return AddRunOutcome::Replayed;
        // Declared after the transaction and so destroyed before it: if the insert throws, the
        // statement is finalized before the ROLLBACK.
        Statement s(
            *this,
            "INSERT INTO runs (run_id, player_id, run_key, body_hash, replay_hash, version, week, claimed, "
            "status, distance, error, body, posted_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
        s.text(1, row.runId)
            .text(2, row.playerId)
            .text(3, row.runKey)
            .text(4, row.bodyHash)
            .text(5, row.replayHash);
        s.text(6, row.version).integer(7, row.week).integer(8, row.claimed).text(9, row.status);
        // A parameter left unbound is NULL, which is how an absent distance is stored.
        if (row.distance) s.integer(10, *row.distance);
        s.text(11, row.error).text(12, row.body).integer(13, row.postedMs);
        s.done();
        t.commit();
        return AddRunOutcome::Added;
    }

    std::optional<RunRow> run(const std::string& playerId, const std::string& runId) override {
        const std::lock_guard lock(mutex_);
        return select("SELECT " + std::string(columns) + " FROM runs WHERE run_id = ? AND player_id = ?",
                      {runId, playerId});
    }

    std::optional<RunRow> claim(const std::string& version, std::int64_t nowMs,
                                std::int64_t leaseMs) override {
        const std::lock_guard lock(mutex_);
        Transaction t(*this);
        // nowMs is bound as text, but lease_ms has INTEGER affinity, so SQLite converts the text
        // and compares numbers. No row lock is needed, as the transaction already holds the file's
        // write lock.
        auto row =
            select("SELECT " + std::string(columns) +
                       " FROM runs WHERE status IN ('pending', 'waiting') AND version = ? AND lease_ms <= ? "
                       "ORDER BY posted_ms, run_id LIMIT 1",
                   {version, std::to_string(nowMs)});
        if (!row) return std::nullopt;
        Statement s(*this, "UPDATE runs SET lease_ms = ?, status = 'pending' WHERE run_id = ?");
        // With nowMs 1000 and leaseMs 500 the run is held until 1500, when the query above matches
        // it again.
        s.integer(1, nowMs + leaseMs).text(2, row->runId).done();
        t.commit();
        row->status = "pending";
        return row;
    }

    void finish(const std::string& runId, const std::string& status, std::optional<std::int64_t> distance,
                const std::string& error) override {
        const std::lock_guard lock(mutex_);
        Statement s(*this,
                    "UPDATE runs SET status = ?, distance = ?, error = ?, lease_ms = 0 WHERE run_id = ?");
        s.text(1, status);
        // Without a distance, parameter 2 stays unbound and the column is set to NULL, clearing
        // any earlier value.
        if (distance) s.integer(2, *distance);
        s.text(3, error).text(4, runId).done();
    }

private:
    // sqlite3_errmsg describes the latest call on the connection, so this must run before any
    // other call on db_.
    [[noreturn]] void fail(const char* what) {
        throw StorageError(std::string("runs: ") + what + ": " + sqlite3_errmsg(db_));
    }
    void exec(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db_, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            // The message is allocated by SQLite, so it is copied and then freed before the throw.
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw StorageError("runs: " + message);
        }
    }
    // BEGIN IMMEDIATE reserves writing up front; a plain BEGIN would wait until the first write,
    // after the reads had been done.
    struct Transaction {
        explicit Transaction(SqliteRunStore& store) : store_(store) { store_.exec("BEGIN IMMEDIATE"); }
        void commit() {
            store_.exec("COMMIT");
            open_ = false;
        }
        ~Transaction() {
            // Uses sqlite3_exec directly and ignores its result, because the throwing exec() has
            // no place in a destructor.
            if (open_) sqlite3_exec(store_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        SqliteRunStore& store_;
        bool open_ = true;
    };
    // Owns one prepared statement. If preparing fails the destructor does not run, but s_ is then
    // null and there is nothing to finalize.
    struct Statement {
        Statement(SqliteRunStore& store, const std::string& sql) : store_(store) {
            if (sqlite3_prepare_v2(store_.db_, sql.c_str(), -1, &s_, nullptr) != SQLITE_OK)
                store_.fail("prepare");
        }
        ~Statement() { sqlite3_finalize(s_); }
        Statement& text(int i, const std::string& v) {
            // SQLITE_TRANSIENT makes SQLite copy the text, so the string may go away before
            // step(). Parameters count from 1, while columns count from 0.
            sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
            return *this;
        }
        Statement& integer(int i, std::int64_t v) {
            sqlite3_bind_int64(s_, i, v);
            return *this;
        }
        // True means a row is ready to read, false that the statement has finished; any other
        // result throws.
        bool step() {
            const int rc = sqlite3_step(s_);
            if (rc == SQLITE_ROW) return true;
            if (rc != SQLITE_DONE) store_.fail("step");
            return false;
        }
        void done() { step(); }
        std::string column(int c) {
            // The text is fetched before its length, so that sqlite3_column_bytes measures this
            // same text. NULL becomes an empty string.
            const auto* t = sqlite3_column_text(s_, c);
            return t ? std::string(reinterpret_cast<const char*>(t),
                                   static_cast<std::size_t>(sqlite3_column_bytes(s_, c)))
                     : std::string();
        }
        SqliteRunStore& store_;
        sqlite3_stmt* s_ = nullptr;
    };
    // Binds every parameter as text and reads at most one row; no match gives an empty optional.
    std::optional<RunRow> select(const std::string& sql, const std::vector<std::string>& params) {
        Statement s(*this, sql);
        for (std::size_t i = 0; i < params.size(); ++i) s.text(static_cast<int>(i + 1), params[i]);
        if (!s.step()) return std::nullopt;
        RunRow r;
        r.runId = s.column(0);
        r.playerId = s.column(1);
        r.runKey = s.column(2);
        r.bodyHash = s.column(3);
        r.replayHash = s.column(4);
        r.version = s.column(5);
        r.week = sqlite3_column_int64(s.s_, 6);
        r.claimed = sqlite3_column_int64(s.s_, 7);
        r.status = s.column(8);
        // sqlite3_column_int64 returns 0 for NULL, which would pass for a distance of 0, so the
        // type is checked first.
        if (sqlite3_column_type(s.s_, 9) != SQLITE_NULL) r.distance = sqlite3_column_int64(s.s_, 9);
        r.error = s.column(10);
        r.body = s.column(11);
        r.postedMs = sqlite3_column_int64(s.s_, 12);
        return r;
    }

    sqlite3* db_ = nullptr;
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<RunStore> openSqliteRunStore(const std::string& file) {
    return std::make_unique<SqliteRunStore>(file);
}

}  // namespace kvs
