// The ads manager in the game's real scenes against a real korvela-server: what each ended
// advertisement pays or revives, the blue-rickshaw offer, failures, and the retry's growing delay.
#include "ads/ads_manager.h"

#include "garage/vehicle_data.h"
#include "garage/vehicle_shop.h"
#include "garage/vehicle_spawner.h"
#include "online/leaderboard.h"
#include "platform/store/settings_store.h"
#include "platform/ui/controls.h"
#include "run/level_speed.h"
#include "run/main_player.h"
#include "scenes/scenes.h"
#include "support/ads_fixture.h"

namespace kv::test {
namespace {

class AdsManagerTest : public AdsFixture {
protected:
    void start(int scene, const AdsServerConfig& config = {}) {
        useServer(config);
        registerGameScenes(engine);
        engine.loadScene(scene);
        netFrames(6);  // probe, initialisation, loads
        ads = engine.scene().findComponent<AdsManager>();
        ASSERT_NE(ads, nullptr);
    }
    Button* button(const char* name) {
        for (Button* b : engine.scene().findComponents<Button>(false))
            if (b->gameObject().name == name) return b;
        return nullptr;
    }
    void click(const char* name) {
        ASSERT_NE(button(name), nullptr) << name;
        EXPECT_TRUE(button(name)->click()) << name;
    }
    // Watches the advertisement on screen to its end and presses `control` (skip or close).
    void watch(const char* control = "AdCloseButton") {
        ASSERT_TRUE(advertisement().showing());
        seconds(control == std::string("AdSkipButton") ? 1.2f : 2.2f);
        click(control);
        netFrames(3);  // the next rewarded advertisement loads
    }
    int gems() const { return settings().getInt("gem"); }
    // Browses the garage to the vehicle that three advertisements buy.
    void showBlueRickshaw() {
        for (int i = 0; i < 12 && !button("AdButton"); ++i) {
            click("rightButton");
            netFrames(30);
        }
        ASSERT_NE(button("AdButton"), nullptr);
    }
    int gears() const { return settings().getInt("gear"); }

