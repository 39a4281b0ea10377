#pragma once
// The run's screens: the heads-up display, the revive offer, the end-of-run panel, the pause menu and
// the tutorial overlay. Their objects are scenes/run.json; the functions that build them here are the
// scene as compiled in, for when that file is missing or has a problem.
#include "platform/core/scene.h"
#include "platform/core/scene_file.h"

namespace kv {

// "HUD" with its screens, as the file writes them.
void buildRunHudObjects(Scene& s);
// "TutorialCanvas" and "Tutorial": how to drive, shown with time slowed until its control is pressed.
void buildRunTutorialObjects(Scene& s);
// The references the file writes as object paths, set on the compiled-in objects.
void setRunHudReferences(const LoadedScene& objects);

// What the screens' controls and animations do: code, found by the objects' paths.
void wireRunHud(const LoadedScene& objects);

}  // namespace kv
