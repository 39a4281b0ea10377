#pragma once
// Posted runs and the queue of their checks, kept in the server's own database beside its other
// tables. Each call is one transaction. Workers on several machines share one PostgreSQL queue: a
// worker takes the oldest run it can check, locked so no other worker takes it (SKIP LOCKED), and
// holds it for a lease; a worker that dies gives it back when the lease runs out.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kvs {

struct RunRow {
    std::string runId;
    std::string playerId;
    std::string runKey;      // the game's key for the run: a second post of it is the same run
    std::string bodyHash;    // SHA-256 of the post as sent
    std::string replayHash;  // SHA-256 of its seed and recording: the same run whoever posts it
    std::string version;     // the game's version that drove it
    std::int64_t week = 0;   // the board's version the run counts for
    std::int64_t claimed = 0;
    std::string status;                    // "pending", "waiting", "verified", "refused"
    std::optional<std::int64_t> distance;  // what the replay reached
    std::string error;                     // why it was refused
    std::string body;                      // the post, for the check
    std::int64_t postedMs = 0;
};

enum class AddRunOutcome {
    Added,
    Same,       // this player posted this run before: `row` is now the stored one
    KeyReused,  // this player's key with another post
    Replayed,   // another player's run, posted again
};

class RunStore {
public:
    virtual ~RunStore() = default;
    virtual AddRunOutcome addRun(RunRow& row) = 0;
    virtual std::optional<RunRow> run(const std::string& playerId, const std::string& runId) = 0;
    // Takes the oldest run of `version` waiting for its check (or one whose check's lease ran out)
    // and leases it until `nowMs + leaseMs`.
    virtual std::optional<RunRow> claim(const std::string& version, std::int64_t nowMs,
                                        std::int64_t leaseMs) = 0;
    // The check's outcome: "verified" with the distance reached, or "refused" with its code.
    virtual void finish(const std::string& runId, const std::string& status,
                        std::optional<std::int64_t> distance, const std::string& error) = 0;
};

// On the server's SQLite file (a connection of its own) or its PostgreSQL database (the same).
std::unique_ptr<RunStore> openSqliteRunStore(const std::string& file);
std::unique_ptr<RunStore> openPostgresRunStore(const std::string& connection);

}  // namespace kvs
