#pragma once
// The reward wheel in the menu scene: the wheel button with its countdown, the wheel screen, the
// free-spin timer and the reminder.
#include <nlohmann/json.hpp>

#include "platform/core/scene.h"

namespace kv {

void buildWheelScreen(Scene& scene);

// The dump's "wheel" and "notifications" sections.
void addWheelState(Scene& scene, nlohmann::json& dump);

}  // namespace kv
