// The back-end at scale: three korvela-server processes behind nginx on one PostgreSQL database,
// against one process on its embedded SQLite file, on this machine in one run.
//
// Throughput: statistics posts and top-ten reads per second with 64 kept-alive connections.
// Large boards: the p99 of the top ten and of around-player on a board of a million players,
// against the same on a board of a thousand (both seeded in SQL, not through the API), and the
// p99 of ranking a player by counting the better rows, which is what the value counts replace.
//
//   bench_backend_scale_bench [google benchmark flags]
#include <benchmark/benchmark.h>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "support/api_client.h"
#include "support/run_game.h"
#include "support/server_process.h"
#include "support/service_process.h"
#include "support/summary.h"

namespace {

using kv::test::ApiClient;
using kv::test::Reply;

constexpr int connections = 64;
constexpr int requestsPerRound = 512;
constexpr int sampledPlayers = 500;  // seeded players with a ticket, spread over the whole board

struct Board {
    const char* statistic;
    int players;
};
constexpr Board boards[] = {{"Thousand", 1000}, {"Million", 1000000}};

std::map<std::string, double> figures;  // "name" -> value, from the runs themselves

double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

std::int64_t currentWeek() {
    using namespace std::chrono;
    const std::int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return (ms - 4LL * 86400000) / (7LL * 86400000);  // weeks since the first Monday of 1970
}

struct Backends {
    std::filesystem::path config = kv::test::writeFile("statistics.json", R"({"statistics": [
        {"name": "TarmishWeeklyLeaderBoard", "aggregation": "max", "reset": "weekly"},
        {"name": "Thousand", "aggregation": "max", "reset": "weekly"},
        {"name": "Million", "aggregation": "max", "reset": "weekly"}]})");
    std::string database;
    std::vector<std::unique_ptr<kv::test::ServerProcess>> fleet;
    std::unique_ptr<kv::test::NginxBalancer> balancer;
    std::unique_ptr<kv::test::ServerProcess> single;
    std::map<int, std::vector<std::string>> tickets;          // by port: the players of the throughput runs
    std::map<std::string, std::vector<std::string>> sampled;  // by board: seeded players' tickets

    static Backends& get() {
        static Backends b;
        return b;
    }
    int fleetPort() const { return balancer->port(); }
    int singlePort() const { return single->port(); }

