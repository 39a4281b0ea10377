// The headless run scene's frame (physics, track, game logic): early in a run and after 200,000
// frames, with the resident memory at both points, and against stepping the same physics world alone.
// The autopilot plays the passable line (lane changes and jumps) so the run goes on; it makes its
// input between frames, and only the game's frame is timed. Both runs go at the vehicle's top speed
// from the start, so the two figures differ only by how long the run has lasted (a faster run
// recycles more track a second, whenever it is measured).
//
// Every measured frame is timed on its own, so the summary gives the median and the 99th percentile
// (the frames a player feels as a hitch), not only the mean. One run keeps its settings in a real
// store file, as the game does, to show what the frames that pick up a gem cost with it.
//
// On a shared virtual machine the same frame can take two or three times as long in one run as in
// another (the machine's interruptions, other guests in the caches), and for a frame of a few
// microseconds that moves the p99 whatever the game does. So the early and the late run are each
// made three times, identically (same seed, same input), and the spread is also given frame by
// frame at each frame's best of the three: a frame slow by its own work is slow in all three. Beside
// each run, fixed arithmetic about as long as its frames (sized on the last frames of its warm-up;
// it touches no memory) is timed between its frames, so it meets the machine's interruptions of
// those same moments: its own p99/median is what taking the processor away does to work of that
// length, whatever the game does. Just before each run, a loop that only reads the clock counts
// the stops the machine makes of its own (on a virtual machine the host takes the processor away
// with no interrupt the guest sees): a frame meets one as often as its length times their rate,
// and where that is near one frame in a hundred they decide the p99 as measured. Just after each
// run, the same arithmetic is timed again after writes to 100 lines of memory last written long
// ago: the same work every time, which here still has a p99 of three times its median or more
// (a frame that brings a recycled piece on reaches into objects last touched a second before).
// The physics step alone is timed the same way as the frames; its ratio to the frame is also taken
// from the two in alternate blocks of 500, so that both meet the machine in the same moments.
//
//   KORVELA_BENCH_DIR=/some/disk/folder bench_run_bench   (store file; default: the system temp folder)
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include "support/autopilot.h"
#include "support/frame_times.h"
#include "support/summary.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "garage/cash.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/levelkit/lane_runner.h"
#include "platform/levelkit/level_generator.h"
#include "platform/physics/physics.h"
#include "platform/store/settings_store.h"
#include "run/level_speed.h"
#include "run/main_player.h"
#include "scenes/scenes.h"

