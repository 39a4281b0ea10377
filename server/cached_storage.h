#pragma once
// A store in front of a store: it keeps in memory what nearly every request of a busy board reads
// (the live tickets and the first rows of each board) so that those requests are answered without
// a trip to the database, by the I/O threads themselves.
//
// What it keeps stays correct:
// - A ticket never changes once stored and ends only by expiring; it is kept with its expiry.
// - A board's first rows are dropped by every write through this process that may change them,
//   after the write is committed and before it is answered: a post is in the next top ten this
//   process answers. A read that overlapped such a write is not kept.
// - Writes of other processes (a store several processes share) are not seen here: the rows are
//   read again once they are `maxAge` old, and while one request reads them again the others are
//   answered from the rows before, so a top ten is at most 2 x maxAge behind another process.
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "storage.h"

namespace kvs {

class CachedStorage final : public Storage {
public:
    // How many rows of a board are kept: a request whose page ends within them is answered from memory.
    static constexpr int keptRows = 100;
    // Bounds on what is kept, so memory stays bounded however many players sign in.
    static constexpr std::size_t ticketsAtMost = 32768;
    static constexpr std::size_t boardsAtMost = 64;

    // `maxAge`: how long rows read from a store that other processes write are answered without
    // reading them again; a store this process alone writes keeps them until a write changes them.
    CachedStorage(Storage& store, std::chrono::milliseconds maxAge);

    bool healthy() override { return store_.healthy(); }
    bool sharedWithOtherProcesses() const override { return store_.sharedWithOtherProcesses(); }
    PoolUse poolUse() override { return store_.poolUse(); }
    bool writable() override { return store_.writable(); }
    std::optional<Player> findOrCreatePlayer(const std::string& customId, bool create,
                                             const std::string& newPlayerId, std::int64_t nowMs,
                                             bool& created) override {
        return store_.findOrCreatePlayer(customId, create, newPlayerId, nowMs, created);
    }
    void addTicket(const std::string& ticketHash, const std::string& playerId, std::int64_t nowMs,
                   std::int64_t expiresMs) override;
    std::optional<Ticket> ticket(const std::string& ticketHash, std::int64_t nowMs) override;
    std::optional<Player> player(const std::string& playerId) override { return store_.player(playerId); }
    NameOutcome setDisplayName(const std::string& playerId, const std::string& name,
                               const NameKeys& keys) override;
    UpdateOutcome updateStatistics(const std::string& playerId, const std::vector<StatisticWrite>& writes,
                                   std::int64_t nowMs, std::int64_t windowStartMs, int limit) override;
    void addAdReport(const AdReport& report, std::int64_t nowMs) override {
        store_.addAdReport(report, nowMs);
    }
    std::vector<LeaderboardRow> leaderboard(const std::string& statistic, std::int64_t version,
                                            std::int64_t start, int max) override;
    std::optional<std::int64_t> position(const std::string& statistic, std::int64_t version,
                                         const std::string& playerId) override {
        return store_.position(statistic, version, playerId);
    }
    std::vector<LeaderboardRow> aroundPlayer(const std::string& statistic, std::int64_t version,
                                             const std::string& playerId, int max) override {
        return store_.aroundPlayer(statistic, version, playerId, max);
    }

    // From memory only, never waiting on the store: nullopt when the store would have to be asked.
    std::optional<Ticket> knownTicket(const std::string& ticketHash, std::int64_t nowMs);
    std::optional<std::vector<LeaderboardRow>> knownLeaderboard(const std::string& statistic,
                                                                std::int64_t version, std::int64_t start,
                                                                int max);

private:
    using Clock = std::chrono::steady_clock;
    using BoardKey = std::pair<std::string, std::int64_t>;  // statistic, version
    struct Board {
        bool filled = false;
        std::vector<LeaderboardRow> rows;  // the first keptRows rows; fewer: the whole board
        Clock::time_point readAt;          // when the read that gave them began
        bool rereading = false;            // a request is reading them again (see maxAge)
        // Counts the writes that may have changed the board: a read keeps what it read only when
        // none came while it read.
        std::uint64_t drops = 0;
        int readers = 0;  // reads of the store for it on their way
    };
    enum class Freshness { Fresh, Stale, Missing };

    // Guarded by boardsMutex_.
    Freshness freshness(const Board& b, Clock::time_point now) const;
    // Under boardsMutex_ held exclusively: the board may have changed; drops its rows and keeps
    // any read of it in flight from keeping what it read.
    void dropBoard(const BoardKey& key);
    // Under boardsMutex_ held exclusively: the board's entry, made if need be.
    Board& entry(const BoardKey& key);
    // Under boardsMutex_: whether the write may change what is kept of its board, or what a read
    // on its way would keep.
    bool mayChange(const StatisticWrite& w, const std::string& playerId) const;
    // Under boardsMutex_: what a read of the board compares when it is done.
    std::pair<std::uint64_t, std::uint64_t> dropsOf(const BoardKey& key) const;
    void rememberTicket(const std::string& ticketHash, const Ticket& t, std::int64_t nowMs);
    static std::vector<LeaderboardRow> page(const std::vector<LeaderboardRow>& rows, std::int64_t start,
                                            int max);

    Storage& store_;
    const std::chrono::milliseconds maxAge_;

    std::shared_mutex ticketsMutex_;
    std::unordered_map<std::string, Ticket> tickets_;

    std::shared_mutex boardsMutex_;
    std::map<BoardKey, Board> boards_;
    // Counts the times every board was dropped at once (a name changed, the map was emptied).
    std::uint64_t epoch_ = 0;
};

}  // namespace kvs
