/*
 * Accepts recorded runs over HTTP, stores them, and has worker threads replay them with an
 * external checker before their distance reaches a board. A post is validated, stored through
 * addRun and, when pending, held open in waitForCheck while a worker claims the run, checks it and
 * writes the result with finish. The store carries that result back; done_ only says when to look.
 * mutex_ guards stopping_ and the waits, and is not held during store calls or checks.
 */
#include "runs_api.h"

#include <climits>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "clock.h"
#include "replies.h"
#include "secrets.h"

namespace kvs {
namespace {

using nlohmann::json;

// A ten-minute run at 60 frames a second, and half as much again (slower frames, the end panel).
constexpr std::int64_t maxRunFrames = 54'000;
// The recording as sent (base64), within the transport's 64 KiB body.
constexpr std::size_t maxRecordingChars = 60'000;
// Five minutes, 300,000 ms. It must outlast a check, or a second worker could take a run that is
// still being checked.
constexpr std::int64_t leaseMs = 5 * 60'000;

// True for an empty string too, so callers test the length themselves.
bool lowerHex(const std::string& s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// distance and error appear only once set: a pending run answers with runId, status and claimed
// alone.
json runAnswer(const RunRow& r) {
    json j = {{"runId", r.runId}, {"status", r.status}, {"claimed", r.claimed}};
    if (r.distance) j["distance"] = *r.distance;
    if (!r.error.empty()) j["error"] = r.error;
    return j;
}

}  // namespace

// Must be owned by a shared_ptr before install, which calls shared_from_this. The storage, run
// store, config and clock are held by reference and must outlive the service.
class RunService : public std::enable_shared_from_this<RunService> {
public:
    RunService(Storage& storage, RunStore& runs, const Config& config, const Clock& clock,
               RunChecking checking)
        : storage_(storage), runs_(runs), config_(config), clock_(clock), checking_(std::move(checking)) {}

    void install(HttpServer& http) {
        // Each handler and worker keeps its own copy of this pointer, so the service stays alive
        // while one of them can still run.
        auto self = shared_from_this();
        http.Post("/v1/runs", answering([self](const HttpRequest& q, HttpResponse& s) { self->post(q, s); }));
        http.Get(R"(/v1/runs/([0-9a-f]{1,64}))",
                 answering([self](const HttpRequest& q, HttpResponse& s) { self->get(q, s); }),
                 "/v1/runs/{runId}");
        // Without a checker version_ stays empty, and post then stores untrusted runs as "waiting"
        // instead of "pending".
        if (!checking_.verifier.empty() && checking_.workers > 0) {
            version_ = verifierVersion(checking_.verifier);
            if (version_.empty()) {
                std::cerr << "korvela-server: runs: " << checking_.verifier.string()
                          << " does not answer as the game; runs wait unchecked\n";
                return;
            }
            std::cerr << "korvela-server: runs: checked by " << checking_.verifier.string() << " (game "
                      << version_ << "), " << checking_.workers << " worker(s)\n";
            // version_ is set before the first thread starts and not changed after, so workers
            // read it without the lock.
            for (int i = 0; i < checking_.workers; ++i) workers_.emplace_back([self] { self->work(); });
        }
    }

    // Waits for checks under way but leaves queued runs in the store. Posts in waitForCheck are
    // not notified here; they see the flag when their wait of at most 200 ms ends. Not to be
    // called from a worker, which would join itself.
    void stop() {
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
        workers_.clear();
    }

private:
    std::string authorizedPlayer(const HttpRequest& req) {
        const std::string header = req.get_header_value("Authorization");
        static constexpr std::string_view prefix = "Bearer ";
        // The comparison is case-sensitive, and <= also refuses a bare "Bearer " with no ticket
        // after it.
        if (header.size() <= prefix.size() || header.compare(0, prefix.size(), prefix) != 0)
            throw ApiError{401, "unauthorized", "a session ticket is needed: Authorization: Bearer <ticket>"};
        auto player = storage_.ticketPlayer(sha256Hex(header.substr(prefix.size())), clock_.nowMs());
        if (!player) throw ApiError{401, "unauthorized", "the session ticket is unknown or has expired"};
        return *player;
    }

    // The caller works out `ok` before this runs, so its test must itself cope with a missing
    // field. Absence is reported first, so a missing field is not described as one of the wrong
    // type. The result refers into `body`.
    static const json& need(const json& body, const char* name, bool ok, const char* what) {
        auto it = body.find(name);
        if (it == body.end()) throw ApiError{400, "invalid_request", std::string(name) + " is missing"};
        if (!ok) throw ApiError{400, "invalid_request", std::string(name) + " must be " + what};
        return *it;
    }

