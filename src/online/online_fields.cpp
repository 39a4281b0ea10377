/*
 * Publishes the online screens' components and some of their members to the field registry,
 * pairing each string name with a pointer to the member it stands for.
 */
#include "online/online_fields.h"

#include "online/backend_login.h"
#include "online/leaderboard.h"
#include "online/player_name_change.h"
#include "platform/core/component_fields.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_fields.h"
#include "run/level_speed.h"

namespace kv {

void registerOnlineFields() {
    fieldsOf<BackendLogin>("BackendLogin");
    fieldsOf<LeaderBoardEntryUI>("LeaderBoardEntryUI")
        .field("_rank", &LeaderBoardEntryUI::_rank)
        .field("_name", &LeaderBoardEntryUI::_name)
        .field("_distance", &LeaderBoardEntryUI::_distance);
    // Of this component's data, `tempDataToBeDeleted`, `awaitingLogin` and `checkingDistance` stay
    // out: the controller sets them itself while the board is open.
    fieldsOf<LeaderBoardController>("LeaderBoardController")
        .field("distance", &LeaderBoardController::distance)
        .field("entryUITemplate", &LeaderBoardController::entryUITemplate)
        .field("runDistanceText", &LeaderBoardController::runDistanceText)
        .field("statusText", &LeaderBoardController::statusText)
        .field("rowSpacing", &LeaderBoardController::rowSpacing, {0, 1000});
    fieldsOf<PlayerNameChange>("PlayerNameChange").field("userID", &PlayerNameChange::userID);
}

}  // namespace kv
