#include "postgres_storage.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <libpq-fe.h>

#include "secrets.h"
#include "text_rules.h"

namespace kvs {
namespace {

// Each step moves the schema one version on; a database is brought to the last one at start.
// Steps are only ever appended: a step that has run somewhere is never edited.
const char* const migrations[] = {
    // 1: the tables the embedded store has too.
    R"sql(
CREATE TABLE players (
    player_id    TEXT PRIMARY KEY,
    custom_id    TEXT NOT NULL UNIQUE,
    display_name TEXT,
    name_key     TEXT UNIQUE,
    created_at   BIGINT NOT NULL
);
CREATE TABLE tickets (
    ticket_hash TEXT PRIMARY KEY,
    player_id   TEXT NOT NULL REFERENCES players (player_id),
    expires_at  BIGINT NOT NULL
);
CREATE INDEX tickets_expiry ON tickets (expires_at);
CREATE TABLE statistic_updates (
    update_id  BIGSERIAL PRIMARY KEY,
    player_id  TEXT NOT NULL REFERENCES players (player_id),
    statistic  TEXT NOT NULL,
    version    BIGINT NOT NULL,
    value      BIGINT NOT NULL,
    at         BIGINT NOT NULL
);
CREATE INDEX statistic_updates_player ON statistic_updates (player_id, at);
CREATE TABLE statistic_values (
    statistic      TEXT NOT NULL,
    version        BIGINT NOT NULL,
    player_id      TEXT NOT NULL REFERENCES players (player_id),
    value          BIGINT NOT NULL,
    reached_update BIGINT NOT NULL,
    PRIMARY KEY (statistic, version, player_id)
);
CREATE INDEX statistic_board ON statistic_values (statistic, version, value DESC, reached_update);
)sql",
    // 2: how many players hold each value of a board, and each bucket of 1024 values. A player's
    // rank is the players in the buckets above theirs, plus those at higher values in their own
    // bucket, plus the ties that reached the value first: at most one row per bucket above and
    // 1024 rows within, where counting the better players reads one index entry per player.
    R"sql(
CREATE TABLE board_counts (
    statistic TEXT NOT NULL,
    version   BIGINT NOT NULL,
    value     BIGINT NOT NULL,
    players   BIGINT NOT NULL,
    PRIMARY KEY (statistic, version, value)
);
INSERT INTO board_counts (statistic, version, value, players)
    SELECT statistic, version, value, COUNT(*) FROM statistic_values GROUP BY statistic, version, value;
CREATE TABLE board_buckets (
    statistic TEXT NOT NULL,
    version   BIGINT NOT NULL,
    bucket    BIGINT NOT NULL,
    players   BIGINT NOT NULL,
    PRIMARY KEY (statistic, version, bucket)
);
INSERT INTO board_buckets (statistic, version, bucket, players)
    SELECT statistic, version, value >> 10, COUNT(*) FROM statistic_values GROUP BY statistic, version, value >> 10;
)sql",
    // 3: the advertising service's reports, kept with the players rather than in a file of each
    // process's own.
    R"sql(
CREATE TABLE ad_events (
    event_id    BIGSERIAL PRIMARY KEY,
    game_id     TEXT NOT NULL,
    placement   TEXT NOT NULL,
    creative_id TEXT NOT NULL,
    event       TEXT NOT NULL,
    completion  TEXT,
    at          BIGINT NOT NULL
);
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
ALTER TABLE players ADD COLUMN name_look_key TEXT UNIQUE;
)sql",
    // 6: how many players hold each block of 32 values, so that a rank reads at most 32 blocks of its
    // bucket and 32 values of its block, not 1024 values.
    R"sql(
CREATE TABLE board_blocks (
    statistic TEXT NOT NULL,
    version   BIGINT NOT NULL,
    block     BIGINT NOT NULL,
    players   BIGINT NOT NULL,
    PRIMARY KEY (statistic, version, block)
);
INSERT INTO board_blocks (statistic, version, block, players)
    SELECT statistic, version, value >> 5, COUNT(*) FROM statistic_values GROUP BY statistic, version, value >> 5;
)sql",
};
constexpr int schemaVersion = static_cast<int>(std::size(migrations));
constexpr int customIdHashVersion = 4;
// Rows sent in one statement by the passes over every player.
constexpr std::size_t batchRows = 5000;

// A PostgreSQL array literal of whole numbers.
std::string numberArray(const std::vector<std::int64_t>& values) {
    std::string out = "{";
    for (std::int64_t v : values) {
        if (out.size() > 1) out += ',';
        out += std::to_string(v);
    }
    return out + "}";
}

