// The back-end's check of a run against the game's own headless speed, in one run of the
// benchmark: the same run (a real recording, its tutorial finished, a boost, the vehicle leaving
// the track, the end panel) played
//   - by the game, `korvela --headless --scene 1 --script` (no back-end reachable),
//   - by its check, `korvela --verify-run` with the post on its standard input,
//   - by its check as the server runs it: the child fenced off (namespace, seccomp, Landlock, limits).
// Each as a whole process, start-up included, as a worker pays it for every run. The summary gives
// runs checked per second per worker and the ratios of the three.
//
// Then the board under posted runs: the top ten read as fast as 8 connections go while runs are
// posted at a steady rate, on a server that checks them (one worker) and on one that takes them on
// trust, each on SQLite; the p99 of the top ten on both.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "run_checker.h"
#include "support/api_client.h"
#include "support/run_game.h"
#include "support/server_process.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const char* const script = "at 0 click TutorialCompleteButton\nat 30 key space\nat 400 swipe left\n";

fs::path folder() {
    static const fs::path dir = [] {
        char name[] = "/tmp/korvela-check-bench-XXXXXX";
        return fs::path(mkdtemp(name));
    }();
    return dir;
}

// Runs `args` with `input` on standard input; its standard output, or nothing when it failed.
std::optional<std::string> run(const std::vector<std::string>& args, const std::string& input) {
    int in[2], out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0), dup2(out[1], 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 2);
        close(in[1]), close(out[0]);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]), close(out[1]);
    if (!input.empty() && write(in[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) {
    }
    close(in[1]);
    std::string text;
    char buf[4096];
    for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return text;
}

std::vector<std::string> gameArgs() {
    const fs::path s = folder() / "run.txt";
    std::ofstream(s) << script;
    return {KORVELA_BINARY, "--headless",
            "--scene",      "1",
            "--frames",     "1500",
            "--script",     s.string(),
            "--server",     "http://127.0.0.1:9",
            "--device-id",  "bench",
            "--data-dir",   (folder() / "game").string(),
            "--dump-state", (folder() / "dump.json").string()};
}

// The run's post, as the game queues it with no back-end to take it.
const std::string& post() {
    static const std::string text = [] {
        fs::remove_all(folder() / "game");
        if (!run(gameArgs(), "")) return std::string();
        const nlohmann::json dump =
            nlohmann::json::parse(std::ifstream(folder() / "dump.json"), nullptr, false);
        const nlohmann::json q =
            nlohmann::json::parse(dump["settings"]["queuedRuns"]["value"].get<std::string>());
        return q.empty() ? std::string() : q[0].dump();
    }();
    return text;
}

struct Figures {
    double gameMs = 0, checkMs = 0, fencedMs = 0;
    std::int64_t frames = 0;
} figures;

double timed(const std::function<bool()>& f) {
    const auto start = Clock::now();
    if (!f()) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(benchmark::State& state, double ms, double& into) {
    into = ms;
    state.SetIterationTime(ms / 1000.0);
    state.counters["runs_per_s"] = 1000.0 / ms;
    state.counters["frames_per_s"] = static_cast<double>(figures.frames) * 1000.0 / ms;
}

void BM_GameHeadless(benchmark::State& state) {
    if (post().empty()) return state.SkipWithError("the game did not queue its run");
    figures.frames = nlohmann::json::parse(post())["frames"].get<std::int64_t>();
    for (auto _ : state) {
        fs::remove_all(folder() / "game");
        const double ms = timed([] { return run(gameArgs(), "").has_value(); });
        if (ms < 0) return state.SkipWithError("the game failed");
        report(state, ms, figures.gameMs);
    }
}

void BM_Check(benchmark::State& state) {
    for (auto _ : state) {
        const double ms = timed([] { return run({KORVELA_BINARY, "--verify-run"}, post()).has_value(); });
        if (ms < 0) return state.SkipWithError("the check failed");
        report(state, ms, figures.checkMs);
    }
}

void BM_FencedCheck(benchmark::State& state) {
    kvs::CheckOutcome outcome;
    for (auto _ : state) {
        const double ms = timed([&] {
            outcome = kvs::checkRun(KORVELA_BINARY, post(), {});
            return outcome.distance.has_value();
        });
        if (ms < 0) return state.SkipWithError(("the fenced check failed: " + outcome.message).c_str());
        report(state, ms, figures.fencedMs);
    }
    state.SetLabel(outcome.isolation);
}

// Runs posted a second while the board is read: about what one worker checks of this run, so the
// queue stays short and the figure shows what checking costs the board, not a backlog.
constexpr double postsPerSecond = 20;
constexpr int readers = 8;
constexpr int boardSeconds = 5;

struct BoardFigures {
    double p50 = 0, p99 = 0;
    int posts = 0, failures = 0;
};
BoardFigures boardChecked, boardTrusted;

BoardFigures boardUnderPosts(bool checked) {
    const std::string runs = checked ? "verified" : "trusted";
    const fs::path config = kv::test::writeFile(
        "statistics.json", R"({"statistics": [{"name": "TarmishWeeklyLeaderBoard", "aggregation": "max",
        "reset": "weekly", "runs": ")" +
                               runs + R"("}]})");
    kv::test::ServerProcess server(
        kv::test::freshDir("board-server"),
        {"--config", config.string(), "--verifier", checked ? KORVELA_BINARY : "none", "--logins-per-minute",
         "100000", "--accounts-per-hour", "100000"});
    BoardFigures f;
    if (!server.ok() || post().empty()) return f;
    kv::test::ApiClient api(server.port());
    const std::string ticket = kv::test::ticketOf(api.login("bench-poster"));
    std::atomic<bool> done{false};
    std::vector<std::vector<double>> latencies(readers);
    std::vector<std::thread> threads;
    for (int r = 0; r < readers; ++r)
        threads.emplace_back([&, r] {
            kv::test::ApiClient reader(server.port(), true);
            const std::string mine = kv::test::ticketOf(reader.login("bench-reader-" + std::to_string(r)));
            while (!done) {
                const auto t0 = Clock::now();
                if (reader.board(mine).status != 200) ++f.failures;
                latencies[static_cast<std::size_t>(r)].push_back(
                    std::chrono::duration<double, std::micro>(Clock::now() - t0).count());
            }
        });
    // Each post waits for its check on the checking server: posts go from threads of their own.
    const nlohmann::json run = nlohmann::json::parse(post());
    std::vector<std::thread> posters;
    std::atomic<int> refused{0};
    const auto start = Clock::now();
    for (int n = 0; n < static_cast<int>(postsPerSecond * boardSeconds); ++n) {
        std::this_thread::sleep_until(start + std::chrono::duration<double>(n / postsPerSecond));
        posters.emplace_back([&, n] {
            kv::test::ApiClient poster(server.port());
            nlohmann::json again = run;
            again["runKey"] = "b" + std::to_string(n);
            const kv::test::Reply r = poster.post("/v1/runs", again, ticket);
            if (r.status != 200 || r.body["status"] == "refused") ++refused;
        });
        ++f.posts;
    }
    for (std::thread& t : posters) t.join();
    done = true;
    for (std::thread& t : threads) t.join();
    std::vector<double> all;
    for (auto& v : latencies) all.insert(all.end(), v.begin(), v.end());
    std::sort(all.begin(), all.end());
    if (!all.empty()) {
        f.p50 = all[all.size() / 2];
        f.p99 = all[static_cast<std::size_t>(0.99 * static_cast<double>(all.size() - 1))];
    }
    f.failures += refused;
    return f;
}

