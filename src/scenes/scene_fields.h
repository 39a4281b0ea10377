#pragma once
// Fills the field registry with every component class the scene files may use: the engine's and the
// game's. Runs before the first scene file is read; running it again changes nothing.
namespace kv {
void registerSceneFields();
}  // namespace kv
