#pragma once
// The --dump-state document: the settings store, the scene, and the scene's own sections. Nothing in
// it depends on the data folder's path or the clock, so identical runs dump identical text.
#include <nlohmann/json.hpp>

#include "platform/core/engine.h"

namespace kv {
nlohmann::json dumpState(Engine& engine);
// "objects" (--dump-objects): every object of the scene by path, in the order made, with its
// activation and its components as the field registry reads them (a class without a table gives its
// type alone). What a scene file makes can be told from what the code makes, field by field.
nlohmann::json describeObjects(const Scene& scene);
}  // namespace kv
