// The showcase's staging: turning it with a drag that starts on it, the gyroscope's slight turn, and the
// camera rig's move at a browse press.
#include <gtest/gtest.h>

#include "garage/garage_presentation.h"
#include "platform/anim/animator.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// Tests the staging in small scenes built by hand: a box turned by touches, an object turned by
// the gyroscope and a camera rig that backs off and returns. Touches reach the components through
// Input, which has to be filled between its beginFrame and the engine's frame, and frameWith keeps
// that order. The results are read from the objects' angles and positions after each frame. The
// layer number gets its meaning in SetUp, where it is given the name TouchRotate looks for.
constexpr int rotateLayer = 9;

class TouchRotateTest : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // Named before the scene is built, so the layer is known by this name when TouchRotate is
        // created.
        nameLayer(rotateLayer, TouchRotate::layerName);
        load([this](Scene& s) {
            s.system<PhysicsWorld>();
            GameObject& eye = s.createObject("Main Camera");
            eye.setPosition({0.0f, 0.0f, -10.0f});
            eye.addComponent<Camera>();
            GameObject& showcase = s.createObject("Showcase");
            showcase.layer = rotateLayer;
            // The yaw the tests measure against: a showcase left alone stays at 10, and a drag to
            // the right raises it to 30 at most.
            showcase.setEulerAngles({0.0f, 10.0f, 0.0f});
            showcase.addComponentWith<BoxCollider>([](BoxCollider& b) { b.size = glm::vec3(2.0f); });
            turn = &showcase.addComponent<TouchRotate>();
        });
        object = &turn->gameObject();
        frame();
    }
    // Plays one frame with touches in it. beginFrame opens the frame's input and events fills it,
    // so that engine.frame then runs the components with these touches in place.
    template <class Events>
    void frameWith(Events events) {
        Input::current().beginFrame(engine.time().unscaledTime);
        events(Input::current());
        engine.frame(frameTime);
    }
    float yaw() const { return object->eulerAngles().y; }
    glm::vec2 centre() const { return Input::current().screenSize() * 0.5f; }

    TouchRotate* turn = nullptr;
    GameObject* object = nullptr;
};

TEST_F(TouchRotateTest, ARayThroughTheObjectHitsItAndOneBesideItDoesNot) {
    EXPECT_TRUE(turn->IsTouchOnObject(centre()));
    EXPECT_FALSE(turn->IsTouchOnObject({40.0f, 40.0f}));
    // A camera that keeps its side-to-side view on a tall screen casts its rays through that view.
    Camera* camera = engine.scene().findComponent<Camera>();
    // Fitting keeps the horizontal view, so tan(vertical / 2) times the aspect must stay the same.
    // From 16:9 to 9:16 the tangent of the half angle grows by (16/9) squared, about 3.16.
    camera->fitAspect = 16.0f / 9.0f;
    const float wide = camera->verticalFieldOfView(16.0f / 9.0f);
    const float tall = camera->verticalFieldOfView(9.0f / 16.0f);
    EXPECT_FLOAT_EQ(wide, camera->fieldOfView);
    EXPECT_NEAR(std::tan(glm::radians(tall) / 2) * 9 / 16, std::tan(glm::radians(wide) / 2) * 16 / 9, 1e-4);
    // Both points are the middle of the right edge, on a tall and on a wide screen. Equal
    // directions give a dot product of 1.
    const Ray edge = camera->screenPointToRay({720.0f, 640.0f}, {720.0f, 1280.0f});
    const Ray wideEdge = camera->screenPointToRay({1280.0f, 360.0f}, {1280.0f, 720.0f});
    EXPECT_NEAR(glm::dot(edge.direction, wideEdge.direction), 1.0f, 1e-5f)
        << "the right edge sees the same line";
}

TEST_F(TouchRotateTest, ATouchThatBeganOffTheObjectDoesNotTurnItWhenItSlidesAcross) {
    // Whether a touch turns the showcase is settled where it goes down. The eleven moves that
    // follow cross the object without starting a drag.
    frameWith([&](Input& in) { in.touchDown(0, {100.0f, 360.0f}); });
    for (float x = 200.0f; x <= 1200.0f; x += 100.0f)
        frameWith([&](Input& in) { in.touchMove(0, {x, 360.0f}); });
    EXPECT_FALSE(turn->rotating());
    EXPECT_NEAR(yaw(), 10.0f, 1e-3f);
}

TEST_F(TouchRotateTest, ADragTurnsWithinTheLimitsAndACancelledTouchKeepsTheDragGoing) {
    turn->rotationSpeed = 30.0f;  // quick enough to reach the limit within the drag
    frameWith([&](Input& in) { in.touchDown(0, centre()); });
    ASSERT_TRUE(turn->rotating());
    float highest = 0.0f;
    for (int i = 1; i <= 20; ++i) {
        // Positions are absolute, so each frame moves the finger 5 pixels further, up to 100 right
        // of the centre.
        frameWith([&](Input& in) { in.touchMove(0, centre() + glm::vec2(5.0f * i, 0.0f)); });
        // The highest yaw of the whole drag is kept, so that a step past the limit is caught even
        // if a later frame brings it back.
        highest = std::max(highest, yaw());
    }
    EXPECT_GT(highest, 20.0f) << "a hundred pixels to the right turn it right";
    EXPECT_LE(highest, 30.0f + 1e-3f) << "but never past the highest yaw";

    // The second argument marks the touch as cancelled rather than lifted.
    frameWith([&](Input& in) { in.touchUp(0, true); });
    EXPECT_TRUE(turn->rotating()) << "a cancelled touch leaves the drag in progress";
    const float before = yaw();
    // A new touch far off the object: its moves still turn it, measured from the cancelled touch.
    frameWith([&](Input& in) { in.touchDown(0, {40.0f, 40.0f}); });
    frameWith([&](Input& in) { in.touchMove(0, {45.0f, 40.0f}); });
    // The finger itself moved 5 pixels to the right, yet the yaw falls: the distance runs from the
    // cancelled touch's last point, right of the centre, to x = 45.
    EXPECT_LT(yaw(), before);
    frameWith([&](Input& in) { in.touchUp(0); });
    EXPECT_FALSE(turn->rotating());
}

