#pragma once
// The run's pause: the on-screen pause control (and Esc) stops the game where it is and shows the
// pause menu; Resume goes on exactly from there, Restart starts a new run, Home goes back to the menu
// (the run is left: its distance is not posted). The window pauses the game itself when it loses
// the focus or is minimised.
#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"

namespace kv {

class PauseMenu : public ComponentOf<PauseMenu> {
public:
    Ref<GameObject> pausePanel;  // inactive until paused
    Ref<Button> pauseButton;     // hidden while paused

    void Pause();
    void Resume();
    void Restart();
    void Home();
    bool isPaused() const;

    // Pauses the scene's run, if it has one that is not paused yet (the window lost the focus).
    static void pauseScene(Scene& scene);
};

}  // namespace kv
