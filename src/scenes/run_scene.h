/*
 * Declares the run scene's builder and its state dump writer.
 */
#pragma once
#include <nlohmann/json.hpp>

#include "platform/core/scene.h"

namespace kv {
void buildRunScene(Scene& scene);
void addRunState(Scene& scene, nlohmann::json& dump);
}  // namespace kv
