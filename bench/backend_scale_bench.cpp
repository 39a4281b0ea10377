// The back-end at scale: three korvela-server processes behind nginx on one PostgreSQL database,
// and one process on its embedded SQLite file, against Redis doing the same sorted-set work, on this
// machine in one run.
//
// Throughput: statistics posts and top-ten reads per second with 64 kept-alive connections, and
// their p99, against redis-benchmark with 64 connections doing the same to a sorted set: a post
// below the player's best against ZADD GT below the member's score, a post that raises the best
// every time against ZINCRBY, a top ten against ZREVRANGE 0 9.
// While the SQLite process takes them, its write-ahead log's largest size.
// Large boards: the p99 of the top ten, of the page half-way down and of around-player on a board of
// a million players, against the same on a board of a thousand, on both stores (seeded in SQL with
// their rank index, which is checked against the values before any figure is taken), and the p99 of
// ranking a player by counting the better rows, which is what the rank index replaces.
// Memory: the SQLite process's resident size at its peak and at the end, against Redis holding the
// million-player board.
//
//   bench_backend_scale_bench [google benchmark flags]
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/log.h"
#include "support/api_client.h"
#include "support/http_load.h"
#include "support/run_game.h"
#include "support/server_process.h"
#include "support/service_process.h"
#include "support/summary.h"

namespace {

using kv::test::ApiClient;
using kv::test::Reply;

constexpr int connections = 64;
// Each connection sends this many requests one after another, all 64 at once, as redis-benchmark's
// clients do (from one thread, with epoll): rounds that wait for their slowest request leave the
// server idle at their ends.
constexpr int requestsPerConnection = 500;
constexpr int sampledPlayers = 500;  // seeded players with a ticket, spread over the whole board
constexpr int redisRequests = 200000;

// The statistic's name is also the prefix of the seeded player ids and ticket texts and the key
// into the sampled tickets. It has to match a name in the server configuration below.
struct Board {
    const char* statistic;
    int players;
};
constexpr Board boards[] = {{"Thousand", 1000}, {"Million", 1000000}};

enum class Backend { Fleet, Sqlite, Redis };
const char* backendName(Backend b) {
    static const char* names[] = {"fleet", "sqlite", "redis"};
    return names[static_cast<int>(b)];
}

// Keys join a request and a setup or board size, such as post/fleet, top-ten/sqlite or
// around/1000000. The benchmarks and the summary build them separately, so both sides must change
// together.
std::map<std::string, double> figures;  // "name" -> value, from the runs themselves

// Takes a copy because it sorts. The index is rounded down with no interpolation: for 1000 samples
// and q 0.99 it is 989.01, so element 989 is returned and ten larger ones lie above it. An empty
// list gives 0.
double percentile(std::vector<double> v, double q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
}

// The epoch fell on a Thursday, so four days are taken off before dividing. Days 4 to 10 after the
// epoch give 0 and day 11 gives 1, with weeks turning over on Monday at 00:00 UTC. The seeded rows
// and the counting query both use this as the version, so they must agree on it.
std::int64_t currentWeek() {
    using namespace std::chrono;
    const std::int64_t ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return (ms - 4LL * 86400000) / (7LL * 86400000);  // weeks since the first Monday of 1970
}

// A process's resident size and its peak, in MiB, from /proc.
double residentMiB(pid_t pid, const char* field) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::stod(line.substr(std::string(field).size())) / 1024.0;
    return 0;
}

// The first column of the first row of a query on a SQLite file, as text; throws on an error.
std::string sqliteValue(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    std::string out, error;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        const char* tail = sql.c_str();
        // Every statement of `sql` in turn; the last one's first row is the answer.
        while (error.empty() && tail && *tail) {
            if (sqlite3_prepare_v2(db, tail, -1, &s, &tail) != SQLITE_OK) {
                error = sqlite3_errmsg(db);
                break;
            }
            if (!s) break;  // only white space was left
            int rc = sqlite3_step(s);
            if (rc == SQLITE_ROW) {
                const auto* t = sqlite3_column_text(s, 0);
                out = t ? reinterpret_cast<const char*>(t) : "NULL";
                while (rc == SQLITE_ROW) rc = sqlite3_step(s);
            }
            if (rc != SQLITE_DONE) error = sqlite3_errmsg(db);
            sqlite3_finalize(s);
        }
    } else {
        error = "cannot open " + file.string();
    }
    sqlite3_close(db);
    if (!error.empty()) throw std::runtime_error("SQLite: " + error + " in " + sql.substr(0, 80));
    return out;
}

