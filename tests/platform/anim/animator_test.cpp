// The animation state machine: triggers, end actions, next states, parameters and motion curves,
// in game time, through the engine's frame.
#include <gtest/gtest.h>

#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "platform/anim/animator.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// Steps an engine frame by frame and reads the animator's state, clock, triggers and the pose of
// its object in between. vehicle() builds the machine several tests share; the others set up small
// machines of their own. Triggers are taken during a frame, so a test sets one, steps a single
// frame to enter the state at time 0, and counts further frames from there. Counter sits at the
// receiving end of onEnd, which makes it possible to tell an end action that ran once from one
// that ran again or not at all.
class Counter : public ComponentOf<Counter> {
public:
    int calls = 0;
    void count() { ++calls; }
};

class AnimatorTest : public test::EngineFixture {
protected:
    // The vehicle's machine: an idle loop, a short roll for each lane shift, three stunts, all back to
    // idle.
    Animator& vehicle(Scene& s) {
        GameObject& body = s.createObject("body");
        Animator& a = body.addComponent<Animator>();
        // Added first, and the state in which the tests find the machine without having called
        // play().
        a.addState("idle", 1.0f, true);
        a.addState("rollRight", 0.3f).next = "idle";
        a.addState("rollLeft", 0.3f).next = "idle";
        a.addState("flip", 0.8f).next = "idle";
        a.addState("spin", 0.8f).next = "idle";
        a.addState("barrel", 0.8f).next = "idle";
        a.addTransition("idle", "rightShift", "rollRight");
        a.addTransition("idle", "leftShift", "rollLeft");
        // With anyState as its source, a stunt can cut into a running roll, whereas the shifts
        // above have a transition from idle alone.
        a.addTransition(Animator::anyState, "stunt1", "flip");
        a.addTransition(Animator::anyState, "stunt2", "spin");
        a.addTransition(Animator::anyState, "stunt3", "barrel");
        return a;
    }
    float seconds(int n) const { return static_cast<float>(n) * frameTime; }
};

TEST_F(AnimatorTest, TriggersTakeTheirTransitionAndAreConsumed) {
    Animator* a = nullptr;
    load([&](Scene& s) { a = &vehicle(s); });
    frame();
    ASSERT_EQ(a->currentState(), "idle");

    struct Case {
        const char* trigger;
        const char* state;
    };
    for (Case c : {Case{"rightShift", "rollRight"}, Case{"leftShift", "rollLeft"}, Case{"stunt1", "flip"},
                   Case{"stunt2", "spin"}, Case{"stunt3", "barrel"}}) {
        // Puts the machine back to idle in each round: the state entered by the round before may
        // still be playing, and the shifts could not leave it.
        a->play("idle");
        a->setTrigger(c.trigger);
        EXPECT_TRUE(a->isTriggerSet(c.trigger));
        frame();
        EXPECT_EQ(a->currentState(), c.state) << c.trigger;
        EXPECT_FALSE(a->isTriggerSet(c.trigger)) << c.trigger << " was not consumed";
        // The frame that takes the trigger enters the state without advancing it, so the time of a
        // state is counted from the frame after.
        EXPECT_EQ(a->stateTime(), 0.0f) << "a new state starts from its beginning";
        frame();
        EXPECT_EQ(a->currentState(), c.state) << c.trigger << " fired twice";
    }
}