// A PostgreSQL array literal of texts, for sending many values as one parameter.
std::string textArray(const std::vector<std::string>& values) {
    std::string out = "{";
    for (const std::string& v : values) {
        if (out.size() > 1) out += ',';
        out += '"';
        for (char c : v) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    return out + "}";
}
// Any fixed number: the processes of one deployment agree on it.
constexpr const char* migrationLockKey = "8787140";

bool connectionLost(PGconn* conn, const char* sqlState) {
    if (PQstatus(conn) != CONNECTION_OK) return true;
    // 08: connection exceptions; 57P01-57P03: the server shuts down or is starting up.
    const std::string s = sqlState ? sqlState : "";
    return s.rfind("08", 0) == 0 || s == "57P01" || s == "57P02" || s == "57P03";
}

// The owned result of one statement.
class Result {
public:
    explicit Result(PGresult* r) : r_(r) {}
    ~Result() { PQclear(r_); }
    Result(Result&& o) noexcept : r_(o.r_) { o.r_ = nullptr; }
    Result(const Result&) = delete;
    Result& operator=(const Result&) = delete;
    Result& operator=(Result&&) = delete;

    PGresult* raw() const { return r_; }
    int rows() const { return PQntuples(r_); }
    bool isNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
    std::string text(int row, int col) const {
        return {PQgetvalue(r_, row, col), static_cast<std::size_t>(PQgetlength(r_, row, col))};
    }
    std::optional<std::string> optionalText(int row, int col) const {
        if (isNull(row, col)) return std::nullopt;
        return text(row, col);
    }
    std::int64_t int64(int row, int col) const { return std::strtoll(PQgetvalue(r_, row, col), nullptr, 10); }

private:
    PGresult* r_;
};

// A uniqueness rule refused the write.
struct UniqueViolation : StorageError {
    UniqueViolation() : StorageError("unique violation") {}
};

// One statement's parameters, all sent as text.
class Params {
public:
    Params& add(const std::string& v) {
        values_.push_back(v);
        return *this;
    }
    Params& add(std::int64_t v) { return add(std::to_string(v)); }
    std::vector<const char*> pointers() const {
        std::vector<const char*> p;
        for (const std::string& v : values_) p.push_back(v.c_str());
        return p;
    }
    int size() const { return static_cast<int>(values_.size()); }

private:
    std::vector<std::string> values_;
};

// A pooled connection and the statements prepared on it (the server forgets them when the
// connection is reset).
struct Connection {
    PGconn* conn = nullptr;
    std::unordered_map<std::string, std::string> prepared;  // SQL -> statement name

    void reset() {
        PQreset(conn);
        prepared.clear();
    }
};

// The connection a call holds, and whether any of its statements has reached the server.
struct Session {
    PGconn* conn;
    // Statements are parsed and planned once per connection; none: each is sent whole.
    std::unordered_map<std::string, std::string>* prepared = nullptr;
    int statementsDone = 0;

    Result exec(const std::string& sql, const Params& params = {}) {
        const std::vector<const char*> values = params.pointers();
        if (!prepared)
            return check(Result(
                PQexecParams(conn, sql.c_str(), params.size(), nullptr, values.data(), nullptr, nullptr, 0)));
        auto it = prepared->find(sql);
        if (it == prepared->end()) {
            const std::string name = "k" + std::to_string(prepared->size());
            check(Result(PQprepare(conn, name.c_str(), sql.c_str(), params.size(), nullptr)));
            --statementsDone;  // preparing does nothing to the data
            it = prepared->emplace(sql, name).first;
        }
        return check(Result(
            PQexecPrepared(conn, it->second.c_str(), params.size(), values.data(), nullptr, nullptr, 0)));
    }
    // Statements sent together and answered together, one round trip for all: each runs after the
    // one before, as if sent one by one. The first that fails throws, and those after it do nothing.
    // They are parsed and planned for their values each time.
    std::vector<Result> pipeline(const std::vector<std::pair<std::string, Params>>& statements) {
        if (PQenterPipelineMode(conn) != 1)
            throw StorageUnavailable(std::string("the database cannot be reached: ") + PQerrorMessage(conn));
        bool sent = true;
        for (const auto& [sql, params] : statements) {
            const std::vector<const char*> values = params.pointers();
            sent = sent && PQsendQueryParams(conn, sql.c_str(), params.size(), nullptr, values.data(),
                                             nullptr, nullptr, 0) == 1;
        }
        sent = sent && PQpipelineSync(conn) == 1;
        std::vector<Result> results;
        // Every answer is read, a failed one's too, so that the connection is ready for the next call.
        for (std::size_t i = 0; sent && i < statements.size(); ++i) {
            PGresult* r = PQgetResult(conn);
            if (!r) {
                sent = false;
                break;
            }
            results.emplace_back(r);
            while (PGresult* more = PQgetResult(conn)) PQclear(more);  // the end of this statement's
        }
        if (sent)
            while (PGresult* r = PQgetResult(conn)) {
                const bool sync = PQresultStatus(r) == PGRES_PIPELINE_SYNC;
                PQclear(r);
                if (sync) break;
            }
        PQexitPipelineMode(conn);
        if (!sent || results.size() != statements.size())
            throw StorageUnavailable(std::string("the database cannot be reached: ") + PQerrorMessage(conn));
        std::vector<Result> out;
        for (Result& r : results) out.push_back(check(std::move(r)));
        return out;
    }
    // Several statements without parameters, as a migration step is.
    void script(const char* sql) { check(Result(PQexec(conn, sql))); }

private:
    Result check(Result r) {
        // PQexecParams returns null only when out of memory or the connection is gone.
        const ExecStatusType status = r.raw() ? PQresultStatus(r.raw()) : PGRES_FATAL_ERROR;
        if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
            ++statementsDone;
            return r;
        }
        const char* state = r.raw() ? PQresultErrorField(r.raw(), PG_DIAG_SQLSTATE) : nullptr;
        const std::string message = PQerrorMessage(conn);
        if (state && std::string(state) == "23505") throw UniqueViolation();
        if (connectionLost(conn, state))
            throw StorageUnavailable("the database cannot be reached: " + message);
        throw StorageError("the database refused a statement: " + message);
    }
};

// Commits at the end of a scope that finished; rolls back when an exception leaves it.
class Transaction {
public:
    // No `begin`: the caller sends BEGIN itself, as the first of a pipeline.
    explicit Transaction(Session& s, const char* begin = "BEGIN") : s_(s) {
        if (begin) s_.exec(begin);
    }
    ~Transaction() {
        if (!done_ && PQstatus(s_.conn) == CONNECTION_OK) PQclear(PQexec(s_.conn, "ROLLBACK"));
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit() {
        s_.exec("COMMIT");
        done_ = true;
    }
    // The COMMIT went with other statements (Session::pipeline), and succeeded.
    void committed() { done_ = true; }

private:
    Session& s_;
    bool done_ = false;
};

class PostgresStorage final : public Storage {
public:
    PostgresStorage(std::string connection, int poolSize, std::string idKey)
        : connection_(std::move(connection)), poolSize_(poolSize), idKey_(std::move(idKey)) {
        PGconn* conn = connect();
        if (PQstatus(conn) != CONNECTION_OK) {
            const std::string message = PQerrorMessage(conn);
            PQfinish(conn);
            throw StorageError("cannot connect to PostgreSQL: " + message);
        }
        try {
            Session s{conn};
            migrate(s);
        } catch (...) {
            PQfinish(conn);
            throw;
        }
        all_.push_back(std::make_unique<Connection>(Connection{conn, {}}));
        idle_.push_back(all_.back().get());
        poster_ = std::thread([this] { runPosts(); });
    }
    ~PostgresStorage() override {
        {
            const std::lock_guard lock(postsMutex_);
            stopping_ = true;
        }
        postsQueued_.notify_one();
        poster_.join();
        for (const auto& c : all_) PQfinish(c->conn);
    }

    bool healthy() override {
        try {
            return run([](Session& s) { return s.exec("SELECT 1").rows() == 1; });
        } catch (const StorageError&) {
            return false;
        }
    }

