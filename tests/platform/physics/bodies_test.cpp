// Rigid bodies as the vehicle uses them: gravity that can be switched, forces of the four kinds,
// resting on the track without falling asleep, teleports by other code, and bodies that come and go.
#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics_fixture.h"
#include "platform/core/log.h"

namespace kv::test {
namespace {

using BodyTest = PhysicsFixture;

// The w of a unit quaternion is the cosine of half the turn, so w = 0.7071 gives acos 45 degrees,
// doubled to 90. The abs treats q and -q, which are the same rotation, alike; the min keeps a w
// rounded to just above 1 from making acos return NaN.
float angleFromIdentity(const glm::quat& q) {
    return glm::degrees(2.0f * std::acos(std::min(1.0f, std::abs(q.w))));
}

TEST_F(BodyTest, FallsUnderGravityOnlyWhileItIsSwitchedOn) {
    load([](Scene& s) { addBody(s, "Car", {0, 10, 0}, {1, 1, 1}, 1.0f, /*gravity=*/false); });
    // With no force acting, nothing may drift, so the two checks below compare exactly instead of
    // within a tolerance.
    steps(25);
    EXPECT_EQ(object("Car").position(), glm::vec3(0, 10, 0));
    EXPECT_EQ(body("Car").velocity(), glm::vec3(0));

    body("Car").setUseGravity(true);
    steps(25);  // half a second
    EXPECT_NEAR(body("Car").velocity().y, -9.81f * 0.5f, 1e-3);
    // The wide tolerance covers stepping error. The formula gives a fall of 1.226, but if each
    // step updates velocity before position, 25 steps fall 9.81 * 0.0004 * 325 = 1.275.
    EXPECT_NEAR(object("Car").position().y, 10.0f - 0.5f * 9.81f * 0.25f, 0.1f);

    body("Car").setUseGravity(false);
    // Taken after gravity goes off and before the next step, so 10 steps at this speed must cover
    // exactly v.y * 0.2 s.
    const glm::vec3 v = body("Car").velocity();
    const float y = object("Car").position().y;
    steps(10);
    EXPECT_NEAR(body("Car").velocity().y, v.y, 1e-5);  // coasts on
    EXPECT_NEAR(object("Car").position().y, y + v.y * 0.2f, 1e-3);
}

TEST_F(BodyTest, WorldGravityReachesOnlyBodiesThatUseIt) {
    load([](Scene& s) {
        addBody(s, "Heavy", {0, 10, 0}, {1, 1, 1});
        addBody(s, "Floating", {5, 10, 0}, {1, 1, 1}, 1.0f, false);
        // Set while the scene is still being built, so world gravity has to survive until the
        // bodies wake: 10 steps at -20 give -4.
        s.system<PhysicsWorld>().setGravity({0, -20, 0});
    });
    steps(10);
    EXPECT_NEAR(body("Heavy").velocity().y, -20.0f * 0.2f, 1e-3);
    EXPECT_EQ(body("Floating").velocity(), glm::vec3(0));
    EXPECT_EQ(world().gravity(), glm::vec3(0, -20, 0));
}

TEST_F(BodyTest, LandsRestsAndStaysAwakeOnAStaticBox) {
    load([](Scene& s) {
        addBox(s, "Ground", {0, 0, 0}, {10, 1, 10});  // top face at 0.5
        addBody(s, "Car", {0, 3, 0}, {1, 1, 1});
    });
    steps(150);  // three seconds: longer than it takes a resting body to be put to sleep by default
    // The ground's top at 0.5 plus half the car's height puts its centre at 1.0.
    EXPECT_NEAR(object("Car").position().y, 1.0f, 0.05f);
    EXPECT_LT(glm::length(body("Car").velocity()), 0.05f);
    steps(100);
    EXPECT_NEAR(object("Car").position().y, 1.0f, 0.05f) << "it sank into the track";

    // A jump from rest must take at once, and the body must move on the next step.
    body("Car").addForce({0, 15, 0}, ForceMode::VelocityChange);
    // Read before any step: a VelocityChange must show in velocity() straight away.
    EXPECT_NEAR(body("Car").velocity().y, 15.0f, 1e-4);
    steps(1);
    // One step at 15 lifts the car by 0.3 from its rest at 1.0, less about 0.004 for gravity. A
    // body that slept through the step would still be at 1.0.
    EXPECT_GT(object("Car").position().y, 1.25f);
    EXPECT_GT(body("Car").velocity().y, 14.0f);
}

// One upward push and the y velocity it must give, both right after addForce and after a further
// step.
struct InstantCase {
    ForceMode mode;
    float mass;
    float push;
    float expectedVelocity;
};

TEST_F(BodyTest, InstantaneousPushesChangeVelocityAtOnce) {
    const std::vector<InstantCase> cases = {
        {ForceMode::VelocityChange, 1.0f, 15.0f, 15.0f},
        {ForceMode::VelocityChange, 5.0f, 15.0f, 15.0f},  // ignores mass
        {ForceMode::Impulse, 1.0f, 15.0f, 15.0f},
        {ForceMode::Impulse, 5.0f, 15.0f, 3.0f},  // divided by mass
        {ForceMode::Impulse, 0.5f, 15.0f, 30.0f},
    };
    Scene& s = loadEmpty();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const InstantCase& c = cases[i];
        // The scene is already loaded here and addBody writes the mass after adding the component,
        // so the first addForce must use that late value: an impulse of 15 on mass 5 gives 3. The
        // bodies stand 3 apart along x and move along y, so they never touch.
        RigidBody& rb =
            addBody(s, "Body" + std::to_string(i), {float(i) * 3, 5, 0}, {1, 1, 1}, c.mass, false);
        rb.addForce({0, c.push, 0}, c.mode);
        EXPECT_NEAR(rb.velocity().y, c.expectedVelocity, 1e-4) << "case " << i;
        steps(1);
        // The same value again after a step shows that the push is not applied a second time by
        // the step itself.
        EXPECT_NEAR(rb.velocity().y, c.expectedVelocity, 1e-4) << "case " << i;
        EXPECT_NEAR(rb.gameObject().position().y, 5.0f + c.expectedVelocity * stepTime, 1e-4) << "case " << i;
    }
}

// One push along x and what it adds per step: amount * 0.02 s, divided by mass for Force. For
// example 10 / 4 * 0.02 = 0.05.
struct ContinuousCase {
    ForceMode mode;
    float mass;
    float amount;
    float velocityPerStep;  // what one step of 0.02 s adds
};

TEST_F(BodyTest, ContinuousPushesActDuringTheNextStepOnly) {
    const std::vector<ContinuousCase> cases = {
        {ForceMode::Acceleration, 1.0f, 10.0f, 0.2f},
        {ForceMode::Acceleration, 4.0f, 10.0f, 0.2f},  // ignores mass
        {ForceMode::Force, 1.0f, 10.0f, 0.2f},
        {ForceMode::Force, 4.0f, 10.0f, 0.05f},  // divided by mass
    };
    Scene& s = loadEmpty();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const ContinuousCase& c = cases[i];
        // Spaced along z because the pushes go along x; the unit boxes travel side by side without
        // meeting.
        RigidBody& rb =
            addBody(s, "Body" + std::to_string(i), {0, 5, float(i) * 3}, {1, 1, 1}, c.mass, false);
        rb.addForce({c.amount, 0, 0}, c.mode);
        EXPECT_EQ(rb.velocity().x, 0.0f) << "case " << i << ": a continuous push must wait for the step";
        steps(1);
        EXPECT_NEAR(rb.velocity().x, c.velocityPerStep, 1e-5) << "case " << i;
        // No new push is given here, so an unchanged velocity proves that the first one was
        // cleared after its step.
        steps(1);
        EXPECT_NEAR(rb.velocity().x, c.velocityPerStep, 1e-5) << "case " << i << ": applied twice";
        // Pushes given in several frames before one step add up.
        rb.addForce({c.amount, 0, 0}, c.mode);
        rb.addForce({c.amount, 0, 0}, c.mode);
        steps(1);
        // One share from the first push and two from the pair: 0.2 per step becomes 0.6.
        EXPECT_NEAR(rb.velocity().x, 3 * c.velocityPerStep, 1e-5) << "case " << i;
    }
}

