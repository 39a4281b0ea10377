#pragma once
// The advertising side of the scenes: each scene's ads manager, the menu's reward and
// blue-rickshaw controls, and the dump's "ads" section.
#include <nlohmann/json.hpp>

#include "platform/core/scene.h"

namespace kv {

class AdsManager;
class Cash;
class MenuController;
struct Garage;

// Gives an ads manager the advertising service's game identifier (a setting, not a scene value).
void configureAdsManager(AdsManager& ads);
// The menu's ads manager, the banner it shows, RewardAdButton, and the garage's AdButton with its
// "_blueRickshawAds" label made to work.
void addMenuAds(Scene& scene, Cash& cash, MenuController& menu, const Garage& garage);
// "ads".
void addAdsState(Scene& scene, nlohmann::json& dump);

}  // namespace kv
