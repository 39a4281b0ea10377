// One physics step over a stretch of track: 300 static boxes laid like tiles (each touching its
// neighbours) with the vehicle's body resting on them, and the vehicle's four ground probes.
// The step should cost a few tens of microseconds at most; far more means static boxes are being
// collided with each other or every bounding box is refreshed each step.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "platform/core/engine.h"
#include "platform/physics/physics.h"

namespace {

constexpr int lanes = 3;
constexpr int rows = 100;  // lanes x rows = 300 tiles
constexpr float tileWidth = 5, tileLength = 10;
constexpr int trackLayer = 8;

// Counts the gems the vehicle drives into, so the driven benchmark shows it really meets them.
class GemCounter : public kv::ComponentOf<GemCounter> {
public:
    int entered = 0;
    void onTriggerEnter(kv::Collider&) override { ++entered; }
};

// A track of touching tiles, optionally with a gem volume over every fifth row, and the vehicle.
struct Track {
    explicit Track(bool gems) {
        engine.registerScene(0, "Bench", [gems](kv::Scene& s) {
            for (int r = 0; r < rows; ++r)
                for (int l = 0; l < lanes; ++l) {
                    kv::GameObject& tile = s.createObject("Tile" + std::to_string(r * lanes + l));
                    tile.layer = trackLayer;
                    tile.setPosition({(float(l) - 1) * tileWidth, 0, float(r) * tileLength});
                    tile.addComponent<kv::BoxCollider>().size = {tileWidth, 1, tileLength};
                    if (!gems || r % 5 != 0) continue;
                    kv::GameObject& gem = s.createObject("Gem", &tile);
                    gem.setPosition(tile.position() + glm::vec3(0, 1, 0));
                    auto& volume = gem.addComponent<kv::BoxCollider>();
                    volume.isTrigger = true;
                }
            kv::GameObject& car = s.createObject("Car");
            car.setPosition({0, 1.0f, 5});
            car.addComponent<kv::BoxCollider>().size = {1, 1, 2};
            car.addComponent<kv::RigidBody>().freezeRotation = true;
            car.addComponent<GemCounter>();
        });
        engine.loadScene(0);
        world = &engine.scene().system<kv::PhysicsWorld>();
        car = engine.scene().find("Car");
        for (int i = 0; i < 100; ++i) world->fixedStep(0.02f);  // settle onto the track
    }

    kv::Engine engine;
    kv::PhysicsWorld* world = nullptr;
    kv::GameObject* car = nullptr;
};

void BM_StepRestingOnTrack(benchmark::State& state) {
    Track track(false);
    for (auto _ : state) track.world->fixedStep(0.02f);
    state.counters["colliders"] = double(track.world->colliderCount());
    state.counters["height"] = track.car->position().y;  // 1 when it rests on the tiles
}
BENCHMARK(BM_StepRestingOnTrack)->Unit(benchmark::kMicrosecond);

// The lane runner moves the vehicle every frame (a teleport for the body), through gem volumes.
void BM_StepDrivenThroughGems(benchmark::State& state) {
    Track track(true);
    float z = 5;
    for (auto _ : state) {
        z += 0.4f;  // 20 units a second
        if (z > rows * tileLength - 10) z = 5;
        glm::vec3 p = track.car->position();
        p.z = z;
        track.car->setPosition(p);
        track.world->fixedStep(0.02f);
    }
    state.counters["colliders"] = double(track.world->colliderCount());
    state.counters["gemsPerStep"] =
        double(track.car->getComponent<GemCounter>()->entered) / double(state.iterations());
}
BENCHMARK(BM_StepDrivenThroughGems)->Unit(benchmark::kMicrosecond);

// The vehicle's probes: straight down, then forward, left and right along its own axes.
void BM_FourRaycasts(benchmark::State& state) {
    Track track(false);
    const kv::LayerMask ground = kv::layerBit(trackLayer);
    int hits = 0;
    for (auto _ : state) {
        const glm::vec3 p = track.car->position();
        hits += bool(track.world->raycast(p, {0, -1, 0}, 3.0f, ground));
        hits += bool(track.world->raycast(p, track.car->forward(), 3.0f, ground));
        hits += bool(track.world->raycast(p, -track.car->right(), 3.0f, ground));
        hits += bool(track.world->raycast(p, track.car->right(), 3.0f, ground));
    }
    state.counters["hitsPerCast"] = double(hits) / double(4 * state.iterations());
}
BENCHMARK(BM_FourRaycasts)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// The track as the run recycles it: each iteration the row furthest behind leaves (switched off),
// moves to the front and comes back on, the vehicle moves on a row, and the world steps. Against
// BM_StepRestingOnTrack this is what a frame that brings a recycled group on costs in physics; a
// moved box that the steps after keep colliding shows here.
void BM_StepWithARowRecycled(benchmark::State& state) {
    Track track(false);
    kv::Scene& s = track.engine.scene();
    std::vector<kv::GameObject*> tiles;
    for (int i = 0; i < rows * lanes; ++i) tiles.push_back(s.find("Tile" + std::to_string(i)));
    track.car->getComponent<kv::RigidBody>()->setUseGravity(false);
    int row = 0;
    for (auto _ : state) {
        for (int l = 0; l < lanes; ++l) {
            kv::GameObject& tile = *tiles[static_cast<std::size_t>(row * lanes + l)];
            tile.setActive(false);
            tile.setPosition(tile.position() + glm::vec3(0, 0, rows * tileLength));
            tile.setActive(true);
        }
        row = (row + 1) % rows;
        track.car->setPosition(track.car->position() + glm::vec3(0, 0, tileLength));
        track.world->fixedStep(0.02f);
    }
    state.counters["colliders"] = double(track.world->colliderCount());
}
BENCHMARK(BM_StepWithARowRecycled)->Unit(benchmark::kMicrosecond);
