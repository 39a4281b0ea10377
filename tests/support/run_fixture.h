#pragma once
// The real run scene in a test's own engine, with its main components at hand and the input model
// fed directly.
#include "platform/anim/animator.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/levelkit/lane_runner.h"
#include "platform/levelkit/level_generator.h"
#include "platform/physics/physics.h"
#include "run/boost_ui.h"
#include "run/level_speed.h"
#include "run/main_player.h"
#include "scenes/scenes.h"
#include "support/engine_fixture.h"
#include "track/track_rules.h"

namespace kv::test {

// The lanes of a cell a vehicle on the track dies in: its gates and low beams, of the run's kinds.
inline LaneMask lasersOf(const TrackCell& c) {
    static const std::vector<HazardKind> kinds = loadHazardKinds().kinds;
    return lanesWith(c, kinds, HazardBehaviour::Gate) | lanesWith(c, kinds, HazardBehaviour::Beam);
}

class RunFixture : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Random::seedAll(11);
        registerGameScenes(engine);
        settings().setInt("Run", 1);  // the tutorial was finished: the run starts at normal speed
        engine.loadScene(runSceneIndex);
        Scene& s = engine.scene();
        player = s.findComponent<MainPlayer>();
        ASSERT_NE(player, nullptr);
        runner = player->runner.get();
        body = player->rb.get();
        levelSpeed = s.findComponent<LevelSpeed>();
        distance = s.findComponent<Distance>();
    }

    Input& input() { return Input::current(); }
    glm::vec2 screen() { return input().screenSize(); }
    glm::vec3 position() { return player->gameObject().position(); }
    float charge() { return player->boostUI->boostSliderValue(); }

    // One frame with the given touch events applied after the frame's input reset.
    template <class Events>
    void frameWith(Events events) {
        input().beginFrame(engine.time().unscaledTime);
        events(input());
        engine.frame(frameTime);
    }
    // A touch from `from` moved by `delta` pixels over three frames, then lifted.
    void swipe(glm::vec2 delta, glm::vec2 from = {-1, -1}) {
        if (from.x < 0) from = screen() * 0.5f;
        frameWith([&](Input& in) { in.touchDown(0, from); });
        for (int i = 1; i <= 3; ++i)
            frameWith([&](Input& in) { in.touchMove(0, from + delta * (i / 3.0f)); });
        frameWith([&](Input& in) { in.touchUp(0); });
    }
    void tap(glm::vec2 at = {-1, -1}) {
        if (at.x < 0) at = screen() * 0.5f;
        frameWith([&](Input& in) { in.touchDown(0, at); });
        frameWith([&](Input& in) { in.touchUp(0); });
    }
    // Frames with the vehicle kept in the track's passable lane, so an idle test run does not crash.
    void drive(int n) {
        LevelGenerator* level = LevelGenerator::instance();
        for (int i = 0; i < n; ++i) {
            // The line's lane a little ahead, once the vehicle has passed the row it is in: that lane
            // may still have a gap or a laser beside it.
            const float z = position().z;
            int lane = level->safeLaneAt(z + 20.0f);
            for (float at = z - 3.0f; at <= z + 3.0f && lane; at += 1.0f)
                if (const TrackCell* c = level->cellAt(at))
                    if (!c->has(c->ground, lane) || c->has(lasersOf(*c), lane)) lane = level->safeLaneAt(z);
            if (lane) runner->setLane(lane);
            frames(1);
        }
    }
    // Runs frames until gravity is on and the vehicle rests on the track.
    void settle() {
        frames(150);
        ASSERT_TRUE(player->gravityActive);
        ASSERT_TRUE(player->OnTrack());
    }

    MainPlayer* player = nullptr;
    LaneRunner* runner = nullptr;
    RigidBody* body = nullptr;
    LevelSpeed* levelSpeed = nullptr;
    Distance* distance = nullptr;
};

}  // namespace kv::test