TEST_F(BodyTest, RelativePushesFollowTheBodysOwnAxes) {
    load([](Scene& s) {
        RigidBody& rb = addBody(s, "Car", {0, 5, 0}, {1, 1, 1}, 2.0f, false);
        rb.gameObject().setEulerAngles({0, 90, 0});  // its forward is world +x
    });
    RigidBody& rb = body("Car");
    // With the car turned 90 degrees about up, its local z becomes world x while y stays, so local
    // (0, 14, 7) must arrive as world (7, 14, 0). Neither mode used here depends on the mass of 2.
    rb.addRelativeForce({0, 14, 7}, ForceMode::VelocityChange);
    EXPECT_NEAR(rb.velocity().x, 7.0f, 1e-4);
    EXPECT_NEAR(rb.velocity().y, 14.0f, 1e-4);
    EXPECT_NEAR(rb.velocity().z, 0.0f, 1e-4);
    rb.addRelativeForce({0, -10, 0}, ForceMode::Acceleration);  // pressed down along its own down axis
    steps(1);
    EXPECT_NEAR(rb.velocity().y, 14.0f - 0.2f, 1e-4);
}

// The builder runs before the bodies wake. Instant pushes must already be part of the velocity on
// waking, and continuous ones must wait for the first step.
TEST_F(BodyTest, ValuesGivenBeforeTheSceneWakesAreKept) {
    load([](Scene& s) {
        RigidBody& rb = addBody(s, "Car", {0, 5, 0}, {1, 1, 1}, 2.0f, false);
        rb.setVelocity({2, 0, 0});
        rb.addForce({0, 15, 0}, ForceMode::VelocityChange);
        rb.addForce({0, 0, 10}, ForceMode::Acceleration);
        rb.addForce({0, 0, 10}, ForceMode::Force);
    });
    // z is still 0 because the Acceleration and Force pushes have not had a step yet.
    EXPECT_EQ(body("Car").velocity(), glm::vec3(2, 15, 0));
    steps(1);
    // The two modes add up although they treat mass differently: 10 * 0.02 = 0.2 from Acceleration
    // and 10 / 2 * 0.02 = 0.1 from Force.
    EXPECT_NEAR(body("Car").velocity().z, 0.2f + 0.1f, 1e-5);
    EXPECT_NEAR(object("Car").position().x, 2 * stepTime, 1e-5);
    EXPECT_FALSE(body("Car").useGravity());
}