    // Nothing is stored until every check has passed, so a refused post leaves no row. The order
    // of the checks decides which error a body with several faults gets.
    void post(const HttpRequest& req, HttpResponse& res) {
        const std::string playerId = authorizedPlayer(req);
        // With exceptions turned off, bad JSON comes back as a discarded value, which becomes a
        // 400 below.
        const json body = json::parse(req.body, nullptr, false);
        if (body.is_discarded()) throw ApiError{400, "invalid_json", "the body is not valid JSON"};
        if (!body.is_object()) throw ApiError{400, "invalid_request", "the body must be a JSON object"};
        auto text = [&](const char* name) -> std::string {
            const auto it = body.find(name);
            return need(body, name, it != body.end() && it->is_string(), "a text").get<std::string>();
        };
        // 5.0 is refused, being a float. A value above the signed range wraps negative, so
        // 18446744073709551615 arrives as -1 and fails the range checks on frames and distance.
        auto integer = [&](const char* name) -> std::int64_t {
            const auto it = body.find(name);
            return need(body, name, it != body.end() && it->is_number_integer(), "a whole number")
                .get<std::int64_t>();
        };
        const std::string runKey = text("runKey");
        if (runKey.empty() || runKey.size() > 64 || !lowerHex(runKey))
            throw ApiError{400, "invalid_request", "runKey must be 1 to 64 lowercase hex digits"};
        const std::string version = text("version");
        if (version.empty() || version.size() > 32)
            throw ApiError{400, "invalid_request", "version must be a text of 1 to 32 bytes"};
        const std::string seed = text("seed");
        if (seed.size() != 64 || !lowerHex(seed))
            throw ApiError{400, "invalid_request", "seed must be 64 lowercase hex digits"};
        const std::int64_t frames = integer("frames");
        const std::string recording = text("recording");
        if (frames > maxRunFrames || recording.size() > maxRecordingChars)
            throw ApiError{413, "recording_too_large",
                           "a run holds at most " + std::to_string(maxRunFrames) + " frames and " +
                               std::to_string(maxRecordingChars) + " characters of recording"};
        if (frames < 1 || recording.empty())
            throw ApiError{400, "invalid_request", "a run has at least one frame and a recording"};
        const std::int64_t claimed = integer("distance");
        if (claimed < 0 || claimed > INT32_MAX)
            throw ApiError{400, "invalid_value", "distance must be a whole number from 0 to 2147483647"};
        const auto startedAt = parseUtcTime(text("startedAt"));
        if (!startedAt)
            throw ApiError{400, "invalid_request", "startedAt must be a time like 2026-12-28T00:00:00Z"};
        const std::int64_t now = clock_.nowMs();
        // Allows a player's clock to run up to a minute ahead of the server's.
        if (*startedAt > now + 60'000) throw ApiError{400, "invalid_request", "startedAt is in the future"};
        if (config_.runStatistic.empty())
            throw ApiError{400, "unknown_statistic", "no statistic on this server is fed by runs"};
        const StatisticDefinition& stat = config_.statistics.at(config_.runStatistic);
        // A run counts for the board of the week it was driven in, while that week lasts.
        const std::int64_t week = stat.versionAt(*startedAt);
        // Also refuses a start within the allowed minute ahead that already falls in the next
        // week.
        if (week != stat.versionAt(now))
            throw ApiError{422, "week_closed", "the board of the week this run was driven in has closed"};

        RunRow row;
        // 16 bytes give 32 hex digits, which fits the GET route's pattern of 1 to 64.
        row.runId = randomHex(16);
        row.playerId = playerId;
        row.runKey = runKey;
        // Taken over the raw bytes, so the same JSON with other spacing has another hash.
        row.bodyHash = sha256Hex(req.body);
        // Leaves out the player and the claimed distance, so a copied recording has the same hash
        // whoever posts it and whatever it claims.
        row.replayHash = sha256Hex(seed + "\n" + recording);
        row.version = version;
        row.week = week;
        row.claimed = claimed;
        row.body = req.body;
        row.postedMs = now;
        const bool trusted = stat.runs == RunFeed::Trusted;
        if (trusted) {
            row.status = "verified";
            row.distance = claimed;
        } else {
            // Only a run of the checker's own game version can be replayed here; a run of another
            // version is stored as "waiting".
            row.status = !version_.empty() && version == version_ ? "pending" : "waiting";
        }
        switch (runs_.addRun(row)) {
            case AddRunOutcome::KeyReused:
                throw ApiError{409, "run_key_reused", "this runKey was posted with another run"};
            case AddRunOutcome::Replayed:
                throw ApiError{409, "run_replayed", "this recording is another player's run"};
            case AddRunOutcome::Same:
                break;
            case AddRunOutcome::Added:
                // Only a first delivery is counted; a repeated post takes the Same branch and adds
                // nothing to the board.
                if (trusted) count(row);
                wake_.notify_all();
                break;
        }
        if (row.status == "pending" && !workers_.empty()) row = waitForCheck(row);
        sendJson(res, 200, runAnswer(row));
    }

    // The post's answer waits for its own check, so a player usually sees the run counted on the
    // end panel as before.
    RunRow waitForCheck(RunRow row) {
        // The steady clock keeps the deadline right when the system time is changed.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(checking_.answerWaitMs);
        std::unique_lock lock(mutex_);
        while (!stopping_ && std::chrono::steady_clock::now() < until) {
            // done_ says that some check ended, not whose, and it can fire while the lock is
            // released below. Looking again every 200 ms covers both; a wait of 10,000 ms reads
            // the store about 50 times if no check ends.
            done_.wait_until(
                lock, std::min(until, std::chrono::steady_clock::now() + std::chrono::milliseconds(200)));
            // The store is read without the lock, so a slow read does not hold up the workers or
            // stop.
            lock.unlock();
            std::optional<RunRow> now = runs_.run(row.playerId, row.runId);
            lock.lock();
            if (!now) break;
            row = *now;
            if (row.status == "verified" || row.status == "refused") break;
        }
        return row;
    }

    void get(const HttpRequest& req, HttpResponse& res) {
        const std::string playerId = authorizedPlayer(req);
        // The lookup takes the player as well, so another player's run id gets the same 404 as an
        // unknown one.
        const std::optional<RunRow> row = runs_.run(playerId, req.matches.at(1));
        if (!row) throw ApiError{404, "run_not_found", "this player has no run of that id"};
        sendJson(res, 200, runAnswer(*row));
    }

    // row.distance must be set, as it is dereferenced here. The window start matters even without
    // a limit: the SQLite store deletes the player's updates up to that time, so a later start
    // would drop some that the limit on posts still needs.
    void count(const RunRow& row) {
        const StatisticDefinition& stat = config_.statistics.at(config_.runStatistic);
        // A run is counted once (a second delivery is the same run); the checks' own writes are not
        // held to the players' limit on statistic posts.
        storage_.updateStatistics(row.playerId, {{&stat, row.week, *row.distance}}, clock_.nowMs(),
                                  clock_.nowMs() - 60'000, INT_MAX);
    }

    void work() {
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                if (stopping_) return;
            }
            std::optional<RunRow> job;
            try {
                // A storage error is logged and treated as no job, so the worker tries again after
                // its pause; let out of the thread, it would end the process.
                job = runs_.claim(version_, clock_.nowMs(), leaseMs);
            } catch (const StorageError& e) {
                std::cerr << "korvela-server: runs: cannot take a run: " << causeOf(e) << "\n";
            }
            if (!job) {
                std::unique_lock lock(mutex_);
                // Tested under the same lock that the wait releases, so a stop cannot slip in
                // between and go unnoticed.
                if (stopping_) return;
                // New posts wake a worker; runs posted to other processes are found within a second.
                wake_.wait_for(lock, std::chrono::seconds(1));
                continue;
            }
            check(*job);
            done_.notify_all();
        }
    }

