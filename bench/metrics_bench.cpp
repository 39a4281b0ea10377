// What counting a request for /metrics costs the request path, and what rendering a scrape costs.
//
// record(): one request counted (status, latency bucket, time, storage failure) on 1 and on 8
// threads at once into the same route's slot, the worst case for shared atomics; printed as
// ratios to formatting the request's access line (a string build and a snprintf, without the
// write), which every request pays already, and to counting under one mutex into a map keyed by
// route and status, the registry a lock would make.
// write(): a whole scrape's request families for the server's routes.
//
//   bench_metrics_bench [google benchmark flags]
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>

#include "metrics.h"
#include "support/summary.h"

namespace {

using namespace std::chrono_literals;

const char* const routes[][2] = {{"GET", "/healthz"},
                                 {"GET", "/metrics"},
                                 {"POST", "/v1/login/custom-id"},
                                 {"POST", "/v1/player/display-name"},
                                 {"POST", "/v1/statistics"},
                                 {"GET", "/v1/leaderboard"},
                                 {"GET", "/v1/leaderboard/around-player"},
                                 {"POST", "/ads/v1/init"},
                                 {"POST", "/ads/v1/load"},
                                 {"POST", "/ads/v1/report"},
                                 {"GET", "/ads/v1/creatives/{id}.png"}};

kvs::RequestMetrics& metrics() {
    static kvs::RequestMetrics m;
    return m;
}

std::size_t statisticsRoute() {
    static const std::size_t slot = [] {
        std::size_t s = 0;
        for (const auto& r : routes) {
            const std::size_t i = metrics().addRoute(r[0], r[1]);
            if (std::string(r[1]) == "/v1/statistics") s = i;
        }
        return s;
    }();
    return slot;
}

void BM_Record(benchmark::State& state) {
    const std::size_t route = statisticsRoute();
    int i = 0;
    for (auto _ : state) {
        ++i;
        metrics().record(route, (i & 15) ? 200 : 429, std::chrono::microseconds(200 + (i & 1023)),
                         kvs::StorageFailure::None);
    }
}
BENCHMARK(BM_Record)->Threads(1)->Threads(8)->UseRealTime();

// The same counts under one lock into a map keyed by route and status.
void BM_RecordUnderLock(benchmark::State& state) {
    static std::mutex lock;
    static std::map<std::pair<std::string, int>, std::pair<std::uint64_t, double>> counts;
    const std::string route = "/v1/statistics";
    int i = 0;
    for (auto _ : state) {
        const std::lock_guard hold(lock);
        auto& c = counts[{route, (++i & 15) ? 200 : 429}];
        ++c.first;
        c.second += 200e-6 + (i & 1023) * 1e-6;
    }
}
BENCHMARK(BM_RecordUnderLock)->Threads(1)->Threads(8)->UseRealTime();

// The access line every request formats already (the write to standard error left out).
void BM_AccessLine(benchmark::State& state) {
    const std::string method = "POST", route = "/v1/statistics";
    int i = 0;
    for (auto _ : state) {
        char took[32];
        std::snprintf(took, sizeof took, "%.2f", 0.2 + (++i & 1023) * 1e-3);
        std::string line = "korvela-server: access " + method + " " + route + " " + std::to_string(200) +
                           " " + took + " ms\n";
        benchmark::DoNotOptimize(line);
    }
}
BENCHMARK(BM_AccessLine)->Threads(1)->Threads(8)->UseRealTime();

void BM_WriteScrape(benchmark::State& state) {
    statisticsRoute();
    for (auto _ : state) {
        std::string out;
        metrics().write(out);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_WriteScrape)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return kv::bench::runWithSummary(argc, argv, [](const kv::bench::Times& t) {
        using kv::bench::timeOf;
        std::printf("\nCounting a request, against formatting its access line and against a locked map:\n");
        for (const char* threads : {"1", "8"}) {
            const double record = timeOf(t, std::string("BM_Record/real_time/threads:") + threads);
            const double line = timeOf(t, std::string("BM_AccessLine/real_time/threads:") + threads);
            const double locked = timeOf(t, std::string("BM_RecordUnderLock/real_time/threads:") + threads);
            if (record > 0 && line > 0 && locked > 0)
                std::printf(
                    "  %s thread(s): %.1f ns a request (all threads together) = %.2fx the access line, %.2fx "
                    "the locked map\n",
                    threads, record, record / line, record / locked);
        }
    });
}
