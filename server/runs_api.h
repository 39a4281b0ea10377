#pragma once
// Runs posted with their recordings (POST /v1/runs, GET /v1/runs/{runId}) and the workers that
// check them. On a statistic whose runs are "verified", a run counts once the game's replay of it
// reaches the distance it claims; a claim that differs is refused and logged. Each post is answered
// at once with the run's state, or, when this server checks runs itself, once its check is done
// (a few seconds at most; later it is "pending" and GET tells the rest).
#include <filesystem>
#include <memory>
#include <string>

#include "config.h"
#include "http_server.h"
#include "run_checker.h"
#include "run_store.h"
#include "storage.h"

namespace kvs {

class Clock;

struct RunChecking {
    std::filesystem::path verifier;  // the game's binary; empty: this server checks no runs
    int workers = 1;
    int answerWaitMs = 10'000;  // how long a post waits for its own check
    CheckLimits limits;
};

class RunService;

// Installs the routes and starts the workers; the service stops them when it goes.
std::shared_ptr<RunService> installRuns(HttpServer& http, Storage& storage, RunStore& runs,
                                        const Config& config, const Clock& clock,
                                        const RunChecking& checking);
// Stops the workers (waiting for a check under way); the routes answer "pending" from then on.
void stopRuns(RunService& service);

}  // namespace kvs
