#pragma once
// The comfort screen over the menu, opened from the settings screen.
#include <nlohmann/json_fwd.hpp>

namespace kv {

class Scene;
class GameObject;
class Button;

// Builds the screen and its component; `open` (the settings screen's COMFORT, on `opener`) opens it
// in the settings screen's place, and BACK returns there.
void buildComfortScreen(Scene& scene, Button& open, GameObject& opener);

// `comfort`: whether the screen is open, and the two choices as stored.
void addComfortState(Scene& scene, nlohmann::json& dump);

}  // namespace kv