// The rows of a board's rank index that disagree with its values, and the difference of their
// totals: 0 on a board whose index is whole. The same SQL on both stores.
std::string boardCheckSql(const std::string& s) {
    const std::string board = "statistic = '" + s + "'";
    return "SELECT (SELECT COUNT(*) FROM board_counts c WHERE c." + board +
           " AND c.players <> (SELECT COUNT(*) FROM statistic_values v WHERE v.statistic = c.statistic "
           "AND v.version = c.version AND v.value = c.value)) + "
           "(SELECT COUNT(*) FROM board_blocks k WHERE k." +
           board +
           " AND k.players <> (SELECT COUNT(*) FROM statistic_values v WHERE v.statistic = k.statistic "
           "AND v.version = k.version AND v.value >= k.block << 5 AND v.value < (k.block + 1) << 5)) + "
           "ABS((SELECT COALESCE(SUM(players), 0) FROM board_blocks WHERE " +
           board + ") - (SELECT COUNT(*) FROM statistic_values WHERE " + board +
           ")) + "
           "(SELECT COUNT(*) FROM board_buckets b WHERE b." +
           board +
           " AND b.players <> (SELECT COUNT(*) FROM statistic_values v WHERE v.statistic = b.statistic "
           "AND v.version = b.version AND v.value >= b.bucket << 10 AND v.value < (b.bucket + 1) << 10)) + "
           "ABS((SELECT COALESCE(SUM(players), 0) FROM board_counts WHERE " +
           board + ") - (SELECT COUNT(*) FROM statistic_values WHERE " + board +
           ")) + "
           "ABS((SELECT COALESCE(SUM(players), 0) FROM board_buckets WHERE " +
           board + ") - (SELECT COUNT(*) FROM statistic_values WHERE " + board + "))";
}

// A board's players and values, on either store: `numbers` names a query of the numbers 1..n as g.
// Values are spread like run distances (0 to 49999 m, so many players share a value), reached in
// order; the rank index is filled from them as the stores' own migration does.
std::vector<std::string> seedSql(const Board& b, const std::string& numbers) {
    const std::string s = b.statistic, week = std::to_string(currentWeek());
    return {
        numbers + " INSERT INTO players (player_id, custom_id_hash, created_at) SELECT '" + s + "-' || g, 'seed-" +
            s + "-' || g, 0 FROM n",
        numbers +
            " INSERT INTO statistic_values (statistic, version, player_id, value, reached_update) SELECT '" +
            s + "', " + week + ", '" + s + "-' || g, CAST(g AS BIGINT) * 7919 % 50000, -g FROM n",
        "INSERT INTO board_counts (statistic, version, value, players) SELECT statistic, version, value, "
        "COUNT(*) FROM statistic_values WHERE statistic = '" +
            s + "' GROUP BY statistic, version, value",
        "INSERT INTO board_blocks (statistic, version, block, players) SELECT statistic, version, value >> "
        "5, "
        "COUNT(*) FROM statistic_values WHERE statistic = '" +
            s + "' GROUP BY statistic, version, value >> 5",
        "INSERT INTO board_buckets (statistic, version, bucket, players) SELECT statistic, version, value >> "
        "10, COUNT(*) FROM statistic_values WHERE statistic = '" +
            s + "' GROUP BY statistic, version, value >> 10",
    };
}