    // Several processes share the database behind a load balancer.
    bool sharedWithOtherProcesses() const override { return true; }

    bool writable() override {
        try {
            return run([](Session& s) {
                // The schema's version written back as it is: a row to commit, nothing changed.
                Transaction t(s);
                s.exec("UPDATE schema_version SET version = version");
                t.commit();
                return true;
            });
        } catch (const StorageError&) {
            return false;
        }
    }

    std::optional<Player> findOrCreatePlayer(const std::string& customId, bool create,
                                             const std::string& newPlayerId, std::int64_t nowMs,
                                             bool& created) override {
        const std::string customIdHash = hmacSha256Hex(idKey_, customId);
        return run([&](Session& s) -> std::optional<Player> {
            created = false;
            if (create) {
                // Two processes logging in the same new device at once make one player.
                Result made = s.exec(
                    "INSERT INTO players (player_id, custom_id_hash, created_at) VALUES ($1, $2, $3) "
                    "ON CONFLICT (custom_id_hash) DO NOTHING RETURNING player_id",
                    Params().add(newPlayerId).add(customIdHash).add(nowMs));
                if (made.rows() == 1) {
                    created = true;
                    return Player{newPlayerId, std::nullopt};
                }
            }
            Result found = s.exec("SELECT player_id, display_name FROM players WHERE custom_id_hash = $1",
                                  Params().add(customIdHash));
            if (found.rows() == 0) return std::nullopt;
            return Player{found.text(0, 0), found.optionalText(0, 1)};
        });
    }

    void addTicket(const std::string& ticketHash, const std::string& playerId, std::int64_t nowMs,
                   std::int64_t expiresMs) override {
        run([&](Session& s) {
            Transaction t(s);
            s.exec("DELETE FROM tickets WHERE expires_at <= $1", Params().add(nowMs));
            s.exec("INSERT INTO tickets (ticket_hash, player_id, expires_at) VALUES ($1, $2, $3)",
                   Params().add(ticketHash).add(playerId).add(expiresMs));
            t.commit();
            return 0;
        });
    }

    std::optional<Ticket> ticket(const std::string& ticketHash, std::int64_t nowMs) override {
        return run([&](Session& s) -> std::optional<Ticket> {
            Result r =
                s.exec("SELECT player_id, expires_at FROM tickets WHERE ticket_hash = $1 AND expires_at > $2",
                       Params().add(ticketHash).add(nowMs));
            if (r.rows() == 0) return std::nullopt;
            return Ticket{r.text(0, 0), r.int64(0, 1)};
        });
    }

    std::optional<Player> player(const std::string& playerId) override {
        return run([&](Session& s) -> std::optional<Player> {
            Result r = s.exec("SELECT player_id, display_name FROM players WHERE player_id = $1",
                              Params().add(playerId));
            if (r.rows() == 0) return std::nullopt;
            return Player{r.text(0, 0), r.optionalText(0, 1)};
        });
    }

    NameOutcome setDisplayName(const std::string& playerId, const std::string& name,
                               const NameKeys& keys) override {
        return run([&](Session& s) {
            // The unique keys decide between two players taking one name at once.
            try {
                s.exec(
                    "UPDATE players SET display_name = $1, name_key = $2, name_look_key = $3 WHERE player_id "
                    "= $4",
                    Params().add(name).add(keys.folded).add(keys.look).add(playerId));
            } catch (const UniqueViolation&) {
                return NameOutcome::Taken;
            }
            return NameOutcome::Stored;
        });
    }

    // Posts that arrive together are written by one transaction (see runPosts), each with the outcome
    // it would have had alone.
    UpdateOutcome updateStatistics(const std::string& playerId, const std::vector<StatisticWrite>& writes,
                                   std::int64_t nowMs, std::int64_t windowStartMs, int limit) override {
        PostJob job;
        job.playerId = &playerId;
        job.writes = &writes;
        job.nowMs = nowMs;
        job.windowStartMs = windowStartMs;
        job.limit = limit;
        {
            std::unique_lock lock(postsMutex_);
            posts_.push_back(&job);
            postsQueued_.notify_one();
            job.finished.wait(lock, [&] { return job.done; });
        }
        if (job.failure) std::rethrow_exception(job.failure);
        return job.outcome;
    }

    void addAdReport(const AdReport& r, std::int64_t nowMs) override {
        run([&](Session& s) {
            // Completions are never empty, so an empty parameter stands for none.
            s.exec(
                "INSERT INTO ad_events (game_id, placement, creative_id, event, completion, at) "
                "VALUES ($1, $2, $3, $4, NULLIF($5, ''), $6)",
                Params()
                    .add(r.gameId)
                    .add(r.placement)
                    .add(r.creativeId)
                    .add(r.event)
                    .add(r.completion.value_or(""))
                    .add(nowMs));
            return 0;
        });
    }

