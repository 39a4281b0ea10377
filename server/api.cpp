/*
 * Serves the players' HTTP interface: login, display names, statistics, leaderboards and a health
 * check. Login hands out a session ticket and stores only its hash; the other player routes turn
 * the ticket back into a player before they act. Handlers validate first and touch the store last,
 * and refuse by throwing ApiError. Store calls go through one cache owned by the service, which
 * lets a board be answered from memory when both ticket and rows are known. The outcome of writing
 * routes also feeds the health check, through a flag shared between requests.
 */
#include "api.h"

#include <atomic>
#include <charconv>
#include <chrono>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "cached_storage.h"
#include "replies.h"
#include "secrets.h"
#include "text_rules.h"

namespace kvs {
namespace {

using nlohmann::json;

// Broken JSON gets its own code, invalid_json; valid JSON that is not an object, such as [1], is
// an invalid_request. Parsing runs with exceptions off, so a syntax error arrives as a discarded
// value.
json parseBody(const HttpRequest& req) {
    json body = json::parse(req.body, nullptr, false);
    if (body.is_discarded()) throw ApiError{400, "invalid_json", "the body is not valid JSON"};
    if (!body.is_object()) throw ApiError{400, "invalid_request", "the body must be a JSON object"};
    return body;
}

// The returned reference points into `body`, so the caller must keep that alive while using it.
// Integers need is_number_integer() because the library gives a parsed 5 the type number_unsigned,
// which a plain comparison with number_integer would refuse.
const json& field(const json& body, const char* name, json::value_t type, const char* typeName) {
    auto it = body.find(name);
    if (it == body.end()) throw ApiError{400, "invalid_request", std::string(name) + " is missing"};
    const bool ok = type == json::value_t::number_integer
                        ? it->is_number_integer()
                        : (type == json::value_t::boolean ? it->is_boolean() : it->type() == type);
    if (!ok) throw ApiError{400, "invalid_request", std::string(name) + " must be " + typeName};
    return *it;
}

// Absent means false, but a flag that is present must be a real boolean: null, 0 and "true" are
// refused rather than read as false.
bool optionalFlag(const json& body, const char* name) {
    if (!body.contains(name)) return false;
    return field(body, name, json::value_t::boolean, "true or false").get<bool>();
}

// A whole number in [lo, hi] from the query string; `fallback` when absent.
std::int64_t queryNumber(const HttpRequest& req, const char* name, std::int64_t fallback, std::int64_t lo,
                         std::int64_t hi) {
    if (!req.has_param(name)) return fallback;
    const std::string text = req.get_param_value(name);
    std::int64_t v = 0;
    const char* end = text.data() + text.size();
    // from_chars stops at the first character that does not fit, so the test of p against end is
    // what refuses "10x". A number too large for 64 bits is caught through ec, and " 5" or "+5"
    // fail because neither a space nor a plus sign is accepted.
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (text.empty() || ec != std::errc() || p != end || v < lo || v > hi)
        throw ApiError{400, "invalid_request",
                       std::string(name) + " must be a whole number from " + std::to_string(lo) + " to " +
                           std::to_string(hi)};
    return v;
}

// A player without a display name gets no displayName key at all, rather than a null.
json playerJson(const Player& p) {
    json j = {{"playerId", p.playerId}};
    if (p.displayName) j["displayName"] = *p.displayName;
    return j;
}

class Api : public std::enable_shared_from_this<Api> {
public:
    // storage_ is bound to cache_, not to the `storage` argument, so the handlers cannot go past
    // the cache by accident. That relies on cache_ being declared before storage_. The maximum age
    // passed to the cache is zero unless other processes share the store.
    Api(Storage& storage, const Config& config, const Clock& clock, FloodGuard& guard,
        const ApiLimits& limits)
        : cache_(storage, storage.sharedWithOtherProcesses() ? limits.sharedBoardMaxAge
                                                             : std::chrono::milliseconds(0)),
          storage_(cache_),
          config_(config),
          clock_(clock),
          guard_(guard),
          limits_(limits) {}