private:
    Backends() {
        kv::test::PostgresCluster& pg = kv::test::sharedPostgres();
        if (!pg.ok()) throw std::runtime_error("PostgreSQL cannot run here: " + pg.error());
        database = pg.createDatabase();
        // The load comes from one address: the flood limits would stop it.
        const std::vector<std::string> common = {"--config", config.string(), "--updates-per-minute",
                                                 "1000000", "--logins-per-minute", "100000000",
                                                 "--logins-per-id-per-minute", "100000000",
                                                 "--accounts-per-hour", "100000000"};
        for (int i = 0; i < 3; ++i) {
            std::vector<std::string> args = {"--postgres", database};
            for (const std::string& a : kv::test::idKeyArgs()) args.push_back(a);
            args.insert(args.end(), common.begin(), common.end());
            fleet.push_back(std::make_unique<kv::test::ServerProcess>(std::filesystem::path(), args));
            if (!fleet.back()->ok())
                throw std::runtime_error("korvela-server did not start: " + fleet.back()->errors());
        }
        std::vector<int> ports;
        for (const auto& s : fleet) ports.push_back(s->port());
        balancer = std::make_unique<kv::test::NginxBalancer>(ports);
        if (!balancer->ok()) throw std::runtime_error(balancer->error());
        single = std::make_unique<kv::test::ServerProcess>(kv::test::freshDir("bench-sqlite"), common);
        if (!single->ok()) throw std::runtime_error("korvela-server did not start");
        for (int port : {fleetPort(), singlePort()}) {
            ApiClient api(port);
            for (int i = 0; i < connections; ++i) {
                tickets[port].push_back(kv::test::ticketOf(api.login("bench-" + std::to_string(i))));
                api.postValue(tickets[port].back(), 1000 + i * 37);
            }
        }
        std::fprintf(stderr, "seeding boards of 1000 and 1000000 players in PostgreSQL...\n");
        for (const Board& b : boards) seed(pg, b);
    }

    // Players with values spread like run distances (0 to 49999 m, so many players share a
    // value), reached in order, and a ticket for every sampled one.
    void seed(kv::test::PostgresCluster& pg, const Board& b) {
        const std::string n = std::to_string(b.players), s = b.statistic,
                          week = std::to_string(currentWeek());
        const std::string stride = std::to_string(b.players / sampledPlayers);
        pg.query(database, "INSERT INTO players (player_id, custom_id_hash, created_at) SELECT '" + s +
                               "-' || g, 'seed-" + s + "-' || g, 0 FROM generate_series(1, " + n + ") g");
        pg.query(database,
                 "INSERT INTO statistic_values (statistic, version, player_id, value, reached_update) "
                 "SELECT '" +
                     s + "', " + week + ", '" + s +
                     "-' || g, (g::bigint * 7919) % 50000, -g FROM generate_series(1, " + n + ") g");
        pg.query(database,
                 "INSERT INTO board_counts (statistic, version, value, players) "
                 "SELECT statistic, version, value, COUNT(*) FROM statistic_values "
                 "WHERE statistic = '" +
                     s + "' GROUP BY 1, 2, 3");
        pg.query(database,
                 "INSERT INTO tickets (ticket_hash, player_id, expires_at) "
                 "SELECT encode(sha256(('" +
                     s + "-ticket-' || g)::bytea), 'hex'), '" + s +
                     "-' || g, 9000000000000 FROM generate_series(1, " + n + ", " + stride + ") g");
        pg.query(database, "ANALYZE");
        for (int g = 1; g <= b.players; g += b.players / sampledPlayers)
            sampled[s].push_back(s + "-ticket-" + std::to_string(g));
    }
};

enum class Op { Post, TopTen };

// 64 connections, each sending its share of a round; per-second figures over the whole run.
void BM_Throughput(benchmark::State& state, Op op, bool fleet) {
    Backends& b = Backends::get();
    const int port = fleet ? b.fleetPort() : b.singlePort();
    const std::vector<std::string>& tickets = b.tickets[port];
    std::vector<std::unique_ptr<ApiClient>> clients;
    for (int c = 0; c < connections; ++c) clients.push_back(std::make_unique<ApiClient>(port));
    std::atomic<int> failures{0};
    std::atomic<int> value{5000};
    std::int64_t requests = 0;
    const auto started = std::chrono::steady_clock::now();
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < connections; ++c) {
            threads.emplace_back([&, c] {
                ApiClient& api = *clients[static_cast<std::size_t>(c)];
                const std::string& ticket = tickets[static_cast<std::size_t>(c)];
                for (int k = c; k < requestsPerRound; k += connections) {
                    const Reply r = op == Op::Post ? api.postValue(ticket, value++) : api.board(ticket);
                    if (r.status != 200 && failures++ == 0)
                        std::fprintf(stderr, "status %d %s\n", r.status, r.code().c_str());
                }
            });
        }
        for (std::thread& t : threads) t.join();
        requests += requestsPerRound;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (failures > 0) state.SkipWithError("requests failed");
    state.counters["req_per_s"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kIsRate);
    figures[std::string(op == Op::Post ? "post" : "top-ten") + (fleet ? "/fleet" : "/sqlite")] =
        static_cast<double>(requests) / seconds;
}

// One request at a time through nginx, so the figure is the request's own cost, not a queue.
void BM_Board(benchmark::State& state, const Board& board, bool around) {
    Backends& b = Backends::get();
    ApiClient api(b.fleetPort());
    const std::vector<std::string>& tickets = b.sampled[board.statistic];
    std::mt19937 random(7);
    std::vector<double> latencies;
    const std::string path = std::string(around ? "/v1/leaderboard/around-player" : "/v1/leaderboard") +
                             "?statistic=" + board.statistic + "&max=10";
    for (auto _ : state) {
        const std::string& ticket = tickets[random() % tickets.size()];
        const auto t0 = std::chrono::steady_clock::now();
        const Reply r = api.get(path, ticket);
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (r.status != 200 || r.body["entries"].empty()) {
            state.SkipWithError("the board did not answer");
            break;
        }
    }
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    figures[std::string(around ? "around" : "top-ten") + "/" + std::to_string(board.players)] =
        percentile(latencies, 0.99);
}