TEST_F(BodyTest, DragSlowsTheBody) {
    load([](Scene& s) {
        // The control body: without drag it must keep its speed, so any loss on the other one
        // comes from drag.
        addBody(s, "Free", {0, 5, 0}, {1, 1, 1}, 1.0f, false).setVelocity({10, 0, 0});
        RigidBody& rb = addBody(s, "Dragged", {0, 5, 5}, {1, 1, 1}, 1.0f, false);
        rb.setVelocity({10, 0, 0});
        rb.drag = 1.0f;
    });
    steps(50);
    EXPECT_NEAR(body("Free").velocity().x, 10.0f, 1e-4);
    // Drag 1 takes off roughly what e^-t would in a second.
    EXPECT_NEAR(body("Dragged").velocity().x, 10.0f * std::exp(-1.0f), 0.1f);
}

TEST_F(BodyTest, FrozenRotationKeepsABodyUprightWhenItLandsOnAnEdge) {
    // The free run is the control: it proves that this landing really tips a box, without which
    // the frozen run would show nothing.
    for (bool freeze : {false, true}) {
        load([freeze](Scene& s) {
            addBox(s, "Ground", {0, 0, 0}, {2, 1, 2});  // its edge at x = 1
            // The car spans x 0.8 to 1.8, so only 0.2 of it meets the ground and its centre lies
            // beyond the edge at 1.
            addBody(s, "Car", {1.3f, 2, 0}, {1, 1, 1}).freezeRotation = freeze;
        });
        // The bottom face falls one unit, about 0.45 s or 23 steps, which leaves some 12 steps for
        // tipping.
        steps(35);  // long enough to tip well over the edge, not long enough to tumble round
        const float angle = angleFromIdentity(object("Car").rotation());
        if (freeze) {
            EXPECT_LT(angle, 0.01f);
            steps(65);
            EXPECT_NEAR(object("Car").position().y, 1.0f, 0.01f) << "it should sit on the edge";
        } else {
            EXPECT_GT(angle, 30.0f) << "the corner landing did not tip it over";
        }
        engine.unloadScene();
    }
}

