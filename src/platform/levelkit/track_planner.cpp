#include "platform/levelkit/track_planner.h"

#include <algorithm>
#include <bit>

namespace kv::levelkit {

void TrackPlanner::begin(const PlanSettings& settings) {
    s_ = settings;
    s_.laneCount = std::clamp(s_.laneCount, 1, 32);
    s_.startLane = std::clamp(s_.startLane, 1, s_.laneCount);
    s_.minFreeCells = std::max(s_.minFreeCells, 1);  // a ramp needs a clear cell before its gap
    s_.laneChangeCells = std::max(s_.laneChangeCells, s_.minFreeCells);
    s_.extraFreeCells = std::max(s_.extraFreeCells, 0);
    s_.maxGapCells = std::max(s_.maxGapCells, 1);
    all_ = s_.laneCount == 32 ? ~LaneMask{0} : laneBit(s_.laneCount + 1) - 1;
    cell_ = 0;
    rowsBegun_ = false;
    row_ = {};
}

int TrackPlanner::randomLaneOf(LaneMask mask, Random& random) const {
    const int n = std::popcount(mask);
    if (n == 0) return 0;
    int k = random.range(0, n);
    for (int lane = 1; lane <= s_.laneCount; ++lane)
        if ((mask & laneBit(lane)) && k-- == 0) return lane;
    return 0;
}

void TrackPlanner::maybeGems(TrackCell& cell, LaneMask allowed, Random& random) const {
    if (random.value01() >= s_.gemLineChance) return;
    if (const int lane = randomLaneOf(allowed, random)) cell.gems = laneBit(lane);
}

void TrackPlanner::planRow(Random& random) {
    const Row previous = row_;
    Row row;
    row.safe = previous.safe;
    bool moved = false;
    if (s_.laneCount > 1 && random.value01() < s_.safeLaneChangeChance) {
        int step = random.range(0, 2) == 0 ? -1 : 1;
        if (row.safe + step < 1 || row.safe + step > s_.laneCount) step = -step;
        row.safe += step;
        moved = true;
    }
    // A moved safe lane needs room for the lane change at the fastest planned run; every lane is clear
    // in between, so the change can happen anywhere in that stretch.
    const int clear = (moved ? s_.laneChangeCells : s_.minFreeCells) + random.range(0, s_.extraFreeCells + 1);
    row.start = previous.start + previous.length + clear;
    const int gapLength = random.range(1, s_.maxGapCells + 1);
    for (int lane = 1; lane <= s_.laneCount; ++lane) {
        if (lane == row.safe) continue;
        const float u = random.value01();
        if (u < s_.laserChance) {
            row.lasers |= laneBit(lane);
        } else if (u < s_.laserChance + s_.gapChance) {
            row.gaps |= laneBit(lane);
            // Not in the lane the line leaves either: a ramp there would throw a vehicle that is still
            // waiting to change lane.
            if (lane != previous.safe && random.value01() < s_.rampChance) row.ramps |= laneBit(lane);
        }
    }
    row.length = row.gaps ? gapLength : 1;
    row_ = row;
}

TrackCell TrackPlanner::next(Random& random) {
    const std::int64_t j = cell_++;
    TrackCell cell;
    cell.ground = all_;
    if (j < s_.safeCells) {
        cell.safeLane = s_.startLane;
        maybeGems(cell, all_, random);
        return cell;
    }
    if (!rowsBegun_) {
        // The rows start from where the runner starts: its lane, at the end of the safe pieces.
        rowsBegun_ = true;
        row_ = Row{s_.safeCells, 0, s_.startLane, 0, 0, 0};
        planRow(random);
    }
    while (j >= row_.start + row_.length) planRow(random);
    cell.safeLane = row_.safe;
    if (j >= row_.start) {
        cell.ground = all_ & ~row_.gaps;
        if (j == row_.start) cell.lasers = row_.lasers;
        // Gems on the passable line reward finding it.
        if (random.value01() < s_.gemLineChance) cell.gems = laneBit(row_.safe);
    } else {
        if (j == row_.start - 1) cell.ramps = row_.ramps;
        maybeGems(cell, all_ & ~cell.ramps, random);
    }
    return cell;
}

}  // namespace kv::levelkit
