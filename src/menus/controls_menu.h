#pragma once
// The controls screen: which keys (two each) and which pad button play each of the run's actions.
// A slot pressed waits for the next key or button: Esc cancels, Backspace empties the slot, a key
// that keeps a fixed meaning or that another action has is refused with a message. Every change is
// stored at once; RESET TO DEFAULTS puts the game's own bindings back.
#include <array>
#include <optional>

#include "platform/core/scene_object.h"
#include "platform/input/key_bindings.h"
#include "platform/store/setting.h"
#include "platform/ui/controls.h"

namespace kv {

inline constexpr StringSetting controlsSetting{"controls", ""};

// The player's stored bindings into keyBindings(), or the defaults (a stored text that cannot be
// read is named in the log and left for a build that reads it).
void loadKeyBindings();

class ControlsMenu : public ComponentOf<ControlsMenu> {
public:
    static constexpr int padSlot = KeyBindings::keySlots;  // the slot after the keys' is the pad's
    Ref<GameObject> panel;                                 // inactive until opened
    Ref<GameObject> opener;  // the settings screen: out of the way while this one shows
    std::array<std::array<Ref<Button>, KeyBindings::keySlots + 1>, actionCount> slots;
    Ref<TextLabel> message;

    void Open();
    void Close();
    void ResetToDefaults();
    // Waits for the key (or, in the pad's slot, the button) to bind there.
    void Listen(Action action, int slot);
    void update() override;
    void onDisable() override { stopListening(); }

    struct Waiting {
        Action action;
        int slot;
        bool armed = false;  // from the frame after the press that started it
    };
    const std::optional<Waiting>& waiting() const { return waiting_; }

private:
    void refresh();
    void take(int code);
    void stopListening();
    std::optional<Waiting> waiting_;
};

// "LANE LEFT", ...: the action as the screen names it.
const char* actionLabel(Action action);

}  // namespace kv
