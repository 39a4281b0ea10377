// The endless track over a long run: the cost of one frame (runner, generator, physics over the
// track's static boxes) early in a run and after a long one, and the heap allocations per frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/levelkit/lane_runner.h"
#include "platform/levelkit/level_generator.h"
#include "platform/physics/physics.h"
#include "track/track_rules.h"

namespace {
std::atomic<long> allocations{0};
}

// Counts every allocation of the program. GCC cannot see that the deletes below pair with this new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

kv::GameObject& trigger(kv::Scene& s, const char* name, const char* tag, glm::vec3 size) {
    kv::GameObject& o = s.createObject(name);
    o.tag = tag;
    auto& box = o.addComponent<kv::BoxCollider>();
    box.size = size;
    box.isTrigger = true;
    o.setActive(false);
    return o;
}

void buildTrack(kv::Scene& s) {
    kv::GameObject& vehicle = s.createObject("Vehicle");
    vehicle.setPosition({0, 1, 0});
    vehicle.addComponent<kv::BoxCollider>();
    auto& body = vehicle.addComponent<kv::RigidBody>();
    body.freezeRotation = true;
    auto& runner = vehicle.addComponent<kv::LaneRunner>();
    runner.followSpeed = 200;  // the top planned speed: the most recycling per second

    kv::GameObject& props = s.createObject("Props");
    for (const char* n : {"a", "b", "c"}) s.createObject(n, &props).setActive(false);
    props.setActive(false);

    auto& gen = s.createObject("Level").addComponent<kv::LevelGenerator>();
    gen.runner = vehicle;
    gen.gemTemplate = trigger(s, "Gem", "Gems", {1, 1, 1});
    // The game's kinds in their order, the gates and ramps with templates (at the kit's old heights).
    gen.hazardKinds = {{"laser", trigger(s, "Laser", "laser", {5, 2, 0.5f}), 1.0f, "Lasers"},
                       {"beam", {}, 1.0f, "Beams"},
                       {"overhead", {}, 1.0f, "Bars"},
                       {"ramp", trigger(s, "Ramp", "Boost", {5, 1, 2}), 0.0f, "Gaps"}};
    gen.propsTemplate = props;
    gen.makePlan = [] {
        return std::make_unique<kv::TrackRules>(kv::builtInTrackTuning());
    };  // the game's rows
}

// range(0): frames run before measuring, to compare a fresh run with a long one.
void BM_RunFrame(benchmark::State& state) {
    kv::Random::seedAll(1);
    kv::Engine engine;
    engine.registerScene(1, "Run", buildTrack);
    engine.loadScene(1);
    auto* runner = engine.scene().findComponent<kv::LaneRunner>();
    auto* gen = kv::LevelGenerator::instance();
    // A perfect driver: steers to the planned line a little ahead, so the body stays on the track.
    auto steer = [&](std::int64_t) {
        if (int lane = gen->safeLaneAt(runner->gameObject().position().z + 45.0f)) runner->setLane(lane);
    };
    std::int64_t f = 0;
    for (; f < state.range(0); ++f) {
        steer(f);
        engine.frame(1.0f / 60.0f);
    }
    const long before = allocations.load();
    std::int64_t measured = 0;
    for (auto _ : state) {  // NOLINT(clang-analyzer-deadcode.DeadStores): the benchmark loop idiom
        steer(f++);
        engine.frame(1.0f / 60.0f);
        ++measured;
    }
    state.counters["allocs/frame"] =
        benchmark::Counter(static_cast<double>(allocations.load() - before) / static_cast<double>(measured));
    state.counters["objects"] = static_cast<double>(engine.scene().objects().size());
    state.counters["z"] = runner->gameObject().position().z;
    state.counters["y"] = runner->gameObject().position().y;  // about 0.5 while it stays on the track
}
BENCHMARK(BM_RunFrame)->Arg(0)->Arg(200000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
