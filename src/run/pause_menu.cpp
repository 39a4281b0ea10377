/*
 * Freezes and resumes the run through the engine's paused flag, the one pause state used here; the
 * panel and the button only follow it. pauseOffered decides whether a pause fits the moment:
 * update shows or hides the button by it, and pauseScene asks it before pausing. Pause itself
 * checks no more than the flag.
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

bool PauseMenu::pauseOffered() const {
    if (isPaused()) return false;
    // A player that is not set does not hold back the pause; only one that is set and down does.
    if (const MainPlayer* p = player.get(); p && !p->alive) return false;
    for (const Ref<GameObject>& screen : coveringScreens)
        if (screen && screen->activeInHierarchy()) return false;
    return true;
}

void PauseMenu::update() {
    if (!pauseButton) return;
    GameObject& control = pauseButton->gameObject();
    // Calls setActive only when the state changes, not on every update.
    if (const bool offered = pauseOffered(); control.activeSelf() != offered) control.setActive(offered);
}

void PauseMenu::Pause() {
    if (isPaused()) return;
    Engine::current().setPaused(true);
    if (pausePanel) pausePanel->setActive(true);
    if (pauseButton) pauseButton->gameObject().setActive(false);
}

void PauseMenu::Resume() {
    if (!isPaused()) return;
    Engine::current().setPaused(false);
    if (pausePanel) pausePanel->setActive(false);
    // Must come after setPaused(false): pauseOffered answers false while the game is paused, which
    // would leave the button hidden here.
    if (pauseButton) pauseButton->gameObject().setActive(pauseOffered());
}

void PauseMenu::Restart() {
    Engine::current().loadScene(runScene);  // the load lifts the pause
}

void PauseMenu::Home() {
    Engine::current().loadScene(menuScene);
}

void PauseMenu::pauseScene(Scene& scene) {
    // As the pause control: not over the end panel or the revive offer, which are no run to freeze.
    if (PauseMenu* menu = scene.findComponent<PauseMenu>(); menu && menu->pauseOffered()) menu->Pause();
}

}  // namespace kv
