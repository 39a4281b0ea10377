#pragma once
// What the server keeps, behind the one interface the API uses. Each call is one transaction;
// a call either does all it says or nothing. Implementations must be safe to call from the
// HTTP server's worker threads at once.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "config.h"
#include "text_rules.h"

namespace kvs {

struct Player {
    std::string playerId;
    std::optional<std::string> displayName;
};

struct LeaderboardRow {
    std::int64_t position = 0;  // from 0
    std::string playerId;
    std::optional<std::string> displayName;
    std::int64_t value = 0;
};

// A live session ticket: whose it is and until when.
struct Ticket {
    std::string playerId;
    std::int64_t expiresMs = 0;
};

struct StatisticWrite {
    const StatisticDefinition* definition = nullptr;
    std::int64_t version = 0;
    std::int64_t value = 0;
};

// One start, click or completion of an advertisement, as the game reported it.
struct AdReport {
    std::string gameId;
    std::string placement;
    std::string creativeId;
    std::string event;                      // "start", "click" or "complete"
    std::optional<std::string> completion;  // with "complete" only
};

// The store's pool of connections now, for /metrics.
struct PoolUse {
    int inUse = 0;  // serving a call
    int idle = 0;   // open, waiting for one
    int max = 0;    // the most it opens; 0: no fixed bound
};

enum class NameOutcome { Stored, Taken };
enum class UpdateOutcome { Stored, RateLimited };

// A storage failure (disk, lock, broken file); the API answers 500 and nothing was written.
struct StorageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The database cannot be reached just now (restarting, network down); the API answers 503 and
// the store reconnects by itself on a later call. Nothing was written.
struct StorageUnavailable : StorageError {
    using StorageError::StorageError;
};

class Storage {
public:
    virtual ~Storage() = default;

    virtual bool healthy() = 0;
    // Whether other processes may write the store beside this one (so that what this process
    // read may change without any write of its own).
    virtual bool sharedWithOtherProcesses() const = 0;
    // Cheap and safe beside calls in flight: a scrape of /metrics asks.
    virtual PoolUse poolUse() { return {}; }
    // Whether a write reaches the store now: a small write that changes nothing the API reads
    // (a full disk or a read-only database fails it).
    virtual bool writable() { return healthy(); }
    // The player of this custom id; with `create`, made (with `newPlayerId`) when there is none.
    // `created` tells which happened. No player and no create: nullopt, nothing written.
    virtual std::optional<Player> findOrCreatePlayer(const std::string& customId, bool create,
                                                     const std::string& newPlayerId, std::int64_t nowMs,
                                                     bool& created) = 0;
    // Stores a ticket hash for the player and drops tickets that have expired.
    virtual void addTicket(const std::string& ticketHash, const std::string& playerId, std::int64_t nowMs,
                           std::int64_t expiresMs) = 0;
    // The live ticket of this hash. A ticket never changes once stored and ends only by expiring,
    // so what this answers holds until the ticket's expiry.
    virtual std::optional<Ticket> ticket(const std::string& ticketHash, std::int64_t nowMs) = 0;
    // The player a live ticket belongs to.
    std::optional<std::string> ticketPlayer(const std::string& ticketHash, std::int64_t nowMs) {
        if (auto t = ticket(ticketHash, nowMs)) return std::move(t->playerId);
        return std::nullopt;
    }
    virtual std::optional<Player> player(const std::string& playerId) = 0;
    // Another player holding either of the name's keys means Taken.
    virtual NameOutcome setDisplayName(const std::string& playerId, const std::string& name,
                                       const NameKeys& keys) = 0;
    // Refused whole when the player's writes since `windowStartMs` plus these exceed `limit`.
    virtual UpdateOutcome updateStatistics(const std::string& playerId,
                                           const std::vector<StatisticWrite>& writes, std::int64_t nowMs,
                                           std::int64_t windowStartMs, int limit) = 0;
    // Keeps one advertising report; the service has checked it.
    virtual void addAdReport(const AdReport& report, std::int64_t nowMs) = 0;
    // Rows from `start`, best first; equal values in the order they were reached.
    virtual std::vector<LeaderboardRow> leaderboard(const std::string& statistic, std::int64_t version,
                                                    std::int64_t start, int max) = 0;
    // The player's position on the board, if they have a value there.
    virtual std::optional<std::int64_t> position(const std::string& statistic, std::int64_t version,
                                                 const std::string& playerId) = 0;
    // Up to `max` rows with the player's in the middle where it can be; from the top when the
    // player has no value there.
    virtual std::vector<LeaderboardRow> aroundPlayer(const std::string& statistic, std::int64_t version,
                                                     const std::string& playerId, int max) {
        std::int64_t start = 0;
        if (auto mine = position(statistic, version, playerId))
            start = std::max<std::int64_t>(0, *mine - max / 2);
        return leaderboard(statistic, version, start, max);
    }
};

}  // namespace kvs
