#pragma once
// What the server has done, for GET /metrics in the Prometheus text format (version 0.0.4).
// Counting a request is a few relaxed atomic additions on slots laid out before the server runs:
// no lock and no allocation on the request path. Each thread counts into one of a few shards, so
// threads answering at once do not fight over the same counters; a scrape adds the shards up. Every label
// comes from a fixed set (the route pattern that matched, never the raw path; a status the server itself
// answered; a kind of storage failure), so no client can grow the output, and nothing a client sent shows in
// it.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace kvs {

class HttpServer;
class Storage;

// Why the store failed a request, as the request's answer tells it.
enum class StorageFailure : std::uint8_t {
    None,
    Failed,       // the store refused or broke (500 storage_error)
    Unavailable,  // it could not be used just now (503 storage_unavailable, /healthz's included)
};

class RequestMetrics {
public:
    // The slot of requests no route took: bad requests, unknown paths, refused heads.
    static constexpr std::size_t unmatched = 0;
    // Upper bounds of the latency histogram's buckets, in seconds; +Inf follows.
    static constexpr std::array<double, 12> bucketBounds = {0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                            0.05,   0.1,   0.25,   0.5,   1,    2.5};

    RequestMetrics();
    // A slot for one route; only before the server runs. Returns its index for record().
    std::size_t addRoute(const std::string& method, const std::string& route);
    // From any thread: one answered request of route slot `route`.
    void record(std::size_t route, int status, std::chrono::steady_clock::duration took,
                StorageFailure failure);
    // The request, latency and storage-error families, appended to `out`.
    void write(std::string& out) const;

private:
    struct alignas(64) Slot {
        std::array<std::atomic<std::uint64_t>, 500> byStatus{};                     // statuses 100 to 599
        std::array<std::atomic<std::uint64_t>, bucketBounds.size() + 1> buckets{};  // not cumulative
        std::atomic<std::uint64_t> nanoseconds{0};
    };
    struct Shard {
        std::deque<Slot> slots;  // a deque: a slot never moves once handed out
        alignas(64) std::atomic<std::uint64_t> storageFailed{0};
        std::atomic<std::uint64_t> storageUnavailable{0};
    };
    static constexpr std::size_t shardCount = 8;
    std::vector<std::pair<std::string, std::string>> routes_;  // each slot's method and route
    std::array<Shard, shardCount> shards_;
    std::atomic<std::size_t> threadsSeen_{0};
};

// Who may read /metrics: a direct loopback client (a scraper on the host itself; a request that
// came through a proxy carries a forwarding header and is not one), or anyone presenting the
// token as "Authorization: Bearer TOKEN". The text holds no secret, ids or paths, but it shows
// how busy the service is and which requests fail, which is the operator's business only.
struct MetricsAccess {
    std::string token;  // empty: loopback only
};

// The token from a file: its text without the line end, 16 to 4096 bytes. On failure the token
// is empty and `error` says why.
std::string loadMetricsToken(const std::filesystem::path& file, std::string& error);

// Installs GET /metrics on `http`; `storage` must outlive it.
void installMetrics(HttpServer& http, Storage& storage, MetricsAccess access);

}  // namespace kvs
