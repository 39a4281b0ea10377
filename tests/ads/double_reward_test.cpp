// The double-reward offer after a claim, against a real korvela-server: the doubled payment in the
// reward's own currency, once, and the ring of five real seconds.
#include "ads/double_reward.h"

#include "ads/ads_manager.h"
#include "platform/store/settings_store.h"
#include "platform/ui/controls.h"
#include "rewards/achievements.h"
#include "scenes/scenes.h"
#include "support/ads_fixture.h"

namespace kv::test {
namespace {

// Loads the menu scene for each test and keeps pointers to the achievement manager and the offer.
// Both belong to the loaded scene, so they are valid only while it stays loaded.
class DoubleRewardTest : public AdsFixture {
protected:
    void SetUp() override {
        AdsFixture::SetUp();
        registerGameScenes(engine);
        engine.loadScene(0);
        // Gives the ads service frames to initialise and load, since the tests press the offer's
        // button soon afterwards.
        netFrames(6);
        manager = engine.scene().findComponent<AchievementManager>();
        offer = engine.scene().findComponent<DoubleReward>();
        ASSERT_TRUE(manager && offer);
    }
    Button* button(const std::string& name) {
        for (Button* b : engine.scene().findComponents<Button>(false))
            if (b->gameObject().name == name) return b;
        return nullptr;
    }
    // Leaves a single achievement in the list, so its button is Claim0, and sets it before the
    // panel opens. A failed ASSERT here ends only this helper, not the calling test.
    void claim(const AchievementDefinition& def) {
        manager->achievementHolder.achievementDefinitions = {def};
        ASSERT_TRUE(button("AchievementsButton")->click());
        ASSERT_NE(button("Claim0"), nullptr);
        ASSERT_TRUE(button("Claim0")->click());
    }
    AchievementManager* manager = nullptr;
    DoubleReward* offer = nullptr;
};

TEST_F(DoubleRewardTest, AnAdvertisementPaysTheClaimedRewardAgainInItsOwnCurrency) {
    struct Case {
        rewardType type;
        const char* paid;
        const char* untouched;
    } cases[] = {{rewardType::gem, "gem", "gear"}, {rewardType::key, "gear", "gem"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paid);
        settings().deleteAll();
        claim({achievementTask::duration, "", "free", 0, 50, c.type});
        EXPECT_EQ(settings().getInt(c.paid), 50);
        ASSERT_TRUE(offer->gameObject().activeInHierarchy());
        EXPECT_EQ(offer->_oldReward->text, "50");
        EXPECT_EQ(offer->_newReward->text, "100");
        ASSERT_TRUE(button("DoubleRewardButton")->click());
        ASSERT_TRUE(advertisement().showing());
        EXPECT_FALSE(offer->gameObject().activeInHierarchy())
            << "the offer closes as its advertisement starts";
        seconds(2.2f);
        ASSERT_TRUE(button("AdCloseButton")->click());
        EXPECT_EQ(settings().getInt(c.paid), 100);
        EXPECT_EQ(settings().getInt(c.untouched), 0);
        netFrames(3);
        EXPECT_EQ(button("DoubleRewardButton"), nullptr) << "one claim, one doubling";
        EXPECT_EQ(settings().getInt(c.paid), 100);
        button("CloseAchievementsButton")->click();
        netFrames(3);
    }
}

// Real seconds: an advertisement stands the game's time still (the time scale 0), and the offer must
// not wait behind it for as long as the player watches.
TEST_F(DoubleRewardTest, TheRingRunsFiveRealSecondsWhateverTheTimeScale) {
    for (const float scale : {1.0f, 0.0f}) {
        SCOPED_TRACE(scale);
        claim({achievementTask::duration, "", "free", 0, 7, rewardType::gem});
        engine.setTimeScale(scale);
        netFrames(290);
        EXPECT_TRUE(offer->gameObject().activeInHierarchy());
        EXPECT_NEAR(offer->reviveCounterImage->fillAmount(), 10.0f / 300.0f, 0.01f);
        netFrames(12);
        EXPECT_FALSE(offer->gameObject().activeInHierarchy());
        engine.setTimeScale(1.0f);
        button("CloseAchievementsButton")->click();
        netFrames(2);
        settings().deleteAll();
    }
    // Opening it again starts a fresh countdown.
    ASSERT_TRUE(button("AchievementsButton")->click());
    offer->gameObject().setActive(true);
    EXPECT_EQ(offer->reviveCounterImage->fillAmount(), 1.0f);
    EXPECT_EQ(offer->oldReward(), 7);
}

// The offer as a player meets it, in the real game: claim, WATCH AD, the advertisement to its end,
// then WATCH AD again and again. The claim's 20 gears are doubled once: 10 + 20 + 20.
TEST(DoubleRewardScenarioTest, TheOfferPaysOnceHoweverOftenItIsPressed) {
    const auto server = startAdsServer({});
    ASSERT_TRUE(server->ok());
    std::string script =
        "at 20 click AchievementsButton\nat 22 click Claim0\nat 24 click DoubleRewardButton\n";
    // Each advertisement lasts 2 s; its close control, then the offer's button again.
    for (int f = 24 + 130; f < 24 + 6 * 140; f += 140)
        script += "at " + std::to_string(f) + " click AdCloseButton\nat " + std::to_string(f + 4) +
                  " click DoubleRewardButton\n";
    const GameRun run =
        runGame({"--headless", "--data-dir", freshDir("double").string(), "--server", server->url(),
                 "--frames", "900", "--script", writeFile("s.txt", script).string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_NE(run.err.find("OnAdsShowComplete"), std::string::npos)
        << "no advertisement was watched: " << run.err;
    EXPECT_EQ(run.state["settings"]["gear"]["value"], 50);
    EXPECT_EQ(run.state["doubleReward"]["shown"], false);
    EXPECT_TRUE(run.state["ads"]["showing"].is_null());
    EXPECT_EQ(run.state["ads"]["gearAmount"], 0);
}

}  // namespace
}  // namespace kv::test
