/*
 * Translates physical keys and pad buttons into the game keys of the actions they are bound to.
 * keyFor and padKeyFor search the bindings and answer through the `infos` table. bindKey and
 * bindPad refuse conflicting changes, and fromText feeds stored text through the same two, so
 * loaded bindings obey the same rules. Key names come from a replaceable function, backed by a US
 * table that scancodeNamed searches in reverse. keyBindings hands out one shared instance, built
 * from the defaults on first use.
 */
#include "platform/input/key_bindings.h"

#include <cctype>
#include <charconv>
#include <iterator>
#include <utility>
#include <vector>

namespace kv {

namespace {

struct ActionInfo {
    std::string_view name;
    Key key, padKey;
};
// Indexed by the enum value, so rows must stay in Action's order. The names are also the prefixes
// toText writes and fromText demands: renaming one makes text stored under the old name
// unreadable.
constexpr std::array<ActionInfo, actionCount> infos{{
    {"laneLeft", Key::Left, Key::PadLeft},
    {"laneRight", Key::Right, Key::PadRight},
    {"jump", Key::Up, Key::PadUp},
    {"drop", Key::Down, Key::PadDown},
    {"boost", Key::Space, Key::PadA},
    {"pause", Key::Escape, Key::PadStart},
}};

const ActionInfo& info(Action a) {
    return infos[static_cast<std::size_t>(a)];
}

std::optional<Key> fixedKey(int scancode) {
    switch (scancode) {
        case scancode::escape:
            return Key::Escape;
        case scancode::enter:
        case scancode::keypadEnter:
            return Key::Enter;
        case scancode::backspace:
            return Key::Backspace;
        case scancode::f11:
            return Key::F11;
        case scancode::f12:
            return Key::F12;
        default:
            return std::nullopt;
    }
}

// Buttons that mean what they are when no action has them: B backs out of a screen, X and Y are
// free for any use.
std::optional<Key> ownPadKey(int button) {
    switch (button) {
        case padButton::b:
            return Key::PadB;
        case padButton::x:
            return Key::PadX;
        case padButton::y:
            return Key::PadY;
        default:
            return std::nullopt;
    }
}

// SDL's scancodes and game-controller buttons stay below these.
constexpr int scancodeLimit = 512;
constexpr int buttonLimit = 32;

// The whole text must be the number: "", "4x", "+4" and values too large for int give nullopt,
// while "-1" reads as `none`.
std::optional<int> number(std::string_view text) {
    int v = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// Gives one part more than there are separators, empty parts included, which fromText's count
// checks rely on. The parts are views into the caller's characters.
std::vector<std::string_view> split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(by, start);
        parts.push_back(
            text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + 1;
    }
}

}  // namespace

std::string_view actionName(Action action) {
    return info(action).name;
}
Key actionKey(Action action) {
    return info(action).key;
}
Key actionPadKey(Action action) {
    return info(action).padKey;
}

bool isFixedKey(int scancode) {
    return fixedKey(scancode).has_value();
}

KeyBindings KeyBindings::defaults() {
    KeyBindings b;
    // Rows follow Action's order. Pause needs no key here because Escape, a fixed key, already
    // plays the same game key.
    b.keys = {{{scancode::left, scancode::a},
               {scancode::right, scancode::d},
               {scancode::up, scancode::w},
               {scancode::down, scancode::s},
               {scancode::space, none},
               {none, none}}};
    b.pad = {padButton::left, padButton::right, padButton::up,
             padButton::down, padButton::a,     padButton::start};
    return b;
}

// Fixed keys are tried first, so a binding cannot change them. Testing for `none` keeps empty
// slots from matching each other.
std::optional<Key> KeyBindings::keyFor(int code) const {
    if (std::optional<Key> fixed = fixedKey(code)) return fixed;
    for (Action a : allActions)
        for (int bound : keys[static_cast<std::size_t>(a)])
            if (bound == code && code != none) return actionKey(a);
    return std::nullopt;
}

// Here actions come first and a button's own meaning second: X bound to Boost plays PadA, unbound
// it plays PadX, and an unbound Start gives nullopt.
std::optional<Key> KeyBindings::padKeyFor(int button) const {
    for (Action a : allActions)
        if (pad[static_cast<std::size_t>(a)] == button && button != none) return actionPadKey(a);
    return ownPadKey(button);
}

// The checks come before any change, so a refusal leaves the bindings as they were. From the
// defaults, binding Jump to 4 is refused with takenBy LaneLeft, while putting 26 in Jump's slot 0
// turns {82, 26} into {26, none}. A bad slot or a code outside 0 to 511 is also reported as
// `fixed`.
std::optional<KeyBindings::Refusal> KeyBindings::bindKey(Action action, int slot, int code) {
    if (slot < 0 || slot >= keySlots) return Refusal{true, action};
    auto& own = keys[static_cast<std::size_t>(action)];
    if (code != none) {
        if (isFixedKey(code) || code < 0 || code >= scancodeLimit) return Refusal{true, action};
        for (Action other : allActions)
            if (other != action)
                for (int bound : keys[static_cast<std::size_t>(other)])
                    if (bound == code) return Refusal{false, other};
        for (int& bound : own)
            if (bound == code) bound = none;  // moves from the other slot
    }
    own[static_cast<std::size_t>(slot)] = code;
    return std::nullopt;
}

// X and Y may be bound, since padKeyFor lets an action override them. The new button replaces the
// action's old one.
std::optional<KeyBindings::Refusal> KeyBindings::bindPad(Action action, int button) {
    if (button != none) {
        if (button == padButton::b || button < 0 || button >= buttonLimit) return Refusal{true, action};
        for (Action other : allActions)
            if (other != action && pad[static_cast<std::size_t>(other)] == button)
                return Refusal{false, other};
    }
    pad[static_cast<std::size_t>(action)] = button;
    return std::nullopt;
}

// An empty slot is written as -1, so the default Boost gives "boost=44,-1;". The pad part has no
// closing semicolon, which keeps the count at actionCount + 1.
std::string KeyBindings::toText() const {
    std::string text;
    for (Action a : allActions) {
        const auto& k = keys[static_cast<std::size_t>(a)];
        text += std::string(actionName(a)) + "=" + std::to_string(k[0]) + "," + std::to_string(k[1]) + ";";
    }
    text += "pad=";
    for (std::size_t i = 0; i < pad.size(); ++i) text += (i ? "," : "") + std::to_string(pad[i]);
    return text;
}

std::optional<KeyBindings> KeyBindings::fromText(std::string_view text) {
    const std::vector<std::string_view> parts = split(text, ';');
    if (parts.size() != actionCount + 1) return std::nullopt;
    KeyBindings read;
    // The arrays start as zeros, and 0 is a real button (A), so they must be emptied. Starting
    // from the defaults instead would make stored keys clash with rows not yet read.
    read.keys.fill({none, none});
    read.pad.fill(none);
    for (std::size_t i = 0; i < actionCount; ++i) {
        const Action a = allActions[i];
        const std::string_view prefix = actionName(a);
        const std::string_view part = parts[i];
        // A part shorter than the name fails the first test, so the second substr, which throws
        // when it starts past the end, is not reached.
        if (part.substr(0, prefix.size()) != prefix || part.substr(prefix.size(), 1) != "=")
            return std::nullopt;
        const std::vector<std::string_view> codes = split(part.substr(prefix.size() + 1), ',');
        if (codes.size() != keySlots) return std::nullopt;
        for (int slot = 0; slot < keySlots; ++slot) {
            const std::optional<int> code = number(codes[static_cast<std::size_t>(slot)]);
            // An engaged result is a refusal and rejects the whole text. A key repeated within one
            // action passes: "laneLeft=4,4" reads as {none, 4}.
            if (!code || read.bindKey(a, slot, *code)) return std::nullopt;
        }
    }
    const std::string_view padPart = parts.back();
    if (padPart.substr(0, 4) != "pad=") return std::nullopt;
    const std::vector<std::string_view> buttons = split(padPart.substr(4), ',');
    if (buttons.size() != actionCount) return std::nullopt;
    for (std::size_t i = 0; i < actionCount; ++i) {
        const std::optional<int> button = number(buttons[i]);
        if (!button || read.bindPad(allActions[i], *button)) return std::nullopt;
    }
    return read;
}

namespace {

// The US layout's names of the keys a player is likely to bind.
std::string usName(int code) {
    if (code >= 4 && code <= 29) return std::string(1, static_cast<char>('A' + code - 4));
    if (code >= 30 && code <= 38) return std::string(1, static_cast<char>('1' + code - 30));
    if (code == 39) return "0";
    if (code >= 58 && code <= 69) return "F" + std::to_string(code - 57);
    if (code >= 89 && code <= 97) return "Keypad " + std::to_string(code - 88);
    static constexpr std::pair<int, std::string_view> named[] = {
        {40, "Enter"},       {41, "Escape"},
        {42, "Backspace"},   {43, "Tab"},
        {44, "Space"},       {45, "-"},
        {46, "="},           {47, "["},
        {48, "]"},           {49, "\\"},
        {51, ";"},           {52, "'"},
        {53, "`"},           {54, ","},
        {55, "."},           {56, "/"},
        {57, "CapsLock"},    {73, "Insert"},
        {74, "Home"},        {75, "PageUp"},
        {76, "Delete"},      {77, "End"},
        {78, "PageDown"},    {79, "Right"},
        {80, "Left"},        {81, "Down"},
        {82, "Up"},          {88, "Keypad Enter"},
        {98, "Keypad 0"},    {224, "Left Ctrl"},
        {225, "Left Shift"}, {226, "Left Alt"},
        {228, "Right Ctrl"}, {229, "Right Shift"},
        {230, "Right Alt"},
    };
    for (const auto& [c, n] : named)
        if (c == code) return std::string(n);
    return "Key " + std::to_string(code);
}

std::string (*keyNamer)(int) = nullptr;

}  // namespace

// A namer that returns an empty string hands the key over to the US table, so unnamed keys still
// read as something.
std::string keyName(int code) {
    if (code == KeyBindings::none) return "-";
    if (keyNamer) {
        std::string name = keyNamer(code);
        if (!name.empty()) return name;
    }
    return usName(code);
}

void setKeyNamer(std::string (*namer)(int)) {
    keyNamer = namer;
}

// Tries codes 4 to 230 in order, ignoring case. Going through usName and not keyName keeps the
// result independent of the namer that is set.
std::optional<int> scancodeNamed(std::string_view name) {
    auto lower = [](std::string_view t) {
        std::string out(t);
        for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return out;
    };
    const std::string wanted = lower(name);
    for (int code = 4; code < 231; ++code)
        if (lower(usName(code)) == wanted) return code;
    return std::nullopt;
}

// The button number is the index, so the order must agree with the padButton constants: 6 is
// "Start", 14 is "Right".
std::string padButtonName(int button) {
    static constexpr std::string_view names[] = {"A",     "B",     "X",       "Y",       "Back",
                                                 "Guide", "Start", "L stick", "R stick", "LB",
                                                 "RB",    "Up",    "Down",    "Left",    "Right"};
    if (button == KeyBindings::none) return "-";
    if (button >= 0 && button < static_cast<int>(std::size(names))) return std::string(names[button]);
    return "Button " + std::to_string(button);
}

KeyBindings& keyBindings() {
    static KeyBindings bindings = KeyBindings::defaults();
    return bindings;
}

}  // namespace kv
