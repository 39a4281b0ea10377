#include "platform/ui/ui_navigation.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "platform/core/object.h"
#include "platform/core/scene.h"
#include "platform/input/input.h"
#include "platform/ui/ui_walk.h"

namespace kv {

namespace {

// The mark of a menu scene (see setMenuNavigation).
struct MenuNavigation : SceneSystem {
    explicit MenuNavigation(Scene&) {}
};

struct Candidate {
    Button* button;
    glm::vec2 centre;
};

bool pressed(Input& input, Key a, Key b) {
    const bool down = input.keyDown(a) || input.keyDown(b);
    if (down) {
        input.consumeKey(a);
        input.consumeKey(b);
    }
    return down;
}

// The nearest candidate in a direction from `from`: mostly along it, a little across it. One within
// 45 degrees of the direction comes first; failing that, the nearest anywhere on that side, so the
// focus can always leave a button that has nothing straight ahead of it.
Button* nearestToward(const std::vector<Candidate>& all, const Candidate& from, glm::vec2 direction) {
    Button* best[2] = {nullptr, nullptr};  // within the cone, anywhere on the side
    float bestScore[2] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
    for (const Candidate& c : all) {
        if (c.button == from.button) continue;
        const glm::vec2 d = c.centre - from.centre;
        const float along = glm::dot(d, direction);
        if (along <= 1.0f) continue;
        const float across = std::abs(direction.x * d.y - direction.y * d.x);
        const float score = along + 2.0f * across;
        for (int k = across <= along ? 0 : 1; k < 2; ++k)
            if (score < bestScore[k]) {
                bestScore[k] = score;
                best[k] = c.button;
            }
    }
    return best[0] ? best[0] : best[1];
}

// The keys this search answers; a frame without any of them needs no walk (below).
constexpr Key navigationKeys[] = {Key::Escape,  Key::PadB,    Key::PadStart, Key::Enter, Key::PadA,
                                  Key::Up,      Key::Down,    Key::Left,     Key::Right, Key::PadUp,
                                  Key::PadDown, Key::PadLeft, Key::PadRight};

bool navigationKeyDown(const Input& input) {
    for (const Key k : navigationKeys)
        if (input.keyDown(k)) return true;
    return false;
}

// The buttons this search gave the focus to that may still hold it. Without a navigation key, a
// frame's walk does nothing but take the focus from buttons a modal screen has come to cover since,
// so while none holds it the frame skips the walk: the two walks over the whole interface were most
// of a headless frame's time, every frame, with no key pressed.
std::vector<Ref<Button>>& focusHolders() {
    static std::vector<Ref<Button>> holders;
    return holders;
}

}  // namespace

void setMenuNavigation(Scene& scene) {
    scene.system<MenuNavigation>();
}

void navigateUi(Scene& scene, Input& input, glm::ivec2 viewport) {
    // While a text field has the focus the keyboard is the field's: Enter submits what was typed. A
    // screen waiting for a key to bind takes the next one whatever it is.
    if (input.textInputWanted || input.keyCaptureWanted) return;
    std::vector<Ref<Button>>& holders = focusHolders();
    if (!navigationKeyDown(input)) {
        std::erase_if(holders, [](const Ref<Button>& b) { return !b || !b->focused; });
        if (holders.empty()) return;
    }
    const GameObject* modal = ui::topModal(scene);
    // Whether the arrows move the focus: over a modal screen, between its buttons; in a menu with
    // none shown, between all of the scene's.
    const bool menu = modal || scene.findSystem<MenuNavigation>();
    std::vector<Candidate> candidates;
    Button* focused = nullptr;
    Button* back = nullptr;
    Button* confirm = nullptr;
    ui::walk(
        scene, viewport,
        [&](UiElement& e, ui::ControlKind kind, const glm::vec4& rect, float, float, const ui::Transform2D&) {
            if (kind != ui::ControlKind::Button) return;
            auto& b = static_cast<Button&>(e);
            if (modal && !ui::under(e.gameObject(), modal)) {
                b.focused = false;  // a screen below the modal one keeps no focus
                return;
            }
            if (!b.canClick()) return;
            if (b.back) back = &b;  // the last drawn wins
            if (b.confirm) confirm = &b;
            if (!menu) return;
            candidates.push_back({&b, {rect.x + rect.z * 0.5f, rect.y + rect.w * 0.5f}});
            if (b.focused) focused = &b;
        });

    const bool start = pressed(input, Key::PadStart, Key::PadStart);
    if (pressed(input, Key::Escape, Key::PadB) || start) {
        if (back) back->click();
        return;
    }
    if (!menu) {
        // Taken from the game too: A also boosts in the run, and one press must do one thing.
        if (confirm && pressed(input, Key::Enter, Key::PadA)) confirm->click();
        return;
    }
    if (candidates.empty()) return;
    auto focus = [&](Button* b) {
        for (const Candidate& c : candidates) c.button->focused = c.button == b;
        if (std::find(holders.begin(), holders.end(), b) == holders.end()) holders.emplace_back(b);
    };
    if (pressed(input, Key::Enter, Key::PadA)) {
        if (focused)
            focused->click();
        else
            focus(candidates.front().button);
        return;
    }
    const struct {
        Key key, pad;
        glm::vec2 direction;
    } moves[] = {{Key::Up, Key::PadUp, {0, 1}},
                 {Key::Down, Key::PadDown, {0, -1}},
                 {Key::Left, Key::PadLeft, {-1, 0}},
                 {Key::Right, Key::PadRight, {1, 0}}};
    for (const auto& m : moves) {
        if (!pressed(input, m.key, m.pad)) continue;
        if (!focused) {
            focus(candidates.front().button);
            return;
        }
        for (const Candidate& c : candidates)
            if (c.button == focused) {
                if (Button* next = nearestToward(candidates, c, m.direction)) focus(next);
                break;
            }
        return;
    }
}

UiFocus uiFocus(Scene& scene) {
    UiFocus out;
    if (const GameObject* modal = ui::topModal(scene)) out.modal = modal->name;
    for (Button* b : scene.findComponents<Button>(false))
        if (b->focused && b->isActiveAndEnabled()) out.focused = b->gameObject().name;
    return out;
}

}  // namespace kv