// A static box that moves (a recycled track tile) carries nothing from its old place: a body resting
// on it falls once it has gone, and one falling where it now stands lands on it, however it was moved.
TEST_F(BodyTest, AMovedStaticBoxHoldsABodyOnlyWhereItNowStands) {
    struct Move {
        const char* how;
        std::function<void(GameObject&, glm::vec3)> to;
    };
    const std::vector<Move> moves = {
        {"synced",
         [](GameObject& box, glm::vec3 at) {
             box.setPosition(at);
             box.getComponent<BoxCollider>()->syncTransform();
         }},
        {"recycled within the frame",
         [](GameObject& box, glm::vec3 at) {
             box.setActive(false);
             box.setPosition(at);
             box.setActive(true);
         }},
        {"away for steps",
         [this](GameObject& box, glm::vec3 at) {
             box.setActive(false);
             steps(15);
             box.setPosition(at);
             box.setActive(true);
         }},
    };
    // A ground and a body for each way, far enough apart never to meet.
    load([&](Scene& s) {
        for (std::size_t i = 0; i < moves.size(); ++i) {
            const float x = 100.0f * static_cast<float>(i);
            addBox(s, "Ground" + std::to_string(i), {x, 0, 0}, {10, 1, 10});  // top face at 0.5
            addBody(s, "Car" + std::to_string(i), {x, 3, 0}, {1, 1, 1});
        }
    });
    steps(100);
    for (std::size_t i = 0; i < moves.size(); ++i) {
        SCOPED_TRACE(moves[i].how);
        GameObject& ground = object("Ground" + std::to_string(i));
        GameObject& car = object("Car" + std::to_string(i));
        const float x = car.position().x;
        ASSERT_NEAR(car.position().y, 1.0f, 0.05f);

        moves[i].to(ground, {x, 0, 60});
        steps(50);
        const float fallen = car.position().y;
        EXPECT_LT(fallen, -2.0f) << "held up by the box where it stood";

        moves[i].to(ground, {x, fallen - 4.0f, 0});
        steps(150);
        EXPECT_NEAR(car.position().y, fallen - 3.0f, 0.05f) << "fell through the box";
        EXPECT_LT(glm::length(car.getComponent<RigidBody>()->velocity()), 0.05f);
    }
}

TEST_F(BodyTest, ATeleportedBodyKeepsItsVelocityAndGoesOnFromTheNewPlace) {
    load([](Scene& s) { addBody(s, "Car", {0, 1, 0}, {1, 1, 1}, 1.0f, false).setVelocity({10, 0, 0}); });
    steps(5);
    EXPECT_NEAR(object("Car").position().x, 1.0f, 1e-4);

    // Written straight to the object between steps, as other code would do it. The next step has
    // to start from this pose and not from the body's own last one, which would lead to x 1.2.
    object("Car").setPosition({0, 5, -3});
    object("Car").setEulerAngles({0, 90, 0});
    steps(1);
    const glm::vec3 p = object("Car").position();
    EXPECT_NEAR(p.x, 0.2f, 1e-4);
    EXPECT_NEAR(p.y, 5.0f, 1e-4);
    EXPECT_NEAR(p.z, -3.0f, 1e-4);
    // Velocity is in world space, so turning the object by 90 degrees must not turn its motion.
    EXPECT_NEAR(body("Car").velocity().x, 10.0f, 1e-4);
    EXPECT_NEAR(object("Car").eulerAngles().y, 90.0f, 1e-2);
}

TEST_F(BodyTest, ABodyUnderATransformedParentMovesInWorldSpace) {
    // The body's transform is relative to a moved, turned and scaled parent: the step must read and
    // write world poses, and the round trip through the parent must not stop the motion.
    load([](Scene& s) {
        GameObject& track = s.createObject("Track");
        track.setPosition({3, 0, 7});
        track.setEulerAngles({0, 30, 0});
        track.setLocalScale({2, 2, 2});
        GameObject& car = s.createObject("Car", &track);
        car.addComponent<BoxCollider>();
        car.addComponent<RigidBody>().setUseGravity(false);
        // World coordinates, despite the parent: the car starts one unit above the track's origin.
        car.setPosition({3, 1, 7});
        car.getComponent<RigidBody>()->setVelocity({0, 0, 10});
    });
    steps(50);
    const glm::vec3 p = object("Car").position();
    // One second at 10 along world z leads from 7 to 17 with x unchanged. Had the velocity
    // followed the track's 30 degree turn, the car would end near x 8 and z 15.7.
    EXPECT_NEAR(p.z, 17.0f, 1e-3);
    EXPECT_NEAR(p.x, 3.0f, 1e-3);
}

