// The back-end under load, and what its client costs a frame.
//
// Server: login, a statistics post and the top ten, each with 1, 16 and 64 concurrent kept-alive
// connections against a real korvela-server on loopback; per request p50 and p99 and requests per
// second, printed at the end as ratios to a /healthz round trip at the same concurrency in the
// same run (so the machine's speed cancels out).
// Client: one frame's poll of the web client with 16 requests in flight, against an idle frame.
//
//   bench_server_bench [google benchmark flags]
#include <benchmark/benchmark.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "platform/net/web_request.h"
#include "support/api_client.h"
#include "support/run_game.h"
#include "support/server_process.h"
#include "support/silent_port.h"
#include "support/summary.h"

namespace {

using kv::test::ApiClient;
using kv::test::Reply;

// One benchmark iteration is a round of this many requests, shared out among the connections: 256
// each for 1, 16 each for 16, 4 each for 64. A count that divides evenly keeps every thread
// equally busy to the end of a round.
constexpr int requestsPerRound = 256;
// As many as the largest concurrency registered below, so no two connections of a case act for the
// same player.
constexpr int players = 64;

struct Figures {
    double p50 = 0, p99 = 0, perSecond = 0;
};
// The library may call a case several times while it settles on an iteration count; each call
// overwrites its entry, which is keyed like "post/16".
std::map<std::string, Figures> figures;  // by operation and concurrency, from the last run

// The one server that all the server cases share, started by the first call of get().
struct Backend {
    std::unique_ptr<kv::test::ServerProcess> server;
    std::vector<std::string> tickets;
    static Backend& get() {
        static Backend b;
        return b;
    }

private:
    Backend() {
        // The limits are raised because all the load comes from this one process, and a refused
        // request would count as a failure.
        server = std::make_unique<kv::test::ServerProcess>(
            kv::test::freshDir("bench-server"),
            std::vector<std::string>{"--updates-per-minute", "1000000", "--logins-per-minute", "100000000",
                                     "--logins-per-id-per-minute", "100000000", "--accounts-per-hour",
                                     "100000000"});
        if (!server->ok()) throw std::runtime_error("korvela-server did not start");
        ApiClient api(server->port());
        // Gives the board 64 different values before anything is timed, from 1000 for player 0 to
        // 3331 for player 63. The ticket at index i belongs to bench-player-i, which request()
        // relies on.
        for (int i = 0; i < players; ++i) {
            tickets.push_back(kv::test::ticketOf(api.login("bench-player-" + std::to_string(i))));
            api.postValue(tickets.back(), 1000 + i * 37);
        }
    }
};

enum class Op { Healthz, Login, Post, TopTen };
// Indexed by the enum's value, so the names must keep the order of Op. The summary spells the same
// names out again to find its figures.
const char* opName(Op op) {
    static const char* names[] = {"healthz", "login", "post", "top-ten"};
    return names[static_cast<int>(op)];
}

// who picks the player, wrapping at 64, and n makes each posted value of a run differ: round 2, k
// 5 gives n = 517 and posts 2517.
Reply request(ApiClient& api, Op op, int who, int n) {
    const std::string& ticket = Backend::get().tickets[static_cast<std::size_t>(who % players)];
    switch (op) {
        case Op::Healthz:
            return api.get("/healthz");
        case Op::Login:
            return api.login("bench-player-" + std::to_string(who % players));
        case Op::Post:
            return api.postValue(ticket, 2000 + n);
        case Op::TopTen:
            return api.board(ticket);
    }
    return {};
}

void BM_Server(benchmark::State& state, Op op) {
    const int connections = static_cast<int>(state.range(0));
    // Fetched before the loop, so that starting the server and logging the players in stays out of
    // the timing.
    Backend& backend = Backend::get();
    // Made once and kept for all rounds, so connections can be reused. Each client is used by one
    // thread at a time and needs no lock.
    std::vector<std::unique_ptr<ApiClient>> clients;
    for (int c = 0; c < connections; ++c)
        clients.push_back(std::make_unique<ApiClient>(backend.server->port()));
    std::vector<double> latencies;
    std::atomic<int> failures{0};
    int round = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        // Sized before the threads start; each thread then appends only to its own vector.
        std::vector<std::vector<double>> perThread(static_cast<std::size_t>(connections));
        std::vector<std::thread> threads;
        for (int c = 0; c < connections; ++c) {
            // c is copied because the loop goes on changing it; round can be shared, since it
            // changes only after the joins.
            threads.emplace_back([&, c] {
                // Strides through the round so that the threads' shares never overlap: with 16
                // connections, thread 3 sends k = 3, 19, 35 up to 243.
                for (int k = c; k < requestsPerRound; k += connections) {
                    const auto t0 = std::chrono::steady_clock::now();
                    const Reply r =
                        request(*clients[static_cast<std::size_t>(c)], op, c, round * requestsPerRound + k);
                    const auto t1 = std::chrono::steady_clock::now();
                    // Only the thread that raises the count from zero prints, so a failing server
                    // gives one line instead of hundreds.
                    if (r.status != 200 && failures++ == 0)
                        std::fprintf(stderr, "%s: status %d %s\n", opName(op), r.status, r.code().c_str());
                    perThread[static_cast<std::size_t>(c)].push_back(
                        std::chrono::duration<double, std::micro>(t1 - t0).count());
                }
            });
        }
        for (std::thread& t : threads) t.join();
        for (auto& v : perThread) latencies.insert(latencies.end(), v.begin(), v.end());
        ++round;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (failures > 0) state.SkipWithError("requests failed");
    std::sort(latencies.begin(), latencies.end());
    // Needs the sorted order. The index is rounded down: of 256 latencies, p50 is element 127 and
    // p99 element 252.
    auto at = [&](double q) {
        return latencies.empty() ? 0.0 : latencies[static_cast<std::size_t>(q * (latencies.size() - 1))];
    };
    state.SetItemsProcessed(state.iterations() * requestsPerRound);
    state.counters["p50_us"] = at(0.50);
    state.counters["p99_us"] = at(0.99);
    Figures& f = figures[std::string(opName(op)) + "/" + std::to_string(connections)];
    f.p50 = at(0.50);
    f.p99 = at(0.99);
    f.perSecond = seconds > 0 ? static_cast<double>(latencies.size()) / seconds : 0;
    state.counters["req_per_s"] = benchmark::Counter(
        static_cast<double>(state.iterations() * requestsPerRound), benchmark::Counter::kIsRate);
}

void BM_ClientFrame(benchmark::State& state) {
    const int inFlight = static_cast<int>(state.range(0));
    kv::test::SilentPort silent;
    kv::Object owner;
    for (int i = 0; i < inFlight; ++i) {
        kv::WebRequest r;
        r.url = "http://127.0.0.1:" + std::to_string(silent.port) + "/healthz";
        // Long enough that the requests stay pending while the polls are timed.
        r.timeoutSeconds = 120.0f;
        kv::webClient().send(std::move(r), owner, [](const kv::WebResponse&) {});
    }
    for (auto _ : state) kv::webClient().poll();
    // With fewer requests pending, the polls would have been timed against a lighter load than the
    // case's name says.
    if (static_cast<int>(kv::webClient().pendingCount()) != inFlight)
        state.SkipWithError("requests ended early");
}

void registerAll() {
    // Wall time is used because the requests run on other threads while the benchmark's own thread
    // mostly waits in join, so its CPU time would say little.
    for (Op op : {Op::Healthz, Op::Login, Op::Post, Op::TopTen})
        benchmark::RegisterBenchmark((std::string("BM_Server/") + opName(op)).c_str(), BM_Server, op)
            ->Arg(1)
            ->Arg(16)
            ->Arg(64)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->MinTime(0.5);
    benchmark::RegisterBenchmark("BM_ClientFrame", BM_ClientFrame)
        ->Arg(0)
        ->Arg(16)
        ->Unit(benchmark::kMicrosecond);
}

void summary(const kv::bench::Times& times) {
    // The server's figures come from the runs themselves; the client's from the report.
    std::printf("\nServer, per request, as a ratio to a /healthz round trip at the same concurrency:\n");
    std::printf("%-9s %5s %10s %10s %12s %10s %10s %12s\n", "request", "conns", "p50 us", "p99 us", "req/s",
                "p50 x", "p99 x", "req/s x");
    for (const char* op : {"healthz", "login", "post", "top-ten"}) {
        for (int c : {1, 16, 64}) {
            const std::string key = std::string(op) + "/" + std::to_string(c);
            const Figures& f = figures[key];
            // Adding a missing key to a std::map leaves the reference f valid. A case that was
            // filtered out reads as zeros, which the ratios below guard against.
            const Figures& h = figures["healthz/" + std::to_string(c)];
            const double rate = f.perSecond, healthRate = h.perSecond;
            std::printf("%-9s %5d %10.1f %10.1f %12.0f %10.2f %10.2f %12.2f\n", op, c, f.p50, f.p99, rate,
                        h.p50 > 0 ? f.p50 / h.p50 : 0, h.p99 > 0 ? f.p99 / h.p99 : 0,
                        healthRate > 0 ? rate / healthRate : 0);
        }
    }
    const double idle = kv::bench::timeOf(times, "BM_ClientFrame/0");
    const double busy = kv::bench::timeOf(times, "BM_ClientFrame/16");
    std::printf("\nClient poll per frame: idle %.2f us, 16 requests in flight %.2f us (%.1fx)\n", idle, busy,
                idle > 0 ? busy / idle : 0);
}

}  // namespace

int main(int argc, char** argv) {
    kv::log::setStderrLevel(kv::LogLevel::Warning);
    registerAll();
    const int code = kv::bench::runWithSummary(argc, argv, summary);
    // Destroys the server process object before main returns instead of leaving it to static
    // destruction. No server case may run after this.
    Backend::get().server.reset();
    return code;
}
