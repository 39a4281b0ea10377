// The revive offer: its price, its countdown and the once-per-installation interstitial.
#include <gtest/gtest.h>

#include "ads/ads_manager.h"
#include "online/leaderboard.h"
#include "run/pickups.h"
#include "run/revive.h"
#include "support/run_fixture.h"

namespace kv {
namespace {

// Each test runs in the loaded run scene with the vehicle held still, crashes it with Die and
// steps a frame so that the offer can show. From there it pays, revives directly or lets the
// countdown run out, then checks the wallet, the offer and the end panel.
class ReviveTest : public test::RunFixture {
protected:
    void SetUp() override {
        RunFixture::SetUp();
        ui = engine.scene().findComponent<ReviveUI>();
        revive = engine.scene().findComponent<Revive>();
        ads = engine.scene().findComponent<AdsManager>();
        ASSERT_NE(ui, nullptr);
        runner->follow = false;  // the run stands still: no gems, no hazards but the ones a test makes
        frames(2);
    }
    // Still true while the exit animation plays after a revive, so tests step 30 frames before
    // expecting false.
    bool offered() { return ui->gameObject().activeInHierarchy(); }
    bool endPanel() { return ui->leaderboardUI->activeInHierarchy(); }

    ReviveUI* ui = nullptr;
    Revive* revive = nullptr;
    AdsManager* ads = nullptr;
};

TEST_F(ReviveTest, FiftyGemsAtTheFirstCrashPayForTheReviveAndLeaveNothing) {
    // Exactly the first price: the wallet must reach 0, not merely drop. The 49-gem test covers
    // the other side of this limit.
    settings().setInt("gem", 50);
    player->Die();
    frame();
    ASSERT_TRUE(offered());
    EXPECT_EQ(ui->requiredGemsForRevive, 50);
    EXPECT_EQ(ui->gemsCount->text, "50");
    EXPECT_TRUE(ui->gemsButton->interactable);
    EXPECT_TRUE(ui->gemsButton->click());
    EXPECT_EQ(settings().getInt("gem"), 0);
    EXPECT_TRUE(player->alive);
    frames(30);
    EXPECT_FALSE(offered()) << "the exit animation closes the revive screen";
    EXPECT_FALSE(endPanel());
}

TEST_F(ReviveTest, AReviveOfAVehicleThatIsAliveDoesNothingAndCostsNothing) {
    settings().setInt("gem", 120);
    player->Die();
    frame();
    ASSERT_TRUE(ui->gemsButton->click());
    // Read after the paid revive, so its slowdown and lift are already included. Only a second
    // revive could push the values below out of range: another fifth off the speed, or another 100
    // units of height against the 50 allowed.
    const float speed = player->speed;
    const float height = position().y;
    frame();
    ASSERT_TRUE(offered()) << "the exit animation still shows the screen";
    // A second press on the still-shown button, and an advertisement that ends late.
    ui->gemsButton->click();
    player->Revive();
    EXPECT_EQ(settings().getInt("gem"), 70);
    EXPECT_NEAR(player->speed, speed, 0.1f) << "a fifth slower once (the run speeds up meanwhile)";
    EXPECT_LT(position().y, height + 50) << "lifted only once";
    EXPECT_NEAR(engine.time().timeScale, 1.0f, 1e-6);
}

TEST_F(ReviveTest, TheGemButtonAnswersOnlyWhenThePlayerCanPay) {
    settings().setInt("gem", 49);
    player->Die();
    frame();
    EXPECT_FALSE(ui->gemsButton->interactable);
    EXPECT_FALSE(ui->gemsButton->click());
    EXPECT_EQ(settings().getInt("gem"), 49);
    EXPECT_FALSE(player->alive);
}

TEST_F(ReviveTest, TheSecondCrashAsksOneHundredEvenAfterAnAdvertisementRevive) {
    settings().setInt("gem", 100);
    player->Die();
    frame();
    player->Revive();  // what a watched advertisement does in the run scene
    frames(30);
    ASSERT_FALSE(offered());
    player->Die();
    frame();
    // The price follows the number of crashes, not of purchases: the first revive here cost no
    // gems, yet the second offer doubles from 50 to 100.
    EXPECT_EQ(ui->requiredGemsForRevive, 100);
    EXPECT_TRUE(ui->gemsButton->interactable);
}

TEST_F(ReviveTest, CountdownLastsFiveSecondsOfGameTime) {
    struct Case {
        float timeScale;
        double realSeconds;
    };
    for (const Case& c : {Case{0.6f, 5.0 / 0.6}, Case{1.0f, 5.0}}) {
        SCOPED_TRACE(c.timeScale);
        ui->respawnCount = 0;
        // A panel left open by the previous case would end the wait loop before its first frame.
        ui->leaderboardUI->setActive(false);
        player->Die();
        // Set after Die, because the crash itself puts the game into slow motion at 0.6 and would
        // override an earlier value.
        engine.setTimeScale(c.timeScale);
        const double start = engine.time().unscaledTime;
        while (!endPanel() && engine.time().unscaledTime - start < 20) frame();
        // At 0.6, five game seconds take 5 / 0.6 = 8.33 real seconds; the tolerance is two frames.
        EXPECT_NEAR(engine.time().unscaledTime - start, c.realSeconds, 2.0 / 60);
        EXPECT_FALSE(offered());
        player->Revive();
    }
}

TEST_F(ReviveTest, ARevivedRunIsNeverEndedByARunningOutCountdown) {
    settings().setInt("gem", 50);
    player->Die();
    // In slow motion a frame is 0.6 / 60 = 0.01 s of game time, so 495 frames use up 4.95 of the 5
    // seconds. The 30 frames after the revive go well past the remainder.
    frames(495);  // a few frames of countdown left
    ASSERT_TRUE(ui->gemsButton->click());
    frames(30);
    EXPECT_FALSE(endPanel()) << "the end panel would post a run that goes on";
    EXPECT_TRUE(player->alive);
}

TEST_F(ReviveTest, TheInterstitialIsShownOncePerInstallationWhicheverPathComesFirst) {
    struct Case {
        const char* name;
        bool deathFirst;
    };
    for (const Case& c : {Case{"a crash first", true}, Case{"the menu control first", false}}) {
        SCOPED_TRACE(c.name);
        // Clears the stored flag, so each case starts as a new installation. The ads counter is
        // not reset, hence the difference from `before`.
        settings().deleteAll();
        const int before = ads->interstitialsShown;
        // The menu control's scene load is not what this test is about: it is cancelled each time.
        if (c.deathFirst) {
            player->Die();
            // 120 frames at 0.6 are 1.2 s of game time, enough to pass that second.
            frames(120);  // the crash's interstitial is due a second of game time later
            revive->OpenMainMenu();
            revive->cancelInvokes();
        } else {
            revive->OpenMainMenu();
            revive->cancelInvokes();
            player->Die();
            frames(120);
        }
        EXPECT_EQ(ads->interstitialsShown - before, 1);
        EXPECT_EQ(settings().getInt("InGameInterstatial"), 1);
        player->Revive();
        engine.setTimeScale(1.0f);
    }
}

TEST_F(ReviveTest, MainMenuControlLoadsTheMenuOneSecondOfGameTimeLater) {
    // An empty scene at index 0 gives the menu load a target; the run scene is index 1.
    engine.registerScene(0, "Menu", [](Scene&) {});
    player->Die();
    revive->OpenMainMenu();
    const double start = engine.time().time;
    while (engine.scene().buildIndex() == 1 && engine.time().time - start < 3) frame();
    EXPECT_EQ(engine.scene().buildIndex(), 0);
    EXPECT_NEAR(engine.time().time - start, 1.0, 1.5 / 60);
}

TEST_F(ReviveTest, TheEndPanelShowsTheRunsDistanceAndAddsItToTheLifetimeTotal) {
    settings().setInt("distance", 1000);
    // The fraction tells rounding from truncation: 152.9 shows as 153 and makes the total 1000 +
    // 153 = 1153, where cutting it off would give 1152.
    distance->distanceCovered = 152.9f;
    player->Die();
    while (!endPanel()) frame();
    LeaderBoardController* panel = engine.scene().findComponent<LeaderBoardController>();
    EXPECT_EQ(panel->runDistanceText->text, "153m") << "as the heads-up display rounds it";
    EXPECT_EQ(settings().getInt("distance"), 1153) << "the total takes the metres the run showed";
}

}  // namespace
}  // namespace kv
