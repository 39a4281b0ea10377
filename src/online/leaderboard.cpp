#include "online/leaderboard.h"

#include <cmath>
#include <string>

#include "run/level_speed.h"

namespace kv {

void LeaderBoardController::onEnable() {
    if (!distance) return;
    const int d = static_cast<int>(distance->distanceCovered);  // truncated toward zero
    // Shown as the heads-up display showed it, so the two never disagree on screen.
    if (runDistanceText) runDistanceText->text = std::to_string(std::lround(distance->distanceCovered)) + "m";
    lifetimeDistance.set(lifetimeDistance.get() + d);
}

}  // namespace kv
