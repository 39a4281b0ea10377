/*
 * Counts answered requests in memory and serves the totals at /metrics in the Prometheus text
 * format. record() adds each request to one of several shards, chosen by thread, so that busy
 * threads seldom touch the same counters; write() adds the shards up again when a scrape asks.
 * Both find a route by the index addRoute() gave it, so routes have to be registered before
 * requests are counted. installMetrics() decides who may read, then joins these totals with the
 * transport's and the store pool's current figures.
 */
#include "metrics.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "http_server.h"
#include "replies.h"
#include "secrets.h"
#include "storage.h"

namespace kvs {
namespace {

// Enough for these counters: each addition must be atomic, but no other data is published through
// them, so no ordering is needed.
constexpr auto relaxed = std::memory_order_relaxed;

// A label value in the text format: backslash, quote and line end escaped. Ours are route
// patterns, but a pattern may hold a backslash.
std::string labelValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        // The pattern /items/(\d+) comes out as /items/(\\d+). A line end cannot be kept behind a
        // backslash as these two can, because it would break the sample's line; it becomes a
        // backslash and an n.
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

std::string number(double v) {
    char text[40];
    // Nine significant digits keep a bound such as 0.1 readable as "0.1", without the tail of its
    // binary form.
    std::snprintf(text, sizeof text, "%.9g", v);
    return text;
}

// Starts a metric; its samples must follow directly. `help` is written as it is, so it may hold no
// line end or backslash.
void family(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

// `labels` comes ready made, without braces and with its values escaped; when it is empty the
// braces are left out too.
void sample(std::string& out, const std::string& name, const std::string& labels, const std::string& value) {
    out += name;
    if (!labels.empty()) out += "{" + labels + "}";
    out += " " + value + "\n";
}

// Only direct connections from the host itself: a proxy on the host relays a client from
// anywhere, and says so in a forwarding header.
bool directLoopback(const HttpRequest& req) {
    // Looks at the peer and not at clientAddress, which may be an address taken from a header. The
    // whole 127. range counts as loopback, and header names can be compared exactly because they
    // are stored in lower case.
    const bool loopback = req.peerAddress == "::1" || req.peerAddress.rfind("127.", 0) == 0;
    return loopback && std::none_of(req.headers.begin(), req.headers.end(), [](const auto& h) {
               return h.first == "x-forwarded-for" || h.first == "x-real-ip" || h.first == "forwarded";
           });
}

}  // namespace

RequestMetrics::RequestMetrics() {
    // Index 0 is the "-" entry for requests that no route took, so there is a slot to count in
    // before the first real route is added.
    addRoute("-", "-");
}

// Adds the route to routes_ and to every shard together, so one index fits them all. Nothing is
// locked here: it must not run while another thread may be in record() or write().
std::size_t RequestMetrics::addRoute(const std::string& method, const std::string& route) {
    routes_.emplace_back(method, route);
    for (Shard& shard : shards_) shard.slots.emplace_back();
    return routes_.size() - 1;
}

void RequestMetrics::record(std::size_t route, int status, std::chrono::steady_clock::duration took,
                            StorageFailure failure) {
    // A thread keeps the shard it first counted in.
    thread_local const std::size_t turn = threadsSeen_.fetch_add(1, relaxed);
    // Threads beyond the number of shards share one: with 8 shards, the ninth thread, turn 8,
    // would be back at shard 0. The counts stay right because the counters are atomic.
    Shard& shard = shards_[turn % shardCount];
    Slot& slot = shard.slots[route < routes_.size() ? route : unmatched];
    // Status 404 is counted at index 304, and write() adds the 100 back. A status outside 100 to
    // 599 has no counter here, but its duration is still recorded.
    if (status >= 100 && status <= 599)
        slot.byStatus[static_cast<std::size_t>(status - 100)].fetch_add(1, relaxed);
    const double seconds = std::chrono::duration<double>(took).count();
    // Finds the first bound not below the time taken; a time equal to a bound belongs to it, as
    // the "le" label demands. Were the bounds 0.1 and 0.5, then 0.3 s would go to bucket 1 and 2 s
    // to bucket 2, the +Inf one. Each request is counted in one bucket only.
    std::size_t bucket = 0;
    while (bucket < bucketBounds.size() && seconds > bucketBounds[bucket]) ++bucket;
    slot.buckets[bucket].fetch_add(1, relaxed);
    slot.nanoseconds.fetch_add(
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count()),
        relaxed);
    if (failure == StorageFailure::Failed) shard.storageFailed.fetch_add(1, relaxed);
    if (failure == StorageFailure::Unavailable) shard.storageUnavailable.fetch_add(1, relaxed);
}

// Appends to `out`. Counting goes on meanwhile, so a request may already show in one metric and
// not yet in another.
void RequestMetrics::write(std::string& out) const {
    // The shards added up, counter by counter.
    const auto total = [&](const auto& counter) {
        std::uint64_t n = 0;
        // `counter` picks a counter out of a shard. The lambdas passed in return `auto&` because
        // an atomic cannot be copied.
        for (const Shard& shard : shards_) n += counter(shard).load(relaxed);
        return n;
    };
    const auto labels = [&](std::size_t r) {
        return "method=\"" + labelValue(routes_[r].first) + "\",route=\"" + labelValue(routes_[r].second) +
               "\"";
    };
    family(out, "korvela_http_requests_total", "counter",
           "Requests answered, by the route pattern that took them and the status answered "
           "(route \"-\": no route took it). 499: the client left before its answer.");
    for (std::size_t r = 0; r < routes_.size(); ++r) {
        // Statuses a route never answered are left out; otherwise each route would print a line
        // for every possible status.
        for (std::size_t i = 0; i < std::tuple_size_v<decltype(Slot::byStatus)>; ++i)
            if (const std::uint64_t n =
                    total([&](const Shard& s) -> auto& { return s.slots[r].byStatus[i]; }))
                sample(out, "korvela_http_requests_total",
                       labels(r) + ",status=\"" + std::to_string(100 + i) + "\"", std::to_string(n));
    }
    family(out, "korvela_http_request_duration_seconds", "histogram",
           "Time from a request's head arriving to its answer being sent, by route pattern.");
    for (std::size_t r = 0; r < routes_.size(); ++r) {
        // The format wants cumulative buckets, while record() fills separate ones: own counts of
        // 3, 2 and 1 are written as 3, 5 and 6, and 6 is then the total count.
        std::uint64_t below = 0;
        for (std::size_t b = 0; b <= bucketBounds.size(); ++b) {
            below += total([&](const Shard& s) -> auto& { return s.slots[r].buckets[b]; });
            const std::string le = b < bucketBounds.size() ? number(bucketBounds[b]) : "+Inf";
            sample(out, "korvela_http_request_duration_seconds_bucket", labels(r) + ",le=\"" + le + "\"",
                   std::to_string(below));
        }
        // Kept as whole nanoseconds so that adding is a plain integer operation; 1500000000 is
        // written as 1.5 seconds.
        const std::uint64_t ns = total([&](const Shard& s) -> auto& { return s.slots[r].nanoseconds; });
        sample(out, "korvela_http_request_duration_seconds_sum", labels(r),
               number(static_cast<double>(ns) / 1e9));
        // The count is the +Inf bucket, so the two always agree within one scrape.
        sample(out, "korvela_http_request_duration_seconds_count", labels(r), std::to_string(below));
    }
    family(out, "korvela_storage_errors_total", "counter",
           "Requests the store failed: \"failed\" (refused or broke, answered 500 storage_error), "
           "\"unavailable\" (could not be used just now, answered 503 storage_unavailable, /healthz too).");
    sample(out, "korvela_storage_errors_total", "kind=\"failed\"",
           std::to_string(total([](const Shard& s) -> auto& { return s.storageFailed; })));
    sample(out, "korvela_storage_errors_total", "kind=\"unavailable\"",
           std::to_string(total([](const Shard& s) -> auto& { return s.storageUnavailable; })));
}

// An empty result always means failure, with the reason in `error`, since a valid token has at
// least 16 bytes.
std::string loadMetricsToken(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = "cannot read the metrics token " + file.string();
        return {};
    }
    constexpr std::size_t longest = 4096;
    // One byte more than allowed is read, so that a longer token shows itself by its size without
    // the whole file being loaded.
    std::string token(longest + 1, '\0');
    in.read(token.data(), static_cast<std::streamsize>(token.size()));
    // A file shorter than the buffer ends the read early, and gcount() tells how much arrived.
    // Line ends at the end are then dropped, so the 65 bytes openssl rand -hex 32 writes become a
    // token of 64.
    token.resize(static_cast<std::size_t>(in.gcount()));
    while (!token.empty() && (token.back() == '\n' || token.back() == '\r')) token.pop_back();
    if (token.size() < 16 || token.size() > longest) {
        error =
            "the metrics token " + file.string() + " must hold 16 to 4096 bytes (e.g. openssl rand -hex 32)";
        return {};
    }
    return token;
}

