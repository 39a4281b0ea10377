#pragma once
// Menus without a pointer: arrow keys or a gamepad's d-pad (and stick) move the focus between the
// buttons of the modal screen shown on top, Enter or A presses the focused one, Esc or B presses the
// screen's back button. Without a modal screen, in a scene that is a menu the focus moves between
// every button that answers, whichever canvas holds it; elsewhere only Esc and B answer (the run's
// pause control), and Enter and A press a confirm button if one is shown (the tutorial's): the
// arrows are then the game's.
#include <string>

#include <glm/glm.hpp>

namespace kv {

class Input;
class Scene;

// Marks the scene as a menu: with no modal screen shown, its arrows move the focus instead of being
// the game's. Kept apart from `CanvasGroup::modal`, which also takes every press from the controls
// outside its screen: a menu's main screen is made of several canvases side by side.
void setMenuNavigation(Scene& scene);

// Handles this frame's navigation keys. The keys it answers are taken from the input, so the game
// never sees a press that a menu used.
void navigateUi(Scene& scene, Input& input, glm::ivec2 viewport);

// What the keyboard and pad are on now, for the state dump: the modal screen shown on top and the
// focused button, by their objects' names (empty for none).
struct UiFocus {
    std::string modal;
    std::string focused;
};
UiFocus uiFocus(Scene& scene);

}  // namespace kv
