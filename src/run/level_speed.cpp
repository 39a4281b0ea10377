#include "run/level_speed.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "platform/core/engine.h"
#include "platform/levelkit/lane_runner.h"
#include "run/camera_follow.h"
#include "run/main_player.h"

namespace kv {

void LevelSpeed::start() {
    if (runner && runner->runner) {
        runnerInitialSpeed = runner->runner->followSpeed;
        runnerInitialRotationSpeed = runner->runner->laneSwitchSpeed;
    }
    if (camera) cameraInitialSpeed = camera->smoothSpeed;
}

void LevelSpeed::update() {
    if (runner && runner->runner) {
        runnerCurrentSpeed = runner->runner->followSpeed;
        runnerCurrentRotationSpeed = runner->runner->laneSwitchSpeed;
    }
    if (camera) cameraCurrentSpeed = camera->smoothSpeed;
}

void LevelSpeed::fixedUpdate() {
    const float dt = deltaTime();
    if (runner && runner->runner) {
        LaneRunner& lane = *runner->runner;
        if (lane.followSpeed < runnerMaxSpeed && runner->alive) {
            // Both copies must rise together: a boost derives followSpeed from MainPlayer::speed
            // and returns to it at the end, so growth in followSpeed alone would be lost.
            runner->speed += dt * changeOfSpeedRate;
            lane.followSpeed += dt * changeOfSpeedRate;
        }
        if (lane.laneSwitchSpeed < runnerMaxRotationSpeed * 0.125f)
            lane.laneSwitchSpeed += dt * changeOfSpeedRate;
    }
    if (camera && camera->smoothSpeed < cameraMaxSpeed) camera->smoothSpeed += dt * changeOfSpeedRate * 0.25f;
}

void Distance::update() {
    if (!mainPlayer || !mainPlayer->alive) return;
    // The track the vehicle covered this frame: its follow speed, which a boost raises (the base
    // speed alone let a boosted vehicle die at two thirds of the distance it drove).
    const float covered = mainPlayer->runner ? mainPlayer->runner->followSpeed : mainPlayer->speed;
    distanceCovered += covered / 1000;
    if (distance) distance->text = std::to_string(metres()) + "m";
}

int Distance::metres() const {
    // A cast of a float beyond int32 would be undefined.
    return static_cast<int>(std::lround(std::clamp(distanceCovered, 0.0f, 2147483520.0f)));
}

}  // namespace kv
