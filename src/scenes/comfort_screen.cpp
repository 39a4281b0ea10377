/*
 * Makes the comfort settings screen from its file or in code, then connects its buttons to the
 * ComfortMenu by path, the same way for both. The toggles table drives the code-built rows, the
 * list of required parts and the wiring, so a button's name is written once. The dump reads the
 * settings themselves, not the labels on the screen.
 */
#include "scenes/comfort_screen.h"

#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "menus/comfort.h"
#include "menus/comfort_menu.h"
#include "rewards/daily_spin.h"
#include "scenes/screen_files.h"
#include "scenes/ui_builders.h"

namespace kv {

namespace {

// Each row's toggle: its button and what pressing it does.
struct Toggle {
    const char* button;
    void (ComfortMenu::*toggle)();
};
// The order matters to the code-built screen, which pairs entry i with its own row i. The button
// names are also the object names the scene file must use.
constexpr Toggle toggles[] = {{"ShakeToggleButton", &ComfortMenu::ToggleShake},
                              {"ReducedMotionToggleButton", &ComfortMenu::ToggleReducedMotion},
                              {"SpinReminderToggleButton", &ComfortMenu::ToggleReminder}};

// The screen as the game built it before it was data: what is used when its file is missing or has a
// problem. Its objects and the menu's references to them; what the buttons do is wired by path below.
void buildComfortScreenInCode(Scene& scene) {
    GameObject& panel = addModalScreen(scene, "ComfortCanvas", "COMFORT", 0.85f, 200.0f, 44.0f);
    ComfortMenu& menu = panel.addComponent<ComfortMenu>();
    menu.panel = panel;
    struct Row {
        const char* label;
        Ref<Button> ComfortMenu::*slot;
    };
    const Row rows[] = {{"CAMERA SHAKE", &ComfortMenu::shakeButton},
                        {"REDUCED MOTION", &ComfortMenu::reducedMotionButton},
                        {"FREE SPIN REMINDER", &ComfortMenu::reminderButton}};
    // Stops the build when a toggle is added without a row, or the reverse; it cannot notice a
    // different order.
    static_assert(std::size(rows) == std::size(toggles));
    // Rows step down by 80 from here: 120, 40 and -40. The loop leaves y at -120 for the note, and
    // the back button goes 80 lower, at -200, so another row moves both down.
    float y = 120.0f;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const std::string name = toggles[i].button;
        TextLabel& label = addLabel(scene, &panel, name + "Label", {0.5f, 0.5f}, {-110.0f, y}, rows[i].label);
        label.fontSize = 26.0f;
        label.bold = true;
        label.rect.size = {300.0f, 44.0f};
        label.shrinkToFit = true;
        Button& b = addButton(scene, &panel, name, {0.5f, 0.5f}, {170.0f, y}, "");
        b.rect.size = {150.0f, 60.0f};
        // Stores the button in the menu member this row names, so one loop fills three different
        // references.
        menu.*rows[i].slot = b;
        y -= 80.0f;
    }
    TextLabel& note = addLabel(scene, &panel, "ComfortNote", {0.5f, 0.5f}, {0.0f, y}, "");
    note.fontSize = 20.0f;
    note.rect.size = {640.0f, 36.0f};
    note.shrinkToFit = true;
    menu.note = note;
    Button& back = addButton(scene, &panel, "ComfortBackButton", {0.5f, 0.5f}, {0.0f, y - 80.0f}, "BACK");
    back.rect.size = {280.0f, 64.0f};
    back.back = true;
}

std::string onCanvas(const char* name) {
    return std::string("ComfortCanvas/") + name;
}

}  // namespace

void buildComfortScreen(Scene& scene, Button& open, GameObject& opener) {
    // Names everything fetched by path below; a new lookup needs its part added here.
    std::vector<ScreenPart> parts = {{"ComfortCanvas", "ComfortMenu"},
                                     {onCanvas("ComfortBackButton"), "Button"}};
    for (const Toggle& t : toggles) parts.push_back({onCanvas(t.button), "Button"});
    const LoadedScene screen = loadScreens(scene, "comfort", "the comfort screen's objects are built in",
                                           parts, buildComfortScreenInCode);
    ComfortMenu& menu = screen.get<ComfortMenu>("ComfortCanvas");
    menu.opener = opener;
    open.onClick.add(menu, &ComfortMenu::Open);
    // The reminder is the wheel's, above this screen's area: reached through the two hooks.
    menu.reminderWanted = [] { return spinReminderSetting.get() == 1; };
    // Goes through BasicNotification instead of writing the setting here. The reading hook counts
    // only a stored 1 as wanted, and the dump applies the same test.
    menu.setReminderWanted = [](bool wanted) { BasicNotification::setWanted(wanted); };
    for (const Toggle& t : toggles) screen.get<Button>(onCanvas(t.button)).onClick.add(menu, t.toggle);
    screen.get<Button>(onCanvas("ComfortBackButton")).onClick.add(menu, &ComfortMenu::Close);
}

void addComfortState(Scene& scene, nlohmann::json& dump) {
    const ComfortMenu* menu = scene.findComponent<ComfortMenu>();
    if (!menu) return;
    // A menu without a panel is reported as closed.
    dump["comfort"] = {{"open", menu->panel && menu->panel->activeInHierarchy()},
                       {"cameraShake", cameraShakeSetting.get() != 0},
                       {"reducedMotion", reducedMotion()},
                       {"spinReminder", spinReminderSetting.get() == 1}};
}

}  // namespace kv
