// The lane runner: lanes kept in range, eased lane moves that take 1 / laneSwitchSpeed of game time,
// the follow switch, the restart position, and leaving y to physics.
#include "platform/levelkit/lane_runner.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/physics/physics.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// Drives a lane runner frame by frame in a small scene and compares the object's position with
// what lane, speed and time scale call for. Most tests build their runner through one helper,
// which loads a scene, writes the settings and runs a first frame, then change the lane or the
// follow switch and step on. Expected positions follow from frames of 1/60 s, so the number of
// frames run before each check is part of the test. The last test adds a rigid body to show how
// the runner shares the object with physics.
class LaneRunnerTest : public test::EngineFixture {
protected:
    // The settings are written while the scene is being built, so they are in place before the
    // first frame starts the component. The returned reference belongs to the scene just loaded;
    // fetch a new one after another call.
    LaneRunner& makeRunner(float switchSpeed = 5, int lanes = 3, int start = 2) {
        LaneRunner* made = nullptr;
        load([&](Scene& s) {
            GameObject& o = s.createObject("Vehicle");
            o.setPosition({0.0f, 1.0f, 0.0f});
            made = &o.addComponent<LaneRunner>();
            made->laneSwitchSpeed = switchSpeed;
            made->laneCount = lanes;
            made->startLane = start;
        });
        frame();  // start
        return *made;
    }
    glm::vec3 pos(const LaneRunner& r) const { return r.gameObject().position(); }
};

// `written` is the lane asked for and `expected` the one read back. Lanes count from 1, so 0 and
// negative values end at 1 and values above the count end at the last lane.
struct LaneCase {
    int laneCount, written, expected;
};

TEST_F(LaneRunnerTest, WrittenLaneIsKeptInsideTheLanes) {
    const LaneCase cases[] = {{3, 0, 1},  {3, -4, 1}, {3, 1, 1}, {3, 3, 3}, {3, 4, 3},
                              {3, 99, 3}, {5, 4, 4},  {5, 6, 5}, {1, 2, 1}};
    LaneRunner& r = makeRunner();
    for (const LaneCase& c : cases) {
        r.laneCount = c.laneCount;
        r.setLane(c.written);
        EXPECT_EQ(r.lane(), c.expected) << c.written << " of " << c.laneCount << " lanes";
    }
}

TEST_F(LaneRunnerTest, LanesLieSideBySideWithTheMiddleAtZero) {
    LaneRunner& r = makeRunner();
    EXPECT_FLOAT_EQ(r.laneCenterX(1), -5.0f);
    EXPECT_FLOAT_EQ(r.laneCenterX(2), 0.0f);
    EXPECT_FLOAT_EQ(r.laneCenterX(3), 5.0f);
    // With an even count no lane lies at zero: four lanes of width 2 have their centres at -3, -1,
    // 1 and 3.
    r.laneCount = 4;
    r.laneWidth = 2;
    EXPECT_FLOAT_EQ(r.laneCenterX(1), -3.0f);
    EXPECT_FLOAT_EQ(r.laneCenterX(4), 3.0f);
    EXPECT_FLOAT_EQ(pos(r).x, 0.0f) << "the runner starts on its start lane";
}

struct MoveCase {
    float switchSpeed, timeScale;
    int frames;  // frames of 1/60 s the move must take
};

TEST_F(LaneRunnerTest, LaneMoveTakesOneOverSwitchSpeedOfGameTimeAndIsEased) {
    // The frame count is 60 / (switch speed * time scale): 60 / 2 = 30, 60 / 5 = 12, and 60 / (2 *
    // 0.5) = 60.
    for (const MoveCase& c : {MoveCase{2, 1, 30}, MoveCase{5, 1, 12}, MoveCase{2, 0.5f, 60}}) {
        SCOPED_TRACE(testing::Message()
                     << "switch speed " << c.switchSpeed << ", time scale " << c.timeScale);
        LaneRunner& r = makeRunner(c.switchSpeed);
        engine.setTimeScale(c.timeScale);
        r.setLane(3);
        std::vector<float> xs;
        for (int i = 0; i < c.frames + 5; ++i) {
            frame();
            xs.push_back(pos(r).x);
        }
        // The engine outlives the case, so the scale is put back before the next runner is built.
        engine.setTimeScale(1);
        // `xs[i]` is the position after i + 1 frames, so this is one frame before the move is due
        // to end.
        EXPECT_LT(xs[c.frames - 2], 5.0f - 1e-3f) << "arrived early";
        EXPECT_NEAR(xs[c.frames - 1], 5.0f, 1e-4f) << "not arrived after 1 / laneSwitchSpeed";
        EXPECT_FLOAT_EQ(xs.back(), 5.0f);
        for (std::size_t i = 1; i < xs.size(); ++i) EXPECT_GE(xs[i], xs[i - 1]) << "frame " << i;
        // Eased: slower than a straight line at the start, faster before the end, halfway at half time.
        const int quarter = c.frames / 4, half = c.frames / 2;
        // For 30 frames the quarter is 7, so a straight line would be at 5 * 7 / 30 = 1.17. The
        // eased move must still be below 0.93 there and, by symmetry, above 4.07 seven frames
        // before its end.
        const float linearQuarter = 5.0f * static_cast<float>(quarter) / static_cast<float>(c.frames);
        EXPECT_LT(xs[quarter - 1], linearQuarter * 0.8f);
        EXPECT_GT(xs[c.frames - quarter - 1], 5.0f - linearQuarter * 0.8f);
        EXPECT_NEAR(xs[half - 1], 2.5f, 0.05f);
        EXPECT_FALSE(r.changingLane());
    }
}