namespace {

namespace fs = std::filesystem;

constexpr float frameTime = 1.0f / 60;
constexpr int measuredFrames = 3000;
constexpr long lateFrames = 200000;
constexpr int alternateBlock = 500;  // frames, then steps, in turn (BM_FrameAgainstStep)

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

struct Run : kv::bench::AutopilotRun {
    Run() { player->SetSpeed(player->levelSpeed->runnerMaxSpeed); }
    void frame() { AutopilotRun::frame(frameTime); }
    // The game's frame alone, timed, after the autopilot's input for it.
    double timedFrame() {
        prepareFrame();
        const auto t = kv::bench::FrameTimes::begin();
        engine.frame(frameTime);
        return kv::bench::FrameTimes::since(t);
    }
    void frames(long n) {
        for (long i = 0; i < n; ++i) frame();
    }
};

std::map<std::string, double> results;
std::map<std::string, kv::bench::Percentiles> frameFigures;
std::map<std::string, kv::bench::FrameTimes> frameRuns;  // every measured frame of each turn
std::map<std::string, kv::bench::MachinePauses> pauses;  // the machine's own stops, just before each turn

// Arithmetic that touches no memory, calibrated to take `targetMs`.
class FixedWork {
public:
    explicit FixedWork(double targetMs) {
        for (steps_ = 1000;; steps_ *= 4) {
            const auto t = kv::bench::FrameTimes::begin();
            for (int i = 0; i < 50; ++i) run();
            const double each = kv::bench::FrameTimes::since(t) / 50;
            if (each > targetMs / 4 || steps_ > (1L << 30)) {
                steps_ = std::max(1L, static_cast<long>(static_cast<double>(steps_) * targetMs / each));
                return;
            }
        }
    }
    double timed() const {
        const auto t = kv::bench::FrameTimes::begin();
        run();
        return kv::bench::FrameTimes::since(t);
    }

private:
    void run() const {
        double x = 1.0;
        for (long i = 0; i < steps_; ++i) x = x * 1.0000001 + 1e-9;
        benchmark::DoNotOptimize(x);
    }
    long steps_ = 1000;
};

// The fixed arithmetic again, after writes to lines of memory last written long ago: the same work
// every time, as a frame that brings a recycled piece on reaches into objects last touched a second
// before. What this machine makes of such work (its memory shared with other guests, and each miss
// in its address translation a walk through the host's tables as well) is its p99/median.
class ColdMemoryWork {
public:
    static constexpr std::size_t linesPerRun = 100;
    explicit ColdMemoryWork(const FixedWork& arithmetic) : arithmetic_(arithmetic), memory_(32u << 20, 1) {}
    double timed() {
        const auto t = kv::bench::FrameTimes::begin();
        const std::size_t lines = memory_.size() / 64;
        for (std::size_t k = 0; k < linesPerRun; ++k) memory_[(next_++ * 7919) % lines * 64] += 1;
        benchmark::DoNotOptimize(memory_.data());
        arithmetic_.timed();
        return kv::bench::FrameTimes::since(t);
    }

private:
    const FixedWork& arithmetic_;
    std::vector<unsigned char> memory_;  // 32 MiB: a line comes round again after 5000 runs
    std::size_t next_ = 0;
};

void measure(benchmark::State& state, long warmUp, const char* name) {
    Run run;
    // The last frames of the warm-up are timed too, to size the arithmetic timed between the
    // measured ones.
    const long sized = std::min(warmUp / 2, 100L);
    run.frames(warmUp - sized);
    pauses[name] = kv::bench::measurePauses(100);
    kv::bench::FrameTimes sizing(static_cast<std::size_t>(sized));
    for (long i = 0; i < sized; ++i) sizing.add(run.timedFrame());
    if (!run.player->alive) {
        state.SkipWithError("the vehicle died during the warm-up");
        return;
    }
    const FixedWork fixed(sizing.percentiles().median);
    const double memBefore = residentMiB();
    kv::bench::FrameTimes times(measuredFrames), recycles(measuredFrames), machine(measuredFrames);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        const int pieces = run.level->piecesGenerated();
        const double ms = run.timedFrame();
        times.add(ms);
        if (run.level->piecesGenerated() != pieces) recycles.add(ms);
        machine.add(fixed.timed());
    }
    frameFigures[std::string(name) + ".machine"] = machine.percentiles();
    if (!run.player->alive) state.SkipWithError("the vehicle died while measured");
    // Where the run ended: turns that end in the same place played the same frames.
    results[std::string(name) + ".end"] = run.player->gameObject().position().z;
    frameRuns.insert_or_assign(name, times);
    state.counters["resident_MiB"] = residentMiB();
    state.counters["resident_before_MiB"] = memBefore;
    state.counters["z"] = run.player->gameObject().position().z;
    state.counters["speed"] = run.player->speed;
    const kv::bench::Percentiles p = times.percentiles();
    state.counters["median_us"] = p.median * 1000;
    state.counters["p99_us"] = p.p99 * 1000;
    results[std::string(name) + ".mem"] = residentMiB();
    frameFigures[name] = p;
    // After the memory figures: its buffer is freed again.
    ColdMemoryWork cold(fixed);
    kv::bench::FrameTimes coldTimes(measuredFrames);
    for (int i = 0; i < measuredFrames; ++i) coldTimes.add(cold.timed());
    frameFigures[std::string(name) + ".cold"] = coldTimes.percentiles();
    frameFigures[std::string(name) + ".recycle"] = recycles.percentiles();
}

