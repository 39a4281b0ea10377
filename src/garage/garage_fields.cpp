#include "garage/garage_fields.h"

#include "garage/cash.h"
#include "garage/vehicle_shop.h"
#include "garage/vehicle_spawner.h"
#include "garage/vehicle_upgrades.h"
#include "platform/core/component_fields.h"
#include "platform/ui/controls.h"

namespace kv {

// The catalogue's templates and stats are made and set by code from the vehicles' data; what a scene
// file sets is where they go and whom they tell.
void registerGarageFields() {
    fieldsOf<Cash>("Cash").field("gemText", &Cash::gemText).field("gearText", &Cash::gearText);
    fieldsOf<VehicleSpawner>("VehicleSpawner")
        .field("instantiatePoint", &VehicleSpawner::instantiatePoint)
        .field("vehicleSpawnedUI", &VehicleSpawner::vehicleSpawnedUI)
        .field("vehicleUpgrades", &VehicleSpawner::vehicleUpgrades)
        .field("vehicleShop", &VehicleSpawner::vehicleShop);
    fieldsOf<VehicleUpgrades>("VehicleUpgrades")
        .field("vehicleSpawner", &VehicleUpgrades::vehicleSpawner)
        .field("cash", &VehicleUpgrades::cash);
}

}  // namespace kv
