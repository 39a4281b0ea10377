#pragma once
// What the three online components share: the stored player id, the board's statistic, the
// log line every back-end failure writes, and the connectivity probe (kept in the platform layer,
// where the advertisements reach it too).
#include "platform/backend/health_probe.h"
#include "platform/store/setting.h"

namespace kv {

// The back-end's id of this player, written after every successful login; it finds the
// player's own row on the board.
inline constexpr StringSetting storedPlayerId{"playerId", ""};
inline constexpr const char* leaderboardStatistic = "TarmishWeeklyLeaderBoard";
inline constexpr const char* backendErrorLine = "Error while looging in/creating account";

}  // namespace kv