TEST_F(AnimatorTest, TriggerWithoutATransitionFromTheCurrentStateWaitsForOne) {
    Animator* a = nullptr;
    load([&](Scene& s) { a = &vehicle(s); });
    a->setTrigger("stunt2");
    frame();
    ASSERT_EQ(a->currentState(), "spin");
    // Lane shifts leave only from idle: during the stunt the trigger stays set ...
    a->setTrigger("rightShift");
    frames(10);
    EXPECT_EQ(a->currentState(), "spin");
    EXPECT_TRUE(a->isTriggerSet("rightShift"));
    // ... and is taken once the stunt is back in idle. Stunts may interrupt anything.
    frames(50);
    // 10 + 50 frames make 1 s. The 0.8 s spin is over after about 48 of them, and the 0.3 s roll
    // that follows lasts about 18 more, so it is still playing here.
    EXPECT_EQ(a->currentState(), "rollRight");
    a->setTrigger("stunt1");
    frame();
    EXPECT_EQ(a->currentState(), "flip");
    // The first reset meets a trigger that is not set and must do no harm; the second withdraws
    // one before a frame can take it. stunt3 would lead to barrel from any state, so staying in
    // flip shows that it is gone.
    a->resetTrigger("stunt3");
    a->setTrigger("stunt3");
    a->resetTrigger("stunt3");
    frame();
    EXPECT_EQ(a->currentState(), "flip") << "a reset trigger still fired";
}

TEST_F(AnimatorTest, NonLoopingStateEndsOnceAndGoesOnToNext) {
    Animator* a = nullptr;
    Counter* ended = nullptr;
    load([&](Scene& s) {
        a = &vehicle(s);
        ended = &a->gameObject().addComponent<Counter>();
        a->findState("rollRight")->onEnd.add(*ended, &Counter::count);
    });
    a->setTrigger("rightShift");
    frame();  // enters the roll
    int rollFrames = 0;
    // The cap of 60 frames turns a roll that never ends into a failed range check below instead of
    // an endless loop.
    while (a->currentState() == "rollRight" && rollFrames < 60) {
        EXPECT_EQ(ended->calls, 0) << "ended while still playing";
        frame();
        ++rollFrames;
    }
    // 0.3 s at 1/60 s is 18 frames; a floating sum may land the end one frame later.
    EXPECT_GE(rollFrames, 18);
    EXPECT_LE(rollFrames, 19);
    EXPECT_EQ(a->currentState(), "idle");
    EXPECT_EQ(ended->calls, 1);
    EXPECT_LT(a->stateTime(), 0.5f * frameTime)
        << "the next state starts with the overshoot, not a frame late";
    // Two more seconds take the 1 s idle loop past its own end twice, and the roll's end action
    // must stay silent through both.
    frames(120);
    EXPECT_EQ(ended->calls, 1) << "an end action ran again";
}

TEST_F(AnimatorTest, EndActionsRunOncePerPass) {
    // A loop passes its end at 0.5 s and at 1.0 s within the 1.3 s, which makes 2 calls. A state
    // that does not loop ends once, whether it then holds or goes on to its next state.
    struct Case {
        bool loop;
        const char* next;
        int expectedCalls;  // over 1.3 s of a 0.5 s state
        const char* finalState;
    };
    for (Case c : {Case{false, "", 1, "show"}, Case{true, "", 2, "show"}, Case{false, "rest", 1, "rest"}}) {
        // Each case runs in an engine of its own, so no time, state or call count carries over
        // from the case before.
        Engine local;
        Animator* a = nullptr;
        Counter* ended = nullptr;
        local.registerScene(0, "T", [&](Scene& s) {
            GameObject& o = s.createObject("screen");
            a = &o.addComponent<Animator>();
            ended = &o.addComponent<Counter>();
            Animator::State& show = a->addState("show", 0.5f, c.loop);
            show.next = c.next;
            show.onEnd.add(*ended, &Counter::count);
            // At 10 s this state outlasts the whole run, so it cannot end and blur the final
            // state.
            a->addState("rest", 10.0f);
        });
        local.loadScene(0);
        for (int i = 0; i < 13; ++i) local.frame(0.1f);
        EXPECT_EQ(ended->calls, c.expectedCalls) << "loop " << c.loop << " next '" << c.next << "'";
        EXPECT_EQ(a->currentState(), c.finalState);
        if (!c.loop && !*c.next) {
            // 0.8 s have passed since the end of the state, yet its time must stay at exactly 1
            // and not run past it.
            EXPECT_EQ(a->normalizedTime(), 1.0f) << "a state without next holds its end";
        }
    }
}

