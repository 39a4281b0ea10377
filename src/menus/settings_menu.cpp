/*
 * Keeps the two volume labels in step with the stored settings and switches the settings and quit
 * panels. The four volume presses meet in changeVolume, which stores the new value, applies it to
 * the music and redraws both labels. AskQuit only shows its panel; Quit is what ends the game.
 */
#include "menus/settings_menu.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "menus/audio.h"
#include "platform/core/engine.h"
#include "platform/core/log.h"
#include "platform/core/scene.h"

namespace kv {

namespace {
// Rounded to the nearest whole percent: 0.296 reads as 30%.
std::string percent(const char* what, float v) {
    return std::string(what) + " " + std::to_string(std::lround(v * 100.0f)) + "%";
}
}  // namespace

void SettingsMenu::start() {
    if (!music) music = scene().findComponent<VolumeController>();
    if (!clicks) clicks = scene().findComponent<AudioManager>();
    showVolumes();
}

void SettingsMenu::showVolumes() {
    if (musicText) musicText->text = percent("MUSIC", musicVolume.get());
    if (soundText) soundText->text = percent("SOUND", soundVolume.get());
}

// A stored 0.84 raised one step gives 0.94, which rounds to 9 steps, so 0.9; raising 1.0 gives
// 1.1, clamped to 1.
void SettingsMenu::changeVolume(bool isMusic, float delta) {
    const FloatSetting& setting = isMusic ? musicVolume : soundVolume;
    // Kept on whole steps, so ten presses always reach silence or full volume.
    const float v = std::clamp(std::round((setting.get() + delta) / volumeStep) * volumeStep, 0.0f, 1.0f);
    setting.set(v);
    if (isMusic && music) music->ApplyVolume();
    showVolumes();
}

void SettingsMenu::OpenSettings() {
    // Read again at each opening, so a volume stored since the last one shows.
    showVolumes();
    if (settingsPanel) settingsPanel->setActive(true);
}

void SettingsMenu::CloseSettings() {
    if (settingsPanel) settingsPanel->setActive(false);
}

void SettingsMenu::ToggleFullScreen() {
    Engine& engine = Engine::current();
    if (engine.fullscreenHook)
        engine.fullscreenHook();
    else
        log::info("full screen: there is no window");
}

void SettingsMenu::AskQuit() {
    if (quitPanel) quitPanel->setActive(true);
}

void SettingsMenu::CancelQuit() {
    if (quitPanel) quitPanel->setActive(false);
}

void SettingsMenu::Quit() {
    log::info("quit from the menu");
    Engine::current().requestQuit();
}

}  // namespace kv