using GyroRotateTest = test::EngineFixture;

TEST_F(GyroRotateTest, TurnsWithinTenDegreesWhereThereIsAGyroscopeAndNeverWithout) {
    for (const bool gyroscope : {false, true}) {
        SCOPED_TRACE(gyroscope ? "with a gyroscope" : "without");
        // Set before the component exists, because it looks for a gyroscope once, at its start.
        Input::current().setGyro(gyroscope ? std::optional<glm::vec3>(glm::vec3(0.0f, -90.0f, 0.0f))
                                           : std::nullopt);
        GyroRotate* gyro = nullptr;
        load([&](Scene& s) { gyro = &s.createObject("pivot").addComponent<GyroRotate>(); });
        frame();
        // A gyroscope that turns up later does not wake a component that found none.
        Input::current().setGyro(glm::vec3(0.0f, -90.0f, 0.0f));
        float highest = 0.0f;
        for (int i = 0; i < 240; ++i) {
            frame();
            const float y = gyro->gameObject().eulerAngles().y;
            // Angles are read from 0 to 360, so a small turn the other way, say -5, comes back as
            // 355. Values from 180 up count as 0, or they would pass for a huge turn.
            highest = std::max(highest, y < 180.0f ? y : 0.0f);
        }
        EXPECT_EQ(gyro->gyroActive(), gyroscope);
        if (gyroscope) {
            EXPECT_GT(highest, 5.0f) << "the phone turning one way turns the showcase the other";
            EXPECT_LE(highest, 10.0f + 1e-3f);
        } else {
            // An exact comparison with no turn at all, the scalar part first. It holds only if the
            // component leaves the rotation alone.
            EXPECT_EQ(gyro->gameObject().rotation(), glm::quat(1, 0, 0, 0));
        }
        engine.unloadScene();
    }
}

class CameraAnimatorTest : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        load([this](Scene& s) {
            GameObject& rig = s.createObject("CameraRig");
            // The mark below differs in x and y too. The move must take only its depth, so the rig
            // has to keep 1 and 2 throughout.
            rig.setPosition({1.0f, 2.0f, 0.0f});
            GameObject& back = s.createObject("MoveTo");
            back.setPosition({0.0f, 0.0f, -2.0f});
            mover = &rig.addComponent<CameraAnimator>();
            mover->moveTo = back;
            Animator& anim = rig.addComponent<Animator>();
            anim.addState("Idle", 1.0f, true);
            // Shift lasts no time, so its end, and with it PlayMove, comes as soon as the state is
            // entered. The animator then returns to Idle, ready for the next trigger.
            anim.addState("Shift", 0.0f).next = "Idle";
            anim.findState("Shift")->onEnd.add(*mover, &CameraAnimator::PlayMove);
            anim.addTransition(Animator::anyState, CameraAnimator::shiftTrigger, "Shift");
            mover->anim = anim;
        });
        frame();
    }
    CameraAnimator* mover = nullptr;
};

TEST_F(CameraAnimatorTest, TheMoveBacksOffToTheMarkAndReturnsToDepthZero) {
    // The routine runs from here on and waits. It may not touch the rig until MoveCamera allows a
    // move.
    mover->startRoutine(mover->MoveObject());
    frames(10);
    EXPECT_EQ(mover->gameObject().position(), glm::vec3(1.0f, 2.0f, 0.0f)) << "no move was asked for";

    mover->MoveCamera();
    EXPECT_TRUE(mover->allowed);
    float deepest = 0.0f;
    int framesTaken = 0;
    // The limit of 600 frames keeps a move that does not end from hanging the test, and the check
    // after the loop then fails.
    while (mover->allowed && framesTaken < 600) {
        frame();
        deepest = std::min(deepest, mover->gameObject().position().z);
        ++framesTaken;
    }
    EXPECT_FALSE(mover->allowed);
    EXPECT_LE(deepest, -2.0f);
    // The rig may pass the mark by part of a step. At 4 units per second a frame of 1/60 s covers
    // about 0.07, well within the 0.2 allowed.
    EXPECT_GT(deepest, -2.2f);
    // Backing off 2 units at 4 per second, returning at 2: about 1.5 s.
    EXPECT_NEAR(framesTaken, 90, 4);
    // Compared exactly, so the return has to end on depth 0 itself and not a step's fraction
    // beside it.
    EXPECT_EQ(mover->gameObject().position(), glm::vec3(1.0f, 2.0f, 0.0f));
}

}  // namespace
}  // namespace kv
