/*
 * Builds the key and pad binding screen, wires it to its menu component, and reports its state as
 * JSON. Loading takes the screen's objects from its file or from the in-code builder, and the
 * handlers are then attached by path, so both sources get the same wiring. Object names therefore
 * tie the builder, the parts list and the wiring together. The state dump only reads the menu and
 * the current bindings.
 */
#include "scenes/controls_screen.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "menus/controls_menu.h"
#include "scenes/screen_files.h"
#include "scenes/ui_builders.h"

namespace kv {

namespace {

// The builder, the parts list and the wiring all get button names here, so they can't drift apart.
// Key slots carry their number, as in "ControlsKey_" + name + "_1"; the pad button has none.
// Changing the pattern also means renaming the buttons in the screen's file.
std::string slotButtonName(Action a, int slot) {
    const std::string name(actionName(a));
    return slot == ControlsMenu::padSlot ? "ControlsPad_" + name
                                         : "ControlsKey_" + name + "_" + std::to_string(slot);
}

// The screen as the game built it before it was data: what is used when its file is missing or has a
// problem. Its objects and the menu's references to them; what the buttons do is wired by path below.
void buildControlsScreenInCode(Scene& scene) {
    GameObject& panel = addModalScreen(scene, "ControlsCanvas", "CONTROLS", 0.85f, 240.0f, 44.0f);
    ControlsMenu& menu = panel.addComponent<ControlsMenu>();
    menu.panel = panel;

    // Six rows of the action, its two keys and its pad button; under a heading of the three. The
    // columns span 690 reference pixels, within a phone held upright.
    constexpr float labelX = -255.0f, keyX[] = {-60.0f, 120.0f}, padX = 275.0f, top = 128.0f, step = 58.0f;
    const char* headings[] = {"KEY", "KEY", "PAD"};
    const float headingX[] = {keyX[0], keyX[1], padX};
    for (int i = 0; i < 3; ++i) {
        TextLabel& h = addLabel(scene, &panel, std::string("ControlsHeading") + std::to_string(i),
                                {0.5f, 0.5f}, {headingX[i], top + 48.0f}, headings[i]);
        h.fontSize = 18.0f;
        h.color = {0.75f, 0.8f, 0.9f, 1.0f};
    }
    // Rows run downwards from here, and whatever follows them hangs from the final y. Six rows end
    // at 128 - 6 * 58 = -220, which puts the message at -224 and the two bottom buttons at -286.
    float y = top;
    for (Action a : allActions) {
        const std::string name(actionName(a));
        TextLabel& label =
            addLabel(scene, &panel, "ControlsLabel_" + name, {0.5f, 0.5f}, {labelX, y}, actionLabel(a));
        label.fontSize = 22.0f;
        label.bold = true;
        label.rect.size = {170.0f, 40.0f};
        label.shrinkToFit = true;
        // The action's numeric value is the index into the slots, here and in the wiring.
        auto& row = menu.slots[static_cast<std::size_t>(a)];
        // The pad slot comes last, after the key slots, hence the inclusive bound. keyX has two
        // entries, so a third key slot would need another column.
        for (int slot = 0; slot <= ControlsMenu::padSlot; ++slot) {
            const bool pad = slot == ControlsMenu::padSlot;
            Button& b = addButton(scene, &panel, slotButtonName(a, slot), {0.5f, 0.5f},
                                  {pad ? padX : keyX[slot], y}, "");
            // Key columns are 180 apart, so a width of 170 leaves a gap of 10 between them.
            b.rect.size = pad ? glm::vec2{130.0f, 48.0f} : glm::vec2{170.0f, 48.0f};
            b.labelSize = 20.0f;
            row[static_cast<std::size_t>(slot)] = b;
        }
        y -= step;
    }
    TextLabel& message = addLabel(scene, &panel, "ControlsMessage", {0.5f, 0.5f}, {0.0f, y - 4.0f}, "");
    message.fontSize = 20.0f;
    message.rect.size = {680.0f, 36.0f};
    message.shrinkToFit = true;
    menu.message = message;
    Button& reset = addButton(scene, &panel, "ControlsResetButton", {0.5f, 0.5f}, {-150.0f, y - 66.0f},
                              "RESET TO DEFAULTS");
    reset.rect.size = {280.0f, 60.0f};
    reset.labelSize = 22.0f;
    Button& back = addButton(scene, &panel, "ControlsBackButton", {0.5f, 0.5f}, {150.0f, y - 66.0f}, "BACK");
    back.rect.size = {280.0f, 60.0f};
    back.back = true;
}

// The objects the code below finds in the file.
std::vector<ScreenPart> controlsParts() {
    // Paths looked up in buildControlsScreen should be listed here too. Labels and the message are
    // not, as the wiring never looks them up.
    std::vector<ScreenPart> parts = {{"ControlsCanvas", "ControlsMenu"}};
    for (Action a : allActions)
        for (int slot = 0; slot <= ControlsMenu::padSlot; ++slot)
            parts.push_back({"ControlsCanvas/" + slotButtonName(a, slot), "Button"});
    for (const char* name : {"ControlsCanvas/ControlsResetButton", "ControlsCanvas/ControlsBackButton"})
        parts.push_back({name, "Button"});
    return parts;
}

}  // namespace

void buildControlsScreen(Scene& scene, Button& open, GameObject& opener) {
    const LoadedScene screen = loadScreens(scene, "controls", "the controls screen's objects are built in",
                                           controlsParts(), buildControlsScreenInCode);
    ControlsMenu& menu = screen.get<ControlsMenu>("ControlsCanvas");
    // The opener belongs to another screen, so this link is made here for either source.
    menu.opener = opener;
    open.onClick.add(menu, &ControlsMenu::Open);
    for (Action a : allActions) {
        auto& row = menu.slots[static_cast<std::size_t>(a)];
        for (int slot = 0; slot <= ControlsMenu::padSlot; ++slot) {
            Button& b = screen.get<Button>("ControlsCanvas/" + slotButtonName(a, slot));
            // The action and slot are captured by value because the loop variables are gone by the
            // time of a click.
            b.onClick.add(menu, std::function<void()>([&menu, a, slot] { menu.Listen(a, slot); }));
            // A slot the file leaves unnamed is the button pressed for it.
            if (!row[static_cast<std::size_t>(slot)]) row[static_cast<std::size_t>(slot)] = b;
        }
    }
    screen.get<Button>("ControlsCanvas/ControlsResetButton")
        .onClick.add(menu, &ControlsMenu::ResetToDefaults);
    screen.get<Button>("ControlsCanvas/ControlsBackButton").onClick.add(menu, &ControlsMenu::Close);
}

// Leaves the dump untouched if the scene has no controls menu.
void addControlsState(Scene& scene, nlohmann::json& dump) {
    const ControlsMenu* menu = scene.findComponent<ControlsMenu>();
    if (!menu) return;
    nlohmann::json c;
    c["open"] = menu->panel && menu->panel->activeInHierarchy();
    // Null when no slot is waiting, otherwise an object with the action's name and the slot
    // number.
    c["waiting"] = menu->waiting() ? nlohmann::json{{"action", actionName(menu->waiting()->action)},
                                                    {"slot", menu->waiting()->slot}}
                                   : nlohmann::json(nullptr);
    c["message"] = menu->message ? menu->message->text : "";
    const KeyBindings& b = keyBindings();
    for (Action a : allActions) {
        const auto i = static_cast<std::size_t>(a);
        // Pairs led by a string become a JSON object, while the two bare key names stay an array.
        c["bindings"][std::string(actionName(a))] = {{"keys", {keyName(b.keys[i][0]), keyName(b.keys[i][1])}},
                                                     {"pad", padButtonName(b.pad[i])}};
    }
    dump["controls"] = std::move(c);
}

}  // namespace kv
