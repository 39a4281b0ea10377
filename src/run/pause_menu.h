#pragma once
// The run's pause: the on-screen pause control (and Esc) stops the game where it is and shows the
// pause menu; Resume goes on exactly from there, Restart starts a new run, Home goes back to the menu
// (the run is left: its distance is not posted). The window pauses the game itself when it loses
// the focus or is minimised.
#include <vector>

#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"
#include "run/main_player.h"

namespace kv {

class PauseMenu : public ComponentOf<PauseMenu> {
public:
    Ref<GameObject> pausePanel;  // inactive until paused
    Ref<Button> pauseButton;     // hidden while paused, while the vehicle is down or a screen covers the run
    Ref<MainPlayer> player;
    // Screens that end or interrupt the run (the revive offer, the end panel): while one shows, the
    // pause control is hidden, so nothing above them invites a press that would freeze their countdown.
    std::vector<Ref<GameObject>> coveringScreens;

    void Pause();
    void Resume();
    void Restart();
    void Home();
    bool isPaused() const;
    // Whether the pause control belongs on screen now: the run goes on, the vehicle is up and no
    // screen covers the run.
    bool pauseOffered() const;
    void update() override;

    // Pauses the scene's run (the window lost the focus) where the pause control would: a run that
    // goes on, not yet paused, with no screen over it.
    static void pauseScene(Scene& scene);
};

}  // namespace kv
