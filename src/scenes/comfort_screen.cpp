#include "scenes/comfort_screen.h"

#include <string>

#include <nlohmann/json.hpp>

#include "menus/comfort.h"
#include "menus/comfort_menu.h"
#include "rewards/daily_spin.h"
#include "scenes/ui_builders.h"

namespace kv {

void buildComfortScreen(Scene& scene, Button& open, GameObject& opener) {
    GameObject& panel = addModalScreen(scene, "ComfortCanvas", "COMFORT", 0.85f, 200.0f, 44.0f);
    ComfortMenu& menu = panel.addComponent<ComfortMenu>();
    menu.panel = panel;
    menu.opener = opener;
    open.onClick.add(menu, &ComfortMenu::Open);
    // The reminder is the wheel's, above this screen's area: reached through the two hooks.
    menu.reminderWanted = [] { return spinReminderSetting.get() == 1; };
    menu.setReminderWanted = [](bool wanted) { BasicNotification::setWanted(wanted); };

    struct Row {
        const char* label;
        const char* button;
        void (ComfortMenu::*toggle)();
        Ref<Button> ComfortMenu::*slot;
    };
    const Row rows[] = {
        {"CAMERA SHAKE", "ShakeToggleButton", &ComfortMenu::ToggleShake, &ComfortMenu::shakeButton},
        {"REDUCED MOTION", "ReducedMotionToggleButton", &ComfortMenu::ToggleReducedMotion,
         &ComfortMenu::reducedMotionButton},
        {"FREE SPIN REMINDER", "SpinReminderToggleButton", &ComfortMenu::ToggleReminder,
         &ComfortMenu::reminderButton}};
    float y = 120.0f;
    for (const Row& r : rows) {
        TextLabel& label =
            addLabel(scene, &panel, std::string(r.button) + "Label", {0.5f, 0.5f}, {-110.0f, y}, r.label);
        label.fontSize = 26.0f;
        label.bold = true;
        label.rect.size = {300.0f, 44.0f};
        label.shrinkToFit = true;
        Button& b = addButton(scene, &panel, r.button, {0.5f, 0.5f}, {170.0f, y}, "");
        b.rect.size = {150.0f, 60.0f};
        b.onClick.add(menu, r.toggle);
        menu.*r.slot = b;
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
    back.onClick.add(menu, &ComfortMenu::Close);
}

void addComfortState(Scene& scene, nlohmann::json& dump) {
    const ComfortMenu* menu = scene.findComponent<ComfortMenu>();
    if (!menu) return;
    dump["comfort"] = {{"open", menu->panel && menu->panel->activeInHierarchy()},
                       {"cameraShake", cameraShakeSetting.get() != 0},
                       {"reducedMotion", reducedMotion()},
                       {"spinReminder", spinReminderSetting.get() == 1}};
}

}  // namespace kv
