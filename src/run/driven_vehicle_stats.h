#pragma once
// Hands the driven vehicle's stats to the run's vehicle controller before the first frame. It runs at
// start-up, not while the scene is assembled: only then does the controller hold its lane runner, so
// every stat (top speed, lane-switch speed, starting charge, hover strength) lands where the run reads it.
#include "platform/core/scene_object.h"

namespace kv {

class MainPlayer;
struct VehicleBaseStats;

class DrivenVehicleStats : public ComponentOf<DrivenVehicleStats> {
public:
    Ref<MainPlayer> mainPlayer;
    // The catalogue the stats come from; the scene points it at the game's loaded vehicle data.
    const VehicleBaseStats* vehicleBaseStats = nullptr;
    // The driven vehicle's position in the catalogue. Until vehicles are chosen and upgraded in the
    // garage, the run drives the first one with its catalogue stats.
    int vehicle = 0;

    void start() override;
};

}  // namespace kv
