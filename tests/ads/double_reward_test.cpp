// The double-reward offer after a claim, against a real korvela-server: the doubled payment in the
// reward's own currency, and the five-second ring in game time.
#include "ads/double_reward.h"

#include "ads/ads_manager.h"
#include "platform/store/settings_store.h"
#include "platform/ui/controls.h"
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
    // The second case matters most: a key reward is paid in gears, so the advertisement must add
    // gears too and leave gems alone.
    struct Case {
        rewardType type;
        const char* paid;
        const char* untouched;
    } cases[] = {{rewardType::gem, "gem", "gear"}, {rewardType::key, "gear", "gem"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paid);
        // Empties the wallet so that each case can check exact totals: 50 after the claim, 100
        // after the first advertisement and 150 after the second. Each one adds the original 50
        // rather than doubling the balance.
        settings().deleteAll();
        claim({achievementTask::duration, "", "free", 0, 50, c.type});
        EXPECT_EQ(settings().getInt(c.paid), 50);
        ASSERT_TRUE(offer->gameObject().activeInHierarchy());
        EXPECT_EQ(offer->_oldReward->text, "50");
        EXPECT_EQ(offer->_newReward->text, "100");
        ASSERT_TRUE(button("DoubleRewardButton")->click());
        ASSERT_TRUE(advertisement().showing());
        seconds(2.2f);
        ASSERT_TRUE(button("AdCloseButton")->click());
        EXPECT_EQ(settings().getInt(c.paid), 100);
        EXPECT_EQ(settings().getInt(c.untouched), 0);
        netFrames(3);
        EXPECT_TRUE(offer->gameObject().activeInHierarchy())
            << "the ring stood still behind the advertisement";
        // Still pressable until the ring runs out: another advertisement pays once more.
        ASSERT_TRUE(button("DoubleRewardButton")->click());
        seconds(1.2f);
        ASSERT_TRUE(button("AdSkipButton")->click());
        EXPECT_EQ(settings().getInt(c.paid), 150);
        // Closes the panel so that the next case can open it again with its own achievement.
        button("CloseAchievementsButton")->click();
        netFrames(3);
    }
}

TEST_F(DoubleRewardTest, TheRingRunsFiveSecondsOfGameTime) {
    claim({achievementTask::duration, "", "free", 0, 7, rewardType::gem});
    engine.setTimeScale(1.0f);
    // Five seconds are 300 frames here, so 290 leave 10/300 of the ring. The 12 frames below bring
    // the total to 302, just past the end.
    netFrames(290);
    EXPECT_TRUE(offer->gameObject().activeInHierarchy());
    EXPECT_NEAR(offer->reviveCounterImage->fillAmount(), 10.0f / 300.0f, 0.01f);
    netFrames(12);
    EXPECT_FALSE(offer->gameObject().activeInHierarchy());
    // Opening it again starts a fresh countdown.
    offer->gameObject().setActive(true);
    EXPECT_EQ(offer->reviveCounterImage->fillAmount(), 1.0f);
    // Reopening without a new claim keeps the last reward and restarts only the ring.
    EXPECT_EQ(offer->oldReward(), 7);
}

}  // namespace
}  // namespace kv::test
