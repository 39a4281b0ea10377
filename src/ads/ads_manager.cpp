#include "ads/ads_manager.h"

#include "platform/core/log.h"

namespace kv {

void AdsManager::ShowNonRewardedAd() {
    ++interstitialsShown;
    log::info("Showing interstitial ad");
}

}  // namespace kv