    // Each run ends in one of four ways: left queued, handed back as "waiting", refused, or
    // counted and verified. A storage error leaves it unfinished, to be taken again after its
    // lease.
    void check(RunRow& job) {
        const CheckOutcome outcome = checkRun(checking_.verifier, job.body, checking_.limits);
        try {
            if (!outcome.ran) {
                // Not the run's fault: it stays queued and is tried again once its lease runs out.
                std::cerr << "korvela-server: runs: run " << job.runId << " not checked: " << outcome.message
                          << "\n";
                return;
            }
            // Must come before the test for a missing distance, which would refuse the run for
            // good.
            if (outcome.error == "other_version") {
                runs_.finish(job.runId, "waiting", std::nullopt, "");
                return;
            }
            if (!outcome.distance) {
                std::cerr << "korvela-server: runs: run " << job.runId << " of player " << job.playerId
                          << " refused: " << outcome.error << " (" << outcome.message << ")\n";
                runs_.finish(job.runId, "refused", std::nullopt, outcome.error);
                return;
            }
            // The match must be exact, in both directions: a claim of 1200 against a replay of
            // 1187 is refused, with 1187 stored as its distance.
            if (*outcome.distance != job.claimed) {
                std::cerr << "korvela-server: runs: run " << job.runId << " of player " << job.playerId
                          << " refused: it claims " << job.claimed << " and its replay reaches "
                          << *outcome.distance << "\n";
                runs_.finish(job.runId, "refused", outcome.distance, "distance_mismatch");
                return;
            }
            // Set first because count reads the distance from the row.
            job.distance = outcome.distance;
            // Counted before it is marked: a crash between the two checks it again, and the
            // board keeps the best, so it counts once either way.
            count(job);
            runs_.finish(job.runId, "verified", outcome.distance, "");
        } catch (const StorageError& e) {
            std::cerr << "korvela-server: runs: run " << job.runId << ": " << causeOf(e) << "\n";
        }
    }

    Storage& storage_;
    RunStore& runs_;
    const Config& config_;
    const Clock& clock_;
    RunChecking checking_;
    std::string version_;  // the checker's game version; empty: none
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;  // a run was posted
    std::condition_variable done_;  // a check ended
    // Guarded by mutex_ and never cleared, so a stopped service cannot be started again.
    bool stopping_ = false;
};

// Call this before the server takes requests: the handlers read version_ and workers_ without a
// lock.
std::shared_ptr<RunService> installRuns(HttpServer& http, Storage& storage, RunStore& runs,
                                        const Config& config, const Clock& clock,
                                        const RunChecking& checking) {
    auto service = std::make_shared<RunService>(storage, runs, config, clock, checking);
    service->install(http);
    return service;
}

void stopRuns(RunService& service) {
    service.stop();
}

}  // namespace kvs
