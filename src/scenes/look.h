#pragma once
// The game's look: its shaders (five of them bend with the curved world) and the materials the
// scenes' models are drawn with.
#include <array>
#include <string>

#include "platform/render/render.h"

namespace kv::look {

// The curved shaders by slot, as the curved-world controller addresses them.
const std::array<ShaderRef, 5>& curvedShaders();
enum CurvedSlot { Track = 0, Vehicle = 1, Pickup = 2, Scenery = 3, Glow = 4 };
ShaderRef sky();
ShaderRef ui();

// A new material on a curved shader slot.
MaterialRef curved(CurvedSlot slot, const std::string& name, Color color);
MaterialRef skyMaterial(Color horizon, Color zenith);

}  // namespace kv::look
