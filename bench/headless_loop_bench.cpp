// The whole game's headless loop against its floor: the real binary, `korvela --headless --scene 1`
// (the run, with the first run's tutorial and no input: the vehicle crashes and the scene goes on to
// its end panel), timed per frame as the difference between a long run and a one-frame run, so the
// start is left out; against a plain Bullet world of the same boxes (every active collider of the run
// scene as it starts: still boxes in a group that never meets itself, the vehicle's box a body of its
// mass) stepped at the game's fixed 0.02 s over frames of 1/60 s. Rounds in turn, so a busy moment of
// the machine meets both; the summary gives each one's median over the rounds.
//
//   bench_headless_loop_bench
//   KORVELA_BENCH_BINARY=/other/build/korvela bench_headless_loop_bench   (another build, to compare)
#include <benchmark/benchmark.h>
#include <btBulletDynamicsCommon.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/backend.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/store/settings_store.h"
#include "scenes/scenes.h"
#include "support/frame_times.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int rounds = 5;
constexpr long loopFrames = 60000;
constexpr float frameTime = 1.0f / 60;

std::vector<double> binaryUs, floorUs;

// Milliseconds from the spawn of `korvela --headless --scene 1 --frames N` to its clean exit, or
// negative on a failure.
double runBinary(long frames) {
    const fs::path data = fs::temp_directory_path() / ("korvela-loop-bench-" + std::to_string(getpid()));
    std::error_code ec;
    fs::remove_all(data, ec);
    const char* chosen = std::getenv("KORVELA_BENCH_BINARY");
    std::vector<std::string> args{chosen && *chosen ? chosen : KORVELA_BINARY,
                                  "--headless",
                                  "--scene",
                                  "1",
                                  "--frames",
                                  std::to_string(frames),
                                  "--data-dir",
                                  data.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&streams, 2, "/dev/null", O_WRONLY, 0);
    const auto start = kv::bench::FrameTimes::begin();
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &streams, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&streams);
    int status = 0;
    const bool ended = spawned == 0 && waitpid(pid, &status, 0) == pid;
    const double ms = kv::bench::FrameTimes::since(start);
    fs::remove_all(data, ec);
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1.0;
}

void BM_BinaryHeadlessLoop(benchmark::State& state) {
    double us = 0;
    for (auto _ : state) {
        const double shortRun = runBinary(1), longRun = runBinary(1 + loopFrames);
        if (shortRun < 0 || longRun < 0) {
            state.SkipWithError("the game did not run and end cleanly");
            return;
        }
        us = (longRun - shortRun) * 1000.0 / static_cast<double>(loopFrames);
        state.SetIterationTime(us / 1e6);
    }
    binaryUs.push_back(us);
    state.counters["us_per_frame"] = us;
}

// Bullet alone, with the boxes of the run scene as it starts.
struct PlainWorld {
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher{&configuration};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<std::unique_ptr<btBoxShape>> shapes;
    std::vector<std::unique_ptr<btDefaultMotionState>> motions;
    std::vector<std::unique_ptr<btCollisionObject>> objects;
    int stillBoxes = 0, bodies = 0;

