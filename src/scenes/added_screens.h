#pragma once
// Screens a designer adds to a scene with a scene file alone: every file of assets/scenes that says
// "addsTo" the scene is loaded after the scene's own objects, so its controls draw over them. Their
// part of the dump ("addedScreens") shows what each such file made and what of it shows.
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/core/scene.h"

namespace kv {

// Loads the files that add to `sceneName`; a file with a problem is logged and left out.
void addScreensFromFiles(Scene& scene, std::string_view sceneName);

// "addedScreens": [{"file": name, "objects": {path: shown, ...}}, ...] for the top objects of each
// added file and their children. No key at all when no file added anything.
void addAddedScreensState(Scene& scene, nlohmann::json& dump);

}  // namespace kv
