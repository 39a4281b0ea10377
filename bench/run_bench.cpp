// The headless run scene's frame (physics, track, game logic): early in a run and after 200,000
// frames, with the resident memory at both points, and against stepping the same physics world alone.
// The autopilot plays the passable line (lane changes and jumps) so the run goes on. Both runs go
// at the vehicle's top speed from the start, so the two figures differ only by how long the run has
// lasted (a faster run recycles more track a second, whenever it is measured).
#include <benchmark/benchmark.h>

#include "support/autopilot.h"
#include "support/summary.h"

#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>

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

constexpr float frameTime = 1.0f / 60;
constexpr int measuredFrames = 3000;
constexpr long lateFrames = 200000;

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * 4096.0 / (1024.0 * 1024.0);
}

struct Run : kv::bench::AutopilotRun {
    Run() { player->SetSpeed(player->levelSpeed->runnerMaxSpeed); }
    void frame() { AutopilotRun::frame(frameTime); }
    void frames(long n) {
        for (long i = 0; i < n; ++i) frame();
    }
};

std::map<std::string, double> results;

void measure(benchmark::State& state, long warmUp, const char* name) {
    Run run;
    run.frames(warmUp);
    if (!run.player->alive) {
        state.SkipWithError("the vehicle died during the warm-up");
        return;
    }
    const double memBefore = residentMiB();
    for (auto _ : state) run.frame();
    if (!run.player->alive) state.SkipWithError("the vehicle died while measured");
    state.counters["resident_MiB"] = residentMiB();
    state.counters["resident_before_MiB"] = memBefore;
    state.counters["z"] = run.player->gameObject().position().z;
    state.counters["speed"] = run.player->speed;
    results[std::string(name) + ".mem"] = residentMiB();
}

void BM_RunFrameEarly(benchmark::State& state) {
    measure(state, 120, "early");
}
BENCHMARK(BM_RunFrameEarly)->Iterations(measuredFrames)->Unit(benchmark::kMicrosecond);

void BM_RunFrameAfter200kFrames(benchmark::State& state) {
    measure(state, lateFrames, "late");
}
BENCHMARK(BM_RunFrameAfter200kFrames)->Iterations(measuredFrames)->Unit(benchmark::kMicrosecond);

// One physics step of the run's own world, with everything else left out.
void BM_PhysicsStepAlone(benchmark::State& state) {
    Run run;
    run.frames(120);
    kv::PhysicsWorld& physics = run.engine.scene().system<kv::PhysicsWorld>();
    for (auto _ : state) physics.fixedStep(0.02f);
    state.counters["colliders"] = static_cast<double>(physics.colliderCount());
}
BENCHMARK(BM_PhysicsStepAlone)->Iterations(measuredFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return kv::bench::runWithSummary(argc, argv, [](const kv::bench::Times& t) {
        const double early = kv::bench::timeOf(t, "BM_RunFrameEarly/iterations:3000");
        const double late = kv::bench::timeOf(t, "BM_RunFrameAfter200kFrames/iterations:3000");
        const double physics = kv::bench::timeOf(t, "BM_PhysicsStepAlone/iterations:3000");
        if (early > 0 && late > 0)
            std::printf(
                "\nrun frame: early %.1f us, after 200,000 frames %.1f us, ratio %.2fx (goal <= 1.1x)\n",
                early, late, late / early);
        if (early > 0 && physics > 0)
            std::printf("run frame against one physics step of its world alone (%.1f us): %.2fx\n", physics,
                        early / physics);
        std::printf("resident memory: early %.1f MiB, after 200,000 frames %.1f MiB\n", results["early.mem"],
                    results["late.mem"]);
    });
}
