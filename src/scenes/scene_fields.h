#pragma once
// Fills the field registry with every component class the scene files may use: the engine's and the
// game's. Runs before the first scene file is read; running it again changes nothing.
#include <map>
#include <string>
#include <vector>

#include "platform/core/scene_file.h"

namespace kv {
void registerSceneFields();
// For each scene file by name ("run"), the objects the game's code finds in it by path.
std::map<std::string, std::vector<SceneFileNeed>> sceneFileNeeds();
}  // namespace kv
