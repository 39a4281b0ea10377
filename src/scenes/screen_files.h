#pragma once
// A screen's objects from its scene file, or built in when the file is missing or unusable: either
// way the code that wires the screen's behaviour finds its objects by path.
#include <functional>
#include <string>
#include <string_view>

#include "platform/core/scene_file.h"

namespace kv {

// The objects of assets/scenes/<name>.json, made now; when the file cannot be used (each problem and
// then `fallback` logged), the objects `buildInCode` makes instead, which must be the same tree.
LoadedScene loadScreens(Scene& scene, std::string_view name, const std::string& fallback,
                        const std::function<void(Scene&)>& buildInCode);

}  // namespace kv
