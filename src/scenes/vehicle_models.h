#pragma once
// The garage's vehicles as scene content: one template per catalogue entry, in catalogue order, each
// drawn from the model file its entry names (assets/models/*.gltf). A template's object name is the
// vehicle's display name; its first child carries the renderer whose material every piece of the model
// shares, so one tint colours it whole.
#include <filesystem>
#include <string>
#include <vector>

#include "garage/vehicle_data.h"
#include "platform/core/scene.h"
#include "platform/model/model.h"

namespace kv {

// The display names of the game's vehicle data, in catalogue order.
std::vector<std::string> vehicleNames();

// A vehicle's model, read once per file: a missing or unusable file is one warning naming it, and the
// built-in stand-in (a plain hull on four pads) takes its place. A usable vehicle model's first node
// carries a mesh: the hull the garage's tint reaches.
const model::Model& vehicleModel(const std::filesystem::path& file);

// Builds the templates under a new inactive object, so only their copies are ever seen.
std::vector<GameObject*> buildVehicleTemplates(Scene& s);

}  // namespace kv