    AdsManager* ads = nullptr;
};

TEST_F(AdsManagerTest, MenuAdvertisementsPayThePendingGearsSkippedOrWatched) {
    start(0);
    const int granted = gears(), gemsBefore = gems();
    EXPECT_TRUE(advertisement().bannerShown());
    EXPECT_NE(engine.scene().find("AdBanner"), nullptr);
    for (const char* control : {"AdSkipButton", "AdCloseButton"}) {
        SCOPED_TRACE(control);
        const int before = gears();
        const int loads = log.count("Load Success: Rewarded_Android");
        click("RewardAdButton");
        EXPECT_EQ(ads->gearAmount, 25);
        watch(control);
        EXPECT_EQ(gears(), before + 25);
        EXPECT_EQ(ads->gearAmount, 0);
        EXPECT_EQ(log.count("Load Success: Rewarded_Android"), loads + 1) << "the next one is loaded";
    }
    // Nothing pending: the wallet is refreshed and nothing is paid.
    ads->ShowRewardedAd();
    watch();
    EXPECT_EQ(gears(), granted + 50);
    EXPECT_EQ(gems(), gemsBefore);
}

TEST_F(AdsManagerTest, ThreeCountedAdvertisementsBuyTheBlueRickshawAndAFourthPaysAgain) {
    start(0);
    showBlueRickshaw();
    EXPECT_EQ(ads->_blueRickshawAds->text, "Watch 3 Ads") << "the authored text until an offer's ad ends";
    VehicleShop* shop = engine.scene().findComponent<VehicleShop>();
    const int price = catalogueEntry(*shop->vehicleBaseStats, shop->vehicleSpawner->currentVehicle).price;
    // A player without a single gem gets the vehicle from three advertisements: the third's 2000 gems
    // cover its price.
    settings().setInt("gem", 0);
    const int before = gems();
    for (int n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        click("AdButton");
        EXPECT_TRUE(ads->blueRickshaw);
        watch(n == 2 ? "AdSkipButton" : "AdCloseButton");
        EXPECT_FALSE(ads->blueRickshaw);
        EXPECT_EQ(ads->_blueRickshawAds->text, std::to_string(n) + "/3Ads");
        EXPECT_EQ(settings().getInt("blueRickshawAds"), n);
    }
    // The third paid 2000 gems and bought the vehicle on show with them.
    EXPECT_EQ(settings().getString("Vedo roz Uvevi:"), "Bought");
    EXPECT_EQ(gems(), before + 2000 - price);
    EXPECT_TRUE(log.contains("Vehicle Bought"));
    EXPECT_EQ(button("AdButton"), nullptr) << "an owned vehicle is not offered";

    // A fourth counted advertisement pays again and asks for a purchase the shop refuses.
    ads->ShowRewardedAdForBlueRickshaw();
    watch();
    EXPECT_EQ(settings().getInt("blueRickshawAds"), 4);
    EXPECT_EQ(gems(), before + 4000 - price);
    EXPECT_TRUE(log.contains("What? Already bought mate"));
    // An advertisement from another button does not count.
    click("RewardAdButton");
    watch();
    EXPECT_EQ(settings().getInt("blueRickshawAds"), 4);
}

TEST_F(AdsManagerTest, ALoadFailureDuringTheOffersAdvertisementKeepsItFromCounting) {
    start(0, {true, false, false});  // the interstitial never fills
    showBlueRickshaw();
    click("AdButton");
    ASSERT_TRUE(advertisement().showing());
    ads->LoadNonRewardedAd();
    netFrames(2);
    EXPECT_TRUE(log.contains("Load Failed: [NO_FILL:Interstitial_Android]"));
    EXPECT_FALSE(ads->blueRickshaw);
    watch();
    EXPECT_EQ(settings().getInt("blueRickshawAds"), 0);
}

TEST_F(AdsManagerTest, AfterAShowFailureTheNextAdvertisementPaysThePendingGears) {
    start(0);
    click("RewardAdButton");
    seconds(2.2f);
    click("AdCloseButton");
    const int paid = gears();
    // Straight after an advertisement, while the next one loads, the offer's button fails to show.
    ads->SetGearAmount(40);
    ads->ShowRewardedAdForBlueRickshaw();
    netFrames(1);
    EXPECT_TRUE(log.contains("OnAdsShowFailure: [NOT_READY]: "));
    EXPECT_FALSE(ads->blueRickshaw) << "a show failure clears the offer's flag";
    EXPECT_EQ(ads->gearAmount, 40);
    // The interstitial, asked for by someone else, pays them.
    ads->ShowNonRewardedAd();
    watch();
    EXPECT_EQ(gears(), paid + 40);
    EXPECT_EQ(ads->gearAmount, 0);
    EXPECT_EQ(settings().getInt("blueRickshawAds"), 0);
}

TEST_F(AdsManagerTest, FailedLoadsRetryLaterAndLaterAndStartOverAfterASuccess) {
    std::vector<double> failures;
    Object listening;
    AdsManager::OnDebugLog.add(listening,
                               std::function<void(const std::string&)>([&](const std::string& line) {
                                   if (line.rfind("Load Failed: [NO_FILL:Rewarded_Android]", 0) == 0)
                                       failures.push_back(engine.time().time);
                               }));
    start(0, {false, true, false});  // the rewarded placement never fills
    seconds(16.0f);
    ASSERT_EQ(failures.size(), 5u) << "at 0, 1, 3, 7 and 15 seconds";
    for (std::size_t i = 1; i < failures.size(); ++i)
        EXPECT_NEAR(failures[i] - failures[i - 1], 1 << (i - 1), 0.05) << i;
    EXPECT_EQ(ads->retryDelay, 32.0f);

    // The service fills again: the next retry loads, and the delay starts over.
    auto filling = startAdsServer({});
    AdServiceSettings good = advertisement().settings();
    good.baseUrl = filling->url();
    advertisement().configure(good);
    seconds(17.0f);
    EXPECT_TRUE(advertisement().loaded().count("Rewarded_Android"));
    EXPECT_EQ(ads->retryDelay, AdsManager::firstRetryDelay);

    // The delay stops growing at a minute.
    ads->retryDelay = 48.0f;
    ads->OnAdsFailedToLoad("Rewarded_Android", AdsLoadError::NO_FILL, "none");
    EXPECT_EQ(ads->retryDelay, AdsManager::longestRetryDelay);
    ads->cancelInvokes();
    ads->retryPending = false;
    ads->OnAdsFailedToLoad("Rewarded_Android", AdsLoadError::NO_FILL, "none");
    EXPECT_EQ(ads->retryDelay, AdsManager::longestRetryDelay);
}

TEST_F(AdsManagerTest, WithoutNetworkTheServiceIsStillInitializedAfterTheProbe) {
    server->stop();
    registerGameScenes(engine);
    engine.loadScene(0);
    netFrames(6);
    EXPECT_TRUE(log.contains("Init Failed: [INTERNAL_ERROR]: "));
    click("RewardAdButton");
    netFrames(1);
    EXPECT_TRUE(log.contains("OnAdsShowFailure: [NOT_INITIALIZED]: "));
    EXPECT_EQ(engine.scene().findComponent<AdsManager>()->gearAmount, 25) << "still pending";
    EXPECT_EQ(gears(), 10) << "the first start's grant only";
}

TEST_F(AdsManagerTest, RunAdvertisementsReviveAndClearThePendingAmountsWithoutPaying) {
    start(1);
    MainPlayer* player = engine.scene().findComponent<MainPlayer>();
    ASSERT_TRUE(ads->revivesInRun()) << "the run's player listens for the end of an advertisement";
    EXPECT_FALSE(advertisement().bannerShown()) << "the run hides the banner";
    settings().setInt("InGameInterstatial", 1);  // this installation has had its interstitial

    struct Case {
        const char* control;
    } cases[] = {{"AdCloseButton"}, {"AdSkipButton"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        player->Die();
        netFrames(2);
        ads->SetGearAmount(30);
        click("adsButton");
        ASSERT_TRUE(advertisement().showing());
        EXPECT_FALSE(player->alive);
        watch(c.control);
        EXPECT_TRUE(player->alive);
        const GameObject* offer = engine.scene().findIncludingInactive("ReviveCanvas");
        ASSERT_TRUE(offer);
        EXPECT_FALSE(offer->activeSelf()) << "CONTINUE? does not show again after the advertisement";
        EXPECT_EQ(engine.time().timeScale, 1.0f);
        EXPECT_EQ(ads->gearAmount, 0);
        EXPECT_EQ(gears(), 0);
        netFrames(30);
    }
}

// Once the end screen is up the run has been posted: the interstitial that closes behind it revives
// nothing, and the distance stays what was posted.
TEST_F(AdsManagerTest, AnAdvertisementEndingBehindTheEndScreenBringsNothingBack) {
    start(1);
    MainPlayer* player = engine.scene().findComponent<MainPlayer>();
    player->Die();
    netFrames(2);
    click("SkipReviveButton");
    for (int i = 0; i < 200 && !advertisement().showing(); ++i) netFrames(1);
    ASSERT_EQ(advertisement().showing(), "Interstitial_Android");
    const float posted = engine.scene().findComponent<Distance>()->distanceCovered;
    watch();
    netFrames(60);
    EXPECT_FALSE(player->alive);
    EXPECT_EQ(engine.scene().findComponent<Distance>()->distanceCovered, posted);
    const LeaderBoardController* board = engine.scene().findComponent<LeaderBoardController>();
    ASSERT_NE(board, nullptr);
    EXPECT_TRUE(board->gameObject().activeInHierarchy()) << "the end screen stays";
}

TEST_F(AdsManagerTest, TheFirstCrashsInterstitialRevivesToo) {
    start(1);
    MainPlayer* player = engine.scene().findComponent<MainPlayer>();
    player->Die();
    for (int i = 0; i < 200 && !advertisement().showing(); ++i) netFrames(1);
    ASSERT_EQ(advertisement().showing(), "Interstitial_Android");
    EXPECT_EQ(settings().getInt("InGameInterstatial"), 1);
    watch();
    EXPECT_TRUE(player->alive);
}

}  // namespace
}  // namespace kv::test
