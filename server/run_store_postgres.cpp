// The runs in the server's PostgreSQL database, through a connection of their own (made again
// after the database was away). Workers of several processes take runs with SKIP LOCKED, so two
// never check one run at once and none waits for another's.
#include <libpq-fe.h>

#include <memory>
#include <mutex>
#include <vector>

#include "run_store.h"
#include "storage.h"

namespace kvs {
namespace {

// lease_ms starts at 0, so a new run can be claimed at once. The replay index is not unique,
// because one player may store the same replay under two run keys. IF NOT EXISTS leaves an
// existing table as it is, so a changed column here does not reach a database already set up.
const char* const schema = R"(
CREATE TABLE IF NOT EXISTS runs (
    run_id TEXT PRIMARY KEY,
    player_id TEXT NOT NULL,
    run_key TEXT NOT NULL,
    body_hash TEXT NOT NULL,
    replay_hash TEXT NOT NULL,
    version TEXT NOT NULL,
    week BIGINT NOT NULL,
    claimed BIGINT NOT NULL,
    status TEXT NOT NULL,
    distance BIGINT,
    error TEXT NOT NULL DEFAULT '',
    body TEXT NOT NULL,
    posted_ms BIGINT NOT NULL,
    lease_ms BIGINT NOT NULL DEFAULT 0,
    UNIQUE (player_id, run_key));
CREATE INDEX IF NOT EXISTS runs_by_replay ON runs (replay_hash);
CREATE INDEX IF NOT EXISTS runs_by_queue ON runs (status, version, posted_ms);
)";

// select() reads these by position, from run_id at 0 to posted_ms at 12, so the order here and
// there must change together.
const char* const columns =
    "run_id, player_id, run_key, body_hash, replay_hash, version, week, claimed, status, distance, error, "
    "body, "
    "posted_ms";

using Result = std::unique_ptr<PGresult, decltype(&PQclear)>;

// The public calls take mutex_ and then call connected(); the private helpers rely on both having
// been done.
class PostgresRunStore : public RunStore {
public:
    explicit PostgresRunStore(std::string connection) : connection_(std::move(connection)) {
        const std::lock_guard lock(mutex_);
        connected();
        // Servers that start together create the table once, one after the other.
        exec("SELECT pg_advisory_lock(7303)", {});
        try {
            // Sent as a script because PQexecParams accepts a single statement. The server runs
            // the string as one transaction, so the table and its indexes appear together or not
            // at all.
            exec(schema, {}, true);
        } catch (...) {
            // The advisory lock belongs to the session, not to a transaction, so a failed schema
            // has to release it explicitly.
            exec("SELECT pg_advisory_unlock(7303)", {});
            throw;
        }
        exec("SELECT pg_advisory_unlock(7303)", {});
    }
    ~PostgresRunStore() override {
        if (conn_) PQfinish(conn_);
    }

    AddRunOutcome addRun(RunRow& row) override {
        const std::lock_guard lock(mutex_);
        connected();
        // The early returns below leave without a commit, so the destructor rolls back, which also
        // releases the transaction's advisory lock. Two different keys with the same hash merely
        // wait for each other. Under the default READ COMMITTED level, the select that follows the
        // lock sees a row committed by the previous holder.
        Tx t(*this);
        // One post of a run at a time, so two deliveries of it cannot both insert.
        exec("SELECT pg_advisory_xact_lock(hashtext($1))", {row.playerId + "/" + row.runKey});
        if (auto mine =
                select(std::string("SELECT ") + columns + " FROM runs WHERE player_id = $1 AND run_key = $2",
                       {row.playerId, row.runKey})) {
            if (mine->bodyHash != row.bodyHash) return AddRunOutcome::KeyReused;
            // Hands the caller the stored run, with its original id and present status, in place
            // of the one just posted.
            row = *mine;
            return AddRunOutcome::Same;
        }
        // Looks only at other players' rows; the same player's replay under a new key is inserted
        // as a new run.
        if (select(std::string("SELECT ") + columns +
                       " FROM runs WHERE replay_hash = $1 AND player_id <> $2 LIMIT 1",
                   {row.replayHash, row.playerId}))
            return AddRunOutcome::Replayed;
        exec(
            "INSERT INTO runs (run_id, player_id, run_key, body_hash, replay_hash, version, week, claimed, "
            "status, "
            "distance, error, body, posted_ms) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, "
            "$13)",
            {row.runId, row.playerId, row.runKey, row.bodyHash, row.replayHash, row.version,
             std::to_string(row.week), std::to_string(row.claimed), row.status,
             row.distance ? std::optional<std::string>(std::to_string(*row.distance)) : std::nullopt,
             row.error, row.body, std::to_string(row.postedMs)});
        t.commit();
        return AddRunOutcome::Added;
    }

    std::optional<RunRow> run(const std::string& playerId, const std::string& runId) override {
        const std::lock_guard lock(mutex_);
        connected();
        return select(std::string("SELECT ") + columns + " FROM runs WHERE run_id = $1 AND player_id = $2",
                      {runId, playerId});
    }

