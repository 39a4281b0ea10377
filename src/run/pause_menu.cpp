/*
 * Keeps the pause in the engine's own flag, not in a copy here, and swaps the panel and the button
 * whenever that flag changes.
 */
#include "run/pause_menu.h"

#include "platform/core/engine.h"
#include "platform/core/scene.h"

namespace kv {

namespace {
constexpr int menuScene = 0;
constexpr int runScene = 1;
}  // namespace

bool PauseMenu::isPaused() const {
    return Engine::current().paused();
}

void PauseMenu::Pause() {
    // A repeated call ends here, so losing the focus during a pause changes nothing.
    if (isPaused()) return;
    Engine::current().setPaused(true);
    if (pausePanel) pausePanel->setActive(true);
    if (pauseButton) pauseButton->gameObject().setActive(false);
}

void PauseMenu::Resume() {
    if (!isPaused()) return;
    Engine::current().setPaused(false);
    if (pausePanel) pausePanel->setActive(false);
    if (pauseButton) pauseButton->gameObject().setActive(true);
}

void PauseMenu::Restart() {
    Engine::current().loadScene(runScene);  // the load lifts the pause
}

void PauseMenu::Home() {
    // This load lifts the pause too, so Home needs no Resume first.
    Engine::current().loadScene(menuScene);
}

void PauseMenu::pauseScene(Scene& scene) {
    if (PauseMenu* menu = scene.findComponent<PauseMenu>()) menu->Pause();
}

}  // namespace kv
