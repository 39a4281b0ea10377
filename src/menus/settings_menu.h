#pragma once
// The menu's settings screen (music and sound volume, full screen, quit) and the question Esc asks
// in the menu: whether to quit the game.
#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"

namespace kv {

class AudioManager;
class VolumeController;

class SettingsMenu : public ComponentOf<SettingsMenu> {
public:
    static constexpr float volumeStep = 0.1f;

    Ref<GameObject> settingsPanel;  // inactive until opened
    Ref<GameObject> quitPanel;      // the question, inactive until asked
    Ref<TextLabel> musicText;       // "MUSIC 80%"
    Ref<TextLabel> soundText;
    Ref<VolumeController> music;  // found in the scene when not set
    Ref<AudioManager> clicks;

    void start() override;
    void OpenSettings();
    void CloseSettings();
    void MusicUp() { changeVolume(true, volumeStep); }
    void MusicDown() { changeVolume(true, -volumeStep); }
    void SoundUp() { changeVolume(false, volumeStep); }
    void SoundDown() { changeVolume(false, -volumeStep); }
    void ToggleFullScreen();
    void AskQuit();
    void CancelQuit();
    void Quit();

private:
    void changeVolume(bool isMusic, float delta);
    void showVolumes();
};

}  // namespace kv