    std::optional<RunRow> claim(const std::string& version, std::int64_t nowMs,
                                std::int64_t leaseMs) override {
        const std::lock_guard lock(mutex_);
        connected();
        Tx t(*this);
        // The row lock keeps other workers off until COMMIT, and the lease does so afterwards.
        // Claimed at 1000 with a lease of 500, a run is passed over at 1499 and can be taken again
        // at 1500. run_id settles the order of runs posted in the same millisecond.
        auto row = select(
            std::string("SELECT ") + columns +
                " FROM runs WHERE status IN ('pending', 'waiting') AND version = $1 AND lease_ms <= $2 "
                "ORDER BY posted_ms, run_id LIMIT 1 FOR UPDATE SKIP LOCKED",
            {version, std::to_string(nowMs)});
        // Either nothing is due or other workers have the due rows locked; the caller cannot tell
        // which.
        if (!row) return std::nullopt;
        exec("UPDATE runs SET lease_ms = $1, status = 'pending' WHERE run_id = $2",
             {std::to_string(nowMs + leaseMs), row->runId});
        t.commit();
        // The row was read before the update, so the copy is brought into line by hand.
        row->status = "pending";
        return row;
    }

    // A single statement, so it needs no Tx. "verified" and "refused" fall outside the statuses
    // claim() looks for, which takes the run out of the queue for good.
    void finish(const std::string& runId, const std::string& status, std::optional<std::int64_t> distance,
                const std::string& error) override {
        const std::lock_guard lock(mutex_);
        connected();
        exec("UPDATE runs SET status = $1, distance = $2, error = $3, lease_ms = 0 WHERE run_id = $4",
             {status, distance ? std::optional<std::string>(std::to_string(*distance)) : std::nullopt, error,
              runId});
    }

private:
    // Rolls back on leaving the scope unless commit() succeeded; a COMMIT that throws leaves open_
    // true.
    struct Tx {
        explicit Tx(PostgresRunStore& s) : s_(s) { s_.exec("BEGIN", {}); }
        void commit() {
            s_.exec("COMMIT", {});
            open_ = false;
        }
        ~Tx() {
            // Calls PQexec directly because exec() throws, which a destructor must not do while
            // another exception is under way.
            if (open_ && s_.conn_) PQclear(PQexec(s_.conn_, "ROLLBACK"));
        }
        PostgresRunStore& s_;
        bool open_ = true;
    };

    // PQstatus gives the last known state without asking the server. A connection lost while idle
    // is noticed when a statement fails, and the next call then makes a new one.
    void connected() {
        if (conn_ && PQstatus(conn_) == CONNECTION_OK) return;
        if (conn_) PQfinish(conn_);
        // The final argument 1 lets dbname hold a whole connection string or URL. Later entries
        // win, so that string may override the timeout before it but not the application name
        // after it.
        const char* keys[] = {"connect_timeout", "dbname", "application_name", nullptr};
        const char* values[] = {"3", connection_.c_str(), "korvela-server runs", nullptr};
        conn_ = PQconnectdbParams(keys, values, 1);
        if (PQstatus(conn_) != CONNECTION_OK) {
            // Copied first, because PQfinish frees the message along with the connection.
            const std::string message = PQerrorMessage(conn_);
            PQfinish(conn_);
            conn_ = nullptr;
            throw StorageUnavailable("runs: the database cannot be reached: " + message);
        }
    }

    Result exec(const std::string& sql, const std::vector<std::optional<std::string>>& params,
                bool script = false) {
        std::vector<const char*> values;
        // An empty optional becomes a null pointer, which libpq sends as SQL NULL. The other
        // pointers borrow from params for the length of the call.
        for (const auto& p : params) values.push_back(p ? p->c_str() : nullptr);
        Result r(script ? PQexec(conn_, sql.c_str())
                        : PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr,
                                       values.data(), nullptr, nullptr, 0),
                 &PQclear);
        const ExecStatusType status = r ? PQresultStatus(r.get()) : PGRES_FATAL_ERROR;
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
            const std::string message = PQerrorMessage(conn_);
            // Tells a lost connection from a rejected statement; answering() turns the first into
            // a 503 and the second into a 500.
            if (PQstatus(conn_) != CONNECTION_OK)
                throw StorageUnavailable("runs: the database went away: " + message);
            throw StorageError("runs: " + message);
        }
        return r;
    }

    // Returns the first row only, or nothing when there is none. The queries passed in match a
    // unique key or carry LIMIT 1.
    std::optional<RunRow> select(const std::string& sql,
                                 const std::vector<std::optional<std::string>>& params) {
        Result r = exec(sql, params);
        if (PQntuples(r.get()) == 0) return std::nullopt;
        auto text = [&](int c) {
            return std::string(PQgetvalue(r.get(), 0, c),
                               static_cast<std::size_t>(PQgetlength(r.get(), 0, c)));
        };
        RunRow row;
        row.runId = text(0);
        row.playerId = text(1);
        row.runKey = text(2);
        row.bodyHash = text(3);
        row.replayHash = text(4);
        row.version = text(5);
        row.week = std::stoll(text(6));
        row.claimed = std::stoll(text(7));
        row.status = text(8);
        // NULL comes back as empty text, on which std::stoll would throw.
        if (!PQgetisnull(r.get(), 0, 9)) row.distance = std::stoll(text(9));
        row.error = text(10);
        row.body = text(11);
        row.postedMs = std::stoll(text(12));
        return row;
    }

    std::string connection_;
    PGconn* conn_ = nullptr;
    // Guards conn_, since two threads must not use one PGconn at the same time.
    std::mutex mutex_;
};

}  // namespace

std::unique_ptr<RunStore> openPostgresRunStore(const std::string& connection) {
    return std::make_unique<PostgresRunStore>(connection);
}

}  // namespace kvs
