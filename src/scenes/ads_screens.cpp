#include "scenes/ads_screens.h"

#include "ads/ads_manager.h"
#include "garage/cash.h"
#include "menus/menu_controller.h"
#include "scenes/ui_builders.h"

namespace kv {
namespace {

// Gears a watched reward advertisement pays in the menu.
constexpr int rewardAdGears = 25;

AdsManager& addAdsManager(GameObject& o) {
    AdsManager& ads = o.addComponent<AdsManager>();
    ads.GAME_ID = advertisement().settings().gameId;
    return ads;
}

}  // namespace

void addRunAds(GameObject& services) {
    addAdsManager(services);
}

void addMenuAds(Scene& scene, GameObject& canvas, Cash& cash, MenuController& menu) {
    AdsManager& ads = addAdsManager(scene.createObject("AdsManager"));
    ads.menuController = menu;
    ads.cash = cash;
    ads.bannerPosition = BannerPosition::BOTTOM_LEFT;

    Button& reward = addButton(scene, &canvas, "RewardAdButton", {0.0f, 0.5f}, {24.0f, 90.0f},
                               "+" + std::to_string(rewardAdGears) + " GEARS");
    reward.rect.size = {230.0f, 56.0f};
    reward.onClick.add(ads, std::function<void()>([&ads] {
                           ads.SetGearAmount(rewardAdGears);
                           ads.ShowRewardedAd();
                       }));
    addLabel(scene, &reward.gameObject(), "RewardAdHint", {0.5f, 0.0f}, {0.0f, -22.0f}, "watch an ad")
        .fontSize = 16.0f;

    // The blue rickshaw's offer: three watched advertisements buy it.
    Button& rickshaw = addButton(scene, &canvas, "AdButton", {0.0f, 0.5f}, {24.0f, 0.0f}, "FREE RICKSHAW");
    rickshaw.rect.size = {230.0f, 56.0f};
    rickshaw.labelSize = 22.0f;
    rickshaw.onClick.add(ads, &AdsManager::ShowRewardedAdForBlueRickshaw);
    ads._blueRickshawAds = addLabel(scene, &rickshaw.gameObject(), "_blueRickshawAds", {0.5f, 0.0f},
                                    {0.0f, -22.0f}, "Watch 3 Ads");
    ads._blueRickshawAds->fontSize = 16.0f;
}

void addAdsState(Scene& scene, nlohmann::json& dump) {
    AdsManager* ads = scene.findComponent<AdsManager>(true);
    if (!ads) return;
    const Advertisement& service = advertisement();
    nlohmann::json loaded = nlohmann::json::object();
    for (const char* p : {AdsManager::VIDEO_PLACEMENT, AdsManager::REWARDED_VIDEO_PLACEMENT})
        loaded[p] = service.loaded().count(p) > 0;
    loaded[AdsManager::BANNER_PLACEMENT] = service.bannerLoaded();
    const auto showing = service.showing();
    dump["ads"] = {{"initialized", service.initialized()},
                   {"loaded", loaded},
                   {"showing", showing ? nlohmann::json(*showing) : nlohmann::json(nullptr)},
                   {"bannerShown", service.bannerShown()},
                   {"gearAmount", ads->gearAmount},
                   {"gemAmount", ads->gemAmount},
                   {"blueRickshaw", ads->blueRickshaw},
                   {"_blueRickshawAds", ads->_blueRickshawAds ? nlohmann::json(ads->_blueRickshawAds->text)
                                                              : nlohmann::json(nullptr)},
                   {"retryDelay", ads->retryDelay}};
}

}  // namespace kv
