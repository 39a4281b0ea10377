#pragma once
// The menu's achievements screen (AchievementsButton opens it, CloseAchievementsButton closes it),
// its scrolling rows with their claim buttons Claim0, Claim1, ..., the double-reward panel a claim
// opens, and their part of the state dump.
#include <nlohmann/json.hpp>

#include "platform/core/scene.h"

namespace kv {

class Cash;

void addAchievementsScreen(Scene& scene, Cash& cash);
// "achievements": the rows as shown; "doubleReward": the offer's panel.
void addAchievementsState(Scene& scene, nlohmann::json& dump);

}  // namespace kv
