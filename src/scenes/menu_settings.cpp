#include "scenes/menu_settings.h"

#include <iterator>
#include <string>

#include "menus/portrait_layout.h"
#include "menus/settings_menu.h"
#include "run/run_result.h"
#include "scenes/comfort_screen.h"
#include "scenes/controls_screen.h"
#include "scenes/screen_files.h"
#include "scenes/ui_builders.h"

namespace kv {

namespace {

// The settings screen's card, behind its title and controls: the garage does not show through them.
constexpr glm::vec2 settingsCard{660.0f, 560.0f};

// A screen over the menu: a veil, a card of `card` size behind its controls when given, a title, and
// the keyboard's focus kept to its own buttons.
GameObject& overlay(Scene& scene, const char* name, const char* title, glm::vec2 card = glm::vec2(0.0f)) {
    GameObject& panel = scene.createObject(name);
    panel.setActive(false);
    panel.addComponent<CanvasGroup>().modal = true;
    addBackdrop(scene, panel).color.a = 0.7f;
    if (card.x > 0.0f) addCard(scene.createObject(std::string(name) + "Window", &panel)).rect.size = card;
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

// The settings screen and the quit question as the game built them before they were data: what is used
// when the scene file is missing or has a problem.
void buildSettingsScreensInCode(Scene& scene) {
    GameObject& holder = scene.createObject("SettingsMenu");
    SettingsMenu& settings = holder.addComponent<SettingsMenu>();
    GameObject& panel = overlay(scene, "SettingsCanvas", "SETTINGS", settingsCard);
    settings.settingsPanel = panel;
    struct Row {
        const char* minus;
        const char* plus;
        const char* label;
    };
    const Row rows[] = {{"MusicDownButton", "MusicUpButton", "musicVolumeText"},
                        {"SoundDownButton", "SoundUpButton", "soundVolumeText"}};
    float y = 130.0f;
    for (const Row& r : rows) {
        button(scene, panel, r.minus, {-190.0f, y}, "-", {72.0f, 64.0f});
        TextLabel& value = addLabel(scene, &panel, r.label, {0.5f, 0.5f}, {0.0f, y}, "");
        value.fontSize = 30.0f;
        button(scene, panel, r.plus, {190.0f, y}, "+", {72.0f, 64.0f});
        (&r == &rows[0] ? settings.musicText : settings.soundText) = value;
        y -= 90.0f;
    }
    button(scene, panel, "FullScreenButton", {-150.0f, y}, "FULL SCREEN");
    button(scene, panel, "ControlsButton", {150.0f, y}, "CONTROLS");
    button(scene, panel, "ComfortButton", {-150.0f, y - 84.0f}, "COMFORT");
    button(scene, panel, "QuitButton", {150.0f, y - 84.0f}, "QUIT");
    button(scene, panel, "SettingsBackButton", {0.0f, y - 168.0f}, "BACK").back = true;

    GameObject& ask = overlay(scene, "QuitCanvas", "QUIT KORVELA?");
    settings.quitPanel = ask;
    button(scene, ask, "QuitConfirmButton", {-160.0f, 60.0f}, "QUIT", {240.0f, 64.0f});
    button(scene, ask, "StayButton", {160.0f, 60.0f}, "STAY", {240.0f, 64.0f}).back = true;
}

// The settings screens' buttons, in the order their actions are listed below.
constexpr const char* settingsButtons[] = {
    "SettingsCanvas/MusicDownButton",    "SettingsCanvas/MusicUpButton",    "SettingsCanvas/SoundDownButton",
    "SettingsCanvas/SoundUpButton",      "SettingsCanvas/FullScreenButton", "SettingsCanvas/QuitButton",
    "SettingsCanvas/SettingsBackButton", "QuitCanvas/QuitConfirmButton",    "QuitCanvas/StayButton"};

}  // namespace

std::vector<ScreenPart> menuCornerParts(const std::string& canvas) {
    return {{canvas + "/bestText", "TextLabel"},
            {canvas + "/SettingsButton", "Button"},
            {canvas + "/ExitButton", "Button"}};
}

void addMenuCornerControlsInCode(Scene& scene, GameObject& canvas) {
    // The best distance sits with the wallet on a wide screen; on a tall one it takes the top right.
    TextLabel& best = addLabel(scene, &canvas, "bestText", {0.0f, 1.0f}, {250.0f, -70.0f}, "BEST 0m");
    best.fontSize = 30.0f;
    best.bold = true;
    best.color = {1.0f, 0.85f, 0.3f, 1.0f};
    best.rect.size = {260.0f, 44.0f};
    best.shrinkToFit = true;  // six digits and more
    // The two close the column of the menu's corner controls, under the online ones (the column's
    // places are listed with them).
    Button& open = addButton(scene, &canvas, "SettingsButton", {1.0f, 1.0f}, menuCornerPlace(2), "SETTINGS");
    Button& exit = addButton(scene, &canvas, "ExitButton", {1.0f, 1.0f}, menuCornerPlace(3), "QUIT");
    for (Button* b : {&open, &exit}) {
        b->rect.size = menuCornerButton;
        b->labelSize = menuCornerLabel;
    }
    exit.normalColor = {0.25f, 0.27f, 0.32f, 0.9f};
    exit.back = true;  // Esc in the menu asks whether to quit
    if (PortraitLayout* tall = canvas.getComponent<PortraitLayout>()) {
        UiRect bestTall = best.rect;
        bestTall.anchor = bestTall.pivot = {1.0f, 1.0f};
        // Under the vehicle's name, which spans the top's middle; a long best would run into it there.
        bestTall.offset = {-24.0f, -92.0f};
        tall->addPlace(best, bestTall);
        tall->addPlace(open, menuGridPlace(4, tall->portraitScale));
        tall->addPlace(exit, menuGridPlace(5, tall->portraitScale));
    }
}

void buildMenuSettings(Scene& scene, GameObject& canvas) {
    if (GameObject* best = canvas.findChild("bestText"))
        if (TextLabel* label = best->getComponent<TextLabel>())
            label->text = "BEST " + std::to_string(bestDistance.get()) + "m";
    std::vector<ScreenPart> parts = {{"SettingsMenu", "SettingsMenu"}};
    for (const char* path : settingsButtons) parts.push_back({path, "Button"});
    for (const char* path : {"SettingsCanvas/ControlsButton", "SettingsCanvas/ComfortButton"})
        parts.push_back({path, "Button"});
    const LoadedScene screens = loadScreens(scene, "settings", "the settings screens are built in", parts,
                                            buildSettingsScreensInCode);
    SettingsMenu& settings = screens.get<SettingsMenu>("SettingsMenu");
    using Action = void (SettingsMenu::*)();
    const Action actions[] = {&SettingsMenu::MusicDown,        &SettingsMenu::MusicUp,
                              &SettingsMenu::SoundDown,        &SettingsMenu::SoundUp,
                              &SettingsMenu::ToggleFullScreen, &SettingsMenu::Quit,
                              &SettingsMenu::CloseSettings,    &SettingsMenu::Quit,
                              &SettingsMenu::CancelQuit};
    static_assert(std::size(actions) == std::size(settingsButtons));
    auto onCanvas = [&](const char* name, void (SettingsMenu::*action)()) {
        if (GameObject* o = canvas.findChild(name))
            if (Button* b = o->getComponent<Button>()) b->onClick.add(settings, action);
    };
    onCanvas("SettingsButton", &SettingsMenu::OpenSettings);
    onCanvas("ExitButton", &SettingsMenu::AskQuit);
    for (std::size_t i = 0; i < std::size(actions); ++i)
        screens.get<Button>(settingsButtons[i]).onClick.add(settings, actions[i]);
    // The settings screen's two further screens, each opened in its place.
    GameObject& panel = screens.object("SettingsCanvas");
    buildControlsScreen(scene, screens.get<Button>("SettingsCanvas/ControlsButton"), panel);
    buildComfortScreen(scene, screens.get<Button>("SettingsCanvas/ComfortButton"), panel);
}

}  // namespace kv