    // The reference is to a member, so it is good only while something still holds this object;
    // after install() the routes do.
    Storage& servedStorage() { return cache_; }

    // The routes share the Api, so it lives as long as the server that calls them.
    void install(HttpServer& http) {
        // Needs a shared_ptr to own the object already, as installApi() arranges before it calls
        // this.
        auto self = shared_from_this();
        http.Get("/healthz", [self](const HttpRequest&, HttpResponse& res) {
            if (!self->storage_.healthy()) {
                sendError(res, {503, "storage_unavailable", "the store cannot be used"});
                res.failure = "the store cannot be read";
                res.storageFailure = StorageFailure::Unavailable;
            } else if (!self->writesWork()) {
                sendError(res, {503, "storage_unavailable", "the store cannot write"});
                res.failure = "the store's write probe failed";
                res.storageFailure = StorageFailure::Unavailable;
            } else {
                sendJson(res, 200, {{"status", "ok"}});
            }
        });
        // writing() goes outside answering() because it judges a request by the status left in the
        // response once the route has returned.
        http.Post(
            "/v1/login/custom-id",
            self->writing(answering([self](const HttpRequest& q, HttpResponse& s) { self->login(q, s); })));
        http.Post("/v1/player/display-name",
                  self->writing(
                      answering([self](const HttpRequest& q, HttpResponse& s) { self->displayName(q, s); })));
        http.Post("/v1/statistics", self->writing(answering([self](const HttpRequest& q, HttpResponse& s) {
            self->statistics(q, s);
        })));
        // A top ten is nearly always in memory: answered where it was read.
        http.GetQuick(
            "/v1/leaderboard",
            [self](const HttpRequest& q, HttpResponse& s) { return self->knownLeaderboard(q, s); },
            answering([self](const HttpRequest& q, HttpResponse& s) { self->leaderboard(q, s, false); }));
        http.Get("/v1/leaderboard/around-player",
                 answering([self](const HttpRequest& q, HttpResponse& s) { self->leaderboard(q, s, true); }));
        // Errors raised by the HTTP layer itself (unknown route, body too large, bad request line)
        // get the same body shape as the API's own.
        http.setErrorHandler([](HttpFault fault, HttpResponse& res) {
            switch (fault) {
                case HttpFault::NotFound:
                    return sendError(res, {404, "not_found", "no such endpoint"});
                case HttpFault::BodyTooLarge:
                    return sendError(res, {413, "body_too_large", "the body is larger than 64 KiB"});
                case HttpFault::HeadersTooLarge:
                    return sendError(res,
                                     {431, "headers_too_large",
                                      "the request has too many header lines or too many bytes of them"});
                case HttpFault::BadQuery:
                    return sendError(res, {400, "invalid_request", "the query is not valid UTF-8"});
                case HttpFault::BadRequest:
                    return sendError(res, {400, "bad_request", "the request could not be read"});
                case HttpFault::Internal:
                    return sendError(res, {500, "internal_error", "the request failed; nothing was changed"});
            }
        });
    }

private:
    // A route that writes: a failure of the store marks writes as failing until a write or the
    // health probe gets through again.
    HttpServer::Handler writing(HttpServer::Handler route) {
        // Capturing plain `this` is enough, since `route` itself holds a shared pointer to the
        // object. A 503 or a refusal such as 400 or 429 leaves the flag as it was, because neither
        // branch matches it.
        return [this, route](const HttpRequest& req, HttpResponse& res) {
            route(req, res);
            if (res.status >= 500 && res.status != 503)
                writesFailing_ = true;
            else if (res.status < 300)
                writesFailing_ = false;
        };
    }

