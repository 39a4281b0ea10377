// The wheel rig, the hover lift and the track's props.
#include <gtest/gtest.h>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/physics/physics.h"
#include "run/hover_controller.h"
#include "run/level_speed.h"
#include "run/main_player.h"
#include "run/pickups.h"
#include "run/wheel_rig.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

using WheelRigTest = test::EngineFixture;

// Maps an angle from 0 to 360 onto the range above -180 up to 180, so a small negative tilt read
// back as 349.5 compares as -10.5. Exactly 180 stays as it is.
float signedAngle(float degrees) {
    return degrees > 180 ? degrees - 360 : degrees;
}

TEST_F(WheelRigTest, TiltsFollowTheBlendsAndTheBoostAndTheSpinGoesOn) {
    WheelController* rig = nullptr;
    GameObject* wheel = nullptr;
    load([&](Scene& s) {
        GameObject& model = s.createObject("model");
        wheel = &s.createObject("wheel", &model);
        // The spin turns this child and the tilts turn the wheel itself, so each can be read
        // without the other. It must be the wheel's first child, as the test reads child(0).
        s.createObject("spinner", wheel);
        rig = &model.addComponent<WheelController>();
        rig->hoverWheels = {*wheel};
    });
    struct Case {
        const char* parameter;
        float blend;
        // Index into the Euler angles. 2 - axis gives the other tilt: 0 for roll, 2 for pitch.
        int axis;  // 0 pitch, 2 roll
        float expected;
    };
    // The tilt has the opposite sign of the blend: 0.7 * 15 = 10.5 is passed in and a roll of
    // -10.5 comes out.
    const Case cases[] = {{"LeftRight", 0.7f, 2, -10.5f},
                          {"LeftRight", -0.7f, 2, 10.5f},
                          {"UpDown", 1.0f, 0, -15.0f},
                          {"UpDown", -1.0f, 0, 15.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.parameter << " " << c.blend);
        // Levelled before each case, so that an angle left by the previous one cannot pass for a
        // change on the other axis.
        wheel->setLocalEulerAngles(glm::vec3(0.0f));
        rig->TiltWheel(c.parameter, c.blend * 15);
        const glm::vec3 e = wheel->localEulerAngles();
        EXPECT_NEAR(signedAngle(e[c.axis]), c.expected, 1e-3);
        EXPECT_NEAR(signedAngle(e[2 - c.axis]), 0.0f, 1e-3) << "the other angles stay";
    }
    // The last case left the pitch at 15 degrees, so an ignored name must leave exactly that.
    rig->TiltWheel("Other", 30);
    EXPECT_NEAR(signedAngle(wheel->localEulerAngles().x), 15.0f, 1e-3) << "another name does nothing";
    rig->TiltWheelBoost(0.5f * 70);
    EXPECT_NEAR(wheel->localEulerAngles().x, 35.0f, 1e-3) << "boost pitch has the opposite sign of a jump";
    frames(30);  // half a second of spin at 300 degrees a second
    // 30 / 60 s * 300 = 150 degrees. One frame turns 5 degrees, so the tolerance of 6 allows for
    // one frame more or less.
    EXPECT_NEAR(wheel->child(0)->localEulerAngles().y, 150.0f, 6.0f);
}

TEST_F(WheelRigTest, HoverWheelRollsTowardItsSideAndLevelsWithBothFlagsOff) {
    HoverWheel* hw = nullptr;
    load([&](Scene& s) { hw = &s.createObject("w").addComponent<HoverWheel>(); });
    hw->SetTiltRight(true);
    // Six seconds are far more than the roll needs, so the exact 45 shows a limit and not a value
    // passed on the way.
    frames(60 * 6);
    EXPECT_FLOAT_EQ(hw->tiltAngle, 45.0f) << "held at 45";
    // Setting one side clears the other, so the two flags cannot pull against each other.
    hw->SetTiltLeft(true);
    EXPECT_FALSE(hw->tiltRight);
    frame();
    EXPECT_LT(hw->tiltAngle, 45.0f);
    // Now neither flag is set, and the angle goes to zero within a single frame instead of easing
    // back.
    hw->SetTiltLeft(false);
    frame();
    EXPECT_FLOAT_EQ(hw->tiltAngle, 0.0f);
    EXPECT_NEAR(glm::length(glm::vec3(hw->gameObject().localEulerAngles())), 0.0f, 1e-3);
}

using HoverTest = test::EngineFixture;

