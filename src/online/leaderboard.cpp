#include "online/leaderboard.h"

#include <string>

#include "run/level_speed.h"

namespace kv {

void LeaderBoardController::onEnable() {
    if (!distance) return;
    const int d = static_cast<int>(distance->distanceCovered);  // truncated toward zero
    if (runDistanceText) runDistanceText->text = std::to_string(d) + "m";
    lifetimeDistance.set(lifetimeDistance.get() + d);
}

}  // namespace kv
