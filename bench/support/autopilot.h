#pragma once
// The real run scene in a benchmark's own engine, with an autopilot that keeps the vehicle in the
// track's passable lane so a measured run goes on as long as it is asked to.
#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/random.h"
#include "platform/input/input.h"
#include "platform/levelkit/lane_runner.h"
#include "platform/levelkit/level_generator.h"
#include "platform/store/settings_store.h"
#include "run/main_player.h"
#include "scenes/scenes.h"

namespace kv::bench {

struct AutopilotRun {
    Engine engine;
    MainPlayer* player = nullptr;
    LevelGenerator* level = nullptr;

    AutopilotRun() {
        installSettings(SettingsStore::inMemory());
        Input::current().reset();
        Random::seedAll(4);
        registerGameScenes(engine);
        settings().setInt("Run", 1);  // the tutorial was finished: the run starts at normal speed
        engine.loadScene(runSceneIndex);
        player = engine.scene().findComponent<MainPlayer>();
        level = LevelGenerator::instance();
    }
    // Steers for the passable lane a lane change ahead.
    void steer() {
        LaneRunner& runner = *player->runner;
        const float z = player->gameObject().position().z;
        const float ahead = runner.followSpeed / std::max(runner.laneSwitchSpeed, 1.0f) + 4.0f;
        runner.setLane(level->safeLaneAt(z + ahead));
    }
};

}  // namespace kv::bench
