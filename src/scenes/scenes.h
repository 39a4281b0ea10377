#pragma once
// The game's two scenes, assembled the way an editor would: objects, components, scene values and
// the references between them. Build index 0 is the menu, 1 the run.
#include <nlohmann/json.hpp>

#include "platform/core/engine.h"

namespace kv {

inline constexpr int menuSceneIndex = 0;
inline constexpr int runSceneIndex = 1;

// The physics layers the scenes use, named by registerGameScenes.
inline constexpr int groundLayer = 8;
inline constexpr int rotateLayer = 9;  // what a finger turns in the garage

void registerGameScenes(Engine& engine);

// Adds the scene's own sections (such as "run") to a state dump.
void addSceneState(Scene& scene, nlohmann::json& dump);

}  // namespace kv
