#pragma once
// The garage's vehicles as scene content: one template per catalogue entry, in catalogue order, each
// with a silhouette of its own. A template's object name is the vehicle's display name; its first child
// carries the renderer whose material every piece of the model shares, so one tint colours it whole.
#include <string>
#include <vector>

#include "garage/vehicle_data.h"
#include "platform/core/scene.h"

namespace kv {

// The display names, in catalogue order.
const std::vector<std::string>& vehicleNames();

// Builds the templates under a new inactive object, so only their copies are ever seen.
std::vector<GameObject*> buildVehicleTemplates(Scene& s);

}  // namespace kv