// The rank as counting the better rows would give it, straight on the database: the cost the
// value counts avoid.
void BM_RankByCounting(benchmark::State& state, const Board& board) {
    Backends& b = Backends::get();
    std::unique_ptr<PGconn, decltype(&PQfinish)> conn(PQconnectdb(b.database.c_str()), &PQfinish);
    const std::string week = std::to_string(currentWeek());
    std::mt19937 random(11);
    std::vector<double> latencies;
    for (auto _ : state) {
        const std::string player = std::string(board.statistic) + "-" +
                                   std::to_string(1 + random() % static_cast<unsigned>(board.players));
        const std::string sql =
            "SELECT COUNT(*) FROM statistic_values a, statistic_values me WHERE me.statistic = '" +
            std::string(board.statistic) + "' AND me.version = " + week + " AND me.player_id = '" + player +
            "' AND a.statistic = me.statistic AND a.version = me.version AND (a.value > me.value OR "
            "(a.value = me.value AND a.reached_update < me.reached_update))";
        const auto t0 = std::chrono::steady_clock::now();
        PGresult* r = PQexec(conn.get(), sql.c_str());
        latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        const bool ok = PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        if (!ok) {
            state.SkipWithError("the count failed");
            break;
        }
    }
    state.counters["p99_ms"] = percentile(latencies, 0.99);
    figures["count/" + std::to_string(board.players)] = percentile(latencies, 0.99);
}

void registerAll() {
    for (bool fleet : {true, false})
        for (Op op : {Op::Post, Op::TopTen})
            benchmark::RegisterBenchmark(
                (std::string("BM_Throughput/") + (op == Op::Post ? "post" : "top-ten") +
                 (fleet ? "/nginx-3-postgres" : "/1-sqlite"))
                    .c_str(),
                BM_Throughput, op, fleet)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond)
                ->MinTime(1.0);
    for (const Board& board : boards) {
        for (bool around : {false, true})
            benchmark::RegisterBenchmark(
                (std::string("BM_Board/") + (around ? "around-player/" : "top-ten/") +
                 std::to_string(board.players))
                    .c_str(),
                BM_Board, board, around)
                ->UseRealTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1000);
        benchmark::RegisterBenchmark(("BM_RankByCounting/" + std::to_string(board.players)).c_str(),
                                     BM_RankByCounting, board)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(200);
    }
}

void summary(const kv::bench::Times&) {
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf("\nThroughput, 64 connections: nginx + 3 processes on PostgreSQL vs 1 process on SQLite\n");
    std::printf("%-9s %14s %14s %8s\n", "request", "fleet req/s", "sqlite req/s", "ratio");
    for (const char* op : {"post", "top-ten"})
        std::printf("%-9s %14.0f %14.0f %8.2f\n", op, figures[std::string(op) + "/fleet"],
                    figures[std::string(op) + "/sqlite"],
                    ratio(figures[std::string(op) + "/fleet"], figures[std::string(op) + "/sqlite"]));
    std::printf("\np99 on a board of 1000000 vs 1000 players (goal: under 10 ms at a million)\n");
    std::printf("%-22s %12s %12s %8s\n", "query", "1M p99 ms", "1k p99 ms", "ratio");
    for (const char* q : {"top-ten", "around", "count"})
        std::printf("%-22s %12.2f %12.2f %8.2f\n", std::string(q) == "count" ? "rank by counting (SQL)" : q,
                    figures[std::string(q) + "/1000000"], figures[std::string(q) + "/1000"],
                    ratio(figures[std::string(q) + "/1000000"], figures[std::string(q) + "/1000"]));
}

}  // namespace

int main(int argc, char** argv) {
    kv::log::setStderrLevel(kv::LogLevel::Warning);
    registerAll();
    const int code = kv::bench::runWithSummary(argc, argv, summary);
    return code;
}