TEST_F(BodyTest, ADeactivatedBodyLeavesTheWorldAndComesBackWhereItWas) {
    load([](Scene& s) { addBody(s, "Car", {0, 50, 0}, {1, 1, 1}); });
    steps(10);
    const glm::vec3 v = body("Car").velocity();
    const glm::vec3 p = object("Car").position();
    // About -1.96 is expected after 0.2 s. Without a clear speed here, the later check that
    // velocity survives could pass on zeros.
    ASSERT_LT(v.y, -1.0f);

    object("Car").setActive(false);
    // Both counts must drop at once, with no step in between.
    EXPECT_EQ(world().bodyCount(), 0u);
    EXPECT_EQ(world().colliderCount(), 0u);
    steps(10);
    EXPECT_EQ(object("Car").position(), p);

    object("Car").setActive(true);
    EXPECT_EQ(world().bodyCount(), 1u);
    EXPECT_EQ(world().colliderCount(), 1u);
    // Exact, because the velocity is to be kept through the absence: neither reset nor changed by
    // the 10 steps spent away.
    EXPECT_EQ(body("Car").velocity(), v);
    steps(1);
    EXPECT_LT(object("Car").position().y, p.y);
}

TEST_F(BodyTest, CollidersOfADestroyedBodyStayBehindAsStaticOnes) {
    load([](Scene& s) { addBody(s, "Car", {0, 5, 0}, {1, 1, 1}, 1.0f, false).setVelocity({0, 0, 1}); });
    // Destroys the RigidBody component, not the object, so the box collider stays on "Car".
    engine.scene().destroy(body("Car"));
    steps(1);  // the frame's end destroys it
    EXPECT_EQ(world().bodyCount(), 0u);
    ASSERT_EQ(world().colliderCount(), 1u);
    steps(10);
    auto hit = world().raycast({0, 10, 0}, {0, -1, 0}, 20.0f, allLayers);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name, "Car");
    // Without gravity the box has stayed at height 5, so its top is at 5.5, which is 4.5 below the
    // ray's start.
    EXPECT_NEAR(hit->distance, 4.5f, 1e-3);
}

TEST_F(BodyTest, CollidersOnChildObjectsMoveWithTheBody) {
    load([](Scene& s) {
        RigidBody& rb = addBody(s, "Car", {0, 5, 0}, {1, 1, 1}, 1.0f, false);
        rb.setVelocity({0, 0, 10});
        addBox(s, "Wing", {2, 5, 0}, {1, 1, 1}, 0, false, &rb.gameObject());
    });
    // The child's collider must name the parent's body, just as the body's own collider does.
    EXPECT_EQ(body("Car").gameObject().getComponent<BoxCollider>()->attachedRigidBody(), &body("Car"));
    EXPECT_EQ(object("Wing").getComponent<BoxCollider>()->attachedRigidBody(), &body("Car"));
    EXPECT_EQ(world().colliderCount(), 2u);
    steps(10);  // two units along z: the wing now covers z 1.5 to 2.5
    auto hit = world().raycast({2, 10, 2.45f}, {0, -1, 0}, 20.0f, allLayers);
    ASSERT_TRUE(hit) << "the ray did not find the wing where it is now";
    EXPECT_EQ(hit->object->name, "Wing");
    EXPECT_NEAR(hit->point.y, 5.5f, 1e-3);
    // This ray and the one at 2.45 bracket the wing to within 0.05 at both ends. A wing lagging
    // one step would cover z 1.3 to 2.3, missing the first ray and stopping this one.
    EXPECT_FALSE(world().raycast({2, 10, 1.45f}, {0, -1, 0}, 20.0f, allLayers)) << "found where it was";
}