// One line of redis-benchmark's CSV for `command` with 64 connections: requests a second and p99 ms.
std::pair<double, double> redisBenchmark(int port, const std::string& command) {
    const std::string line = "redis-benchmark -h 127.0.0.1 -p " + std::to_string(port) + " -c " +
                             std::to_string(connections) + " -n " + std::to_string(redisRequests) +
                             " -r 64 --csv " + command + " 2>/dev/null";
    FILE* out = popen(line.c_str(), "r");
    if (!out) return {0, 0};
    std::string text;
    char buf[512];
    while (fgets(buf, sizeof buf, out)) text += buf;
    pclose(out);
    // "test","rps","avg_latency_ms","min_latency_ms","p50_latency_ms","p95_latency_ms","p99_latency_ms",...
    const std::size_t row = text.find('\n');
    if (row == std::string::npos) return {0, 0};
    std::vector<std::string> fields;
    std::stringstream cells(text.substr(row + 1));
    for (std::string cell; std::getline(cells, cell, ',');) {
        cell.erase(std::remove(cell.begin(), cell.end(), '"'), cell.end());
        fields.push_back(cell);
    }
    if (fields.size() < 7) return {0, 0};
    return {std::stod(fields[1]), std::stod(fields[6])};
}

struct Backends {
    std::filesystem::path config = kv::test::writeFile("statistics.json", R"({"statistics": [
        {"name": "TarmishWeeklyLeaderBoard", "aggregation": "max", "reset": "weekly"},
        {"name": "Thousand", "aggregation": "max", "reset": "weekly"},
        {"name": "Million", "aggregation": "max", "reset": "weekly"}]})");
    std::string database;
    std::filesystem::path sqliteDir = kv::test::freshDir("bench-sqlite");
    std::vector<std::unique_ptr<kv::test::ServerProcess>> fleet;
    std::unique_ptr<kv::test::NginxBalancer> balancer;
    std::unique_ptr<kv::test::ServerProcess> single;
    std::unique_ptr<kv::test::RedisServer> redis;
    std::map<int, std::vector<std::string>> tickets;          // by port: the players of the throughput runs
    std::map<std::string, std::vector<std::string>> sampled;  // by board: seeded players' tickets

    static Backends& get() {
        static Backends b;
        return b;
    }
    int port(Backend b) const { return b == Backend::Fleet ? balancer->port() : single->port(); }
    std::filesystem::path sqliteFile() const { return sqliteDir / "korvela-server.db"; }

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
        // The SQLite file's schema as the server makes it; the boards go in while no server runs.
        if (!kv::test::ServerProcess(sqliteDir, common).ok())
            throw std::runtime_error("korvela-server did not start on SQLite");
        std::fprintf(stderr, "seeding boards of 1000 and 1000000 players in PostgreSQL and SQLite...\n");
        for (const Board& b : boards) {
            for (const std::string& sql : seedSql(
                     b, "WITH n AS (SELECT g FROM generate_series(1, " + std::to_string(b.players) + ") g)"))
                pg.query(database, sql);
            std::string script = "PRAGMA synchronous=OFF; BEGIN;";
            for (const std::string& sql :
                 seedSql(b, "WITH RECURSIVE n(g) AS (SELECT 1 UNION ALL SELECT g + 1 FROM n WHERE g < " +
                                std::to_string(b.players) + ")"))
                script += sql + ";";
            sqliteValue(sqliteFile(), script + "COMMIT");
        }
        pg.query(database, "ANALYZE");
        for (const Board& b : boards) {
            const std::string pgWrong = pg.query(database, boardCheckSql(b.statistic)).at(0).at(0);
            const std::string sqliteWrong = sqliteValue(sqliteFile(), boardCheckSql(b.statistic));
            if (pgWrong != "0" || sqliteWrong != "0")
                throw std::runtime_error(std::string("the seeded board ") + b.statistic +
                                         "'s rank index disagrees with its values: PostgreSQL " + pgWrong +
                                         ", SQLite " + sqliteWrong);
        }
        single = std::make_unique<kv::test::ServerProcess>(sqliteDir, common);
        if (!single->ok()) throw std::runtime_error("korvela-server did not start");
        redis = std::make_unique<kv::test::RedisServer>();
        if (!redis->ok()) throw std::runtime_error(redis->error());
        for (Backend b : {Backend::Fleet, Backend::Sqlite}) {
            ApiClient api(port(b));
            for (int i = 0; i < connections; ++i) {
                tickets[port(b)].push_back(kv::test::ticketOf(api.login("bench-" + std::to_string(i))));
                api.postValue(tickets[port(b)].back(), 1000 + i * 37);
            }
            // The sampled seeded players sign in as a device would.
            for (const Board& board : boards)
                for (int g = 1; g <= board.players; g += board.players / sampledPlayers)
                    sampled[std::string(backendName(b)) + "/" + board.statistic].push_back(kv::test::ticketOf(
                        api.login("seed-" + std::string(board.statistic) + "-" + std::to_string(g))));
        }
        // Redis holds the same: the 64 players of the throughput runs, and the million board.
        std::string members;
        for (int i = 0; i < connections; ++i) {
            char member[32];
            std::snprintf(member, sizeof member, " m%012d", i);  // as redis-benchmark's -r 64 names them
            members += " " + std::to_string(1000 + i * 37) + member;
        }
        redisCommand("ZADD board" + members);
        FILE* pipe = popen(
            ("redis-cli -h 127.0.0.1 -p " + std::to_string(redis->port()) + " --pipe >/dev/null").c_str(),
            "w");
        for (int g = 1; pipe && g <= 1000000; ++g)
            std::fprintf(pipe, "ZADD Million %lld Million-%d\r\n", (g * 7919LL) % 50000, g);
        if (pipe) pclose(pipe);
    }

    void redisCommand(const std::string& command) const {
        const std::string line =
            "redis-cli -h 127.0.0.1 -p " + std::to_string(redis->port()) + " " + command + " >/dev/null";
        if (std::system(line.c_str()) != 0) throw std::runtime_error("redis-cli failed: " + command);
    }
};

