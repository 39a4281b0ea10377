#pragma once
#include <nlohmann/json.hpp>

#include "platform/core/scene.h"
#include "platform/core/scene_file.h"

namespace kv {
// The run: its objects from scenes/run.json (or as compiled in, when the file is missing or has a
// problem), then what is code.
void buildRunScene(Scene& scene);
// The objects of run.json the code finds by path, with the component it wants on each.
const std::vector<SceneFileNeed>& runSceneNeeds();
void addRunState(Scene& scene, nlohmann::json& dump);
}  // namespace kv
