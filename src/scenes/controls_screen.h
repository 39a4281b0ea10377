#pragma once
// The controls screen over the menu, opened from the settings screen.
#include <nlohmann/json_fwd.hpp>

namespace kv {

class Scene;
class GameObject;
class Button;

// Builds the screen and its component; `open` (the settings screen's CONTROLS, on `opener`) opens
// it in the settings screen's place, and BACK returns there.
void buildControlsScreen(Scene& scene, Button& open, GameObject& opener);

// `controls`: whether the screen is open, the slot it waits on, its message, each action's bound
// keys and pad button by name.
void addControlsState(Scene& scene, nlohmann::json& dump);

}  // namespace kv
