#include "menus/menu_controller.h"

#include "platform/core/engine.h"

namespace kv {

void MenuController::start() {
    // The run slows time on a crash; the menu always runs at normal speed.
    setTimeScale(1.0f);
}

void MenuController::StartGame() {
    Engine::current().loadScene(1);
}

}  // namespace kv
