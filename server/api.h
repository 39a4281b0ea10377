#pragma once
// The HTTP/JSON API under /v1, and /healthz. Every error answers {"error", "message"} with a
// fixed machine-readable code; a refused request writes nothing.
#include <chrono>
#include <cstdint>

#include "clock.h"
#include "config.h"
#include "flood_guard.h"
#include "storage.h"

namespace kvs {

class HttpServer;

struct ApiLimits {
    std::int64_t ticketLifetimeMs = 24LL * 3600 * 1000;
    int updatesPerMinute = 60;
    std::size_t maxBodyBytes = 64 * 1024;
    // How long a board's first rows, read from a store other processes write too, are answered
    // from memory before they are read again (see CachedStorage).
    std::chrono::milliseconds sharedBoardMaxAge{100};
};

// Installs the routes on `http`; the other arguments must outlive it. Returns the store as the routes
// see it, through the cache in front of `storage`: other writers of the boards (the run checker) write
// through it, so the boards' rows kept in memory are dropped when they change.
Storage& installApi(HttpServer& http, Storage& storage, const Config& config, const Clock& clock,
                    FloodGuard& guard, const ApiLimits& limits = {});

}  // namespace kvs
