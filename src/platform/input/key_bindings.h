#pragma once
// Which keys and gamepad buttons play the run's actions. A bound key is played as its action's own
// game key (lane left as Left, boost as Space, ...), so the game, its menus, input scripts and
// recordings read the same keys whatever the player bound: a recording replays the same with any
// bindings. Keys are physical places on the keyboard (USB usage numbers, as SDL's scancodes are),
// not the letters printed on them.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/input/input.h"

namespace kv {

enum class Action { LaneLeft, LaneRight, Jump, Drop, Boost, Pause };
inline constexpr int actionCount = 6;
inline constexpr std::array<Action, actionCount> allActions{
    Action::LaneLeft, Action::LaneRight, Action::Jump, Action::Drop, Action::Boost, Action::Pause};

// The stored name ("laneLeft", ...) and the game keys the action is played as.
std::string_view actionName(Action action);
Key actionKey(Action action);
Key actionPadKey(Action action);

// Physical keys that keep one meaning whatever is bound: Esc (back, and pause), Enter, Backspace,
// F11 (full screen) and F12 (screenshot); and the pad's B (back).
namespace scancode {
inline constexpr int a = 4, d = 7, p = 19, s = 22, w = 26, enter = 40, escape = 41, backspace = 42,
                     space = 44, f11 = 68, f12 = 69, right = 79, left = 80, down = 81, up = 82,
                     keypadEnter = 88;
}  // namespace scancode
namespace padButton {  // the game-controller mapping's button numbers
inline constexpr int a = 0, b = 1, x = 2, y = 3, start = 6, up = 11, down = 12, left = 13, right = 14;
}  // namespace padButton

struct KeyBindings {
    static constexpr int keySlots = 2;
    static constexpr int none = -1;
    std::array<std::array<int, keySlots>, actionCount> keys{};  // scancodes, `none` for an empty slot
    std::array<int, actionCount> pad{};                         // pad buttons, `none` for none

    static KeyBindings defaults();

    // The game key a physical key plays: a fixed key's own, else the action's it is bound to.
    std::optional<Key> keyFor(int scancode) const;
    std::optional<Key> padKeyFor(int button) const;

    // Why a bind was refused: the key keeps a fixed meaning, or another action has it.
    struct Refusal {
        bool fixed = false;
        Action takenBy = Action::LaneLeft;
    };
    // Binds slot `slot` of `action` to `scancode` (`none` clears it). A key the action already has
    // in its other slot moves to this one.
    std::optional<Refusal> bindKey(Action action, int slot, int scancode);
    std::optional<Refusal> bindPad(Action action, int button);

    // "laneLeft=80,4;...;pad=13,14,11,12,0,6": what the store keeps. Unreadable or contradictory
    // text (a key on two actions, a fixed key, a number out of range) is refused as a whole.
    std::string toText() const;
    static std::optional<KeyBindings> fromText(std::string_view text);

    bool operator==(const KeyBindings&) const = default;
};

// The bindings the window plays keys by: the defaults until the game loads the player's.
KeyBindings& keyBindings();

bool isFixedKey(int scancode);

// A key's name as the player reads it. The window names keys by what the player's layout prints
// on them; without one (headless), by the US layout's names, which are also the names input
// scripts use for a place on the keyboard ("Q", "Left", "Space").
std::string keyName(int scancode);
void setKeyNamer(std::string (*namer)(int scancode));
std::optional<int> scancodeNamed(std::string_view name);  // by the US layout's names, any case
std::string padButtonName(int button);

}  // namespace kv
