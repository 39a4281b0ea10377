#include "cached_storage.h"

#include <algorithm>
#include <mutex>

namespace kvs {

CachedStorage::CachedStorage(Storage& store, std::chrono::milliseconds maxAge)
    : store_(store), maxAge_(maxAge) {}

void CachedStorage::addTicket(const std::string& ticketHash, const std::string& playerId, std::int64_t nowMs,
                              std::int64_t expiresMs) {
    store_.addTicket(ticketHash, playerId, nowMs, expiresMs);
    rememberTicket(ticketHash, {playerId, expiresMs}, nowMs);
}

std::optional<Ticket> CachedStorage::ticket(const std::string& ticketHash, std::int64_t nowMs) {
    if (auto known = knownTicket(ticketHash, nowMs)) return known;
    std::optional<Ticket> t = store_.ticket(ticketHash, nowMs);
    if (t) rememberTicket(ticketHash, *t, nowMs);
    return t;
}

std::optional<Ticket> CachedStorage::knownTicket(const std::string& ticketHash, std::int64_t nowMs) {
    const std::shared_lock lock(ticketsMutex_);
    const auto it = tickets_.find(ticketHash);
    if (it == tickets_.end() || it->second.expiresMs <= nowMs) return std::nullopt;
    return it->second;
}

void CachedStorage::rememberTicket(const std::string& ticketHash, const Ticket& t, std::int64_t nowMs) {
    const std::unique_lock lock(ticketsMutex_);
    if (tickets_.size() >= ticketsAtMost) {
        for (auto it = tickets_.begin(); it != tickets_.end();)
            it = it->second.expiresMs <= nowMs ? tickets_.erase(it) : std::next(it);
        // Still full of live ones: start afresh; a forgotten ticket is read from the store again.
        if (tickets_.size() >= ticketsAtMost) tickets_.clear();
    }
    tickets_.insert_or_assign(ticketHash, t);
}

NameOutcome CachedStorage::setDisplayName(const std::string& playerId, const std::string& name,
                                          const NameKeys& keys) {
    const NameOutcome outcome = store_.setDisplayName(playerId, name, keys);
    if (outcome == NameOutcome::Stored) {
        // The name shows in the rows of every board the player is on.
        const std::unique_lock lock(boardsMutex_);
        boards_.clear();
        ++epoch_;
    }
    return outcome;
}

UpdateOutcome CachedStorage::updateStatistics(const std::string& playerId,
                                              const std::vector<StatisticWrite>& writes, std::int64_t nowMs,
                                              std::int64_t windowStartMs, int limit) {
    const UpdateOutcome outcome = store_.updateStatistics(playerId, writes, nowMs, windowStartMs, limit);
    if (outcome != UpdateOutcome::Stored) return outcome;  // refused: nothing was written
    // Most posts change nothing kept (a board read from nowhere, or a value below its kept rows):
    // those look under the shared lock only, as many posts finish at once.
    std::vector<const StatisticWrite*> changing;
    {
        const std::shared_lock lock(boardsMutex_);
        for (const StatisticWrite& w : writes)
            if (mayChange(w, playerId)) changing.push_back(&w);
    }
    if (changing.empty()) return outcome;
    const std::unique_lock lock(boardsMutex_);
    for (const StatisticWrite* w : changing)
        if (mayChange(*w, playerId)) dropBoard({w->definition->name, w->version});
    return outcome;
}

bool CachedStorage::mayChange(const StatisticWrite& w, const std::string& playerId) const {
    const auto it = boards_.find({w.definition->name, w.version});
    // Nothing kept and no read on its way that could keep what it read from before the write; a
    // read that begins from here on sees it.
    if (it == boards_.end()) return false;
    const Board& b = it->second;
    if (!b.filled) return b.readers > 0;
    // A value below the last kept row, from a player who is not in the kept rows, leaves them as
    // they are: a best value stays below them whatever it was, and so does a latest value where
    // the kept rows are the store's own (no other process writes).
    const bool staysBelow = w.definition->aggregation == Aggregation::Max ||
                            (w.definition->aggregation == Aggregation::Last && maxAge_.count() == 0);
    return !(staysBelow && b.rows.size() == static_cast<std::size_t>(keptRows) &&
             w.value < b.rows.back().value &&
             std::none_of(b.rows.begin(), b.rows.end(),
                          [&](const LeaderboardRow& r) { return r.playerId == playerId; }));
}

void CachedStorage::dropBoard(const BoardKey& key) {
    Board& b = entry(key);
    b.filled = false;
    b.rows.clear();
    b.rereading = false;
    ++b.drops;
}

std::pair<std::uint64_t, std::uint64_t> CachedStorage::dropsOf(const BoardKey& key) const {
    const auto it = boards_.find(key);
    return {epoch_, it == boards_.end() ? 0 : it->second.drops};
}

CachedStorage::Freshness CachedStorage::freshness(const Board& b, Clock::time_point now) const {
    if (!b.filled) return Freshness::Missing;
    if (maxAge_.count() == 0) return Freshness::Fresh;
    const auto age = now - b.readAt;
    if (age < maxAge_) return Freshness::Fresh;
    if (age < 2 * maxAge_) return Freshness::Stale;
    return Freshness::Missing;
}

std::vector<LeaderboardRow> CachedStorage::page(const std::vector<LeaderboardRow>& rows, std::int64_t start,
                                                int max) {
    const auto from = static_cast<std::size_t>(std::min<std::int64_t>(start, std::ssize(rows)));
    const std::size_t to = std::min(rows.size(), from + static_cast<std::size_t>(max));
    return {rows.begin() + static_cast<std::ptrdiff_t>(from), rows.begin() + static_cast<std::ptrdiff_t>(to)};
}

std::optional<std::vector<LeaderboardRow>> CachedStorage::knownLeaderboard(const std::string& statistic,
                                                                           std::int64_t version,
                                                                           std::int64_t start, int max) {
    if (start + max > keptRows) return std::nullopt;
    const BoardKey key{statistic, version};
    const Clock::time_point now = Clock::now();
    {
        const std::shared_lock lock(boardsMutex_);
        const auto it = boards_.find(key);
        if (it == boards_.end()) return std::nullopt;
        if (freshness(it->second, now) == Freshness::Fresh) return page(it->second.rows, start, max);
    }
    const std::unique_lock lock(boardsMutex_);
    const auto it = boards_.find(key);
    if (it == boards_.end()) return std::nullopt;
    Board& b = it->second;
    switch (freshness(b, now)) {
        case Freshness::Fresh:
            return page(b.rows, start, max);
        case Freshness::Stale:
            // One request reads the board again (the caller asks the store next); the others are
            // answered from the rows before meanwhile.
            if (b.rereading) return page(b.rows, start, max);
            b.rereading = true;
            return std::nullopt;
        case Freshness::Missing:
            return std::nullopt;
    }
    return std::nullopt;
}

std::vector<LeaderboardRow> CachedStorage::leaderboard(const std::string& statistic, std::int64_t version,
                                                       std::int64_t start, int max) {
    if (start + max > keptRows) return store_.leaderboard(statistic, version, start, max);
    const BoardKey key{statistic, version};
    {
        const std::shared_lock lock(boardsMutex_);
        const auto it = boards_.find(key);
        if (it != boards_.end() && freshness(it->second, Clock::now()) == Freshness::Fresh)
            return page(it->second.rows, start, max);
    }
    std::pair<std::uint64_t, std::uint64_t> dropsBefore;
    {
        const std::unique_lock lock(boardsMutex_);
        ++entry(key).readers;
        dropsBefore = dropsOf(key);
    }
    // Done with the read, kept or not: under boardsMutex_ held exclusively.
    auto readDone = [&]() -> Board* {
        const auto it = boards_.find(key);
        if (it == boards_.end() || epoch_ != dropsBefore.first)
            return nullptr;  // not the entry it counted in
        --it->second.readers;
        return &it->second;
    };
    const Clock::time_point readAt = Clock::now();
    std::vector<LeaderboardRow> rows;
    try {
        rows = store_.leaderboard(statistic, version, 0, keptRows);
    } catch (...) {
        const std::unique_lock lock(boardsMutex_);
        if (Board* b = readDone()) b->rereading = false;
        throw;
    }
    const std::unique_lock lock(boardsMutex_);
    Board* b = readDone();
    if (!b) return page(rows, start, max);
    b->rereading = false;
    // A write came while this read ran: what it read may be from before the write.
    if (dropsOf(key) != dropsBefore) return page(rows, start, max);
    b->filled = true;
    b->rows = std::move(rows);
    b->readAt = readAt;
    return page(b->rows, start, max);
}

CachedStorage::Board& CachedStorage::entry(const BoardKey& key) {
    // A full map is emptied rather than grown past its bound: every read in flight then keeps
    // nothing, and every board is read afresh.
    if (boards_.size() >= boardsAtMost && !boards_.count(key)) {
        boards_.clear();
        ++epoch_;
    }
    return boards_[key];
}

}  // namespace kvs