    // Health tells a load balancer whether this server can take writes. While they work the
    // probe (one small write) runs at most once a second; once a write failed it runs on every
    // health check, so the server is back the moment the store is.
    bool writesWork() {
        using namespace std::chrono;
        const auto fresh = [&] {
            return !writesFailing_ && steady_clock::now() - lastProbe_.load() < seconds(1);
        };
        // Tested once without the lock so that most health checks do not wait, and again under it,
        // because another thread may have finished a probe meanwhile. With a good probe at 10.0 s,
        // checks until just before 11.0 s answer at once. While the flag is set neither test
        // passes, so waiting checks probe one after another.
        if (fresh()) return true;
        const std::lock_guard lock(probing_);
        if (fresh()) return true;
        const bool ok = storage_.writable();
        lastProbe_ = steady_clock::now();
        writesFailing_ = !ok;
        return ok;
    }

    // The hash of the request's session ticket, if it carries one.
    static std::optional<std::string> ticketHash(const HttpRequest& req) {
        const std::string header = req.get_header_value("Authorization");
        static constexpr std::string_view prefix = "Bearer ";
        // The prefix must match exactly, capital letter and single space included, and something
        // must follow it: a header of just "Bearer " counts as no ticket.
        if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
            return std::nullopt;
        return sha256Hex(header.substr(prefix.size()));
    }

    // The handlers that need a player call this first, so a request without a live ticket gets a
    // 401 before its body or query is looked at.
    std::string authorizedPlayer(const HttpRequest& req) {
        const std::optional<std::string> hash = ticketHash(req);
        if (!hash)
            throw ApiError{401, "unauthorized", "a session ticket is needed: Authorization: Bearer <ticket>"};
        auto player = storage_.ticketPlayer(*hash, clock_.nowMs());
        if (!player) throw ApiError{401, "unauthorized", "the session ticket is unknown or has expired"};
        return *player;
    }

    void login(const HttpRequest& req, HttpResponse& res) {
        const json body = parseBody(req);
        const std::string customId =
            field(body, "customId", json::value_t::string, "a text").get<std::string>();
        const bool create = optionalFlag(body, "createAccount");
        const bool withProfile = optionalFlag(body, "profile");
        if (!validCustomId(customId))
            throw ApiError{400, "invalid_custom_id",
                           "customId must be 1 to 128 bytes without control characters"};
        // Asked after the customId has been validated, so a malformed one is refused without being
        // counted, and before any work in the store.
        if (!guard_.allowLogin(req.clientAddress, customId))
            throw ApiError{429, "rate_limited",
                           "too many logins from this address or for this customId; try again in a minute"};
        const std::int64_t now = clock_.nowMs();
        bool created = false;
        // Past its limit of new accounts an address can still sign in to the ones it has.
        const bool mayCreate = create && guard_.reserveAccount(req.clientAddress);
        std::optional<Player> player;
        try {
            player = storage_.findOrCreatePlayer(customId, mayCreate, randomHex(8), now, created);
        } catch (...) {
            // A store failure made no account that this request can report, so the reserved place
            // goes back before the error travels on.
            if (mayCreate) guard_.returnAccount(req.clientAddress);
            throw;
        }
        // An existing account used no place. A client that sends createAccount at every login
        // therefore spends its address's allowance only the first time, when `created` comes back
        // true.
        if (mayCreate && !created) guard_.returnAccount(req.clientAddress);
        // No player after a refused reservation means the limit was the obstacle, hence 429;
        // without createAccount the same empty result is a plain 404.
        if (!player && create && !mayCreate)
            throw ApiError{429, "rate_limited", "too many new accounts from this address; try again later"};
        if (!player) throw ApiError{404, "account_not_found", "no account has this customId"};
        const std::string ticket = randomHex(32);
        // Only the hash is stored, while the ticket itself goes out in the reply, so it cannot be
        // read back from the store later. ticketHash() must hash in the same way for the lookup to
        // match.
        storage_.addTicket(sha256Hex(ticket), player->playerId, now, now + limits_.ticketLifetimeMs);
        json out = {{"playerId", player->playerId}, {"sessionTicket", ticket}, {"newlyCreated", created}};
        if (withProfile) out["profile"] = playerJson(*player);
        sendJson(res, 200, out);
    }