TEST_F(HoverTest, LiftFallsFromFullAtTheGroundToNothingAtFiveUnits) {
    struct Case {
        float height;
        float liftFraction;
    };
    // The fraction is 1 - height / 5, held at zero from five units up: 2.5 gives 0.5, 1 gives 0.8
    // and 8 gives 0.
    for (const Case& c : {Case{2.5f, 0.5f}, Case{5.0f, 0.0f}, Case{8.0f, 0.0f}, Case{1.0f, 0.8f}}) {
        SCOPED_TRACE(c.height);
        Engine e;
        RigidBody* body = nullptr;
        e.registerScene(0, "T", [&](Scene& s) {
            GameObject& ground = s.createObject("ground");
            ground.layer = 8;
            // The box is one unit high, so its centre at -0.5 puts its top at zero and the
            // object's y is its height above the ground.
            ground.setPosition({0, -0.5f, 0});
            ground.addComponent<BoxCollider>().size = {50, 1, 50};
            GameObject& o = s.createObject("hover");
            o.setPosition({0, c.height, 0});
            body = &o.addComponent<RigidBody>();
            body->mass = 2.0f;
            // Without gravity the lift is the only source of vertical speed.
            body->setUseGravity(false);
            HoverController& h = o.addComponent<HoverController>();
            h.hoverForce = 10;
            h.groundLayer = layerBit(8);
        });
        e.loadScene(0);
        e.frame(1.0f / 60);  // start
        e.frame(1.0f / 60);  // one hover update, then a physics step on the next frame
        // The first frames may already have moved the body. Speed and position are put back so
        // that the measured step starts at rest from the case's height.
        body->setVelocity(glm::vec3(0.0f));
        body->gameObject().setPosition({0, c.height, 0});
        float vy = 0;
        // A frame of 1/60 s is shorter than the 0.02 s physics step, so some frames run no step.
        // The loop stops at the first speed it sees; with no lift it runs all six frames and vy
        // must stay zero.
        for (int i = 0; i < 6 && vy == 0; ++i) {
            e.frame(1.0f / 60);
            vy = body->velocity().y;
        }
        // A force of hoverForce x fraction on mass 2 for one 0.02 s step.
        EXPECT_NEAR(vy, 10 * c.liftFraction / 2 * 0.02f, 0.2f * 10 * c.liftFraction / 2 * 0.02f + 1e-5);
    }
}

TEST_F(HoverTest, MissingRigidBodyIsLoggedAndNothingHappens) {
    // Capturing starts before the scene loads, so a message logged during start-up is caught as
    // well.
    LogCapture log;
    load([&](Scene& s) { s.createObject("no body").addComponent<HoverController>(); });
    frames(3);
    EXPECT_TRUE(log.contains("RigidBody component not found on the player's object"));
}

using PropsTest = test::EngineFixture;

TEST_F(PropsTest, NoPropUpToTwoHundredThenOneInFourPiecesStaysBare) {
    Props* props = nullptr;
    Distance* distance = nullptr;
    GameObject* piece = nullptr;
    load([&](Scene& s) {
        distance = &s.createObject("level").addComponent<Distance>();
        piece = &s.createObject("piece");
        // Kept inactive while it is put together, so that cycle() decides when the piece comes on.
        piece->setActive(false);
        props = &piece->addComponent<Props>();
        for (int i = 0; i < 3; ++i) {
            GameObject& p = s.createObject("prop" + std::to_string(i), piece);
            p.setActive(false);
            props->props.push_back(p);
        }
    });
    // A fixed seed gives the same draws on each run, so the shares checked below do not vary.
    Random::seedAll(5);
    LogCapture log;
    // A piece chooses its prop when it is switched on, so it has to go off and on again. The props
    // are hidden first, or the last choice would still count.
    auto cycle = [&] {
        for (auto& p : props->props) p->setActive(false);
        piece->setActive(false);
        piece->setActive(true);
    };
    distance->distanceCovered = 200.0f;
    for (int i = 0; i < 50; ++i) cycle();
    for (auto& p : props->props) EXPECT_FALSE(p->activeSelf()) << "exactly 200 shows no prop";
    EXPECT_FALSE(log.contains("Not spawning Prop"));

    distance->distanceCovered = 200.5f;
    int counts[4] = {0, 0, 0, 0};  // prop 0, 1, 2, none
    const int n = 4000;
    for (int i = 0; i < n; ++i) {
        cycle();
        // 3 stands for a bare piece and remains when no prop is active.
        int shown = 3;
        for (int k = 0; k < 3; ++k)
            if (props->props[static_cast<std::size_t>(k)]->activeSelf()) shown = k;
        ++counts[shown];
    }
    // The four shares add up to one, with the first prop rarer than the other two. Of 4000 pieces
    // about 800 show it, and 0.03 allows 120 either way.
    EXPECT_NEAR(counts[0] / double(n), 0.20, 0.03);
    EXPECT_NEAR(counts[1] / double(n), 0.275, 0.03);
    EXPECT_NEAR(counts[2] / double(n), 0.275, 0.03);
    EXPECT_NEAR(counts[3] / double(n), 0.25, 0.03);
    // Each bare piece logs exactly one message, so the log must agree with the count.
    EXPECT_EQ(log.count("Not spawning Prop: "), counts[3]);
}

}  // namespace
}  // namespace kv
