#pragma once
// Internal to the level kit: decides what each cell of the track holds, one cell after another from
// the track's beginning. Only the generator uses it.
#include <cstdint>

#include "platform/core/random.h"
#include "platform/levelkit/level_generator.h"

namespace kv::levelkit {

struct PlanSettings {
    int laneCount = 3;
    int startLane = 2;
    std::int64_t safeCells = 0;  // cells from the beginning with nothing but gems
    int laneChangeCells = 1;     // clear cells before a row whose safe lane moved
    int minFreeCells = 1;        // clear cells before a row that kept its safe lane (at least 1)
    int extraFreeCells = 0;
    int maxGapCells = 1;
    float safeLaneChangeChance = 0;
    float laserChance = 0;
    float gapChance = 0;
    float rampChance = 0;
    float gemLineChance = 0;
};

class TrackPlanner {
public:
    void begin(const PlanSettings& settings);
    // Plans the next cell.
    TrackCell next(Random& random);

private:
    struct Row {
        std::int64_t start = 0;
        int length = 0;
        int safe = 1;
        LaneMask lasers = 0, gaps = 0, ramps = 0;
    };
    void planRow(Random& random);
    int randomLaneOf(LaneMask mask, Random& random) const;
    void maybeGems(TrackCell& cell, LaneMask allowed, Random& random) const;

    PlanSettings s_;
    LaneMask all_ = 0;
    std::int64_t cell_ = 0;
    bool rowsBegun_ = false;
    Row row_;
};

}  // namespace kv::levelkit
