#pragma once
// The menu scene's controller: it resets the time scale the run may have left slowed, and starts a run.
#include "platform/core/scene_object.h"

namespace kv {

class Cash;

class MenuController : public ComponentOf<MenuController> {
public:
    Ref<Cash> cash;

    void start() override;
    // Bound to the menu's start control.
    void StartGame();
};

}  // namespace kv
