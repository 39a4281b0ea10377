// The level kit's components' tables in the field registry. The generator's tuning and templates
// come from the game's track data (set by code), so only its runner and layer are fields here.
#include "platform/core/component_fields.h"
#include "platform/levelkit/end_screen.h"
#include "platform/levelkit/lane_runner.h"
#include "platform/levelkit/level_generator.h"

namespace kv {

void registerLevelKitFields() {
    fieldsOf<LaneRunner>("LaneRunner")
        .field("followSpeed", &LaneRunner::followSpeed, {0, 10000})
        .field("follow", &LaneRunner::follow)
        .field("laneSwitchSpeed", &LaneRunner::laneSwitchSpeed, {0, 1000})
        .field("laneCount", &LaneRunner::laneCount, {1, 16})
        .field("startLane", &LaneRunner::startLane, {1, 16})
        .field("laneWidth", &LaneRunner::laneWidth, {0.01, 1000})
        .field("startHeight", &LaneRunner::startHeight, {-1000, 1000});
    fieldsOf<LevelGenerator>("LevelGenerator")
        .field("runner", &LevelGenerator::runner)
        .field("groundLayer", &LevelGenerator::groundLayer, {0, 31});
    fieldsOf<EndScreen>("EndScreen");
}

}  // namespace kv
