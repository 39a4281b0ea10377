#pragma once
// What the three online components share: the stored player id, the board's statistic, the
// log line every back-end failure writes, and the connectivity probe.
#include <functional>

#include "platform/core/object.h"
#include "platform/core/routine.h"
#include "platform/store/setting.h"

namespace kv {

// The back-end's id of this player, written after every successful login; it finds the
// player's own row on the board.
inline constexpr StringSetting storedPlayerId{"playerId", ""};
inline constexpr const char* leaderboardStatistic = "TarmishWeeklyLeaderBoard";
inline constexpr const char* backendErrorLine = "Error while looging in/creating account";

// One plain GET of the back-end's health page, waited on a frame at a time; `action` gets true
// when the request reports no error. Owned by `owner`'s routine: it stops with it.
Routine checkInternetConnection(const Object& owner, std::function<void(bool)> action);

}  // namespace kv
