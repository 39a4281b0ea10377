/*
 * Looks up the driven vehicle's stats once and hands them to MainPlayer::ApplyUpgrades. The given
 * catalogue comes first, then the built-in one at the same index, then a default VehicleStats.
 * Both fallbacks log a warning, but a missing player or catalogue pointer ends start silently with
 * nothing applied.
 */
#include "run/driven_vehicle_stats.h"

#include <string>
#include <vector>

#include "garage/vehicle_data.h"
#include "platform/core/log.h"
#include "run/main_player.h"

namespace kv {

void DrivenVehicleStats::start() {
    if (!mainPlayer || !vehicleBaseStats) return;
    const std::vector<VehicleStats>& catalogue = vehicleBaseStats->vehicleStats;
    VehicleStats stats;
    if (vehicle >= 0 && static_cast<std::size_t>(vehicle) < catalogue.size()) {
        stats = catalogue[static_cast<std::size_t>(vehicle)];
    } else {
        // A catalogue file cut short must not leave the run without a vehicle to drive.
        const std::vector<VehicleStats>& builtIn = builtInVehicleBaseStats().vehicleStats;
        const bool known = vehicle >= 0 && static_cast<std::size_t>(vehicle) < builtIn.size();
        if (known) stats = builtIn[static_cast<std::size_t>(vehicle)];
        log::warning("the vehicle catalogue has no vehicle " + std::to_string(vehicle) + "; driving with " +
                     (known ? "the built-in" : "a new vehicle's") + " stats");
    }
    // maxSpeed becomes the ceiling of the speed progression, not the current speed, and dashAmount
    // becomes the boost slider's value.
    mainPlayer->ApplyUpgrades(static_cast<float>(stats.maxSpeed), static_cast<float>(stats.laneShiftSpeed),
                              static_cast<float>(stats.dashAmount), static_cast<float>(stats.hoverStrength));
}

}  // namespace kv