// The route keeps references to `http` and `storage`, so both must outlive its last request.
void installMetrics(HttpServer& http, Storage& storage, MetricsAccess access) {
    // Only the token's hash is kept and compared, so the comparison tells nothing of the token
    // by how long it takes.
    const std::string tokenHash = access.token.empty() ? std::string() : sha256Hex(access.token);
    http.Get("/metrics", [&http, &storage, tokenHash](const HttpRequest& req, HttpResponse& res) {
        const std::string header = req.get_header_value("authorization");
        static constexpr std::string_view bearer = "Bearer ";
        // A missing header reads as empty and fails the size test. The scheme must be written
        // exactly "Bearer ", with at least one byte after it.
        const bool tokenGiven = !tokenHash.empty() && header.size() > bearer.size() &&
                                header.compare(0, bearer.size(), bearer) == 0 &&
                                sha256Hex(std::string_view(header).substr(bearer.size())) == tokenHash;
        // Either condition is enough: a direct request from the host is answered even with a wrong
        // token or none.
        if (!tokenGiven && !directLoopback(req))
            return sendError(res, {403, "forbidden",
                                   "metrics are answered to the host itself, or with the metrics token"});
        std::string out;
        out.reserve(16 * 1024);
        http.metrics().write(out);
        // Taken once, so the three figures below come from the same call.
        const TransportGauges t = http.gauges();
        family(out, "korvela_http_open_connections", "gauge", "Client connections open now.");
        sample(out, "korvela_http_open_connections", "", std::to_string(t.openConnections));
        family(out, "korvela_http_requests_in_flight", "gauge",
               "Requests read whole and not yet answered (this one included).");
        sample(out, "korvela_http_requests_in_flight", "", std::to_string(t.requestsInFlight));
        family(out, "korvela_http_connections_refused_total", "counter",
               "Connections closed at once because the server held as many as it may.");
        sample(out, "korvela_http_connections_refused_total", "", std::to_string(t.connectionsRefused));
        const PoolUse pool = storage.poolUse();
        family(out, "korvela_storage_pool_connections", "gauge",
               "The store's pooled connections, serving a call (in_use) or waiting for one (idle).");
        sample(out, "korvela_storage_pool_connections", "state=\"in_use\"", std::to_string(pool.inUse));
        sample(out, "korvela_storage_pool_connections", "state=\"idle\"", std::to_string(pool.idle));
        // A maximum of 0 means there is no bound to report, so the metric is left out and not
        // shown as 0.
        if (pool.max > 0) {
            family(out, "korvela_storage_pool_max_connections", "gauge",
                   "The most connections the store's pool opens.");
            sample(out, "korvela_storage_pool_max_connections", "", std::to_string(pool.max));
        }
        res.status = 200;
        // The version in the content type is that of the text format, by which a scraper knows how
        // to parse the body.
        res.set_content(std::move(out), "text/plain; version=0.0.4; charset=utf-8");
    });
}

}  // namespace kvs