// A post as redis-benchmark's ZADD GT sends it (a random value below the player's best, which the
// sorted set keeps as it is), a post that raises the player's best every time (the board and its
// index change, as ZINCRBY changes the set), and a top ten.
enum class Op { Post, PostBest, TopTen };
const char* opName(Op op) {
    static const char* names[] = {"post", "post-best", "top-ten"};
    return names[static_cast<int>(op)];
}
const char* redisCommandOf(Op op) {
    static const char* commands[] = {"ZADD board GT __rand_int__ m__rand_int__", "ZINCRBY board 1 m__rand_int__",
                                     "ZREVRANGE board 0 9 WITHSCORES"};
    return commands[static_cast<int>(op)];
}

// The largest size the SQLite file's write-ahead log reaches while it lives, looked at every ms.
class LogWatch {
public:
    explicit LogWatch(std::filesystem::path wal) : wal_(std::move(wal)), thread_([this] { run(); }) {}
    ~LogWatch() {
        stop_ = true;
        thread_.join();
        figures["wal-mib"] = std::max(figures["wal-mib"], static_cast<double>(largest_) / (1 << 20));
    }

private:
    void run() {
        while (!stop_) {
            std::error_code ec;
            const std::uintmax_t size = std::filesystem::file_size(wal_, ec);
            if (!ec) largest_ = std::max(largest_, size);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::filesystem::path wal_;
    std::atomic<bool> stop_{false};
    std::uintmax_t largest_ = 0;
    std::thread thread_;
};

// 64 connections, each sending its share; per-second figures over the whole run, and each
// request's time.
void BM_Throughput(benchmark::State& state, Op op, Backend backend) {
    Backends& b = Backends::get();
    const std::string key = std::string(opName(op)) + "/" + backendName(backend);
    if (backend == Backend::Redis) {
        std::pair<double, double> result;
        for (auto _ : state)
            result = redisBenchmark(b.redis->port(), redisCommandOf(op));
        if (result.first <= 0) state.SkipWithError("redis-benchmark gave no figures");
        state.counters["req_per_s"] = result.first;
        state.counters["p99_ms"] = result.second;
        figures[key] = result.first;
        figures[key + "/p99"] = result.second;
        return;
    }
    const int port = b.port(backend);
    const std::vector<std::string>& tickets = b.tickets[port];
    std::unique_ptr<LogWatch> watch;
    if (backend == Backend::Sqlite) watch = std::make_unique<LogWatch>(b.sqliteDir / "korvela-server.db-wal");
    int value = 5000;
    std::mt19937 random(13);
    auto request = [&](int c, int) {
        const std::string head =
            "Host: 127.0.0.1\r\nAuthorization: Bearer " + tickets[static_cast<std::size_t>(c)] + "\r\n";
        if (op == Op::TopTen)
            return "GET /v1/leaderboard?statistic=TarmishWeeklyLeaderBoard&start=0&max=10 HTTP/1.1\r\n" +
                   head + "\r\n";
        const std::string body =
            R"({"statistics":[{"name":"TarmishWeeklyLeaderBoard","value":)" +
            std::to_string(op == Op::PostBest ? value++ : static_cast<int>(random() % 64)) + "}]}";
        return "POST /v1/statistics HTTP/1.1\r\n" + head +
               "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    kv::bench::LoadResult load;
    for (auto _ : state) load = kv::bench::runLoad(port, connections, requestsPerConnection, request);
    if (load.failures > 0) {
        std::fprintf(stderr, "%d failed: %s\n", load.failures, load.firstFailure.c_str());
        state.SkipWithError("requests failed");
    }
    const double requests = static_cast<double>(load.latenciesMs.size());
    state.counters["req_per_s"] = requests / load.seconds;
    state.counters["p99_ms"] = percentile(load.latenciesMs, 0.99);
    figures[key] = requests / load.seconds;
    figures[key + "/p99"] = percentile(load.latenciesMs, 0.99);
}

// One request at a time, so the figure is the request's own cost, not a queue.
enum class Query { TopTen, HalfWay, Around };
const char* queryName(Query q) {
    static const char* names[] = {"top-ten", "half-way", "around"};
    return names[static_cast<int>(q)];
}

void BM_Board(benchmark::State& state, const Board& board, Query query, Backend backend) {
    Backends& b = Backends::get();
    ApiClient api(b.port(backend), true);
    const std::vector<std::string>& tickets =
        b.sampled[std::string(backendName(backend)) + "/" + board.statistic];
    std::mt19937 random(7);
    std::vector<double> latencies;
    const std::string path =
        std::string(query == Query::Around ? "/v1/leaderboard/around-player" : "/v1/leaderboard") +
        "?statistic=" + board.statistic + "&max=10" +
        (query == Query::HalfWay ? "&start=" + std::to_string(board.players / 2) : "");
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
    figures[std::string(queryName(query)) + "/" + std::to_string(board.players) + "/" +
            backendName(backend)] = percentile(latencies, 0.99);
}

// 256 clients ask for around-player on the million board and give up after 100 ms; then how long
// /healthz takes to answer. Work left behind by clients that have gone must not hold the server.
void BM_AbandonedAroundPlayer(benchmark::State& state, Backend backend) {
    Backends& b = Backends::get();
    const std::vector<std::string>& tickets = b.sampled[std::string(backendName(backend)) + "/Million"];
    std::vector<double> answers;
    for (auto _ : state) {
        std::vector<std::thread> threads;
        for (int c = 0; c < 256; ++c) {
            threads.emplace_back([&, c] {
                httplib::Client http("127.0.0.1", b.port(backend));
                http.set_read_timeout(0, 100000);
                const httplib::Headers auth = {
                    {"Authorization", "Bearer " + tickets[static_cast<std::size_t>(c) % tickets.size()]}};
                http.Get("/v1/leaderboard/around-player?statistic=Million&max=10", auth);
            });
        }
        for (std::thread& t : threads) t.join();
        ApiClient api(b.port(backend));
        const auto t0 = std::chrono::steady_clock::now();
        const Reply health = api.get("/healthz");
        answers.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        if (health.status != 200) state.SkipWithError("/healthz did not answer within 10 s");
    }
    state.counters["healthz_ms"] = percentile(answers, 1.0);
    figures[std::string("abandoned/") + backendName(backend)] = percentile(answers, 1.0);
}

// The rank as counting the better rows would give it, straight on the database: the cost the
// rank index avoids.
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
    figures["count/" + std::to_string(board.players) + "/fleet"] = percentile(latencies, 0.99);
}

void registerAll() {
    for (Backend backend : {Backend::Fleet, Backend::Sqlite, Backend::Redis})
        for (Op op : {Op::Post, Op::PostBest, Op::TopTen}) {
            auto* bm = benchmark::RegisterBenchmark(
                (std::string("BM_Throughput/") + opName(op) + "/" + backendName(backend)).c_str(),
                BM_Throughput, op, backend);
            bm->UseRealTime()->Unit(benchmark::kMillisecond);
            bm->Iterations(1);
        }
    for (Backend backend : {Backend::Fleet, Backend::Sqlite})
        for (const Board& board : boards)
            for (Query query : {Query::TopTen, Query::HalfWay, Query::Around})
                benchmark::RegisterBenchmark((std::string("BM_Board/") + queryName(query) + "/" +
                                              std::to_string(board.players) + "/" + backendName(backend))
                                                 .c_str(),
                                             BM_Board, board, query, backend)
                    ->UseRealTime()
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(1000);
    for (Backend backend : {Backend::Fleet, Backend::Sqlite})
        benchmark::RegisterBenchmark(
            (std::string("BM_AbandonedAroundPlayer/") + backendName(backend)).c_str(),
            BM_AbandonedAroundPlayer, backend)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    for (const Board& board : boards)
        benchmark::RegisterBenchmark(("BM_RankByCounting/" + std::to_string(board.players)).c_str(),
                                     BM_RankByCounting, board)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(200);
}

void summary(const kv::bench::Times&) {
    auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    std::printf(
        "\nThroughput, 64 connections, against Redis's sorted set doing the same (ZADD GT below the best, "
        "ZINCRBY, ZREVRANGE 0 9)\n");
    std::printf("(goals: at least 0.5x Redis's requests a second, a p99 at most 3x Redis's)\n");
    std::printf("%-10s %-7s %12s %9s %12s %12s\n", "request", "backend", "req/s", "p99 ms", "x Redis req/s",
                "x Redis p99");
    for (const char* op : {"post", "post-best", "top-ten"}) {
        const std::string r = std::string(op) + "/redis";
        for (const char* backend : {"redis", "sqlite", "fleet"}) {
            const std::string k = std::string(op) + "/" + backend;
            std::printf("%-10s %-7s %12.0f %9.2f %12.2f %12.2f\n", op, backend, figures[k],
                        figures[k + "/p99"], ratio(figures[k], figures[r]),
                        ratio(figures[k + "/p99"], figures[r + "/p99"]));
        }
    }
    std::printf("\np99 on a board of 1000000 vs 1000 players, one request at a time\n");
    std::printf("(goals: around-player under 10 ms at a million, at most 1.2x its p99 at a thousand)\n");
    std::printf("%-22s %-7s %12s %12s %8s\n", "query", "store", "1M p99 ms", "1k p99 ms", "ratio");
    for (const char* backend : {"sqlite", "fleet"})
        for (const char* q : {"top-ten", "half-way", "around", "count"}) {
            const std::string big = std::string(q) + "/1000000/" + backend,
                              small = std::string(q) + "/1000/" + backend;
            if (!figures.count(big)) continue;
            std::printf("%-22s %-7s %12.2f %12.2f %8.2f\n",
                        std::string(q) == "count"      ? "rank by counting (SQL)"
                        : std::string(q) == "half-way" ? "page half-way down"
                                                       : q,
                        backend, figures[big], figures[small], ratio(figures[big], figures[small]));
        }
    std::printf(
        "\n/healthz after 256 abandoned around-player requests on the million board: SQLite %.1f ms, "
        "fleet %.1f ms (the slowest of 3)\n",
        figures["abandoned/sqlite"], figures["abandoned/fleet"]);
    Backends& b = Backends::get();
    std::printf(
        "\nMemory: the SQLite process at its peak %.0f MiB, now %.0f MiB; Redis holding the million "
        "board %.0f MiB\n",
        residentMiB(b.single->pid(), "VmHWM:"), residentMiB(b.single->pid(), "VmRSS:"),
        residentMiB(b.redis->pid(), "VmRSS:"));
    std::printf(
        "Write-ahead log of the SQLite process: at most %.1f MiB during its throughput runs (its bound: "
        "16 MiB and one commit)\n",
        figures["wal-mib"]);
}

}  // namespace

// The benchmarks must be registered before the run starts. The servers are not started here but by
// the first benchmark that uses them.
int main(int argc, char** argv) {
    kv::log::setStderrLevel(kv::LogLevel::Warning);
    registerAll();
    const int code = kv::bench::runWithSummary(argc, argv, summary);
    return code;
}
