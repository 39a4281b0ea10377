// The vehicle controller in the real run scene: input, track contact, boost, pickups and death.
#include <gtest/gtest.h>

#include "ads/ads_manager.h"
#include "garage/cash.h"
#include "platform/core/log.h"
#include "platform/levelkit/end_screen.h"
#include "platform/render/particles.h"
#include "run/pickups.h"
#include "support/run_fixture.h"
#include "track/track_tuning.h"

namespace kv {
namespace {

using MainPlayerTest = test::RunFixture;

TEST_F(MainPlayerTest, SwipesChangeLaneAndStopAtTheOuterLanesWhileTriggerAndBlendStillPlay) {
    settle();
    const float w = screen().x;
    ASSERT_EQ(runner->lane(), 2);
    swipe({0.1f * w, 0});
    EXPECT_EQ(runner->lane(), 3);
    frames(40);
    swipe({0.1f * w, 0});  // already rightmost
    EXPECT_EQ(runner->lane(), 3);
    EXPECT_EQ(player->anim->currentState(), "RightShift") << "the trigger still fires on the outer lane";
    EXPECT_GT(player->anim->getFloat("LeftRight"), 0.1f) << "and the blend still moves toward 0.7";
    frames(40);
    for (int i = 0; i < 3; ++i) {
        swipe({-0.1f * w, 0});
        frames(40);
    }
    EXPECT_EQ(runner->lane(), 1);
    EXPECT_NEAR(position().x, runner->laneCenterX(1), 1e-3);
    frames(60);
    EXPECT_NEAR(player->anim->getFloat("LeftRight"), 0.0f, 0.02f) << "the blend returns to neutral";
}

TEST_F(MainPlayerTest, SwipeOfExactly45DegreesCountsAsVertical) {
    settle();
    EXPECT_FALSE(isHorizontalSwipe({1, 1}));
    EXPECT_FALSE(isHorizontalSwipe({-1, 1}));  // 135 degrees
    EXPECT_FALSE(isHorizontalSwipe({-1, -1}));
    EXPECT_TRUE(isHorizontalSwipe({1.001f, 1}));
    swipe({60, 60});
    EXPECT_EQ(runner->lane(), 2) << "a 45-degree swipe must not change lane";
    EXPECT_GT(body->velocity().y, 5.0f) << "it jumps instead";
}

TEST_F(MainPlayerTest, SwipeLengthIsMeasuredInScreenWidths) {
    settle();
    const float w = screen().x;
    swipe({0, 0.009f * w});  // below the 1% threshold
    EXPECT_LT(body->velocity().y, 1.0f);
    swipe({0, 0.011f * w});
    EXPECT_GT(body->velocity().y, 5.0f);
}

TEST_F(MainPlayerTest, JumpOnlyOnTrackAndARefusedJumpFiresLaterInTheSameTouch) {
    settle();
    const float w = screen().x;
    swipe({0, 0.1f * w});
    EXPECT_GT(body->velocity().y, 10.0f) << "a velocity change of 15 up, less a few frames of pull";
    frames(10);
    ASSERT_FALSE(player->OnTrack());
    // A second swipe up while airborne is refused, but the finger keeps moving up until it lands.
    const glm::vec2 start = screen() * 0.5f;
    frameWith([&](Input& in) { in.touchDown(0, start); });
    int jumpedAt = -1;
    bool wasAirborneAfterRefusal = false;
    for (int f = 1; f < 240 && jumpedAt < 0; ++f) {
        const bool airborne = !player->OnTrack();
        const float vyBefore = body->velocity().y;
        frameWith([&](Input& in) { in.touchMove(0, start + glm::vec2(0, f * 2.0f)); });
        if (airborne && f > 5) wasAirborneAfterRefusal = true;
        if (body->velocity().y > vyBefore + 10) jumpedAt = f;
    }
    EXPECT_TRUE(wasAirborneAfterRefusal);
    EXPECT_GT(jumpedAt, 5) << "the armed touch jumps once the vehicle is back on the track";
}

TEST_F(MainPlayerTest, DropOnlyInTheAir) {
    settle();
    const float w = screen().x;
    swipe({0, -0.1f * w});
    EXPECT_GT(body->velocity().y, -2.0f) << "a drop on the track does nothing";
    swipe({0, 0.1f * w});
    frames(15);
    const float vy = body->velocity().y;
    swipe({0, -0.1f * w});
    EXPECT_LT(body->velocity().y, vy - 10.0f) << "a drop in the air pushes down by 12";
}

TEST_F(MainPlayerTest, DoubleTapBoostsAndSpendsTwoAThirdQuickTapDoesNot) {
    settle();
    runner->follow = false;  // no gems on the way
    player->boostUI->setBoostSliderValue(3.0f);
    tap();
    frames(3);
    tap();
    EXPECT_FALSE(player->canBoost);
    EXPECT_NEAR(charge(), 1.0f, 0.11f);
    EXPECT_NEAR(runner->followSpeed, player->speed * (1 + 2 * player->boost), 1e-3);
    frames(3);
    tap();  // the third tap counts 3
    EXPECT_NEAR(charge(), 1.0f, 0.11f);
}

TEST_F(MainPlayerTest, DoubleTapNeedsACharge) {
    settle();
    player->boostUI->setBoostSliderValue(1.9f);
    tap();
    frames(3);
    tap();
    EXPECT_TRUE(player->canBoost);
    EXPECT_NEAR(charge(), 1.9f, 0.11f);
}

TEST_F(MainPlayerTest, SpaceBoostsWithAnEmptyChargeAndTheBoostFadesOut) {
    settle();
    player->boostUI->setBoostSliderValue(0.0f);
    frameWith([](Input& in) { in.keyPress(Key::Space); });
    frameWith([](Input& in) { in.keyRelease(Key::Space); });
    EXPECT_FALSE(player->canBoost);
    EXPECT_NEAR(runner->followSpeed, player->speed * 2, 1e-3) << "strength 0.5 doubles the speed";
    drive(static_cast<int>(60 * 5.0f) - 4);
    EXPECT_NEAR(runner->followSpeed, player->speed * 2, 1e-3) << "full strength for the boost's duration";
    drive(15);  // a quarter of a second into the fade
    EXPECT_LT(runner->followSpeed, player->speed * 1.8f);
    EXPECT_GT(runner->followSpeed, player->speed * 1.2f);
    drive(30);
    ASSERT_TRUE(player->alive);
    EXPECT_TRUE(player->canBoost);
    EXPECT_FLOAT_EQ(runner->followSpeed, player->speed);
    EXPECT_FLOAT_EQ(player->wrapParticles->rateOverTime, 8.0f);
}

TEST_F(MainPlayerTest, ChargeRefillsByATenthASecondAlsoInSlowMotion) {
    runner->follow = false;  // no gems on the way
    frame();                 // the start-up step gives the vehicle's starting charge
    player->boostUI->setBoostSliderValue(0.0f);
    frames(60);
    EXPECT_NEAR(charge(), 0.1f, 1e-4);
    engine.setTimeScale(0.5f);
    const float before = charge();
    frames(121);
    EXPECT_NEAR(charge() - before, 0.1f, 1e-4);
}

// A gem placed in the vehicle's path, as the track would carry one.
GameObject& placeGem(Scene& s, glm::vec3 at) {
    GameObject& gem = s.createObject("TestGem");
    gem.tag = "Gems";
    gem.setPosition(at);
    gem.addComponent<Collectable>();
    gem.addComponentWith<BoxCollider>([](BoxCollider& b) {
        b.isTrigger = true;
        b.size = glm::vec3(1.5f);
    });
    return gem;
}

TEST_F(MainPlayerTest, GemAddsOneToTheWalletAndAFifthToTheChargeButNothingToAFullCharge) {
    settle();
    runner->follow = false;  // only the placed gems reach the vehicle
    const int gemsBefore = settings().getInt("gem");
    player->boostUI->setBoostSliderValue(1.0f);
    player->value = -100;  // keep the time refill out of the figures
    GameObject& gem = placeGem(engine.scene(), position());
    for (int i = 0; i < 30 && settings().getInt("gem") == gemsBefore; ++i) frame();
    EXPECT_EQ(settings().getInt("gem"), gemsBefore + 1);
    EXPECT_NEAR(charge(), 1.2f, 1e-4);
    frames(40);
    EXPECT_FALSE(gem.activeSelf()) << "the collected gem flies away and goes";

    player->boostUI->setBoostSliderValue(player->boostUI->boostSliderMax());
    placeGem(engine.scene(), position());
    for (int i = 0; i < 30 && settings().getInt("gem") == gemsBefore + 1; ++i) frame();
    EXPECT_EQ(settings().getInt("gem"), gemsBefore + 2) << "a full charge still counts the gem";
    EXPECT_FLOAT_EQ(charge(), player->boostUI->boostSliderMax());
}

void expectDead(MainPlayer& p, test::RunFixture& f) {
    EXPECT_FALSE(p.alive);
    EXPECT_FALSE(p.gravityActive);
    EXPECT_FLOAT_EQ(Engine::current().time().timeScale, 0.6f);
    EXPECT_FALSE(p.playerBody->activeSelf());
    EXPECT_TRUE(p.deathParticles->gameObject().activeSelf());
    EXPECT_FALSE(p.runner->follow);
    EXPECT_FALSE(p.rb->useGravity());
    EXPECT_TRUE(p.canvasController->reviveCanvas->activeSelf());
}

TEST_F(MainPlayerTest, LaserKillsTheVehicleAndTheInterstitialFollowsOncePerInstallation) {
    settle();
    GameObject& laser = engine.scene().createObject("TestLaser");
    laser.tag = "laser";
    laser.setPosition(position() + glm::vec3(0, 0, 4));
    laser.addComponentWith<BoxCollider>([](BoxCollider& b) {
        b.isTrigger = true;
        b.size = {4, 2, 0.5f};
    });
    for (int i = 0; i < 30 && player->alive; ++i) frame();
    ASSERT_EQ(player->deaths, 1);
    expectDead(*player, *this);
    const glm::vec3 frozenAt = position();
    frames(30);
    EXPECT_NEAR(glm::distance(position(), frozenAt), 0.0f, 1e-3) << "the dead vehicle stays where it died";
    EXPECT_EQ(settings().getInt("InGameInterstatial"), 0) << "the interstitial waits a second of game time";
    frames(80);  // 1 s of game time at 0.6 is about 100 frames
    EXPECT_EQ(settings().getInt("InGameInterstatial"), 1);
    AdsManager* ads = engine.scene().findComponent<AdsManager>();
    EXPECT_EQ(ads->interstitialsShown, 1);
    player->ShowInGameAd();
    EXPECT_EQ(ads->interstitialsShown, 1) << "once per installation";
}

TEST_F(MainPlayerTest, FallingThroughAGapKills) {
    settle();
    // Open a gap: every platform of the track goes.
    for (auto& o : engine.scene().objects())
        if (o->layer == 8) o->setActive(false);
    for (int i = 0; i < 600 && player->alive; ++i) frame();
    EXPECT_EQ(player->deaths, 1);
    expectDead(*player, *this);
}

TEST_F(MainPlayerTest, ReviveBringsTheVehicleBackAFifthSlowerAndHigher) {
    settle();
    const float speed = player->speed;
    player->Die();
    const float y = position().y;
    player->Revive();
    EXPECT_TRUE(player->alive);
    EXPECT_FLOAT_EQ(engine.time().timeScale, 1.0f);
    EXPECT_NEAR(player->speed, speed / 1.25f, 1e-4);
    EXPECT_FLOAT_EQ(runner->followSpeed, player->speed);
    EXPECT_NEAR(position().y, y + 100, 1e-3);
    EXPECT_TRUE(player->playerBody->activeSelf());
    EXPECT_FALSE(player->deathParticles->gameObject().activeSelf());
    EXPECT_FALSE(player->gravityActive) << "the down force waits until the track is found";
}

TEST_F(MainPlayerTest, DistanceGrowsByTheTrackCoveredOverAThousandEachFrameWhileAlive) {
    frame();
    float before = distance->distanceCovered;
    const float speed = player->speed;
    frame();
    EXPECT_NEAR(distance->distanceCovered - before, player->speed / 1000, 1e-4);
    EXPECT_GE(player->speed, speed);
    // A boost covers twice the track a frame, and counts so.
    settle();
    player->boostUI->setBoostSliderValue(0.0f);
    frameWith([](Input& in) { in.keyPress(Key::Space); });
    frameWith([](Input& in) { in.keyRelease(Key::Space); });
    ASSERT_NEAR(runner->followSpeed, player->speed * 2, 1e-3);
    before = distance->distanceCovered;
    frame();
    EXPECT_NEAR(distance->distanceCovered - before, player->speed * 2 / 1000, 1e-4);
    player->Die();
    const float atDeath = distance->distanceCovered;
    frames(10);
    EXPECT_FLOAT_EQ(distance->distanceCovered, atDeath);
}

TEST_F(MainPlayerTest, SpeedGrowsToTheTopSpeedAndNoFurther) {
    levelSpeed->changeOfSpeedRate = 2.0f;
    runner->follow = false;  // the speed grows all the same; the track's hazards stay away
    const float top = levelSpeed->runnerMaxSpeed;
    float highest = 0;
    frame();
    for (int i = 0; i < 60 * 60 && player->alive; ++i) {
        frame();
        highest = std::max(highest, player->speed);
    }
    EXPECT_GE(highest, top - 1e-3);
    EXPECT_LE(highest, top + 2.0f * 0.02f + 1e-3) << "at most one step past the top";
}

TEST_F(MainPlayerTest, RestartRebuildsTheTrackAndResetsSpeedAndBoost) {
    settle();
    levelSpeed->changeOfSpeedRate = 2.0f;
    frames(120);
    ASSERT_GT(player->speed, player->startSpeed);
    EndScreen::restartEvent().invoke();
    EXPECT_FLOAT_EQ(player->speed, player->startSpeed);
    EXPECT_FLOAT_EQ(runner->followSpeed, player->startSpeed);
    EXPECT_FLOAT_EQ(player->boost, 0.0f);
    EXPECT_TRUE(player->canBoost);
    EXPECT_LT(position().z, 1.0f);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// The run's own ramp and overhead bar, cloned from the track's templates onto the vehicle's lane.
GameObject& placeFromTemplate(Scene& s, const std::string& name, glm::vec3 at) {
    GameObject* source = s.findIncludingInactive(name);  // the template comes before its clones
    EXPECT_NE(source, nullptr) << name;
    GameObject& o = s.instantiate(*source);
    // Off while it moves: a static volume takes its place when it is switched on.
    o.setActive(false);
    o.setPosition(at);
    o.setActive(true);
    return o;
}

struct DropCase {
    float speed;
    bool ramp, drop, survives;
};

class DropUnderTheBarTest : public test::RunFixture, public testing::WithParamInterface<DropCase> {};

// A ramp throws the vehicle up; the bar after it meets a vehicle still in the air, and passes over
// one that dropped after take-off or never left the track.
TEST_P(DropUnderTheBarTest, OnlyAFlightMeetsTheBar) {
    const DropCase c = GetParam();
    settle();
    player->SetSpeed(c.speed);
    levelSpeed->runnerMaxSpeed = c.speed;
    const glm::vec3 start = position();
    const float rampZ = start.z + c.speed;  // a second ahead, inside the first pieces that hold no hazards
    const float barZ = rampZ + builtInTrackTuning().dropDistance;  // the run scene plays the shipped tuning
    if (c.ramp) placeFromTemplate(engine.scene(), "Ramp", {start.x, 0.0f, rampZ});
    placeFromTemplate(engine.scene(), "OverheadBar", {start.x, 0.0f, barZ});
    bool thrown = false, dropped = false;
    while (player->alive && position().z < barZ + 10.0f) {
        const bool inTheAir = !player->OnTrack() && position().y > 1.5f;
        thrown = thrown || inTheAir;
        if (c.drop && inTheAir && !dropped) {
            dropped = true;
            swipe({0.0f, -0.1f * screen().x});
        } else {
            frame();
        }
    }
    EXPECT_EQ(thrown, c.ramp);
    EXPECT_EQ(player->alive, c.survives) << "at z " << position().z << ", the bar at " << barZ;
}

INSTANTIATE_TEST_SUITE_P(Speeds, DropUnderTheBarTest,
                         testing::Values(DropCase{50, true, false, false}, DropCase{50, true, true, true},
                                         DropCase{60, true, false, false}, DropCase{60, true, true, true},
                                         DropCase{60, false, false, true}));

// However fast it comes down (a late drop, a revive's fall), the hull stops on the deck: one sunk into
// it would meet the face of the next platform, which kills as a blow against the track's side.
TEST_F(MainPlayerTest, AFastFallStopsOnTheDeckInsteadOfSinkingIntoIt) {
    settle();
    runner->follow = false;  // it stands still, just before the start of the next platform
    const float cell = LevelGenerator::instance()->cellLength();
    const float boundary =
        (std::floor((position().z - LevelGenerator::instance()->trackStart) / cell) + 1.0f) * cell +
        LevelGenerator::instance()->trackStart;
    for (const float speed : {20.0f, 40.0f, 70.0f}) {
        SCOPED_TRACE(testing::Message() << "falling at " << speed);
        player->gameObject().setPosition({position().x, 4.0f, boundary - 0.6f});
        body->setVelocity({0.0f, -speed, 0.0f});
        float lowest = position().y;
        for (int i = 0; i < 60 && player->alive; ++i) {
            frame();
            lowest = std::min(lowest, position().y);
        }
        ASSERT_TRUE(player->alive);
        EXPECT_GT(lowest, 0.3f) << "sank into the deck";
        EXPECT_NEAR(position().y, MainPlayer::restHeight, 0.05f);
    }
}

// A crash in a lane with a gap or a laser where the revived vehicle would come down: it comes down on
// open track over the passable line instead and lives on without any input.
TEST_F(MainPlayerTest, ARevivedVehicleComesDownOnOpenTrackOverThePassableLine) {
    settle();
    LevelGenerator* level = LevelGenerator::instance();
    const float gravity = -engine.scene().system<PhysicsWorld>().gravity().y;
    int revives = 0;
    for (int f = 0; f < 3000 && revives < 3; ++f) {
        drive(1);
        ASSERT_TRUE(player->alive) << "frame " << f << " at z " << position().z << " after " << revives
                                   << " revives";
        if (!player->OnTrack() || runner->changingLane()) continue;
        // Where a revived vehicle would come down if nothing changed, and a lane with a hazard there.
        const float z = position().z;
        const float fall = std::sqrt(2.0f * (position().y + 100.0f - MainPlayer::restHeight) / gravity);
        const float landing = z + runner->followSpeed / 1.25f * fall;
        int hazardLane = 0;
        for (int lane = 1; lane <= level->laneCount(); ++lane)
            for (float at = landing - 5.0f; at < landing + 20.0f; at += 2.0f)
                if (const TrackCell* cell = level->cellAt(at))
                    if (!cell->has(cell->ground, lane) || cell->has(test::lasersOf(*cell), lane))
                        hazardLane = lane;
        if (hazardLane == 0) continue;
        // The crash happened in that lane.
        glm::vec3 at = position();
        at.x = level->laneCenterX(hazardLane);
        player->gameObject().setPosition(at);
        runner->setLane(hazardLane);
        runner->syncFromTransform();
        player->Die();
        frames(30);
        player->Revive();
        frames(static_cast<int>((fall + 1.5f) / frameTime));
        EXPECT_TRUE(player->alive) << "revive " << revives << " from lane " << hazardLane << " at z " << z;
        EXPECT_TRUE(player->OnTrack()) << "revive " << revives;
        ++revives;
    }
    EXPECT_EQ(revives, 3);
}

}  // namespace
}  // namespace kv
