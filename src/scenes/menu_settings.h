#pragma once
// The menu screen's own pieces beside the garage: the personal best, the settings screen and the
// quit question.
#include <string>
#include <vector>

#include "platform/core/scene.h"
#include "scenes/screen_files.h"

namespace kv {

// The settings screen and the quit question (assets/scenes/settings.json), wired to the controls that
// open them on the menu's canvas (the garage's), which also shows the personal best.
void buildMenuSettings(Scene& scene, GameObject& canvas);

// The personal best and the settings and quit controls on the menu's canvas, as built in when the
// garage's scene file cannot be used.
void addMenuCornerControlsInCode(Scene& scene, GameObject& canvas);
// Those controls as parts of the file that holds `canvas`, which the settings' code finds there.
std::vector<ScreenPart> menuCornerParts(const std::string& canvas);

}  // namespace kv
