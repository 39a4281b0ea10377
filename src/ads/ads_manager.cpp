/*
 * Starts the advertising service once a network probe has ended, then loads and shows
 * advertisements and acts on the callbacks the service makes on this object. Callers set
 * gearAmount, gemAmount or blueRickshaw before a show, and the values wait in those members until
 * OnAdsShowComplete settles them according to the scene. Failed loads go through scheduleRetry,
 * which lengthens the retryDelay that OnAdsAdLoaded resets.
 */
#include "ads/ads_manager.h"

#include <algorithm>

#include "garage/cash.h"
#include "garage/vehicle_shop.h"
#include "platform/backend/health_probe.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace kv {

void AdsManager::awake() {
    // The probe only decides when the service is initialised, not whether.
    startRoutine(checkInternetConnection([this](bool) { Initialize(); }));
}

Routine AdsManager::checkInternetConnection(std::function<void(bool)> callback) {
    // The kv:: is needed: inside the class the plain name finds this one-argument member, which
    // hides the free function.
    return kv::checkInternetConnection(*this, std::move(callback));
}

void AdsManager::Initialize() {
    testMode = false;
    if (advertisement().isSupported())
        DebugLog(std::string(Advertisement::platformName()) +
                 " platform is supported by the advertising service");
    advertisement().Initialize(GAME_ID, testMode, *this, *this);
}

void AdsManager::LoadRewardedAd() {
    advertisement().Load(REWARDED_VIDEO_PLACEMENT, *this, *this);
}

void AdsManager::ShowRewardedAd() {
    advertisement().Show(REWARDED_VIDEO_PLACEMENT, *this, *this);
}

void AdsManager::ShowRewardedAdForBlueRickshaw() {
    // Set before the show, because OnAdsShowComplete reads it to tell an offer's advertisement
    // from an ordinary one.
    blueRickshaw = true;
    ShowRewardedAd();
}

void AdsManager::LoadNonRewardedAd() {
    advertisement().Load(VIDEO_PLACEMENT, *this, *this);
}

void AdsManager::ShowNonRewardedAd() {
    ++interstitialsShown;
    advertisement().Show(VIDEO_PLACEMENT, *this, *this);
}

void AdsManager::DebugLog(const std::string& msg) {
    if (OnDebugLog.size() > 0) OnDebugLog.invoke(msg);
    log::info(msg);
}

int AdsManager::blueRickshawAds() {
    const int value = blueRickshawAdsSetting.get();
    if (menuController && _blueRickshawAds) _blueRickshawAds->text = std::to_string(value) + "/3Ads";
    return value;
}

void AdsManager::setBlueRickshawAds(int value) {
    // Stored before the label is written, because the label's text comes from the getter, which
    // reads the setting back.
    blueRickshawAdsSetting.set(value);
    if (menuController && _blueRickshawAds)
        _blueRickshawAds->text = std::to_string(blueRickshawAds()) + "/3Ads";
}

void AdsManager::OnInitializationComplete() {
    DebugLog("Init Success");
    LoadRewardedAd();
    LoadNonRewardedAd();
    if (menuController) {
        advertisement().bannerSetPosition(bannerPosition);
        advertisement().bannerShow(BANNER_PLACEMENT);
    } else if (revivesInRun()) {
        advertisement().bannerHide(false);
    }
}

void AdsManager::OnInitializationFailed(AdsInitializationError error, const std::string& message) {
    DebugLog(std::string("Init Failed: [") + toString(error) + "]: " + message);
}

void AdsManager::OnAdsAdLoaded(const std::string& placementId) {
    DebugLog("Load Success: " + placementId);
    // An interstitial that loads leaves the delay as it is, since the retry asks for the rewarded
    // placement.
    if (placementId == REWARDED_VIDEO_PLACEMENT) retryDelay = firstRetryDelay;
}

void AdsManager::OnAdsFailedToLoad(const std::string& placementId, AdsLoadError error,
                                   const std::string& message) {
    // The rewarded placement is asked for again, whichever failed; later and later while the
    // failures go on.
    scheduleRetry();
    DebugLog(std::string("Load Failed: [") + toString(error) + ":" + placementId + "] " + message);
    blueRickshaw = false;
}

void AdsManager::scheduleRetry() {
    // Both placements can fail while one retry waits; the second failure then neither queues
    // another load nor doubles the delay.
    if (retryPending) return;
    retryPending = true;
    const float delay = retryDelay;
    // The waits run 1, 2, 4, 8, 16 and 32 seconds, then 60, as the minimum of 64 and 60.
    retryDelay = std::min(retryDelay * 2, longestRetryDelay);
    invoke(
        [this] {
            // Cleared before the load, so that a failure reported from within it can queue the
            // next retry instead of returning early.
            retryPending = false;
            LoadRewardedAd();
        },
        delay);
}

void AdsManager::OnAdsShowFailure(const std::string& placementId, AdsShowError error,
                                  const std::string& message) {
    blueRickshaw = false;
    DebugLog(std::string("OnAdsShowFailure: [") + toString(error) + "]: " + message);
}

void AdsManager::OnAdsShowStart(const std::string& placementId) {
    DebugLog("OnAdsShowStart: " + placementId);
}

void AdsManager::OnAdsShowClick(const std::string& placementId) {
    DebugLog("OnAdsShowClick: " + placementId);
}

void AdsManager::OnAdsShowComplete(const std::string& placementId, AdsShowCompletionState state) {
    DebugLog(std::string("OnAdsShowComplete: [") + toString(state) + "]: " + placementId);
    LoadRewardedAd();
    const int scene = Engine::current().scene().buildIndex();
    if (scene != 0) {
        if (scene >= 1) OnRewardedRevive.invoke();
    } else {
        if (cash) {
            cash->Addgear(gearAmount);
            // A doubled gem reward is paid in gems (nothing else sets gemAmount).
            cash->Addgem(gemAmount);
        }
        if (blueRickshaw) {
            // With 2 stored, this writes 3 and the check below, which reads the setting again,
            // passes in the same call.
            setBlueRickshawAds(blueRickshawAds() + 1);
            if (blueRickshawAds() >= 3) {
                if (cash) cash->Addgem(2000);
                if (vehicleShop) vehicleShop->Buy();
            }
        }
        blueRickshaw = false;
    }
    // Cleared in the run as well and also without a cash object, so a later advertisement does not
    // pay an old amount.
    gearAmount = 0;
    gemAmount = 0;
}

}  // namespace kv
