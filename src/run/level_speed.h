#pragma once
// The run's speed progression and its distance counter.
#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"

namespace kv {

class CameraFollow;
class MainPlayer;

class LevelSpeed : public ComponentOf<LevelSpeed> {
public:
    float changeOfSpeedRate = 0.5f;  // per second of game time
    Ref<MainPlayer> runner;
    Ref<CameraFollow> camera;
    float runnerInitialSpeed = 0;
    float runnerInitialRotationSpeed = 0;
    float cameraInitialSpeed = 0;
    float runnerCurrentSpeed = 0;
    float runnerCurrentRotationSpeed = 0;
    float cameraCurrentSpeed = 0;
    // MainPlayer::ApplyUpgrades replaces this with the vehicle's top speed.
    float runnerMaxSpeed = 60;
    // Scaled by 0.125 before the comparison, so 80 stops laneSwitchSpeed at about 10.
    float runnerMaxRotationSpeed = 80;
    float cameraMaxSpeed = 8;

    void start() override;
    void update() override;
    void fixedUpdate() override;
};

class Distance : public ComponentOf<Distance> {
public:
    Ref<MainPlayer> mainPlayer;
    Ref<TextLabel> distance;
    float distanceCovered = 0;

    // The whole metres the run shows, keeps as its best and posts to the board: one rule for all
    // three (rounded, within int32), so the board never shows a metre less than the heads-up display.
    int metres() const;

    void update() override;
};

}  // namespace kv
