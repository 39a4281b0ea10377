#pragma once
#include <nlohmann/json.hpp>

#include "platform/core/scene.h"

namespace kv {
void buildMenuScene(Scene& scene);
// The menu's sections of the state dump ("garage").
void addMenuState(Scene& scene, nlohmann::json& dump);
}  // namespace kv