    PlainWorld() {
        world.setGravity({0, -9.81f, 0});
        world.setForceUpdateAllAabbs(false);
        kv::installSettings(kv::SettingsStore::inMemory());
        kv::Input::current().reset();
        kv::backend().configure({"http://127.0.0.1:1"});
        kv::Random::seedAll(0);  // the seed of a headless run without --seed: the same track
        kv::Engine engine;
        kv::registerGameScenes(engine);
        engine.loadScene(kv::runSceneIndex);
        engine.frame(frameTime);
        for (kv::BoxCollider* box : engine.scene().findComponents<kv::BoxCollider>(false)) {
            if (!box->isActiveAndEnabled()) continue;
            const glm::mat4 m = box->gameObject().localToWorld();
            const glm::vec3 scale(glm::length(glm::vec3(m[0])), glm::length(glm::vec3(m[1])),
                                  glm::length(glm::vec3(m[2])));
            const glm::mat3 turn(glm::vec3(m[0]) / scale.x, glm::vec3(m[1]) / scale.y,
                                 glm::vec3(m[2]) / scale.z);
            const glm::vec3 half = glm::abs(box->size * scale * 0.5f);
            const glm::vec3 at = glm::vec3(m * glm::vec4(box->center, 1.0f));
            btTransform place;
            place.setOrigin({at.x, at.y, at.z});
            place.setBasis(btMatrix3x3(turn[0][0], turn[1][0], turn[2][0], turn[0][1], turn[1][1], turn[2][1],
                                       turn[0][2], turn[1][2], turn[2][2]));
            shapes.push_back(std::make_unique<btBoxShape>(btVector3(half.x, half.y, half.z)));
            btBoxShape* shape = shapes.back().get();
            if (kv::RigidBody* rb = box->attachedRigidBody()) {
                btVector3 inertia(0, 0, 0);
                shape->calculateLocalInertia(rb->mass, inertia);
                motions.push_back(std::make_unique<btDefaultMotionState>(place));
                auto body = std::make_unique<btRigidBody>(rb->mass, motions.back().get(), shape, inertia);
                if (rb->freezeRotation) body->setAngularFactor(0);
                if (box->isTrigger)
                    body->setCollisionFlags(body->getCollisionFlags() |
                                            btCollisionObject::CF_NO_CONTACT_RESPONSE);
                world.addRigidBody(body.get());
                objects.push_back(std::move(body));
                ++bodies;
            } else {
                auto still = std::make_unique<btCollisionObject>();
                still->setWorldTransform(place);
                still->setCollisionShape(shape);
                if (box->isTrigger)
                    still->setCollisionFlags(still->getCollisionFlags() |
                                             btCollisionObject::CF_NO_CONTACT_RESPONSE);
                world.addCollisionObject(still.get(), btBroadphaseProxy::StaticFilter,
                                         btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter);
                objects.push_back(std::move(still));
                ++stillBoxes;
            }
        }
        engine.unloadScene();
    }
    ~PlainWorld() {
        for (auto& o : objects) world.removeCollisionObject(o.get());
    }
};

void BM_PlainBulletWorld(benchmark::State& state) {
    PlainWorld plain;
    for (int i = 0; i < 600; ++i) plain.world.stepSimulation(frameTime, 4, 0.02f);
    const auto start = kv::bench::FrameTimes::begin();
    long frames = 0;
    for (auto _ : state) {
        plain.world.stepSimulation(frameTime, 4, 0.02f);
        ++frames;
    }
    const double us = kv::bench::FrameTimes::since(start) * 1000.0 / static_cast<double>(frames);
    floorUs.push_back(us);
    state.counters["still_boxes"] = plain.stillBoxes;
    state.counters["bodies"] = plain.bodies;
    state.counters["us_per_frame"] = us;
}

}  // namespace

int main(int argc, char** argv) {
    for (int r = 1; r <= rounds; ++r) {
        const std::string round = "/round:" + std::to_string(r);
        benchmark::RegisterBenchmark(("BM_PlainBulletWorld" + round).c_str(), BM_PlainBulletWorld)
            ->Iterations(loopFrames)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("BM_BinaryHeadlessLoop" + round).c_str(), BM_BinaryHeadlessLoop)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    const double binary = binaryUs.empty() ? 0 : kv::bench::median(binaryUs);
    const double floor = floorUs.empty() ? 0 : kv::bench::median(floorUs);
    std::printf(
        "\nheadless loop of the run scene, %ld frames, medians of %zu rounds:\n"
        "  the game's binary %.2f us a frame, a plain Bullet world of the same boxes %.2f us: %.2fx "
        "(goal <= 1.2x)\n",
        loopFrames, binaryUs.size(), binary, floor, floor > 0 ? binary / floor : 0.0);
    return 0;
}