// The early frame and the physics step alone are measured in turns (see main()): this machine's speed
// drifts over seconds, and a ratio of two figures taken far apart would show the drift.
void BM_RunFrameEarly(benchmark::State& state, int turn) {
    measure(state, 120, ("early." + std::to_string(turn)).c_str());
}

void BM_RunFrameAfter200kFrames(benchmark::State& state, int turn) {
    measure(state, lateFrames, ("late." + std::to_string(turn)).c_str());
}

// One physics step of the run's own world, with everything else left out.
// Each step is timed on its own, as the frames are, which also shows the spread of a workload that
// is the physics library's alone.
void BM_PhysicsStepAlone(benchmark::State& state, int turn) {
    Run run;
    run.frames(120);
    kv::PhysicsWorld& physics = run.engine.scene().system<kv::PhysicsWorld>();
    kv::bench::FrameTimes times(measuredFrames);
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        const auto t = times.begin();
        physics.fixedStep(0.02f);
        times.add(kv::bench::FrameTimes::since(t));
    }
    state.counters["colliders"] = static_cast<double>(physics.colliderCount());
    const std::string name = "step." + std::to_string(turn);
    results[name + ".end"] = static_cast<double>(physics.colliderCount());
    frameFigures[name] = times.percentiles();
    frameRuns.insert_or_assign(name, times);
}

// The run frame against the step alone, the two in alternate blocks of 500 so both meet the machine in
// the same moments (its speed moves between two states within seconds, and a ratio of two figures
// taken one after the other showed that as much as the game). Two runs of their own, started alike.
void BM_FrameAgainstStep(benchmark::State& state, int turn) {
    Run game, alone;
    game.frames(120);
    alone.frames(120);
    kv::PhysicsWorld& physics = alone.engine.scene().system<kv::PhysicsWorld>();
    double frameMs = 0, stepMs = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        for (int i = 0; i < alternateBlock; ++i) frameMs += game.timedFrame();
        for (int i = 0; i < alternateBlock; ++i) {
            const auto t = kv::bench::FrameTimes::begin();
            physics.fixedStep(0.02f);
            stepMs += kv::bench::FrameTimes::since(t);
        }
    }
    if (stepMs > 0) results["against." + std::to_string(turn)] = frameMs / stepMs;
}

fs::path benchRoot() {
    const char* chosen = std::getenv("KORVELA_BENCH_DIR");
    return chosen && *chosen ? fs::path(chosen) : fs::temp_directory_path();
}

// The run with its settings in a store file, as in the game: every gem picked up is a write that
// must survive the process being killed. Frames are split into those that picked up a gem and the
// rest.
void BM_RunFrameWithStoreFile(benchmark::State& state) {
    std::string folder = (benchRoot() / "korvela-run-bench-XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("cannot make a folder for the store");
        return;
    }
    struct Cleanup {
        fs::path path;
        ~Cleanup() {
            kv::installSettings(nullptr);
            std::error_code ec;
            fs::remove_all(path, ec);
        }
    } cleanup{folder};
    Run run;
    kv::installSettings(kv::SettingsStore::open(fs::path(folder) / "settings.db"));
    kv::settings().setInt("Run", 1);  // as in the autopilot's own store: the tutorial was finished
    run.frames(120);
    kv::bench::FrameTimes pickups(measuredFrames), others(measuredFrames);
    int gems = kv::gemBalance.get();
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        const double ms = run.timedFrame();
        state.PauseTiming();
        const int now = kv::gemBalance.get();
        (now != gems ? pickups : others).add(ms);
        gems = now;
        state.ResumeTiming();
    }
    if (!run.player->alive) state.SkipWithError("the vehicle died while measured");
    if (pickups.count() == 0) state.SkipWithError("no gem was picked up while measured");
    state.counters["pickup_frames"] = static_cast<double>(pickups.count());
    state.counters["pickup_max_ms"] = pickups.max();
    state.counters["other_p99_ms"] = others.percentiles().p99;
    frameFigures["store.pickup"] = pickups.percentiles();
    frameFigures["store.other"] = others.percentiles();
}
BENCHMARK(BM_RunFrameWithStoreFile)->Iterations(measuredFrames)->Unit(benchmark::kMicrosecond);

