#pragma once
// The advertising side of the scenes: each scene's ads manager, the menu's reward and
// blue-rickshaw controls, and the dump's "ads" section.
#include <nlohmann/json.hpp>

#include "platform/core/scene.h"

namespace kv {

class Cash;
class MenuController;

// The run's ads manager, on `services`; the vehicle and the revive screen find it there.
void addRunAds(GameObject& services);
// The menu's ads manager, the banner it shows, RewardAdButton and AdButton with its
// "_blueRickshawAds" label, and the achievements screen.
void addMenuAds(Scene& scene, GameObject& canvas, Cash& cash, MenuController& menu);
// "ads", "achievements" and "doubleReward".
void addAdsState(Scene& scene, nlohmann::json& dump);

}  // namespace kv