    void displayName(const HttpRequest& req, HttpResponse& res) {
        const std::string playerId = authorizedPlayer(req);
        const json body = parseBody(req);
        const DisplayNameCheck name =
            checkDisplayName(field(body, "displayName", json::value_t::string, "a text").get<std::string>());
        if (!name.refusal.empty()) throw ApiError{400, "invalid_display_name", name.refusal};
        // The store decides whether the name is taken as part of setting it; a separate lookup
        // beforehand would let two players claim one name at the same moment. The reply carries
        // the name as checkDisplayName() returned it, which the client should show instead of what
        // it sent.
        if (storage_.setDisplayName(playerId, name.name, name.keys) == NameOutcome::Taken)
            throw ApiError{409, "name_taken",
                           "another player has this display name or one that looks like it"};
        sendJson(res, 200, {{"displayName", name.name}});
    }

    void statistics(const HttpRequest& req, HttpResponse& res) {
        const std::string playerId = authorizedPlayer(req);
        const json body = parseBody(req);
        const json& list = field(body, "statistics", json::value_t::array, "a list");
        // One reading of the clock serves the whole request, so all its statistics are placed in
        // versions of the same moment, even when a reset falls while the list is being read.
        const std::int64_t now = clock_.nowMs();
        std::vector<StatisticWrite> writes;
        // The loop only collects. A bad item anywhere throws before the store is called, so a list
        // with one wrong entry changes nothing.
        for (const json& item : list) {
            if (!item.is_object()) throw ApiError{400, "invalid_request", "each statistic must be an object"};
            const std::string name = field(item, "name", json::value_t::string, "a text").get<std::string>();
            auto def = config_.statistics.find(name);
            if (def == config_.statistics.end())
                throw ApiError{400, "unknown_statistic", "no statistic is called \"" + name + "\""};
            if (def->second.runs == RunFeed::Verified)
                throw ApiError{403, "verified_runs_only",
                               "\"" + name + "\" counts only runs posted to /v1/runs and verified by replay"};
            // A missing value becomes null, which fails the integer test below and is answered as
            // invalid_value.
            const json& value = item.find("value") != item.end() ? item["value"] : json();
            // The upper bound is tested by signedness because a huge unsigned number wraps when
            // read as signed: 18446744073709551615 would read as -1 and pass both signed
            // comparisons. Read as unsigned it is above INT32_MAX and refused.
            if (!value.is_number_integer() || value.get<std::int64_t>() < INT32_MIN ||
                (value.is_number_unsigned() ? value.get<std::uint64_t>() > INT32_MAX
                                            : value.get<std::int64_t>() > INT32_MAX))
                throw ApiError{400, "invalid_value", "value must be a whole number in the 32-bit range"};
            // The write carries a pointer into the config, not a copy of the definition.
            writes.push_back({&def->second, def->second.versionAt(now), value.get<std::int64_t>()});
        }
        // The whole list goes to the store in one call, with the start of the last 60 seconds as
        // the window for the limit.
        if (storage_.updateStatistics(playerId, writes, now, now - 60'000, limits_.updatesPerMinute) ==
            UpdateOutcome::RateLimited)
            throw ApiError{
                429, "rate_limited",
                "at most " + std::to_string(limits_.updatesPerMinute) + " statistic updates a minute"};
        sendJson(res, 200, json::object());
    }

    // What a board request asks for.
    struct BoardQuery {
        std::string name;
        // Points into config_, so it stays usable for the whole request without a copy;
        // boardQuery() sets it before it returns.
        const StatisticDefinition* statistic = nullptr;
        std::int64_t version = 0;
        int max = 0;
        std::int64_t start = 0;
    };

    BoardQuery boardQuery(const HttpRequest& req, bool aroundPlayer) const {
        if (!req.has_param("statistic")) throw ApiError{400, "invalid_request", "statistic is missing"};
        BoardQuery q;
        q.name = req.get_param_value("statistic");
        auto def = config_.statistics.find(q.name);
        if (def == config_.statistics.end())
            throw ApiError{400, "unknown_statistic", "no statistic is called \"" + q.name + "\""};
        q.statistic = &def->second;
        const std::int64_t current = q.statistic->versionAt(clock_.nowMs());
        // The current version is both the default and the upper bound: when it is 7, versions 0 to
        // 7 can be asked for and 8 is refused. Older boards stay reachable, future ones do not.
        q.version = queryNumber(req, "version", current, 0, current);
        q.max = static_cast<int>(queryNumber(req, "max", 10, 1, 100));
        // A board around a player has no start of its own, so the parameter is ignored there, even
        // a malformed one, and start stays 0.
        if (!aroundPlayer) q.start = queryNumber(req, "start", 0, 0, INT32_MAX);
        return q;
    }

    void leaderboard(const HttpRequest& req, HttpResponse& res, bool aroundPlayer) {
        // Both kinds of board need a live ticket, though only the one around a player uses the
        // identifier.
        const std::string playerId = authorizedPlayer(req);
        const BoardQuery q = boardQuery(req, aroundPlayer);
        sendBoard(res, q,
                  aroundPlayer ? storage_.aroundPlayer(q.name, q.version, playerId, q.max)
                               : storage_.leaderboard(q.name, q.version, q.start, q.max));
    }

    // The same answer as leaderboard() gives, from memory alone; false where that would need the
    // store (or the request is refused: the worker then answers it so).
    bool knownLeaderboard(const HttpRequest& req, HttpResponse& res) {
        const std::optional<std::string> hash = ticketHash(req);
        // The ticket is checked before the query, as in leaderboard(). One the cache does not know
        // may still be valid, so the answer is false and not a 401. Nothing is written to `res`
        // until the rows are in hand, which leaves it untouched for the other handler.
        if (!hash || !cache_.knownTicket(*hash, clock_.nowMs())) return false;
        const BoardQuery q = boardQuery(req, false);
        const auto rows = cache_.knownLeaderboard(q.name, q.version, q.start, q.max);
        if (!rows) return false;
        sendBoard(res, q, *rows);
        return true;
    }

    // Both board paths end here, so an answer from memory has the same shape as one from the
    // store.
    void sendBoard(HttpResponse& res, const BoardQuery& q, const std::vector<LeaderboardRow>& rows) const {
        json entries = json::array();
        for (const LeaderboardRow& row : rows) {
            json e = {{"position", row.position}, {"playerId", row.playerId}, {"value", row.value}};
            if (row.displayName) e["displayName"] = *row.displayName;
            entries.push_back(std::move(e));
        }
        // A negative reset time means there is none to announce, and the reply then says null.
        const std::int64_t reset = q.statistic->resetAfter(q.version);
        sendJson(res, 200,
                 {{"entries", entries},
                  {"version", q.version},
                  {"nextReset", reset < 0 ? json(nullptr) : json(formatUtcTime(reset))}});
    }

    // Every call of the routes goes through the cache, so that the writes drop what they change.
    CachedStorage cache_;
    Storage& storage_;
    // The config, the clock and the guard are held by reference and must outlive the routes; the
    // limits are copied.
    const Config& config_;
    const Clock& clock_;
    FloodGuard& guard_;
    ApiLimits limits_;
    // Atomic because request handlers set it without taking probing_, while health checks may be
    // reading it.
    std::atomic<bool> writesFailing_{false};
    std::atomic<std::chrono::steady_clock::time_point> lastProbe_{};
    // Lets one thread at a time run the write probe; the flag and the time are read without it
    // first.
    std::mutex probing_;
};

}  // namespace

// The caller gets the cache, not the store it passed in. Other code that writes what the boards or
// tickets show should use this reference, because a write made directly to `storage` does not pass
// through the cache and so cannot drop what it holds.
Storage& installApi(HttpServer& http, Storage& storage, const Config& config, const Clock& clock,
                    FloodGuard& guard, const ApiLimits& limits) {
    const auto api = std::make_shared<Api>(storage, config, clock, guard, limits);
    api->install(http);  // the routes keep the Api, and so its cache, as long as the server
    return api->servedStorage();
}

}  // namespace kvs