TEST_F(LaneRunnerTest, ChangingLaneMidMoveStartsANewEasedMoveFromTheCurrentX) {
    LaneRunner& r = makeRunner(2);  // a move takes 30 frames
    r.setLane(3);
    frames(15);
    const float midway = pos(r).x;
    ASSERT_NEAR(midway, 2.5f, 0.05f);
    r.setLane(1);
    frame();
    // An eased start from where it was: no jump, and barely moving yet.
    EXPECT_NEAR(pos(r).x, midway, 0.05f);
    // With the frame above this makes 29 of the 30 frames. The way is now 7.5 long instead of 5,
    // but the duration stays the same.
    frames(28);
    EXPECT_GT(pos(r).x, -5.0f + 1e-3f) << "the new move must take its full time from the current x";
    frame();
    EXPECT_NEAR(pos(r).x, -5.0f, 1e-4f);
}

TEST_F(LaneRunnerTest, FollowsAlongZAtFollowSpeedAndStopsWhileFollowIsOff) {
    LaneRunner& r = makeRunner(2);
    r.followSpeed = 12;
    const glm::vec3 before = pos(r);
    frames(60);
    EXPECT_NEAR(pos(r).z - before.z, 12.0f, 1e-3f);
    EXPECT_FLOAT_EQ(pos(r).y, before.y) << "the runner must not write y";

    r.setLane(3);
    // Ten of the move's 30 frames, so the pause catches the object between two lanes.
    frames(10);
    const glm::vec3 paused = pos(r);
    r.follow = false;
    r.setLane(1);  // still written while paused, the way a dead vehicle's swipes still count
    frames(30);
    EXPECT_EQ(pos(r), paused) << "a runner that does not follow moved the object";
    EXPECT_EQ(r.lane(), 1);

    r.follow = true;
    frame();
    EXPECT_NEAR(pos(r).z, paused.z + 12.0f / 60.0f, 1e-3f) << "resumes from where it stopped";
    EXPECT_NEAR(pos(r).x, paused.x, 0.05f);
    // 41 frames since resuming are more than the 30 a full move takes, so the lane written during
    // the pause must be reached.
    frames(40);
    EXPECT_FLOAT_EQ(pos(r).x, -5.0f);
}

TEST_F(LaneRunnerTest, ResumingTakesOverWhereSomethingElsePutTheObject) {
    LaneRunner& r = makeRunner();
    frames(30);
    r.follow = false;
    r.gameObject().setPosition({0.0f, 100.0f, 40.0f});  // a revival lifts the vehicle
    frame();
    r.follow = true;
    frame();
    // One frame at the default speed of 10 adds 10 / 60 to the z set from outside. A runner that
    // went on from its own stored z would end up near 5 instead.
    EXPECT_NEAR(pos(r).z, 40.0f + 10.0f / 60.0f, 1e-3f);
    EXPECT_FLOAT_EQ(pos(r).y, 100.0f);
}

TEST_F(LaneRunnerTest, ResetToStartGoesBackToTheStartLaneAtTheBeginningOfTheTrack) {
    LaneRunner& r = makeRunner(2, 5, 4);
    r.startHeight = 1.5f;
    r.setLane(1);
    // 200 frames at speed 10 cover about 33 units, well past the 20 checked next.
    frames(200);
    ASSERT_GT(pos(r).z, 20.0f);
    r.resetToStart();
    EXPECT_EQ(r.lane(), 4);
    // The height comes from `startHeight`, not from the y of 1 the object was created with. Lane 4
    // of 5 is one lane right of the middle, so x is 5.
    EXPECT_EQ(pos(r), glm::vec3(r.laneCenterX(4), 1.5f, 0.0f));
    frame();
    EXPECT_FLOAT_EQ(pos(r).x, r.laneCenterX(4)) << "no leftover lane move after a restart";
}

// With a real rigid body: the runner moves x and z, physics owns y, and neither undoes the other.
TEST_F(LaneRunnerTest, RigidBodyFallsWhileTheRunnerCarriesIt) {
    LaneRunner* r = nullptr;
    RigidBody* body = nullptr;
    load([&](Scene& s) {
        GameObject& o = s.createObject("Vehicle");
        o.setPosition({0.0f, 20.0f, 0.0f});
        o.addComponent<BoxCollider>();
        body = &o.addComponent<RigidBody>();
        r = &o.addComponent<LaneRunner>();
        r->followSpeed = 30;
        r->laneSwitchSpeed = 2;
    });
    frame();
    const float z0 = pos(*r).z;
    r->setLane(3);
    // The lane move needs only the first 30 of these frames; the body falls for all 60.
    frames(60);
    const glm::vec3 p = pos(*r);
    EXPECT_LT(p.y, 20.0f - 3.0f) << "gravity did not act: the runner fought the body";
    EXPECT_LT(body->velocity().y, -5.0f) << "the body's fall speed was lost";
    // One frame at speed 30 is 0.5, so the tolerance admits a single extra frame but not two.
    EXPECT_NEAR(p.z - z0, 30.0f, 0.6f);  // the frame before the move started counts too
    EXPECT_NEAR(p.x, 5.0f, 1e-3f);
    EXPECT_NEAR(body->velocity().x, 0.0f, 1e-3f) << "sideways moves are teleports, not velocity";
}

}  // namespace
}  // namespace kv
