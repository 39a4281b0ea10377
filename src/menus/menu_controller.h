#pragma once
// The menu scene's controller: the one-time starting grant, the reset of the time scale the run may have
// left slowed, the start of a run, and the general message popup.
#include <string>

#include "platform/core/scene_object.h"
#include "platform/store/setting.h"

namespace kv {

class Cash;
class VehicleShop;

// 1 once the starting grant was given; any other value gives it again.
inline constexpr IntSetting firstTimeSetting{"FirstTime", 0};

class MenuController : public ComponentOf<MenuController> {
public:
    static constexpr int startingGems = 1000;
    static constexpr int startingGears = 10;

    Ref<Cash> cash;
    Ref<GameObject> infoPopupObject;  // found when a message is shown
    Ref<VehicleShop> vehicleShop;

    void start() override;
    // The starting grant: gems and gears, and the vehicle on show bought with them.
    void FirstTimePlay();
    // Bound to the menu's start control.
    void StartGame();
    // Shows `msg` in the scene's message popup, also when the popup is closed.
    void InfoPopUpMessage(const std::string& msg);
};

}  // namespace kv
