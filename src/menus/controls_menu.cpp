/*
 * Loads the stored bindings into the shared keyBindings() and lets the player change them slot by
 * slot. Listen() records which action and slot wait; update() then turns the next press into a
 * code and hands it to take(), which binds and stores it or, if it is refused, leaves the wait
 * running. Input's keyCaptureWanted is raised while a wait lasts, and stopListening() is the one
 * place that lowers it, so each way out of a wait goes through there.
 */
#include "menus/controls_menu.h"

#include <string>

#include "platform/core/log.h"
#include "platform/input/input.h"

namespace kv {

const char* actionLabel(Action action) {
    switch (action) {
        case Action::LaneLeft:
            return "LANE LEFT";
        case Action::LaneRight:
            return "LANE RIGHT";
        case Action::Jump:
            return "JUMP";
        case Action::Drop:
            return "DROP";
        case Action::Boost:
            return "BOOST";
        case Action::Pause:
            return "PAUSE";
    }
    // A value outside the cases gives an empty string, not null, so callers can append the result
    // to a std::string.
    return "";
}

void loadKeyBindings() {
    const std::string stored = controlsSetting.get();
    // The defaults go in first, so an empty or unreadable store still leaves a complete set in
    // force.
    keyBindings() = KeyBindings::defaults();
    if (stored.empty()) return;
    if (std::optional<KeyBindings> read = KeyBindings::fromText(stored)) {
        keyBindings() = *read;
        return;
    }
    log::warning("controls: the stored bindings \"" + stored + "\" cannot be read; using the defaults");
}

void ControlsMenu::Open() {
    if (opener) opener->setActive(false);
    if (panel) panel->setActive(true);
    if (message) message->text = "Esc always backs out and pauses.";
    refresh();
}

void ControlsMenu::Close() {
    stopListening();
    if (panel) panel->setActive(false);
    if (opener) opener->setActive(true);
}

void ControlsMenu::ResetToDefaults() {
    stopListening();
    keyBindings() = KeyBindings::defaults();
    controlsSetting.set(keyBindings().toText());
    if (message) message->text = "The game's own controls are back.";
    refresh();
}

void ControlsMenu::Listen(Action action, int slot) {
    // A second call during a wait replaces the first, and the new wait starts unarmed again.
    waiting_ = Waiting{action, slot};
    Input::current().keyCaptureWanted = true;
    if (message)
        message->text = std::string(slot == padSlot ? "Press a pad button for " : "Press a key for ") +
                        actionLabel(action) + " (Esc cancels, Backspace clears)";
    refresh();
}

void ControlsMenu::stopListening() {
    // Without a wait the input flag is left alone, so closing the screen and disabling the
    // component may both call this.
    if (!waiting_) return;
    waiting_.reset();
    Input::current().keyCaptureWanted = false;
    refresh();
}

void ControlsMenu::update() {
    if (!waiting_) return;
    Input& input = Input::current();
    input.keyCaptureWanted = true;
    // The press that started the wait (Enter, or a pad's A) is not the key to bind.
    if (!waiting_->armed) {
        waiting_->armed = true;
        return;
    }
    const int key = input.physicalKeyDown();
    // Tested before the slots part ways, so Esc also cancels a wait for a pad button.
    if (key == scancode::escape) {
        if (message) message->text = "Nothing changed.";
        return stopListening();
    }
    if (waiting_->slot == padSlot) {
        // B backs out as Esc does, so it is not passed on to be bound.
        if (input.padButtonDown() == padButton::b) {
            if (message) message->text = "Nothing changed.";
            return stopListening();
        }
        if (input.padButtonDown() >= 0) take(input.padButtonDown());
        return;
    }
    // Comes before the general case, so Backspace empties the slot instead of being bound to it.
    if (key == scancode::backspace) return take(KeyBindings::none);
    if (key >= 0) take(key);
}

void ControlsMenu::take(int code) {
    const Waiting w = *waiting_;
    const bool pad = w.slot == padSlot;
    KeyBindings& bindings = keyBindings();
    const std::optional<KeyBindings::Refusal> refused =
        pad ? bindings.bindPad(w.action, code) : bindings.bindKey(w.action, w.slot, code);
    const std::string name = pad ? padButtonName(code) : keyName(code);
    // A refusal returns before anything is stored and leaves the wait armed, so the very next
    // press is tried.
    if (refused) {
        if (message)
            message->text = refused->fixed ? name + " keeps its own meaning: choose another"
                                           : name + " already plays " + actionLabel(refused->takenBy) +
                                                 ": free it there first";
        return;  // still waiting for another
    }
    controlsSetting.set(bindings.toText());
    if (message)
        message->text =
            std::string(actionLabel(w.action)) + ": " + (code == KeyBindings::none ? "slot cleared" : name);
    stopListening();
}

void ControlsMenu::refresh() {
    const KeyBindings& b = keyBindings();
    for (Action a : allActions) {
        // The action's value is the row in slots, keys and pad alike, so the values must run from
        // 0 without gaps.
        const auto i = static_cast<std::size_t>(a);
        // With two key slots padSlot is 2: slots 0 and 1 show b.keys[i], slot 2 shows b.pad[i].
        for (int slot = 0; slot <= padSlot; ++slot) {
            Button* button = slots[i][static_cast<std::size_t>(slot)].get();
            if (!button) continue;
            const bool listening = waiting_ && waiting_->action == a && waiting_->slot == slot;
            button->label = listening         ? "..."
                            : slot == padSlot ? padButtonName(b.pad[i])
                                              : keyName(b.keys[i][static_cast<std::size_t>(slot)]);
        }
    }
}

}  // namespace kv
