// How long the game takes from being started to its first frame: the real binary, spawned with
// --frames 1. In a window, timed from the spawn until the log says the first frame is on screen (the
// line is written out at once); headless, and for builds without that line, until the game has run
// the frame and exited (an upper bound of the wait). Headless always; in a window when there is a
// display. The first start of each kind finds an empty data folder (a first start of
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
#include <unistd.h>

#include "support/frame_times.h"
#include "support/summary.h"

#include <cerrno>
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

struct Start {
    double toExit = -1;        // ms from the spawn until it exited cleanly; negative when it failed
    double toFirstFrame = -1;  // ms until its log said the first frame was on screen (a window only)
};

// Runs the game once with these options, reading its standard error (where the log goes) as it
// comes, so the log's first-frame line is timed when it is written.
Start startOnce(const std::vector<std::string>& options, const char* program = nullptr) {
    const char* chosen = std::getenv("KORVELA_BENCH_BINARY");
    std::vector<std::string> args{program ? program : chosen && *chosen ? chosen : KORVELA_BINARY};
    args.insert(args.end(), options.begin(), options.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int log[2];
    if (::pipe2(log, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&streams, log[1], 2);
    const auto start = kv::bench::FrameTimes::begin();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &streams, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&streams);
    ::close(log[1]);
    Start result;
    if (spawned != 0) {
        ::close(log[0]);
        return result;
    }
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(log[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(n));
        if (result.toFirstFrame < 0 && text.find("first frame on screen") != std::string::npos)
            result.toFirstFrame = kv::bench::FrameTimes::since(start);
    }
    ::close(log[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return {};
    const double ms = kv::bench::FrameTimes::since(start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
    result.toExit = ms;
    return result;
}

// One kind of start's figures, in milliseconds; the first start (an empty data folder) apart.
struct Figures {
    kv::bench::Percentiles toExit, toFirstFrame;
    Start first;
};
std::map<std::string, Figures> figures;

void measure(benchmark::State& state, const char* name, std::vector<std::string> options) {
    Folder data;
    if (data.path.empty()) {
        state.SkipWithError("cannot make a data folder");
        return;
    }
    options.insert(options.end(), {"--frames", "1", "--data-dir", data.path.string()});
    kv::bench::FrameTimes toExit(starts), toFirstFrame(starts);
    Figures f;
    bool first = true;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        const Start start = startOnce(options);
        if (start.toExit < 0) {
            state.SkipWithError("the game did not start and end cleanly");
            return;
        }
        state.SetIterationTime((start.toFirstFrame >= 0 ? start.toFirstFrame : start.toExit) / 1000);
        if (first) {
            f.first = start;
        } else {
            toExit.add(start.toExit);
            if (start.toFirstFrame >= 0) toFirstFrame.add(start.toFirstFrame);
        }
        first = false;
    }
    f.toExit = toExit.percentiles();
    f.toFirstFrame = toFirstFrame.percentiles();
    state.counters["exit_median_ms"] = f.toExit.median;
    if (f.toFirstFrame.count > 0) state.counters["first_frame_median_ms"] = f.toFirstFrame.median;
    figures[name] = f;
}

// The floor of a window's start: a bare SDL2 + OpenGL 3.3 program that opens the same window, clears
// it, swaps once and says so on standard error as the game's log does. Timed the same way, in turns
// with the game's window starts (one of each, then again), so both meet the machine alike.
std::vector<double> floorStarts, gameStarts;

void BM_WindowAgainstBareWindow(benchmark::State& state) {
    if (!std::getenv("DISPLAY")) {
        state.SkipWithError("no display (DISPLAY is unset); run it under xvfb-run");
        return;
    }
    Folder data;
    const std::vector<std::string> options{"--frames", "1", "--data-dir", data.path.string()};
    startOnce(options);  // the data folder's first start (the store, the program cache) is not timed
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        const Start bare = startOnce({}, KORVELA_FLOOR_WINDOW);
        const Start game = startOnce(options);
        if (bare.toFirstFrame < 0 || game.toFirstFrame < 0) {
            state.SkipWithError("a start did not show its first frame");
            return;
        }
        floorStarts.push_back(bare.toFirstFrame);
        gameStarts.push_back(game.toFirstFrame);
        state.SetIterationTime(game.toFirstFrame / 1000);
    }
}
BENCHMARK(BM_WindowAgainstBareWindow)->Iterations(starts)->UseManualTime()->Unit(benchmark::kMillisecond);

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
            "\nstart to first frame, %d starts (the first into an empty data folder, as a new player's):\n",
            starts);
        const std::map<std::string, const char*> goals{{"headless", "< 30 ms"}, {"window", "< 250 ms"}};
        for (const auto& [name, f] : figures) {
            // Headless, the way out after the frame is short and the spawn-to-exit time is the figure;
            // a window's way out (its GL driver's teardown) is not part of the wait.
            const bool byLog = f.toFirstFrame.count > 0;
            const kv::bench::Percentiles& p = byLog ? f.toFirstFrame : f.toExit;
            std::printf("  %-9s %s: median %6.1f ms, worst %6.1f ms, first start %6.1f ms (goal %s)\n",
                        name.c_str(),
                        byLog ? "spawn to the log's first frame on screen" : "spawn to exit after one frame",
                        p.median, p.max, byLog ? f.first.toFirstFrame : f.first.toExit, goals.at(name));
            if (byLog)
                std::printf("  %-9s spawn to exit after that frame: median %6.1f ms, worst %6.1f ms\n", "",
                            f.toExit.median, f.toExit.max);
        }
        if (!floorStarts.empty()) {
            const double bare = kv::bench::median(floorStarts), game = kv::bench::median(gameStarts);
            std::printf(
                "  window against a bare SDL2 window, %zu starts each in turns: %.1f ms against %.1f ms, "
                "%.2fx (goal <= 1.2x)\n",
                floorStarts.size(), game, bare, bare > 0 ? game / bare : 0.0);
        }
    });
}
