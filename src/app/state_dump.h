#pragma once
// The --dump-state document: the settings store, the scene, and the scene's own sections. Nothing in
// it depends on the data folder's path or the clock, so identical runs dump identical text.
#include <nlohmann/json.hpp>

#include "platform/core/engine.h"

namespace kv {
nlohmann::json dumpState(Engine& engine);
}
