#pragma once
// The garage's vehicles as scene content: one template per catalogue entry, in catalogue order, each
// drawn from the model file its entry names (assets/models/*.glb). A template's object name is the
// vehicle's display name; its first child carries the renderer whose material every piece of the model
// shares, so one tint colours it whole.
#include <string>
#include <vector>

#include "garage/vehicle_data.h"
#include "platform/core/scene.h"

namespace kv {

// The display names of the game's vehicle data, in catalogue order.
std::vector<std::string> vehicleNames();

// Builds the templates under a new inactive object, so only their copies are ever seen. A vehicle's model
// file is read once per process; a missing or unusable one (a usable one's first node carries a mesh: the
// hull the garage's tint reaches) is one warning naming it, and a plain hull on four pads stands in.
std::vector<GameObject*> buildVehicleTemplates(Scene& s);

}  // namespace kv
