#include "scenes/ads_screens.h"

#include "ads/ads_manager.h"
#include "garage/cash.h"
#include "garage/vehicle_shop.h"
#include "menus/menu_controller.h"
#include "menus/portrait_layout.h"
#include "platform/core/scene_file.h"
#include "scenes/garage_screens.h"
#include "scenes/ui_builders.h"

namespace kv {
namespace {

// Gears a watched reward advertisement pays in the menu (scenes/ads.json's caption names the same).
constexpr int rewardAdGears = 25;

AdsManager& addAdsManager(GameObject& o) {
    AdsManager& ads = o.addComponent<AdsManager>();
    configureAdsManager(ads);
    return ads;
}

// The menu's reward advertisement control as the game built it before its objects were data: what is
// used when the scene file is missing or has a problem.
Button& buildRewardAdControlInCode(Scene& scene) {
    GameObject& canvas = scene.createObject("AdsCanvas");
    PortraitLayout& tall = canvas.addComponent<PortraitLayout>();
    std::string caption = "+";
    caption += std::to_string(rewardAdGears);
    caption += " GEARS";
    Button& reward = addButton(scene, &canvas, "RewardAdButton", {0.0f, 1.0f}, {24.0f, -140.0f}, caption);
    reward.rect.size = {200.0f, 52.0f};
    reward.labelSize = 22.0f;
    tall.addPlace(reward, menuGridPlace(0, 1.0f));
    addLabel(scene, &reward.gameObject(), "RewardAdHint", {0.5f, 0.0f}, {0.0f, -20.0f}, "watch an ad")
        .fontSize = 16.0f;
    return reward;
}

}  // namespace

void configureAdsManager(AdsManager& ads) {
    ads.GAME_ID = advertisement().settings().gameId;
}

void addMenuAds(Scene& scene, Cash& cash, MenuController& menu, const Garage& garage) {
    AdsManager& ads = addAdsManager(scene.createObject("AdsManager"));
    ads.menuController = menu;
    ads.cash = cash;
    ads.vehicleShop = garage.shop;
    ads.bannerPosition = BannerPosition::BOTTOM_RIGHT;  // the garage keeps that corner free for it

    Button* reward = nullptr;
    constexpr const char* rewardPath = "AdsCanvas/RewardAdButton";
    if (const std::optional<LoadedScene> file =
            loadSceneFile(scene, sceneFilePath("ads"), "the menu's reward advertisement control is built in",
                          {{rewardPath, "Button"}}))
        reward = &file->get<Button>(rewardPath);
    else
        reward = &buildRewardAdControlInCode(scene);
    reward->onClick.add(ads, std::function<void()>([&ads] {
                            ads.SetGearAmount(rewardAdGears);
                            ads.ShowRewardedAd();
                        }));

    // The blue rickshaw's offer in the garage: three watched advertisements buy it.
    GameObject* offer = garage.canvas ? garage.canvas->findChild("AdButton") : nullptr;
    Button* rickshaw = offer ? offer->getComponent<Button>() : nullptr;
    if (!rickshaw) return;
    rickshaw->interactable = true;
    rickshaw->onClick.add(ads, &AdsManager::ShowRewardedAdForBlueRickshaw);
    // The garage's note under the button becomes the offer's progress.
    if (GameObject* note = offer->findChild("adNote")) {
        note->name = "_blueRickshawAds";
        ads._blueRickshawAds = note->getComponent<TextLabel>();
        if (ads._blueRickshawAds) ads._blueRickshawAds->text = "Watch 3 Ads";
        // The count is stored and never reset: a player who has watched some sees how many after a
        // restart too, not the invitation again.
        if (blueRickshawAdsSetting.get() > 0) ads.blueRickshawAds();
    }
}

void addAdsState(Scene& scene, nlohmann::json& dump) {
    AdsManager* ads = scene.findComponent<AdsManager>(true);
    if (!ads) return;
    const Advertisement& service = advertisement();
    nlohmann::json loaded = nlohmann::json::object();
    for (const char* p : {AdsManager::VIDEO_PLACEMENT, AdsManager::REWARDED_VIDEO_PLACEMENT})
        loaded[p] = service.loaded().count(p) > 0;
    // The banner has a flag of its own and is not looked up among the loaded placements.
    loaded[AdsManager::BANNER_PLACEMENT] = service.bannerLoaded();
    // One local value serves both the test and the dereference below; when nothing is showing, the
    // dump holds null.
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
