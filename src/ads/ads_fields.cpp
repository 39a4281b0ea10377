#include "ads/ads_fields.h"

#include "ads/ads_manager.h"
#include "ads/double_reward.h"
#include "garage/cash.h"
#include "garage/vehicle_shop.h"
#include "menus/menu_controller.h"
#include "platform/core/component_fields.h"
#include "platform/ui/controls.h"

namespace kv {

// The game identifier is the advertising service's setting (the command line's or the stored one),
// set by code, not a scene value.
void registerAdsFields() {
    fieldsOf<AdsManager>("AdsManager")
        .field("testMode", &AdsManager::testMode)
        .field("menuController", &AdsManager::menuController)
        .field("cash", &AdsManager::cash)
        .field("vehicleShop", &AdsManager::vehicleShop)
        .field("_blueRickshawAds", &AdsManager::_blueRickshawAds);
    // The offer finds the scene's ads manager in code: that is a service of the scene, not of a file.
    fieldsOf<DoubleReward>("DoubleReward")
        .field("_oldReward", &DoubleReward::_oldReward)
        .field("_newReward", &DoubleReward::_newReward)
        .field("reviveCounterImage", &DoubleReward::reviveCounterImage);
}

}  // namespace kv
