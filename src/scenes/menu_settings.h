#pragma once
// The menu screen's own pieces beside the garage: the personal best, the settings screen and the
// quit question.
#include "platform/core/scene.h"

namespace kv {

// Adds them to the menu's canvas (the garage's), beside its other controls.
void buildMenuSettings(Scene& scene, GameObject& canvas);

}  // namespace kv
