#include "ads/ads_fields.h"

#include "ads/ads_manager.h"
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
}

}  // namespace kv
