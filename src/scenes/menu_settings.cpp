#include "scenes/menu_settings.h"

#include <string>

#include "menus/portrait_layout.h"
#include "menus/settings_menu.h"
#include "run/run_result.h"
#include "scenes/comfort_screen.h"
#include "scenes/controls_screen.h"
#include "scenes/ui_builders.h"

namespace kv {

namespace {

// A screen over the menu: a veil, a title, and the keyboard's focus kept to its own buttons.
GameObject& overlay(Scene& scene, const char* name, const char* title) {
    GameObject& panel = scene.createObject(name);
    panel.setActive(false);
    panel.addComponent<CanvasGroup>().modal = true;
    addBackdrop(scene, panel).color.a = 0.7f;
    TextLabel& heading =
        addLabel(scene, &panel, std::string(name) + "Title", {0.5f, 0.5f}, {0.0f, 230.0f}, title);
    heading.fontSize = 48.0f;
    heading.bold = true;
    return panel;
}

Button& button(Scene& scene, GameObject& parent, const char* name, glm::vec2 offset, const char* label,
               glm::vec2 size = {280.0f, 64.0f}) {
    Button& b = addButton(scene, &parent, name, {0.5f, 0.5f}, offset, label);
    b.rect.size = size;
    return b;
}

}  // namespace

void buildMenuSettings(Scene& scene, GameObject& canvas) {
    // The best distance sits with the wallet on a wide screen; on a tall one it takes the top right.
    TextLabel& best = addLabel(scene, &canvas, "bestText", {0.0f, 1.0f}, {250.0f, -70.0f},
                               "BEST " + std::to_string(bestDistance.get()) + "m");
    best.fontSize = 30.0f;
    best.bold = true;
    best.color = {1.0f, 0.85f, 0.3f, 1.0f};
    best.rect.size = {260.0f, 44.0f};
    best.shrinkToFit = true;  // six digits and more

    GameObject& holder = scene.createObject("SettingsMenu");
    SettingsMenu& settings = holder.addComponent<SettingsMenu>();
    // The two close the column of the menu's corner controls, under the online ones (the column's
    // places are listed with them). Esc in the menu asks whether to quit.
    Button& open = addButton(scene, &canvas, "SettingsButton", {1.0f, 1.0f}, menuCornerPlace(2), "SETTINGS");
    open.onClick.add(settings, &SettingsMenu::OpenSettings);
    Button& exit = addButton(scene, &canvas, "ExitButton", {1.0f, 1.0f}, menuCornerPlace(3), "QUIT");
    for (Button* b : {&open, &exit}) {
        b->rect.size = menuCornerButton;
        b->labelSize = menuCornerLabel;
    }
    exit.normalColor = {0.25f, 0.27f, 0.32f, 0.9f};
    exit.back = true;
    if (PortraitLayout* tall = canvas.getComponent<PortraitLayout>()) {
        UiRect bestTall = best.rect;
        bestTall.anchor = bestTall.pivot = {1.0f, 1.0f};
        // Under the vehicle's name, which spans the top's middle; a long best would run into it there.
        bestTall.offset = {-24.0f, -92.0f};
        tall->addPlace(best, bestTall);
        tall->addPlace(open, menuGridPlace(4, tall->portraitScale));
        tall->addPlace(exit, menuGridPlace(5, tall->portraitScale));
    }
    exit.onClick.add(settings, &SettingsMenu::AskQuit);

    GameObject& panel = overlay(scene, "SettingsCanvas", "SETTINGS");
    settings.settingsPanel = panel;
    struct Row {
        const char* minus;
        const char* plus;
        const char* label;
        void (SettingsMenu::*down)();
        void (SettingsMenu::*up)();
    };
    const Row rows[] = {{"MusicDownButton", "MusicUpButton", "musicVolumeText", &SettingsMenu::MusicDown,
                         &SettingsMenu::MusicUp},
                        {"SoundDownButton", "SoundUpButton", "soundVolumeText", &SettingsMenu::SoundDown,
                         &SettingsMenu::SoundUp}};
    float y = 130.0f;
    for (const Row& r : rows) {
        button(scene, panel, r.minus, {-190.0f, y}, "-", {72.0f, 64.0f}).onClick.add(settings, r.down);
        TextLabel& value = addLabel(scene, &panel, r.label, {0.5f, 0.5f}, {0.0f, y}, "");
        value.fontSize = 30.0f;
        button(scene, panel, r.plus, {190.0f, y}, "+", {72.0f, 64.0f}).onClick.add(settings, r.up);
        (r.down == &SettingsMenu::MusicDown ? settings.musicText : settings.soundText) = value;
        y -= 90.0f;
    }
    button(scene, panel, "FullScreenButton", {-150.0f, y}, "FULL SCREEN")
        .onClick.add(settings, &SettingsMenu::ToggleFullScreen);
    buildControlsScreen(scene, button(scene, panel, "ControlsButton", {150.0f, y}, "CONTROLS"), panel);
    buildComfortScreen(scene, button(scene, panel, "ComfortButton", {-150.0f, y - 84.0f}, "COMFORT"), panel);
    button(scene, panel, "QuitButton", {150.0f, y - 84.0f}, "QUIT")
        .onClick.add(settings, &SettingsMenu::Quit);
    Button& back = button(scene, panel, "SettingsBackButton", {0.0f, y - 168.0f}, "BACK");
    back.back = true;
    back.onClick.add(settings, &SettingsMenu::CloseSettings);

    GameObject& ask = overlay(scene, "QuitCanvas", "QUIT KORVELA?");
    settings.quitPanel = ask;
    Button& yes = button(scene, ask, "QuitConfirmButton", {-160.0f, 60.0f}, "QUIT", {240.0f, 64.0f});
    yes.onClick.add(settings, &SettingsMenu::Quit);
    Button& stay = button(scene, ask, "StayButton", {160.0f, 60.0f}, "STAY", {240.0f, 64.0f});
    stay.back = true;
    stay.onClick.add(settings, &SettingsMenu::CancelQuit);
}

}  // namespace kv