TEST_F(AnimatorTest, StatesRunInGameTime) {
    Animator* a = nullptr;
    load([&](Scene& s) { a = &vehicle(s); });
    engine.setTimeScale(0.5f);
    a->setTrigger("stunt1");
    // Only enters the flip; the 60 frames that follow are the ones that advance it.
    frame();
    frames(60);  // 1 s of real time is 0.5 s of game time: the 0.8 s flip is still playing
    EXPECT_EQ(a->currentState(), "flip");
    EXPECT_NEAR(a->stateTime(), 0.5f, 1e-3f);
    EXPECT_NEAR(a->normalizedTime(), 0.5f / 0.8f, 1e-3f);
    // 100 frames at half pace are about 0.83 s of game time, just past the flip's 0.8 s.
    frames(40);
    EXPECT_EQ(a->currentState(), "idle");
}

// The revive screen's exit: "shift" plays an animation that ends by hiding the screen. Shown again,
// the screen must start over, not replay the end of its exit or an old trigger.
TEST_F(AnimatorTest, EndActionThatHidesTheObjectLeavesItFreshForNextTime) {
    Animator* a = nullptr;
    load([&](Scene& s) {
        GameObject& screen = s.createObject("ReviveCanvas");
        a = &screen.addComponent<Animator>();
        a->addState("shown", 1.0f, true);
        a->addState("exit", 0.25f).next = "shown";
        a->addTransition("shown", "shift", "exit");
        // This action switches the object off while the animator is still in the middle of ending
        // the state, so the animator has to cope with being disabled from inside its own step.
        a->findState("exit")->onEnd.add(screen, [&screen] { screen.setActive(false); });
    });
    GameObject& screen = a->gameObject();
    a->setTrigger("shift");
    frames(3);
    EXPECT_EQ(a->currentState(), "exit");
    // 20 frames are about 0.33 s, enough to finish the 0.25 s exit that is already under way.
    frames(20);
    EXPECT_FALSE(screen.activeSelf());

    a->setTrigger("shift");  // fired at a hidden screen: must not carry over
    screen.setActive(true);
    // Checked without stepping a frame: activation itself must put the machine back to its first
    // state and drop the old trigger.
    EXPECT_EQ(a->currentState(), "shown");
    EXPECT_FALSE(a->isTriggerSet("shift"));
    // Half a second is twice the length of the exit, so a trigger that had survived would have
    // hidden the screen again by now.
    frames(30);
    EXPECT_TRUE(screen.activeSelf());
    EXPECT_EQ(a->currentState(), "shown");
}

TEST_F(AnimatorTest, FloatParametersAreKeptByNameAndUnknownOnesReadZero) {
    Animator* a = nullptr;
    load([&](Scene& s) { a = &vehicle(s); });
    EXPECT_EQ(a->getFloat("LeftRight"), 0.0f);
    a->setFloat("LeftRight", -0.7f);
    a->setFloat("UpDown", 1.0f);
    a->setFloat("LeftRight", 0.35f);
    EXPECT_EQ(a->getFloat("LeftRight"), 0.35f);
    EXPECT_EQ(a->getFloat("UpDown"), 1.0f);
    // Names are compared with their case: Leftright is a different, unknown parameter and reads 0
    // although LeftRight holds 0.35.
    EXPECT_EQ(a->getFloat("Leftright"), 0.0f);
    EXPECT_FALSE(a->isTriggerSet("never"));
    frames(3);
    EXPECT_EQ(a->getFloat("UpDown"), 1.0f) << "the machine must not touch blend values itself";
}

