// The run camera: where it settles, and the one shake it starts.
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/shake/camera_shaker.h"
#include "run/camera_effects.h"
#include "run/camera_follow.h"
#include "run/level_speed.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

using CameraTest = test::EngineFixture;

// With the vehicle at (3, 1, 40) heading +x, the target is (3, 3, 35) and the camera belongs 5
// behind it, at (-2, 3, 35).
TEST_F(CameraTest, SettlesBehindAndAboveTheVehicleLookingAtItsTarget) {
    CameraFollow* follow = nullptr;
    GameObject* vehicle = nullptr;
    load([&](Scene& s) {
        vehicle = &s.createObject("vehicle");
        vehicle->setPosition({3, 1, 40});
        vehicle->setEulerAngles({0, 90, 0});  // heading +x
        GameObject& cam = s.createObject("camera");
        follow = &cam.addComponent<CameraFollow>();
        follow->player = *vehicle;
    });
    frames(50);
    EXPECT_EQ(follow->gameObject().position(), glm::vec3(0.0f)) << "still for the first second";
    // Two minutes of frames, because the camera closes in on its point gradually and the check
    // allows only a thousandth.
    frames(60 * 120);
    // The offset is added in world axes and does not turn with the vehicle; only the 5 units back
    // follow its heading.
    const glm::vec3 target = vehicle->position() + glm::vec3(0, 2, -5);
    const glm::vec3 expected = target - vehicle->forward() * 5.0f;
    const glm::vec3 cam = follow->gameObject().position();
    EXPECT_NEAR(glm::distance(cam, expected), 0.0f, 1e-3);
    const glm::vec3 look = glm::normalize(target - cam);
    // A dot product of 0.9999 allows less than one degree between the two directions.
    EXPECT_GT(glm::dot(follow->gameObject().forward(), look), 0.9999f);
}

TEST_F(CameraTest, SmoothSpeedTimesStepOfOneOrMorePutsTheCameraOnTheDesiredPointAtOnce) {
    CameraFollow* follow = nullptr;
    GameObject* vehicle = nullptr;
    load([&](Scene& s) {
        vehicle = &s.createObject("vehicle");
        follow = &s.createObject("camera").addComponent<CameraFollow>();
        follow->player = *vehicle;
        follow->smoothSpeed = 50;  // x 0.02 = 1
    });
    // Gets past the first second, during which the camera does not move.
    frames(61);
    vehicle->setPosition({0, 0, 100});
    // Two frames last about 0.033 s, enough for at least one physics step of 0.02 s. The goal is z
    // = 100 - 5 - 5 = 90.
    frames(2);
    EXPECT_NEAR(glm::distance(follow->gameObject().position(), glm::vec3(0, 2, 90)), 0.0f, 1e-3);
}

TEST_F(CameraTest, OneSustainedShakeASecondInWithTheSpeedOfThatMoment) {
    CameraEffects* effects = nullptr;
    CameraShaker* shaker = nullptr;
    LevelSpeed* speed = nullptr;
    LogCapture log;
    load([&](Scene& s) {
        GameObject& cam = s.createObject("camera");
        shaker = &cam.addComponent<CameraShaker>();
        speed = &s.createObject("level").addComponent<LevelSpeed>();
        effects = &cam.addComponent<CameraEffects>();
        effects->shaker = *shaker;
        effects->levelSpeed = *speed;
    });
    frame();
    speed->runnerCurrentSpeed = 30;  // read by the shake's start, a second in
    // 56 frames so far, just under a second; the ten that follow cross it.
    frames(55);
    EXPECT_EQ(shaker->shakeCount(), 0u);
    frames(10);
    ASSERT_EQ(shaker->shakeCount(), 1u);
    EXPECT_FLOAT_EQ(effects->shake->roughness, 2.0f);
    EXPECT_FALSE(effects->shake->DeleteOnInactive);
    // Tripling the speed must leave the roughness at 2, since it was read once when the shake
    // started.
    speed->runnerCurrentSpeed = 90;
    // Brings the total to 1326 frames, about 22 s, long enough for the repeats to add their log
    // lines.
    frames(60 * 21);
    EXPECT_EQ(shaker->shakeCount(), 1u) << "the repeats only log";
    EXPECT_FLOAT_EQ(effects->shake->roughness, 2.0f);
    EXPECT_EQ(log.count("Shaker"), 3);
}

}  // namespace
}  // namespace kv
