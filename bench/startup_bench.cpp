// How long the game takes from being started to its first frame: the real binary, spawned with
// --frames 1, timed from the spawn until it has run that frame and exited (so the figure also holds
// the way out, and is an upper bound of the wait for the first frame). Headless always; in a window
// when there is a display. The first start of each kind finds an empty data folder (a first start of
// the game), the others find the store it left.
//
//   bench_startup_bench
//   xvfb-run -a -s "-screen 0 1280x720x24" bench_startup_bench   (the window too)
//   KORVELA_BENCH_BINARY=/other/build/korvela bench_startup_bench  (another build of the game, to compare)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>

#include "support/frame_times.h"
#include "support/summary.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int starts = 15;

struct Folder {
    fs::path path;
    Folder() {
        std::string pattern = (fs::temp_directory_path() / "korvela-startup-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data())) path = pattern;
    }
    ~Folder() {
        std::error_code ec;
        if (!path.empty()) fs::remove_all(path, ec);
    }
};

// Runs the game once with these options; its milliseconds from spawn to exit, or a negative value
// when it could not be started or failed.
double startOnce(const std::vector<std::string>& options) {
    const char* chosen = std::getenv("KORVELA_BENCH_BINARY");
    std::vector<std::string> args{chosen && *chosen ? chosen : KORVELA_BINARY};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    const auto start = kv::bench::FrameTimes::begin();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &quiet, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&quiet);
    if (spawned != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    const double ms = kv::bench::FrameTimes::since(start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

std::map<std::string, kv::bench::Percentiles> figures;
std::map<std::string, double> firstStarts;

void measure(benchmark::State& state, const char* name, std::vector<std::string> options) {
    Folder data;
    if (data.path.empty()) {
        state.SkipWithError("cannot make a data folder");
        return;
    }
    options.insert(options.end(), {"--frames", "1", "--data-dir", data.path.string()});
    kv::bench::FrameTimes times(starts);
    bool first = true;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        const double ms = startOnce(options);
        if (ms < 0) {
            state.SkipWithError("the game did not start and end cleanly");
            return;
        }
        state.SetIterationTime(ms / 1000);
        if (first)
            firstStarts[name] = ms;
        else
            times.add(ms);
        first = false;
    }
    const kv::bench::Percentiles p = times.percentiles();
    state.counters["median_ms"] = p.median;
    state.counters["first_start_ms"] = firstStarts[name];
    figures[name] = p;
}

void BM_StartHeadless(benchmark::State& state) {
    measure(state, "headless", {"--headless"});
}
BENCHMARK(BM_StartHeadless)->Iterations(starts)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StartWindow(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display (DISPLAY is unset); run it under xvfb-run");
        return;
    }
    measure(state, "window", {});
}
BENCHMARK(BM_StartWindow)->Iterations(starts)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    return kv::bench::runWithSummary(argc, argv, [](const kv::bench::Times&) {
        std::printf(
            "\nstart to first frame (spawn until the game has run one frame and exited), %d starts:\n",
            starts);
        const std::map<std::string, const char*> goals{{"headless", "< 30 ms"}, {"window", "< 250 ms"}};
        for (const auto& [name, p] : figures)
            std::printf(
                "  %-9s median %6.1f ms, worst %6.1f ms, first start (empty data folder) %6.1f ms (goal "
                "%s)\n",
                name.c_str(), p.median, p.max, firstStarts[name], goals.at(name));
    });
}
