#pragma once
// The real run scene in a program's own engine, with an autopilot that plays it as a perfect player
// would: it reads the planned track ahead and swipes (through the same touch input a player uses) to
// the passable lane in time, up to jump the low beams across it, and down, once a ramp has thrown it,
// to pass under the overhead bar after the ramp.
#include <algorithm>
#include <cmath>

#include "platform/backend/backend.h"
#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/levelkit/lane_runner.h"
#include "platform/levelkit/level_generator.h"
#include "platform/net/web_request.h"
#include "platform/physics/physics.h"
#include "platform/store/settings_store.h"
#include "run/main_player.h"
#include "scenes/scenes.h"
#include "track/track_rules.h"

namespace kv::bench {

struct AutopilotRun {
    Engine engine;
    MainPlayer* player = nullptr;
    LevelGenerator* level = nullptr;
    long swipes = 0;  // inputs the autopilot has made: lane changes, jumps and drops
    long drops = 0;

    // Drives the catalogue's vehicle `vehicle` (counted from 0, as the garage stores its choice).
    explicit AutopilotRun(std::uint64_t seed = 4, int vehicle = 0) {
        installSettings(SettingsStore::inMemory());
        if (vehicle != 0) settings().setInt("selectedVehicle", vehicle);
        Input::current().reset();
        Random::seedAll(seed);
        backend().configure({"http://127.0.0.1:1"});  // the scene's login goes nowhere
        registerGameScenes(engine);
        settings().setInt("Run", 1);  // the tutorial was finished: the run starts at normal speed
        engine.loadScene(runSceneIndex);
        player = engine.scene().findComponent<MainPlayer>();
        level = LevelGenerator::instance();
        kinds_ = loadHazardKinds().kinds;  // what the scene's track was given, in its order
        idleFrame(1.0f / 60.0f);           // the first frame starts the run (the vehicle comes alive)
    }

    // One frame of play: the autopilot's input, then the engine's frame.
    void frame(float dt) {
        prepareFrame();
        engine.frame(dt);
    }

    // The autopilot's input for the next frame. Benchmarks that time the game's frame time only
    // engine.frame after it: the autopilot's thinking (rays to the ground, a look along the planned
    // track) stands in for a player's finger, which costs the game's frame nothing.
    void prepareFrame() {
        betweenFrames();
        Input& input = Input::current();
        input.beginFrame(engine.time().unscaledTime);
        steer(input);
    }

    // What a headless run of the game does between two frames: the last frame's requests end
    // (answered or refused: the login goes nowhere), and their answers come in. Without it the
    // scene's connectivity probes would wait, resumed every frame, for the whole run.
    static void betweenFrames() {
        webClient().waitForAll();
        webClient().poll();
    }

    // One frame without any input.
    void idleFrame(float dt) {
        betweenFrames();
        Input::current().beginFrame(engine.time().unscaledTime);
        engine.frame(dt);
    }

    // The autopilot's input for this frame (after input.beginFrame). A swipe is a touch that goes
    // down, moves a twentieth of the screen's width, and lifts.
    void steer(Input& input) {
        const glm::vec2 screen = input.screenSize();
        const glm::vec2 centre = screen * 0.5f;
        if (swipeStep_ == 1) {
            input.touchMove(finger, centre + swipeDir_ * (screen.x * 0.05f));
            swipeStep_ = 2;
            return;
        }
        if (swipeStep_ == 2) {
            input.touchUp(finger);
            swipeStep_ = 0;
            return;
        }
        if (!player->alive) return;
        const glm::vec2 dir = decide();
        if (dir == glm::vec2(0.0f)) return;
        input.touchDown(finger, centre);
        swipeDir_ = dir;
        swipeStep_ = 1;
        ++swipes;
        drops += dir.y < 0;
    }

    // The hazard kinds of the run's track, in the level kit's order.
    const std::vector<HazardKind>& kinds() const { return kinds_; }

private:
    // Which swipe to start now, or none.
    glm::vec2 decide() const {
        LaneRunner& runner = *player->runner;
        const float z = player->gameObject().position().z;
        const float speed = runner.followSpeed;
        const float change = speed / std::max(runner.laneSwitchSpeed, 1.0f);  // metres per lane change
        const int lane = runner.lane();
        // In the air with an overhead bar ahead: drop at once (the bar stands where a ramp's flight
        // would meet it).
        if (!player->OnTrack() && player->gameObject().position().y > 1.5f) {
            for (float ahead = 0.0f; ahead <= 60.0f; ahead += 2.0f) {
                const TrackCell* cell = level->cellAt(z + ahead);
                if (cell && cell->has(lanesWith(*cell, kinds(), HazardBehaviour::Bar), lane))
                    return {0.0f, -1.0f};
            }
        }
        // Two lanes to cross: start as soon as the far line shows, since both changes take time.
        int target = level->safeLaneAt(z + 2.0f * change + 4.0f);
        if (std::abs(target - lane) < 2) target = level->safeLaneAt(z + change + 4.0f);
        if (target != 0 && target != lane) {
            // Only once the next lane is open from the vehicle's tail to where the change ends.
            const int next = target > lane ? lane + 1 : lane - 1;
            if (clear(next, z - 3.0f, z + change + 3.0f)) return {target > lane ? 1.0f : -1.0f, 0.0f};
            return glm::vec2(0.0f);
        }
        // A low beam across this lane: jump so that the top of the jump comes over it.
        if (!player->OnTrack()) return glm::vec2(0.0f);
        const float gravity = -engine.scene().system<PhysicsWorld>().gravity().y;
        const float pull = gravity + speed / std::max(player->hoverStrength, 0.01f);
        const float toPeak = speed * (15.0f / pull);
        for (float ahead = toPeak - 1.0f; ahead <= toPeak + 2.0f; ahead += 1.0f) {
            const TrackCell* cell = level->cellAt(z + ahead);
            if (!cell || !cell->has(lanesWith(*cell, kinds(), HazardBehaviour::Beam), lane)) continue;
            // The beam stands in the middle of its cell.
            const float beamZ =
                std::floor((z + ahead - level->trackStart) / level->cellLength()) * level->cellLength() +
                level->trackStart + 0.5f * level->cellLength();
            if (beamZ - z <= toPeak + 1.5f && beamZ - z >= toPeak - 2.5f) return {0.0f, 1.0f};
        }
        return glm::vec2(0.0f);
    }

    bool clear(int lane, float from, float to) const {
        for (float at = from; at <= to; at += 1.0f) {
            const TrackCell* c = level->cellAt(at);
            if (!c) continue;
            // A ramp on the passable line belongs to a drop: take it.
            const LaneMask ramps = c->safeLane == lane ? 0 : lanesWith(*c, kinds(), HazardBehaviour::Ramp);
            const LaneMask lasers =
                lanesWith(*c, kinds(), HazardBehaviour::Gate) | lanesWith(*c, kinds(), HazardBehaviour::Beam);
            if (!c->has(c->ground, lane) || c->has(lasers | ramps, lane)) return false;
        }
        return true;
    }

    std::vector<HazardKind> kinds_;
    static constexpr int finger = 7;
    int swipeStep_ = 0;
    glm::vec2 swipeDir_{0.0f};
};

}  // namespace kv::bench
