#pragma once
// The online screens: the back-end login both scenes carry, the board the run's end panel and the
// menu's leaderboard screen show, the menu's name panel, and their part of the state dump.
#include <nlohmann/json.hpp>

#include "platform/core/scene.h"
#include "platform/ui/controls.h"

namespace kv {

class LeaderBoardController;

// The device's login, started with the scene.
void addBackendLogin(Scene& scene);
// A framed board of ten rows at `offset` from the centre of `parent`, filled by `controller`.
Image& addBoardRows(Scene& scene, GameObject& parent, LeaderBoardController& controller, glm::vec2 offset);
// The menu's LeaderboardButton and NameButton with the screens they open.
void addMenuOnlineScreens(Scene& scene);
// "online": playerId, userID, rows, pendingRequests.
void addOnlineState(Scene& scene, nlohmann::json& dump);

}  // namespace kv