constexpr int turns = 3;

// The mean of a turn's own frame-by-frame times: the game's frame (or the step) alone, without the
// autopilot's input between frames, which the benchmark loop's own time includes.
double meanMicroseconds(const std::string& turn) {
    auto it = frameRuns.find(turn);
    return it == frameRuns.end() ? 0.0 : it->second.mean() * 1000;
}

double medianOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The spread of one run's frames: as measured, from the turn whose p99/median is the median of the
// turns; and frame by frame at each frame's best of the turns, when the turns played the same run.
void printSpread(const char* name, const char* label, const char* goal) {
    std::vector<std::pair<double, std::string>> spreads;
    std::vector<const kv::bench::FrameTimes*> runs;
    bool identical = true;
    for (int turn = 1; turn <= turns; ++turn) {
        const std::string key = std::string(name) + "." + std::to_string(turn);
        auto it = frameFigures.find(key);
        if (it == frameFigures.end() || it->second.median <= 0) return;
        spreads.emplace_back(it->second.p99 / it->second.median, key);
        runs.push_back(&frameRuns.at(key));
        identical = identical && results[key + ".end"] == results[std::string(name) + ".1.end"] &&
                    runs.back()->count() == runs.front()->count();
    }
    std::sort(spreads.begin(), spreads.end());
    const std::string& chosen = spreads[spreads.size() / 2].second;
    results[std::string(name) + ".mem"] = results[chosen + ".mem"];
    const kv::bench::Percentiles& p = frameFigures[chosen];
    std::printf("%s median %.1f us, p99 %.1f us, p99/median %.2fx as measured, max %.1f us\n", label,
                p.median * 1000, p.p99 * 1000, p.p99 / p.median, p.max * 1000);
    if (auto m = frameFigures.find(chosen + ".machine"); m != frameFigures.end() && m->second.median > 0)
        std::printf(
            "  the machine: fixed arithmetic about as long as a frame, timed between these frames: "
            "median %.1f us, p99 %.1f us, p99/median %.2fx\n",
            m->second.median * 1000, m->second.p99 * 1000, m->second.p99 / m->second.median);
    if (auto m = frameFigures.find(chosen + ".cold"); m != frameFigures.end() && m->second.median > 0)
        std::printf(
            "  the machine: the same arithmetic after %zu writes to memory last written long ago, "
            "just after: median %.1f us, p99 %.1f us, p99/median %.2fx\n",
            ColdMemoryWork::linesPerRun, m->second.median * 1000, m->second.p99 * 1000,
            m->second.p99 / m->second.median);
    if (auto m = pauses.find(chosen); m != pauses.end())
        std::printf(
            "  the machine: a loop reading the clock, just before the run, was stopped %.0f times a "
            "second for 5 us or more (%.0f for 10 us, %.0f for 20 us; %.1f%% of its time): %.2f%% of "
            "frames as long as the median meet such a stop\n",
            m->second.perSecond5us, m->second.perSecond10us, m->second.perSecond20us,
            m->second.lostShare * 100, m->second.perSecond5us * p.median / 1000 * 100);
    if (identical) {
        const kv::bench::Percentiles b = kv::bench::FrameTimes::bestOf(runs).percentiles();
        std::printf(
            "  each frame at its best of %d identical runs: median %.1f us, p99 %.1f us, p99/median %.2fx%s, "
            "max %.1f us\n",
            turns, b.median * 1000, b.p99 * 1000, b.p99 / b.median, goal, b.max * 1000);
    } else {
        std::printf("  the %d runs did not play the same frames: no best-of figure\n", turns);
    }
    auto recycled = frameFigures.find(chosen + ".recycle");
    if (recycled == frameFigures.end()) return;
    const kv::bench::Percentiles& r = recycled->second;
    std::printf("  %d frames that recycled a piece of track: median %.1f us, max %.1f us\n", r.count,
                r.median * 1000, r.max * 1000);
}

}  // namespace