TEST_F(BodyTest, ARigidBodyAddedLaterTakesTheObjectsColliderAlong) {
    load([](Scene& s) {
        addBox(s, "Ground", {0, 0, 0}, {10, 1, 10});
        addBox(s, "Crate", {0, 3, 0}, {1, 1, 1});
    });
    steps(10);
    EXPECT_EQ(object("Crate").position().y, 3.0f);
    object("Crate").addComponent<RigidBody>();
    // Still two: the crate's collider passes to the new body instead of being registered a second
    // time.
    EXPECT_EQ(world().colliderCount(), 2u);
    steps(100);
    EXPECT_NEAR(object("Crate").position().y, 1.0f, 0.05f);
    EXPECT_EQ(world().raycast({0, 10, 0}, {0, -1, 0}, 20.0f, allLayers)->object->name, "Crate");
}

// A collider disabled when a body comes to its object stays out of the body (it does not hold the
// body up) until it is enabled again; enabled again within the same frame, it is part of the body.
TEST_F(BodyTest, ADisabledColliderJoinsABodyAddedLaterOnlyWhenEnabledAgain) {
    load([](Scene& s) {
        addBox(s, "Ground", {0, 0, 0}, {10, 1, 10});
        addBox(s, "Crate", {-2, 3, 0}, {1, 1, 1});
        addBox(s, "Barrel", {2, 3, 0}, {1, 1, 1});
        // Far below the ground, its top at -19.5, to catch the crate once its box is back.
        addBox(s, "Floor", {0, -20, 0}, {10, 1, 10});
    });
    steps(2);
    BoxCollider& crate = *object("Crate").getComponent<BoxCollider>();
    crate.setEnabled(false);
    object("Crate").addComponent<RigidBody>();
    BoxCollider& barrel = *object("Barrel").getComponent<BoxCollider>();
    barrel.setEnabled(false);
    object("Barrel").addComponent<RigidBody>();
    // No step has run since the barrel's box was disabled, so it must join the new body in time to
    // land.
    barrel.setEnabled(true);
    steps(60);
    // In 60 steps, 1.2 s, free fall takes the crate from 3 to about -4, while a box still in place
    // would have stopped it at 1.
    EXPECT_LT(object("Crate").position().y, -2.0f) << "a disabled collider held the body up";
    EXPECT_NEAR(object("Barrel").position().y, 1.0f, 0.05f) << "enabled again at once, it is the body's box";
    // The crate is now clear of the ground box and still well above the floor, so the box returns
    // without overlapping either.
    crate.setEnabled(true);
    steps(120);
    EXPECT_NEAR(object("Crate").position().y, -19.0f, 0.05f)
        << "enabled again, it lands the body on the floor";
}

TEST_F(BodyTest, AMasslessBodyIsWarnedAboutAndStillMoves) {
    // Must exist before load, since the warning may come as soon as the body wakes.
    LogCapture capture;
    load([](Scene& s) { addBody(s, "Feather", {0, 10, 0}, {1, 1, 1}, 0.0f); });
    steps(10);
    // Exactly one: the 10 steps must not repeat the warning.
    EXPECT_EQ(capture.count("RigidBody on 'Feather' has mass 0"), 1);
    // Bullet takes mass 0 to mean a static body, so the value cannot be handed on as it is; the
    // feather has to fall like any other body.
    EXPECT_NEAR(body("Feather").velocity().y, -9.81f * 0.2f, 1e-3) << "mass 0 must not make it static";
}

TEST_F(BodyTest, ASecondBodyLandsOnTheFirst) {
    load([](Scene& s) {
        addBox(s, "Ground", {0, 0, 0}, {10, 1, 10});
        addBody(s, "Lower", {0, 1.5f, 0}, {1, 1, 1}, 5.0f);
        addBody(s, "Upper", {0, 4, 0}, {1, 1, 1});
    });
    steps(150);
    EXPECT_NEAR(object("Lower").position().y, 1.0f, 0.05f);
    // Resting on the lower box, whose top is at 1.5, puts this centre at 2.0. Three seconds leave
    // time for both landings to settle.
    EXPECT_NEAR(object("Upper").position().y, 2.0f, 0.05f);
}

}  // namespace
}  // namespace kv::test
