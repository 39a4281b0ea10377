#pragma once
#include "platform/core/scene.h"

namespace kv {
void buildMenuScene(Scene& scene);
}