int main(int argc, char** argv) {
    // The early frame and the step alone in turns, then the late frame in turns.
    for (int turn = 1; turn <= turns; ++turn) {
        for (auto [name, fn] : {std::pair{"BM_RunFrameEarly", &BM_RunFrameEarly},
                                std::pair{"BM_PhysicsStepAlone", &BM_PhysicsStepAlone}}) {
            benchmark::RegisterBenchmark((std::string(name) + "/turn:" + std::to_string(turn)).c_str(), fn,
                                         turn)
                ->Iterations(measuredFrames)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    for (int turn = 1; turn <= turns; ++turn)
        benchmark::RegisterBenchmark(("BM_FrameAgainstStep/turn:" + std::to_string(turn)).c_str(),
                                     &BM_FrameAgainstStep, turn)
            ->Iterations(measuredFrames / alternateBlock)
            ->Unit(benchmark::kMillisecond);
    for (int turn = 1; turn <= turns; ++turn)
        benchmark::RegisterBenchmark(("BM_RunFrameAfter200kFrames/turn:" + std::to_string(turn)).c_str(),
                                     &BM_RunFrameAfter200kFrames, turn)
            ->Iterations(measuredFrames)
            ->Unit(benchmark::kMicrosecond);
    return kv::bench::runWithSummary(argc, argv, [](const kv::bench::Times&) {
        std::vector<double> earlies, ratios, alternate;
        std::string each, eachAlternate;
        auto note = [](std::string& text, double r) {
            char piece[32];
            std::snprintf(piece, sizeof piece, "%s%.2fx", text.empty() ? "" : ", ", r);
            text += piece;
        };
        for (int turn = 1; turn <= turns; ++turn) {
            const double e = meanMicroseconds("early." + std::to_string(turn));
            const double p = meanMicroseconds("step." + std::to_string(turn));
            if (e > 0) earlies.push_back(e);
            if (e > 0 && p > 0) {
                ratios.push_back(e / p);
                note(each, e / p);
            }
            if (const double r = results["against." + std::to_string(turn)]; r > 0) {
                alternate.push_back(r);
                note(eachAlternate, r);
            }
        }
        const double early = medianOf(earlies);
        std::vector<double> lates;
        for (int turn = 1; turn <= turns; ++turn)
            if (const double l = meanMicroseconds("late." + std::to_string(turn)); l > 0) lates.push_back(l);
        const double late = medianOf(lates);
        if (early > 0 && late > 0)
            std::printf(
                "\nrun frame: early %.1f us, after 200,000 frames %.1f us, ratio %.2fx (goal <= 1.1x)\n",
                early, late, late / early);
        if (!ratios.empty())
            std::printf(
                "run frame against one physics step of its world alone, measured in turns: %s (median "
                "%.2fx, goal <= 2x)\n",
                each.c_str(), medianOf(ratios));
        if (!alternate.empty())
            std::printf("  the same in alternate blocks of %d frames and %d steps: %s (median %.2fx)\n",
                        alternateBlock, alternateBlock, eachAlternate.c_str(), medianOf(alternate));
        printSpread("early", "run frame early", " (goal <= 3x)");
        printSpread("late", "run frame late ", " (goal <= 3x)");
        printSpread("step", "physics step alone", "");
        if (auto it = frameFigures.find("store.pickup"); it != frameFigures.end() && it->second.max > 0)
            std::printf(
                "with a store file: %d frames with a gem pickup, median %.3f ms, worst %.3f ms (goal < 0.3 "
                "ms);"
                " other frames p99 %.3f ms, worst %.3f ms\n",
                it->second.count, it->second.median, it->second.max, frameFigures["store.other"].p99,
                frameFigures["store.other"].max);
        std::printf("resident memory: early %.1f MiB, after 200,000 frames %.1f MiB\n", results["early.mem"],
                    results["late.mem"]);
    });
}
