#pragma once
// The garage in the menu scene: the showroom (turntable, camera rig, vehicle templates) and its screens
// (browsing, price and lock, buying, the stats panel and the upgrade panel).
#include <nlohmann/json.hpp>

#include "platform/core/scene.h"

namespace kv {

class Cash;
class VehicleShop;

struct Garage {
    VehicleShop* shop = nullptr;
    GameObject* canvas = nullptr;  // the garage's controls
};

// Builds the garage around the scene's wallet. Call before the wallet's counters are made, so they
// draw over the upgrade panel's veil.
Garage buildGarage(Scene& s, Cash& cash);

// The "garage" section of the state dump.
void addGarageState(Scene& scene, nlohmann::json& dump);

}  // namespace kv
