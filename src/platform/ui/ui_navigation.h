#pragma once
// Menus without a pointer: arrow keys or a gamepad's d-pad (and stick) move the focus between the
// buttons of the modal screen shown on top, Enter or A presses the focused one, Esc or B presses the
// screen's back button. Without a modal screen only Esc and B answer (the run's pause control), and
// Enter and A press a confirm button if one is shown (the tutorial's); the arrows are then the game's.
#include <glm/glm.hpp>

namespace kv {

class Input;
class Scene;

// Handles this frame's navigation keys. The keys it answers are taken from the input, so the game
// never sees a press that a menu used.
void navigateUi(Scene& scene, Input& input, glm::ivec2 viewport);

}  // namespace kv