void BM_BoardWhileRunsAreChecked(benchmark::State& state) {
    for (auto _ : state) boardChecked = boardUnderPosts(true);
    state.counters["top_ten_p99_us"] = boardChecked.p99;
    if (boardChecked.failures) state.SkipWithError("requests failed");
}

void BM_BoardWhileRunsAreTrusted(benchmark::State& state) {
    for (auto _ : state) boardTrusted = boardUnderPosts(false);
    state.counters["top_ten_p99_us"] = boardTrusted.p99;
    if (boardTrusted.failures) state.SkipWithError("requests failed");
}

BENCHMARK(BM_GameHeadless)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Check)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FencedCheck)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardWhileRunsAreChecked)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BoardWhileRunsAreTrusted)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (figures.gameMs > 0 && figures.fencedMs > 0)
        std::printf(
            "run of %lld frames: the game headless %.1f ms, its check %.1f ms (%.2fx), fenced as the server "
            "runs "
            "it %.1f ms (%.2fx): %.1f runs checked a second per worker\n",
            static_cast<long long>(figures.frames), figures.gameMs, figures.checkMs,
            figures.checkMs / figures.gameMs, figures.fencedMs, figures.fencedMs / figures.gameMs,
            1000.0 / figures.fencedMs);
    if (boardChecked.p99 > 0 && boardTrusted.p99 > 0)
        std::printf(
            "top ten under %.0f runs posted a second: p50 %.0f us, p99 %.0f us with the runs checked; p50 "
            "%.0f "
            "us, p99 %.0f us taken on trust (p99 %.2fx)\n",
            postsPerSecond, boardChecked.p50, boardChecked.p99, boardTrusted.p50, boardTrusted.p99,
            boardChecked.p99 / boardTrusted.p99);
    std::error_code ec;
    fs::remove_all(folder(), ec);
    return 0;
}