    std::vector<LeaderboardRow> leaderboard(const std::string& statistic, std::int64_t version,
                                            std::int64_t start, int max) override {
        return run([&](Session& s) -> std::vector<LeaderboardRow> {
            if (start == 0) return boardRows(s, statistic, version, start, max);
            // Skipping `start` rows would read each of them and their players: the rank index finds
            // the page's first entry instead. One snapshot for the steps.
            Transaction t(s, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
            const Params board = Params().add(statistic).add(version);
            // The bucket holding the entry, the block in it, the value in that: each the first, best
            // first within [$3, $4), whose players take the count of those above past the position.
            std::int64_t above = 0;
            auto walk = [&](const std::string& table, const char* key, std::int64_t lo,
                            std::int64_t hi) -> std::optional<std::int64_t> {
                const std::string k = key;
                Result r = s.exec("SELECT " + k + ", above FROM (SELECT " + k +
                                      ", players, SUM(players) OVER (ORDER BY " + k +
                                      " DESC) - players AS above FROM " + table +
                                      " WHERE statistic = $1 AND version = $2 AND " + k + " >= $3 AND " + k +
                                      " < $4 AND players <> 0) w WHERE above + players > $5 ORDER BY " + k +
                                      " DESC LIMIT 1",
                                  Params(board).add(lo).add(hi).add(start - above));
                if (r.rows() == 0) return std::nullopt;
                above += r.int64(0, 1);
                return r.int64(0, 0);
            };
            const auto bucket = walk("board_buckets", "bucket", std::numeric_limits<std::int64_t>::min(),
                                     std::numeric_limits<std::int64_t>::max());
            if (!bucket) return {};
            const auto block = walk("board_blocks", "block", *bucket << (bucketBits - blockBits),
                                    (*bucket + 1) << (bucketBits - blockBits));
            if (!block) return {};
            const auto value = walk("board_counts", "value", *block << blockBits, (*block + 1) << blockBits);
            if (!value) return {};
            const std::int64_t v = *value;
            Result tie = s.exec(
                "SELECT reached_update FROM statistic_values WHERE statistic = $1 AND version = $2 "
                "AND value = $3 ORDER BY reached_update ASC LIMIT 1 OFFSET $4",
                Params(board).add(v).add(start - above));
            if (tie.rows() == 0) return {};
            Result r = s.exec(
                "SELECT player_id, display_name, value FROM ("
                " (SELECT v.player_id, p.display_name, v.value, v.reached_update FROM statistic_values v "
                "  JOIN players p USING (player_id) WHERE v.statistic = $1 AND v.version = $2 "
                "  AND v.value = $3 AND v.reached_update >= $4 ORDER BY v.reached_update ASC LIMIT $5) UNION "
                "ALL "
                " (SELECT v.player_id, p.display_name, v.value, v.reached_update FROM statistic_values v "
                "  JOIN players p USING (player_id) WHERE v.statistic = $1 AND v.version = $2 "
                "  AND v.value < $3 ORDER BY v.value DESC, v.reached_update ASC LIMIT $5)) w "
                "ORDER BY value DESC, reached_update ASC LIMIT $5",
                Params(board).add(v).add(tie.int64(0, 0)).add(static_cast<std::int64_t>(max)));
            t.commit();
            return rowsFrom(r, start);
        });
    }

    std::optional<std::int64_t> position(const std::string& statistic, std::int64_t version,
                                         const std::string& playerId) override {
        return run([&](Session& s) -> std::optional<std::int64_t> {
            Result r = s.exec(rankSql, Params().add(statistic).add(version).add(playerId));
            if (r.rows() == 0) return std::nullopt;
            return r.int64(0, 0);
        });
    }

    std::vector<LeaderboardRow> aroundPlayer(const std::string& statistic, std::int64_t version,
                                             const std::string& playerId, int max) override {
        return run([&](Session& s) -> std::vector<LeaderboardRow> {
            // One statement, so one snapshot and one round trip: the player's rank, then the board's
            // index walked from the player's entry up and down, so the cost follows the window and
            // not the rank. Each half is the ties and the other values, each bounded by the window.
            Result r = s.exec(
                "WITH me AS (SELECT value, reached_update AS reached, (" + std::string(rankSql) +
                    ") AS rank FROM statistic_values WHERE statistic = $1 AND version = $2 AND player_id = "
                    "$3), "
                    "win AS (SELECT value, reached, rank, LEAST(rank, $4::bigint / 2) AS above FROM me), "
                    "up AS (SELECT * FROM ("
                    " (SELECT v.player_id, v.value, v.reached_update FROM statistic_values v "
                    "  WHERE v.statistic = $1 AND v.version = $2 AND v.value = (SELECT value FROM win) "
                    "  AND v.reached_update < (SELECT reached FROM win) "
                    "  ORDER BY v.reached_update DESC LIMIT (SELECT above FROM win)) UNION ALL "
                    " (SELECT v.player_id, v.value, v.reached_update FROM statistic_values v "
                    "  WHERE v.statistic = $1 AND v.version = $2 AND v.value > (SELECT value FROM win) "
                    "  ORDER BY v.value ASC, v.reached_update DESC LIMIT (SELECT above FROM win))) u "
                    " ORDER BY value ASC, reached_update DESC LIMIT (SELECT above FROM win)), "
                    "down AS (SELECT * FROM ("
                    " (SELECT v.player_id, v.value, v.reached_update FROM statistic_values v "
                    "  WHERE v.statistic = $1 AND v.version = $2 AND v.value = (SELECT value FROM win) "
                    "  AND v.reached_update >= (SELECT reached FROM win) "
                    "  ORDER BY v.reached_update ASC LIMIT (SELECT $4::bigint - above FROM win)) UNION ALL "
                    " (SELECT v.player_id, v.value, v.reached_update FROM statistic_values v "
                    "  WHERE v.statistic = $1 AND v.version = $2 AND v.value < (SELECT value FROM win) "
                    "  ORDER BY v.value DESC, v.reached_update ASC LIMIT (SELECT $4::bigint - above FROM "
                    "win))) d "
                    " ORDER BY value DESC, reached_update ASC LIMIT (SELECT $4::bigint - above FROM win)) "
                    "SELECT w.player_id, p.display_name, w.value, (SELECT rank - above FROM win) FROM "
                    "(SELECT * FROM up UNION ALL SELECT * FROM down) w JOIN players p USING (player_id) "
                    "ORDER BY w.value DESC, w.reached_update ASC",
                Params().add(statistic).add(version).add(playerId).add(static_cast<std::int64_t>(max)));
            // The player's own row is always in the window: no rows means no value on this board.
            if (r.rows() == 0) return boardRows(s, statistic, version, 0, max);
            return rowsFrom(r, r.int64(0, 3));
        });
    }

private:
    // One post waiting for the posting thread.
    struct PostJob {
        const std::string* playerId = nullptr;
        const std::vector<StatisticWrite>* writes = nullptr;
        std::int64_t nowMs = 0, windowStartMs = 0;
        int limit = 0;
        UpdateOutcome outcome = UpdateOutcome::Stored;
        std::exception_ptr failure;
        bool done = false;  // guarded by postsMutex_
        std::condition_variable finished;
    };

    // The posting thread. Every post of one board changes the same few rows of its rank index (the
    // blocks and buckets where the values are), and a post waits for each row another transaction
    // holds until that one commits: posts one transaction each took turns on those rows, across every
    // process. So each process writes the posts that wait in one transaction, its count changes
    // summed, a round trip a step for all of them: a process holds the shared rows once a commit.
    void runPosts() {
        std::vector<PostJob*> batch;
        for (;;) {
            {
                std::unique_lock lock(postsMutex_);
                postsQueued_.wait(lock, [&] { return stopping_ || !posts_.empty(); });
                if (posts_.empty()) return;  // stopping, and every post is done
                const std::size_t n = std::min(posts_.size(), postsPerCommitAtMost);
                batch.assign(posts_.begin(), posts_.begin() + static_cast<std::ptrdiff_t>(n));
                posts_.erase(posts_.begin(), posts_.begin() + static_cast<std::ptrdiff_t>(n));
            }
            try {
                run([&](Session& s) {
                    writePosts(s, batch);
                    return 0;
                });
            } catch (...) {
                // A commit that fails fails every post in it, as each one's own commit would have.
                for (PostJob* job : batch) {
                    job->failure = std::current_exception();
                    windows_.erase(*job->playerId);  // read again: the table may not hold what it says
                }
            }
            // Under the lock, so no waiter leaves (and takes its job with it) before all are told.
            const std::lock_guard lock(postsMutex_);
            for (PostJob* job : batch) {
                job->done = true;
                job->finished.notify_one();
            }
        }
    }
    static constexpr std::size_t postsPerCommitAtMost = 256;

    // The posts of `batch` in one transaction, in their order: each is refused or stored as it would
    // have been alone after the ones before it. Two round trips: what the posts need is read, each
    // post decided here, and what they do written.
    void writePosts(Session& s, const std::vector<PostJob*>& batch) {
        Transaction t(s, nullptr);
        std::vector<std::string> players;
        std::int64_t windowStart = std::numeric_limits<std::int64_t>::max();
        std::vector<std::string> statistics, owners;  // of every write, for their current values
        std::vector<std::int64_t> versions;
        for (const PostJob* job : batch) {
            players.push_back(*job->playerId);
            windowStart = std::min(windowStart, job->windowStartMs);
            for (const StatisticWrite& w : *job->writes) {
                statistics.push_back(w.definition->name);
                versions.push_back(w.version);
                owners.push_back(*job->playerId);
            }
        }
        std::sort(players.begin(), players.end());
        players.erase(std::unique(players.begin(), players.end()), players.end());
        // The players' posts take turns, whichever processes they reach: the rate limit counts every
        // earlier post, and a best value is read and replaced by one post at a time. Locked in one
        // order everywhere, so two processes' batches never wait for each other in a circle; what
        // follows runs once the locks are held.
        std::vector<std::pair<std::string, Params>> reads = {
            {"BEGIN", Params()},
            {"SELECT player_id FROM players WHERE player_id = ANY($1::text[]) ORDER BY player_id FOR UPDATE",
             Params().add(textArray(players))},
            {"SELECT v.statistic, v.version, v.player_id, v.value FROM statistic_values v "
             "JOIN unnest($1::text[], $2::bigint[], $3::text[]) AS k (statistic, version, player_id) "
             "USING (statistic, version, player_id)",
             Params().add(textArray(statistics)).add(numberArray(versions)).add(textArray(owners))},
            // An update's id orders the ties: enough ids for every write, taken in one go in order
            // (those of refused posts are left unused).
            {"SELECT nextval(pg_get_serial_sequence('statistic_updates', 'update_id')) AS id "
             "FROM generate_series(1, $1) ORDER BY id",
             Params().add(static_cast<std::int64_t>(statistics.size()))}};
        // The updates in each player's window: counted from the batch's earliest window, so a post
        // near the window's edge is refused rather than let past the limit.
        WindowReads windows = windowReads(players, windowStart);
        for (auto& read : windows.statements) reads.push_back(std::move(read));
        const std::vector<Result> got = s.pipeline(reads);
        using ValueKey = std::tuple<std::string, std::int64_t, std::string>;  // statistic, version, player
        std::map<ValueKey, std::int64_t> current;  // as the posts before in the batch leave it
        const Result& values = got[2];
        for (int i = 0; i < values.rows(); ++i)
            current[{values.text(i, 0), values.int64(i, 1), values.text(i, 2)}] = values.int64(i, 3);
        std::vector<std::int64_t> freeIds;
        for (int i = 0; i < got[3].rows(); ++i) freeIds.push_back(got[3].int64(i, 0));
        std::vector<std::string> expired;  // players with updates older than the window in the table
        std::map<std::string, std::int64_t> inWindow =
            takeWindows(windows, got, 4, players, windowStart, expired);

        // What the posts do, in order.
        struct Update {
            std::int64_t id;
            std::string playerId, statistic;
            std::int64_t version, value, at;
        };
        std::vector<Update> updates;
        std::map<ValueKey, std::pair<std::int64_t, std::int64_t>> reached;  // the value and its update
        using CountKey = std::tuple<std::string, std::int64_t, std::int64_t>;
        std::map<CountKey, std::int64_t> countChanges, blockChanges, bucketChanges;
        auto change = [&](const std::string& name, std::int64_t version, std::int64_t value, std::int64_t n) {
            countChanges[{name, version, value}] += n;
            blockChanges[{name, version, value >> blockBits}] += n;
            bucketChanges[{name, version, value >> bucketBits}] += n;
        };
        std::size_t nextId = 0;
        for (PostJob* job : batch) {
            std::int64_t& count = inWindow[*job->playerId];
            if (count + static_cast<std::int64_t>(job->writes->size()) > job->limit) {
                job->outcome = UpdateOutcome::RateLimited;
                continue;
            }
            count += static_cast<std::int64_t>(job->writes->size());
            for (const StatisticWrite& w : *job->writes) {
                const std::string& name = w.definition->name;
                const std::int64_t id = freeIds.at(nextId++);
                updates.push_back({id, *job->playerId, name, w.version, w.value, job->nowMs});
                const ValueKey key{name, w.version, *job->playerId};
                const auto it = current.find(key);
                const std::optional<std::int64_t> old =
                    it == current.end() ? std::nullopt : std::optional(it->second);
                const std::optional<std::int64_t> next = w.definition->combine(old, w.value);
                if (!next || (old && *next == *old)) continue;  // an equal value was reached earlier
                if (old) change(name, w.version, *old, -1);
                change(name, w.version, *next, +1);
                current[key] = *next;
                reached[key] = {*next, id};
            }
        }

        std::vector<std::pair<std::string, Params>> writes;
        // Only the window is needed for the limit; older lines would just grow the table.
        if (!expired.empty())
            writes.push_back({"DELETE FROM statistic_updates WHERE player_id = ANY($1::text[]) AND at <= $2",
                              Params().add(textArray(expired)).add(windowStart)});
        if (!updates.empty()) {
            std::vector<std::string> who, names;
            std::vector<std::int64_t> ids, boards, values, at;
            for (const Update& u : updates) {
                ids.push_back(u.id);
                who.push_back(u.playerId);
                names.push_back(u.statistic);
                boards.push_back(u.version);
                values.push_back(u.value);
                at.push_back(u.at);
            }
            writes.push_back(
                {"INSERT INTO statistic_updates (update_id, player_id, statistic, version, value, at) "
                 "SELECT * FROM unnest($1::bigint[], $2::text[], $3::text[], $4::bigint[], "
                 "$5::bigint[], $6::bigint[])",
                 Params()
                     .add(numberArray(ids))
                     .add(textArray(who))
                     .add(textArray(names))
                     .add(numberArray(boards))
                     .add(numberArray(values))
                     .add(numberArray(at))});
        }
        if (!reached.empty()) {
            std::vector<std::string> names, who;
            std::vector<std::int64_t> boards, best, ids;
            for (const auto& [key, value] : reached) {
                names.push_back(std::get<0>(key));
                boards.push_back(std::get<1>(key));
                who.push_back(std::get<2>(key));
                best.push_back(value.first);
                ids.push_back(value.second);
            }
            writes.push_back(
                {"INSERT INTO statistic_values (statistic, version, player_id, value, reached_update) "
                 "SELECT * FROM unnest($1::text[], $2::bigint[], $3::text[], $4::bigint[], "
                 "$5::bigint[]) ON CONFLICT (statistic, version, player_id) "
                 "DO UPDATE SET value = EXCLUDED.value, reached_update = EXCLUDED.reached_update",
                 Params()
                     .add(textArray(names))
                     .add(numberArray(boards))
                     .add(textArray(who))
                     .add(numberArray(best))
                     .add(numberArray(ids))});
        }
        // Each change adds to its row, made at 0 when the board had none there; the rows in one order
        // everywhere (the maps'), so that two batches never wait for each other's rows in a circle.
        auto apply = [&](const std::map<CountKey, std::int64_t>& changes, const char* table,
                         const char* key) {
            std::vector<std::string> names;
            std::vector<std::int64_t> boards, at, n;
            for (const auto& [k, delta] : changes) {
                if (delta == 0) continue;
                names.push_back(std::get<0>(k));
                boards.push_back(std::get<1>(k));
                at.push_back(std::get<2>(k));
                n.push_back(delta);
            }
            if (names.empty()) return;
            const std::string t = table;
            writes.push_back({"INSERT INTO " + t + " (statistic, version, " + key +
                                  ", players) SELECT * FROM unnest($1::text[], $2::bigint[], $3::bigint[], "
                                  "$4::bigint[]) ON CONFLICT (statistic, version, " +
                                  key + ") DO UPDATE SET players = " + t + ".players + EXCLUDED.players",
                              Params()
                                  .add(textArray(names))
                                  .add(numberArray(boards))
                                  .add(numberArray(at))
                                  .add(numberArray(n))});
        };
        apply(countChanges, "board_counts", "value");
        apply(blockChanges, "board_blocks", "block");
        apply(bucketChanges, "board_buckets", "bucket");
        writes.push_back({"COMMIT", Params()});
        s.pipeline(writes);
        t.committed();
        for (const Update& u : updates) {
            Window& w = windows_[u.playerId];
            w.at.insert(std::upper_bound(w.at.begin(), w.at.end(), u.at), u.at);
            w.seenId = std::max(w.seenId, u.id);
        }
    }

    // The rate limit's window of each player who posted through this process lately: the times of
    // their updates in the table, whichever process made them, and the last update seen. Counting a
    // player's rows on every post read each of them (seconds a minute at a high limit); instead a
    // post reads only the updates made since the player's last post here. That is exact: a player's
    // updates are made under the player's lock, which the batch holds, and take their ids after it,
    // so every update of theirs past the last one seen has a larger id and is committed by now.
    // The posting thread's own.
    struct Window {
        std::deque<std::int64_t> at;  // in order
        std::int64_t seenId = 0;
        std::chrono::steady_clock::time_point seen;
    };
    // A window not brought up to date for this long is read whole again, so the updates read since
    // the last one seen stay few (a second of every player's posts at most).
    static constexpr std::chrono::seconds windowKeptFor{1};

    // The reads that bring the players' windows up to date: the whole window of those this process
    // does not know (or no longer), the updates since the last one seen of the others.
    struct WindowReads {
        std::vector<std::pair<std::string, Params>> statements;
        bool whole = false, since = false;  // which of the two reads are there, in this order
    };
    WindowReads windowReads(const std::vector<std::string>& players, std::int64_t windowStart) {
        const auto now = std::chrono::steady_clock::now();
        if (windows_.size() >= windowsSweptAt_ * 2) {
            for (auto it = windows_.begin(); it != windows_.end();)
                it = now - it->second.seen > windowKeptFor ? windows_.erase(it) : std::next(it);
            windowsSweptAt_ = std::max<std::size_t>(windows_.size(), 1024);
        }
        std::vector<std::string> unknown, known;
        std::int64_t since = std::numeric_limits<std::int64_t>::max();
        for (const std::string& p : players) {
            const auto it = windows_.find(p);
            if (it == windows_.end() || now - it->second.seen > windowKeptFor) {
                unknown.push_back(p);
            } else {
                known.push_back(p);
                since = std::min(since, it->second.seenId);
            }
        }
        WindowReads reads;
        if (!unknown.empty()) {
            reads.whole = true;
            reads.statements.push_back(
                {"SELECT player_id, at, update_id FROM statistic_updates WHERE player_id = ANY($1::text[]) "
                 "AND at > $2",
                 Params().add(textArray(unknown)).add(windowStart)});
        }
        if (!known.empty()) {
            reads.since = true;
            reads.statements.push_back(
                {"SELECT player_id, at, update_id FROM statistic_updates WHERE update_id > $1 "
                 "AND player_id = ANY($2::text[])",
                 Params().add(since).add(textArray(known))});
        }
        return reads;
    }

    // The windows brought up to date from what `reads` read; each player's updates in their window.
    // `got` holds their answers from `first` on.
    std::map<std::string, std::int64_t> takeWindows(const WindowReads& reads, const std::vector<Result>& got,
                                                    std::size_t first,
                                                    const std::vector<std::string>& players,
                                                    std::int64_t windowStart,
                                                    std::vector<std::string>& expired) {
        const auto now = std::chrono::steady_clock::now();
        auto take = [&](const Result& r, bool whole) {
            std::map<std::string, std::int64_t> seen;
            for (int i = 0; i < r.rows(); ++i) {
                Window& w = windows_[r.text(i, 0)];
                const std::int64_t id = r.int64(i, 2);
                if (!whole && id <= w.seenId) continue;
                w.at.insert(std::upper_bound(w.at.begin(), w.at.end(), r.int64(i, 1)), r.int64(i, 1));
                seen[r.text(i, 0)] = std::max(seen[r.text(i, 0)], id);
            }
            for (const auto& [p, id] : seen) windows_[p].seenId = std::max(windows_[p].seenId, id);
        };
        std::size_t next = first;
        if (reads.whole) {
            // Read whole: what the table holds before the window is not known, so it is deleted.
            for (const std::string& p : players) {
                const auto it = windows_.find(p);
                if (it == windows_.end() || now - it->second.seen > windowKeptFor) {
                    windows_[p] = {};
                    expired.push_back(p);
                }
            }
            take(got.at(next++), true);
        }
        if (reads.since) take(got.at(next++), false);
        std::map<std::string, std::int64_t> counts;
        for (const std::string& p : players) {
            Window& w = windows_[p];
            bool old = false;
            for (; !w.at.empty() && w.at.front() <= windowStart; old = true) w.at.pop_front();
            if (old && std::find(expired.begin(), expired.end(), p) == expired.end()) expired.push_back(p);
            w.seen = now;
            counts[p] = static_cast<std::int64_t>(w.at.size());
        }
        return counts;
    }
    std::map<std::string, Window> windows_;
    std::size_t windowsSweptAt_ = 1024;

    // A bucket holds 2^bucketBits values and a block 2^blockBits; the SQL below and migrations 2 and
    // 4 use the same shifts.
    static constexpr int bucketBits = 10;
    static constexpr int blockBits = 5;
    // The position of player $3 on board ($1, $2): the players in higher buckets, in higher blocks of
    // the player's bucket, at higher values of the player's block, and the ties that reached the
    // value earlier.
    static constexpr const char* rankSql =
        "SELECT (SELECT COALESCE(SUM(b.players), 0) FROM board_buckets b "
        "        WHERE b.statistic = me.statistic AND b.version = me.version AND b.bucket > me.value >> 10) "
        "+ "
        "       (SELECT COALESCE(SUM(k.players), 0) FROM board_blocks k "
        "        WHERE k.statistic = me.statistic AND k.version = me.version AND k.block > me.value >> 5 "
        "        AND k.block < ((me.value >> 10) + 1) << 5) + "
        "       (SELECT COALESCE(SUM(c.players), 0) FROM board_counts c "
        "        WHERE c.statistic = me.statistic AND c.version = me.version AND c.value > me.value "
        "        AND c.value < ((me.value >> 5) + 1) << 5) + "
        "       (SELECT COUNT(*) FROM statistic_values t WHERE t.statistic = me.statistic "
        "        AND t.version = me.version AND t.value = me.value AND t.reached_update < me.reached_update) "
        "FROM statistic_values me WHERE me.statistic = $1 AND me.version = $2 AND me.player_id = $3";

    // Up to `max` rows of the board from position `start`, best first.
    static std::vector<LeaderboardRow> boardRows(Session& s, const std::string& statistic,
                                                 std::int64_t version, std::int64_t start, int max) {
        Result r = s.exec(
            "SELECT v.player_id, p.display_name, v.value FROM statistic_values v "
            "JOIN players p ON p.player_id = v.player_id "
            "WHERE v.statistic = $1 AND v.version = $2 "
            "ORDER BY v.value DESC, v.reached_update ASC LIMIT $3 OFFSET $4",
            Params().add(statistic).add(version).add(static_cast<std::int64_t>(max)).add(start));
        return rowsFrom(r, start);
    }

    static std::vector<LeaderboardRow> rowsFrom(const Result& r, std::int64_t firstPosition) {
        std::vector<LeaderboardRow> rows;
        for (int i = 0; i < r.rows(); ++i)
            rows.push_back({firstPosition + i, r.text(i, 0), r.optionalText(i, 1), r.int64(i, 2)});
        return rows;
    }

    PGconn* connect() const {
        // A dead database answers quickly rather than holding a request for the system's timeout;
        // a connect_timeout in the connection string wins over this one.
        const char* keys[] = {"connect_timeout", "dbname", "application_name", nullptr};
        const char* values[] = {"3", connection_.c_str(), "korvela-server", nullptr};
        return PQconnectdbParams(keys, values, 1);
    }

    void migrate(Session& s) {
        Transaction t(s);
        // Processes that start together wait here for the first one, which migrates; the others
        // then find the schema current.
        s.exec("SELECT pg_advisory_xact_lock($1)", Params().add(std::string(migrationLockKey)));
        s.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        Result r = s.exec("SELECT version FROM schema_version");
        const int current = r.rows() == 0 ? 0 : static_cast<int>(r.int64(0, 0));
        if (current > schemaVersion)
            throw StorageError("the database's schema is version " + std::to_string(current) +
                               ", newer than this server knows (" + std::to_string(schemaVersion) +
                               "): run a newer korvela-server");
        bool hashedIds = false;
        for (int v = current; v < schemaVersion; ++v) {
            s.script(migrations[v]);
            if (v + 1 == customIdHashVersion) hashedIds = hashCustomIds(s);
        }
        if (r.rows() == 0)
            s.exec("INSERT INTO schema_version (version) VALUES ($1)",
                   Params().add(static_cast<std::int64_t>(schemaVersion)));
        else
            s.exec("UPDATE schema_version SET version = $1",
                   Params().add(static_cast<std::int64_t>(schemaVersion)));
        checkIdKey(s);
        Result rules = s.exec("SELECT value FROM server_meta WHERE name = 'name_key_rules'");
        if (rules.rows() == 0 || rules.text(0, 0) != displayNameKeyRules()) rekeyNames(s);
        t.commit();
        // The old row versions, clear ids in them, stay in the table's files until rewritten.
        if (hashedIds) s.script("VACUUM FULL players");
    }

    // Replaces every clear custom id by its keyed hash; says whether there was any.
    bool hashCustomIds(Session& s) {
        Result all = s.exec("SELECT player_id, custom_id_hash FROM players");
        std::vector<std::string> players, hashes;
        for (int i = 0; i < all.rows(); ++i) {
            players.push_back(all.text(i, 0));
            hashes.push_back(hmacSha256Hex(idKey_, all.text(i, 1)));
        }
        setColumnByPlayer(s, "custom_id_hash", players, hashes);
        return !players.empty();
    }

    // Sets `column` of each player of `players` to the value at the same place of `values`.
    static void setColumnByPlayer(Session& s, const char* column, const std::vector<std::string>& players,
                                  const std::vector<std::string>& values) {
        const std::string sql = std::string("UPDATE players p SET ") + column +
                                " = u.value FROM unnest($1::text[], $2::text[]) AS u(player_id, value) "
                                "WHERE p.player_id = u.player_id";
        for (std::size_t from = 0; from < players.size(); from += batchRows) {
            const std::size_t to = std::min(players.size(), from + batchRows);
            s.exec(sql, Params()
                            .add(textArray({players.begin() + from, players.begin() + to}))
                            .add(textArray({values.begin() + from, values.begin() + to})));
        }
    }

    // A server given another key would find nobody and make every returning player anew.
    void checkIdKey(Session& s) {
        const std::string check = idKeyCheck(idKey_);
        Result stored = s.exec("SELECT value FROM server_meta WHERE name = 'custom_id_key_check'");
        if (stored.rows() == 0)
            s.exec("INSERT INTO server_meta (name, value) VALUES ('custom_id_key_check', $1)",
                   Params().add(check));
        else if (stored.text(0, 0) != check)
            throw StorageError(
                "the database was set up with another custom-id key: start every server with the key its "
                "players were stored with (--id-key-file)");
    }

    // Makes every name's uniqueness key under today's rules. Where stored names now share a key,
    // the oldest account keeps it; the others keep their names, unkeyed.
    static void rekeyNames(Session& s) {
        Result named = s.exec(
            "SELECT player_id, display_name FROM players WHERE display_name IS NOT NULL "
            "ORDER BY created_at, player_id");
        s.exec(
            "UPDATE players SET name_key = NULL, name_look_key = NULL "
            "WHERE name_key IS NOT NULL OR name_look_key IS NOT NULL");
        std::vector<std::string> names;
        for (int i = 0; i < named.rows(); ++i) names.push_back(named.text(i, 1));
        const std::vector<std::optional<NameKeys>> keys = storedNameKeys(names);
        std::vector<std::string> players, folded, looks;
        for (int i = 0; i < named.rows(); ++i) {
            if (!keys[i]) continue;
            players.push_back(named.text(i, 0));
            folded.push_back(keys[i]->folded);
            looks.push_back(keys[i]->look);
        }
        setColumnByPlayer(s, "name_key", players, folded);
        setColumnByPlayer(s, "name_look_key", players, looks);
        s.exec(
            "INSERT INTO server_meta (name, value) VALUES ('name_key_rules', $1) "
            "ON CONFLICT (name) DO UPDATE SET value = EXCLUDED.value",
            Params().add(displayNameKeyRules()));
    }

    // Runs `work` on a pooled connection. A connection that broke while idle (the database
    // restarted since) is reconnected and the work tried once more, but only when none of its
    // statements had reached the server, so nothing is ever done twice.
    template <class F>
    auto run(F work) -> decltype(work(std::declval<Session&>())) {
        Connection* c = acquire();
        struct Release {
            PostgresStorage& storage;
            Connection* c;
            ~Release() { storage.release(c); }
        } release{*this, c};
        for (int attempt = 0;; ++attempt) {
            if (PQstatus(c->conn) != CONNECTION_OK) {
                c->reset();
                if (PQstatus(c->conn) != CONNECTION_OK)
                    throw StorageUnavailable(std::string("the database cannot be reached: ") +
                                             PQerrorMessage(c->conn));
            }
            Session s{c->conn, &c->prepared};
            try {
                return work(s);
            } catch (const StorageUnavailable&) {
                if (attempt > 0 || s.statementsDone > 0) throw;
                c->reset();
            }
        }
    }

    Connection* acquire() {
        std::unique_lock lock(poolMutex_);
        poolFree_.wait(
            lock, [&] { return !idle_.empty() || static_cast<int>(all_.size()) + opening_ < poolSize_; });
        if (!idle_.empty()) {
            Connection* c = idle_.back();
            idle_.pop_back();
            return c;
        }
        // Connect outside the lock: a slow database must not hold up calls that have a connection.
        // A new connection that fails stays in the pool and is reset on its next use.
        ++opening_;
        lock.unlock();
        auto made = std::make_unique<Connection>(Connection{connect(), {}});
        lock.lock();
        --opening_;
        all_.push_back(std::move(made));
        return all_.back().get();
    }

    PoolUse poolUse() override {
        const std::lock_guard lock(poolMutex_);
        const int idle = static_cast<int>(idle_.size());
        return {static_cast<int>(all_.size()) + opening_ - idle, idle, poolSize_};
    }

    void release(Connection* c) {
        std::lock_guard lock(poolMutex_);
        idle_.push_back(c);
        poolFree_.notify_one();
    }

    std::string connection_;
    int poolSize_;
    const std::string idKey_;
    std::mutex poolMutex_;
    std::condition_variable poolFree_;
    std::vector<std::unique_ptr<Connection>> all_;
    std::vector<Connection*> idle_;
    int opening_ = 0;  // connections being made outside the lock
    // The posts waiting for the posting thread (see runPosts).
    std::mutex postsMutex_;
    std::condition_variable postsQueued_;
    std::vector<PostJob*> posts_;  // guarded by postsMutex_
    bool stopping_ = false;        // guarded by postsMutex_
    std::thread poster_;
};

}  // namespace

std::unique_ptr<Storage> openPostgresStorage(const std::string& connection, int poolSize,
                                             const std::string& idKey) {
    return std::make_unique<PostgresStorage>(connection, poolSize, idKey);
}

}  // namespace kvs
