#pragma once
// The game's single contact with the advertising service. One lives in each scene: the menu's
// pays gears (and the pending gems of a doubled gem reward) and counts the blue-rickshaw offer; the
// run's revives the crashed vehicle. A failed load asks again after a delay that doubles from one
// second up to a minute and starts over after a load succeeds, so a game without network or fill
// does not flood the service.
#include <functional>
#include <string>

#include "platform/adservice/ad_service.h"
#include "platform/core/event.h"
#include "platform/core/scene_object.h"
#include "platform/store/setting.h"
#include "platform/ui/controls.h"

namespace kv {

class Cash;
class MenuController;
class VehicleShop;

inline constexpr IntSetting blueRickshawAdsSetting{"blueRickshawAds", 0};

class AdsManager : public ComponentOf<AdsManager>,
                   public AdsInitializationListener,
                   public AdsLoadListener,
                   public AdsShowListener {
public:
    std::string GAME_ID = "4471903";
    static constexpr const char* BANNER_PLACEMENT = "Banner_Android";
    static constexpr const char* VIDEO_PLACEMENT = "Interstitial_Android";
    static constexpr const char* REWARDED_VIDEO_PLACEMENT = "Rewarded_Android";
    BannerPosition bannerPosition = BannerPosition::BOTTOM_CENTER;
    bool testMode = false;
    int gearAmount = 0;
    int gemAmount = 0;
    // The run's player listens here: an advertisement that ends in the run revives it. The ads
    // sit below the run and only announce the end.
    Event<> OnRewardedRevive;
    Ref<MenuController> menuController;
    Ref<Cash> cash;
    bool blueRickshaw = false;
    Ref<VehicleShop> vehicleShop;
    Ref<TextLabel> _blueRickshawAds;

    using DebugEvent = Event<const std::string&>;
    // Every line DebugLog writes; class-wide, so a handler stays across scene loads until removed.
    static inline DebugEvent OnDebugLog;

    // Retry of failed loads: the next delay, and its bounds.
    static constexpr float firstRetryDelay = 1.0f;
    static constexpr float longestRetryDelay = 60.0f;
    float retryDelay = firstRetryDelay;
    bool retryPending = false;
    // Interstitials asked for (shown or not), for the dump.
    int interstitialsShown = 0;

    void awake() override;
    Routine checkInternetConnection(std::function<void(bool)> callback);
    void Initialize();
    void LoadRewardedAd();
    void ShowRewardedAd();
    void ShowRewardedAdForBlueRickshaw();
    void LoadNonRewardedAd();
    void ShowNonRewardedAd();
    void SetGearAmount(int amount) { gearAmount = amount; }
    void SetGemAmount(int amount) { gemAmount = amount; }
    void OnGameIDFieldChanged(const std::string& newInput) { GAME_ID = newInput; }
    void ToggleTestMode(bool isOn) { testMode = isOn; }
    void DebugLog(const std::string& msg);
    // True in the run scene, where a living player waits for a revive.
    bool revivesInRun() const { return OnRewardedRevive.size() > OnRewardedRevive.staleCount(); }

    // The `blueRickshawAds` property: the stored count, mirrored on the label in the menu.
    int blueRickshawAds();
    void setBlueRickshawAds(int value);

    void OnInitializationComplete() override;
    void OnInitializationFailed(AdsInitializationError error, const std::string& message) override;
    void OnAdsAdLoaded(const std::string& placementId) override;
    void OnAdsFailedToLoad(const std::string& placementId, AdsLoadError error,
                           const std::string& message) override;
    void OnAdsShowFailure(const std::string& placementId, AdsShowError error,
                          const std::string& message) override;
    void OnAdsShowStart(const std::string& placementId) override;
    void OnAdsShowClick(const std::string& placementId) override;
    void OnAdsShowComplete(const std::string& placementId, AdsShowCompletionState state) override;

private:
    void scheduleRetry();
};

}  // namespace kv