TEST_F(AnimatorTest, MotionPosesTheObjectFromItsRestPoseAndHandsItBack) {
    const glm::vec3 restPosition(1, 2, 3);
    const glm::quat restRotation = quatFromEuler({0, 30, 0});
    Animator* a = nullptr;
    load([&](Scene& s) {
        a = &vehicle(s);
        a->gameObject().setLocalPosition(restPosition);
        a->gameObject().setLocalRotation(restRotation);
        StateMotion& flip = a->findState("flip")->motion;
        // The curves are keyed in seconds of state time, so their last key matches the flip's
        // length of 0.8 s. A full turn and a hop that returns to 0 end in the rest pose, and
        // handing the object back causes no jump.
        flip.pitchDeg = AnimationCurve::linear(0, 0, 0.8f, 360);
        flip.offsetY = AnimationCurve{{0, 0}, {0.4f, 1.5f}, {0.8f, 0}};
        a->findState("rollRight")->motion.rollDeg = AnimationCurve{{0, 0}, {0.15f, -20}, {0.3f, 0}};
    });
    GameObject& body = a->gameObject();
    a->setTrigger("stunt1");
    frame();
    frames(24);  // 0.4 s into the flip: half a turn about the side axis, at the top of the hop
    // The motion is multiplied on the right of the rest rotation, so the flip turns about the
    // body's own side axis, already yawed by 30 degrees. At 0.4 s the linear curve gives 360 * 0.4
    // / 0.8 = 180 degrees.
    const glm::quat expected = restRotation * glm::angleAxis(glm::radians(180.0f), glm::vec3(1, 0, 0));
    // A quaternion and its negative describe the same rotation, so the absolute value of the dot
    // product is compared: 1 means equal.
    EXPECT_NEAR(std::abs(glm::dot(body.localRotation(), expected)), 1.0f, 1e-3f);
    EXPECT_NEAR(body.localPosition().y, restPosition.y + 1.5f, 1e-2f);
    EXPECT_FLOAT_EQ(body.localPosition().x, restPosition.x);

    // With the 24 frames before, this makes 0.9 s, past the end of the flip.
    frames(30);
    ASSERT_EQ(a->currentState(), "idle");
    // Compared exactly: the rest position itself has to come back, with no remainder of the
    // offsets.
    EXPECT_EQ(body.localPosition(), restPosition);
    EXPECT_NEAR(std::abs(glm::dot(body.localRotation(), restRotation)), 1.0f, 1e-6f);

    a->setTrigger("rightShift");
    frame();
    frames(9);  // 0.15 s: rolled fully
    // The 9 frames reach the middle key of the roll curve at 0.15 s, hence the -20 degrees.
    const glm::quat rolled = restRotation * glm::angleAxis(glm::radians(-20.0f), glm::vec3(0, 0, 1));
    EXPECT_NEAR(std::abs(glm::dot(body.localRotation(), rolled)), 1.0f, 1e-4f);

    // Once back at rest the animator leaves the object to other code.
    frames(30);
    body.setLocalPosition({9, 9, 9});
    frames(5);
    EXPECT_EQ(body.localPosition(), glm::vec3(9, 9, 9));
}

TEST_F(AnimatorTest, ClonedAnimatorCallsTheClonesListeners) {
    Animator* original = nullptr;
    Counter* originalCounter = nullptr;
    load([&](Scene& s) {
        GameObject& o = s.createObject("template");
        original = &o.addComponent<Animator>();
        originalCounter = &o.addComponent<Counter>();
        original->addState("idle", 1.0f, true);
        Animator::State& hop = original->addState("hop", 0.1f);
        hop.next = "idle";
        // Bound to the template's own Counter. Instantiating has to redirect it to the Counter on
        // the copy, or the copy's hop would be counted on the template.
        hop.onEnd.add(*originalCounter, &Counter::count);
        original->addTransition(Animator::anyState, "go", "hop");
    });
    GameObject& copy = engine.scene().instantiate(original->gameObject());
    Animator* cloned = copy.getComponent<Animator>();
    Counter* clonedCounter = copy.getComponent<Counter>();
    ASSERT_TRUE(cloned && clonedCounter);
    cloned->setTrigger("go");
    // One frame enters the hop and the other 11, about 0.18 s, carry it past its 0.1 s and into
    // idle.
    frames(12);
    EXPECT_EQ(cloned->currentState(), "idle");
    EXPECT_EQ(clonedCounter->calls, 1);
    EXPECT_EQ(originalCounter->calls, 0);
    // The trigger was set on the copy alone, so the template must not have moved.
    EXPECT_EQ(original->currentState(), "idle");
}

}  // namespace
}  // namespace kv
