#pragma once
// A screen's objects from its scene file, or built in when the file is missing or unusable: either
// way the code that wires the screen's behaviour finds its objects by path.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/scene_file.h"

namespace kv {

// An object the screen's code finds in the file, and the component (by the name its field table
// has, e.g. "Button") the code uses on it; an empty component: the object alone.
struct ScreenPart {
    std::string path;
    std::string component;
};

// The objects of assets/scenes/<name>.json, made now. A file that cannot be used (each problem logged,
// then `fallback`) is one with a problem of its own or one without a part the code uses: then the
// objects `buildInCode` makes, which must be the same tree, take its place.
LoadedScene loadScreens(Scene& scene, std::string_view name, const std::string& fallback,
                        const std::vector<ScreenPart>& parts, const std::function<void(Scene&)>& buildInCode);

}  // namespace kv
