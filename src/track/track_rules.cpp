#include "track/track_rules.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>

#include "platform/core/log.h"
#include "platform/levelkit/tuning_floor.h"

namespace kv {

namespace {
float blend(float easy, float hard, float d) {
    return easy + (hard - easy) * d;
}
int blend(int easy, int hard, float d) {
    return static_cast<int>(std::lround(static_cast<float>(easy) + static_cast<float>(hard - easy) * d));
}
}  // namespace

TrackRules::TrackRules(TrackTuning tuning, std::vector<HazardKind> kinds)
    : tuning_(std::move(tuning)), kinds_(std::move(kinds)) {
    if (kinds_.size() > maxHazardKinds) kinds_.resize(maxHazardKinds);
    // The loader keeps a file's values in range; tuning made in code is held to the same floors here,
    // with the words the level kit used when it held these values.
    TrackTuning& t = tuning_;
    const auto fixInt = levelkit::keepAtLeast;
    const auto fixFloat = levelkit::keepPositive;
    fixFloat(t.maxPlannedSpeed, 200, "maxPlannedSpeed");
    fixFloat(t.minPlannedLaneSwitchSpeed, 4, "minPlannedLaneSwitchSpeed");
    fixInt(t.safePieces, 0, "safePieces");
    fixInt(t.minFreeCells, 1, "minFreeCells");
    fixInt(t.maxGapCells, 1, "maxGapCells");
    fixInt(t.hardMinFreeCells, 1, "hardMinFreeCells");
    fixFloat(t.jumpClearLength, 120, "jumpClearLength");
    fixFloat(t.dropDistance, 40, "dropDistance");
}

LaneMask lanesWith(const TrackCell& cell, const std::vector<HazardKind>& kinds, HazardBehaviour behaviour) {
    LaneMask lanes = 0;
    for (std::size_t k = 0; k < kinds.size() && k < maxHazardKinds; ++k)
        if (kinds[k].behaviour == behaviour) lanes |= cell.hazards[k];
    return lanes;
}

PlanSettings planSettings(const TrackTuning& t, const TrackLayout& layout, const ShownBehaviours& shown) {
    const float cell = layout.cellLength;
    PlanSettings p;
    p.laneCount = layout.laneCount;
    p.startLane = layout.startLane;
    p.safeCells = static_cast<std::int64_t>(t.safePieces) * layout.cellsPerPiece;
    const float laneChangeRoom =
        t.maxPlannedSpeed / t.minPlannedLaneSwitchSpeed + std::max(t.laneChangeMargin, 0.0f);
    p.laneChangeCells = static_cast<int>(std::ceil(laneChangeRoom / cell));
    p.minFreeCells = t.minFreeCells;
    p.extraFreeCells = t.extraFreeCells;
    p.maxGapCells = t.maxGapCells;
    p.safeLaneChangeChance = t.safeLaneChangeChance;
    p.laserChance = t.laserChance;
    p.gapChance = t.gapChance;
    p.rampChance = t.rampChance;
    p.gemLineChance = layout.gems ? t.gemLineChance : 0.0f;
    // Without a beam template every laser is a gate, and no row asks for a jump.
    p.beamShare = shown.beams ? t.beamShare : 0.0f;
    p.hardJumpRowChance = shown.beams ? t.hardJumpRowChance : 0.0f;
    p.firstRowLeavesStartLane = t.firstRowLeavesStartLane;
    p.difficultyRampCells =
        t.difficultyRampLength > 0 ? static_cast<std::int64_t>(std::ceil(t.difficultyRampLength / cell)) : 0;
    p.hardSafeLaneChangeChance = t.hardSafeLaneChangeChance;
    p.hardLaserChance = t.hardLaserChance;
    p.hardGapChance = t.hardGapChance;
    p.hardMinFreeCells = t.hardMinFreeCells;
    p.hardExtraFreeCells = t.hardExtraFreeCells;
    p.hardDoubleLaneChangeChance = t.hardDoubleLaneChangeChance;
    p.hardFillerChance = t.hardFillerChance;
    p.jumpClearCells = static_cast<int>(std::ceil(t.jumpClearLength / cell));
    // Ramp and bar both stand in the middle of their cells.
    p.dropCells = std::max(1, static_cast<int>(std::lround(t.dropDistance / cell)));
    p.dropCells = std::max(p.dropCells, t.maxGapCells + 1);
    p.hardDropRowChance = shown.bars && shown.ramps ? t.hardDropRowChance : 0.0f;
    p.dropFromDifficulty = t.dropFromDifficulty;
    return p;
}

void TrackRules::begin(const TrackLayout& layout) {
    cellsPerPiece_ = std::max(layout.cellsPerPiece, 1);
    for (Choice& c : choices_) c = {};
    for (std::size_t k = 0; k < kinds_.size(); ++k) {
        Choice& c = choices_[static_cast<std::size_t>(kinds_[k].behaviour)];
        if (!c.unshown && !layout.shows(k)) c.unshown = k;
        if (!layout.shows(k) || !(kinds_[k].share > 0)) continue;
        c.kinds.push_back(k);
        c.upTo.push_back((c.upTo.empty() ? 0.0f : c.upTo.back()) + kinds_[k].share);
    }
    auto any = [&](HazardBehaviour b) { return !choices_[static_cast<std::size_t>(b)].kinds.empty(); };
    const ShownBehaviours shown{any(HazardBehaviour::Gate), any(HazardBehaviour::Beam),
                                any(HazardBehaviour::Bar), any(HazardBehaviour::Ramp)};
    start(planSettings(tuning_, layout, shown));
}

void TrackRules::addHazards(TrackCell& cell, HazardBehaviour behaviour, LaneMask mask, Random& random,
                            bool oneKind) const {
    const Choice& c = choices_[static_cast<std::size_t>(behaviour)];
    if (!mask) return;
    // Rows still plan a behaviour the kit cannot show, so the rest of the track stays as it is; the
    // cells hold it under a kind the kit has no template for.
    if (c.kinds.empty()) {
        if (c.unshown) cell.hazards[*c.unshown] |= mask;
        return;
    }
    if (c.kinds.size() == 1) {
        cell.hazards[c.kinds.front()] |= mask;
        return;
    }
    auto draw = [&] {
        const float u = random.value01() * c.upTo.back();
        std::size_t i = 0;
        while (i + 1 < c.kinds.size() && u >= c.upTo[i]) ++i;
        return c.kinds[i];
    };
    if (oneKind) {
        cell.hazards[draw()] |= mask;
        return;
    }
    for (int lane = 1; lane <= s_.laneCount; ++lane)
        if (mask & laneBit(lane)) cell.hazards[draw()] |= laneBit(lane);
}

PieceCapacity TrackRules::capacity() const {
    // Rows start at least 1 + minFreeCells cells apart (at either difficulty), and carry at most one
    // laser and one ramp in every lane but the safe one, and a beam in any lane: that bounds what one
    // piece can ever need. A gap's warning and edge lie in the free cells next to its row.
    const int cells = cellsPerPiece_, lanes = s_.laneCount;
    const int minFree = std::min(s_.minFreeCells, s_.hardMinFreeCells);
    const int rowsPerPiece = (cells + minFree) / (1 + minFree);
    PieceCapacity c;
    const auto hazardSlots = static_cast<std::size_t>(rowsPerPiece * (lanes - 1));
    // Lasers also stand in the clear cells between rows, one per cell, off the passable line.
    const int freeCells = std::max(cells - rowsPerPiece, 0);
    const std::size_t gates = hazardSlots + static_cast<std::size_t>(freeCells);
    const auto beams = static_cast<std::size_t>(rowsPerPiece * lanes + freeCells);
    // A drop row's bar is followed by at least dropCells + 3 cells before the next one.
    const int barSpacing = s_.dropCells + 3;
    const auto bars = static_cast<std::size_t>((cells + barSpacing - 1) / barSpacing * lanes);
    // Any kind of a behaviour may be drawn for all of its places.
    for (std::size_t k = 0; k < kinds_.size(); ++k) {
        switch (kinds_[k].behaviour) {
            case HazardBehaviour::Gate:
                c.hazards[k] = gates;
                break;
            case HazardBehaviour::Beam:
                c.hazards[k] = beams;
                break;
            case HazardBehaviour::Bar:
                c.hazards[k] = bars;
                break;
            case HazardBehaviour::Ramp:
                c.hazards[k] = hazardSlots;
                break;
        }
    }
    c.warnings = c.edges = hazardSlots;
    c.pits = static_cast<std::size_t>(cells * (lanes - 1));
    c.gemLines = static_cast<std::size_t>(cells);
    return c;
}

void TrackRules::start(const PlanSettings& settings) {
    s_ = settings;
    s_.laneCount = std::clamp(s_.laneCount, 1, 32);
    s_.startLane = std::clamp(s_.startLane, 1, s_.laneCount);
    s_.minFreeCells = std::max(s_.minFreeCells, 1);  // a ramp needs a clear cell before its gap
    s_.hardMinFreeCells = std::max(s_.hardMinFreeCells, 1);
    s_.laneChangeCells = std::max({s_.laneChangeCells, s_.minFreeCells, s_.hardMinFreeCells});
    s_.extraFreeCells = std::max(s_.extraFreeCells, 0);
    s_.hardExtraFreeCells = std::max(s_.hardExtraFreeCells, 0);
    s_.maxGapCells = std::max(s_.maxGapCells, 1);
    s_.jumpClearCells = std::max(s_.jumpClearCells, 1);
    // The bar stands on open track after the row, whatever its gaps' length.
    s_.dropCells = std::max(s_.dropCells, s_.maxGapCells + 1);
    s_.difficultyRampCells = std::max<std::int64_t>(s_.difficultyRampCells, 0);
    all_ = s_.laneCount == 32 ? ~LaneMask{0} : laneBit(s_.laneCount + 1) - 1;
    cell_ = 0;
    rowsBegun_ = false;
    rowsPlanned_ = 0;
    lastRowEnd_ = -1;
    lastRowGaps_ = 0;
    overheadCell_ = -1;
    row_ = {};
}

float TrackRules::difficultyAt(std::int64_t j) const {
    if (s_.difficultyRampCells == 0) return 1.0f;
    const double past = static_cast<double>(j - s_.safeCells);
    return static_cast<float>(std::clamp(past / static_cast<double>(s_.difficultyRampCells), 0.0, 1.0));
}

int TrackRules::randomLaneOf(LaneMask mask, Random& random) const {
    const int n = std::popcount(mask);
    if (n == 0) return 0;
    int k = random.range(0, n);
    for (int lane = 1; lane <= s_.laneCount; ++lane)
        if ((mask & laneBit(lane)) && k-- == 0) return lane;
    return 0;
}

void TrackRules::maybeGems(TrackCell& cell, LaneMask allowed, Random& random) const {
    if (random.value01() >= s_.gemLineChance) return;
    if (const int lane = randomLaneOf(allowed, random)) cell.gems = laneBit(lane);
}

void TrackRules::planRow(Random& random) {
    const Row previous = row_;
    lastRowEnd_ = previous.start + previous.length;
    lastRowGaps_ = previous.gaps;
    if (previous.drop) overheadCell_ = previous.start - 1 + s_.dropCells;
    const float d = difficultyAt(previous.start + previous.length);
    const bool first = rowsPlanned_++ == 0;
    Row row;
    row.safe = previous.safe;
    int moved = 0;  // lanes the line crosses before this row
    const bool leave = first && s_.firstRowLeavesStartLane;
    if (s_.laneCount > 1 &&
        (leave || random.value01() < blend(s_.safeLaneChangeChance, s_.hardSafeLaneChangeChance, d))) {
        int step = random.range(0, 2) == 0 ? -1 : 1;
        // Two lanes at once: the player has to change lane twice in a row.
        if (s_.laneCount > 2 && random.value01() < s_.hardDoubleLaneChangeChance * d) step *= 2;
        if (row.safe + step < 1 || row.safe + step > s_.laneCount) step = -step;
        if (row.safe + step < 1 || row.safe + step > s_.laneCount) step = step > 0 ? 1 : -1;
        if (row.safe + step < 1 || row.safe + step > s_.laneCount) step = -step;
        row.safe += step;
        moved = std::abs(step);
    }
    // A moved safe lane needs room for the lane changes at the fastest planned run; every lane is
    // clear in between, so the changes can happen anywhere in that stretch.
    const int minFree = blend(s_.minFreeCells, s_.hardMinFreeCells, d);
    const int extra = blend(s_.extraFreeCells, s_.hardExtraFreeCells, d);
    int clear = (moved ? moved * s_.laneChangeCells : minFree) + random.range(0, extra + 1);
    // After a jump the vehicle may still be in the air: its lane stays clear until it has landed.
    if (previous.jump) clear = std::max(clear, s_.jumpClearCells);
    // After a drop row: the bar, then room to settle on the track before the next row.
    if (previous.drop) clear = std::max(clear, s_.dropCells + 2);
    row.start = previous.start + previous.length + clear;
    row.jump = !first && random.value01() < s_.hardJumpRowChance * d;
    if (row.jump) row.beams |= laneBit(row.safe);
    // Drawn only from its difficulty on, so the easier track before it stays as it was.
    if (!row.jump && s_.hardDropRowChance > 0 && d >= s_.dropFromDifficulty && s_.laneCount > 0)
        row.drop = random.value01() < s_.hardDropRowChance * d;
    if (row.drop) {
        // The ramp must come after the stretch a jump before it keeps clear.
        if (previous.jump)
            row.start = std::max(row.start, previous.start + previous.length + s_.jumpClearCells + 1);
        row.ramps |= laneBit(row.safe);
    }
    const int gapLength = random.range(1, s_.maxGapCells + 1);
    const float laserChance = blend(s_.laserChance, s_.hardLaserChance, d);
    const float gapChance = blend(s_.gapChance, s_.hardGapChance, d);
    for (int lane = 1; lane <= s_.laneCount; ++lane) {
        if (lane == row.safe) continue;
        if (leave && lane == previous.safe) {
            row.lasers |= laneBit(lane);  // the first lesson: a gate where the run began
            continue;
        }
        const float u = random.value01();
        if (u < laserChance) {
            if (random.value01() < s_.beamShare)
                row.beams |= laneBit(lane);
            else
                row.lasers |= laneBit(lane);
        } else if (u < laserChance + gapChance) {
            row.gaps |= laneBit(lane);
            // Not in the lane the line leaves either: a ramp there would throw a vehicle that is still
            // waiting to change lane. Nor beside a drop row's ramp: its bar would meet that flight
            // right after the gap.
            if (lane != previous.safe && random.value01() < s_.rampChance && !row.drop)
                row.ramps |= laneBit(lane);
        }
    }
    row.length = row.gaps ? gapLength : 1;
    const int low = std::min(previous.safe, row.safe), high = std::max(previous.safe, row.safe);
    for (int lane = 1; lane <= s_.laneCount; ++lane)
        if (lane < low || lane > high) row.fillerLanes |= laneBit(lane);
    row.fillerChance = s_.hardFillerChance * d;
    row_ = row;
}

TrackCell TrackRules::next(Random& random) {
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
        row_ = Row{};
        row_.start = s_.safeCells;
        row_.safe = s_.startLane;
        planRow(random);
    }
    while (j >= row_.start + row_.length) planRow(random);
    cell.safeLane = row_.safe;
    if (j >= row_.start) {
        cell.ground = all_ & ~row_.gaps;
        if (j == row_.start) {
            addHazards(cell, HazardBehaviour::Gate, row_.lasers, random);
            addHazards(cell, HazardBehaviour::Beam, row_.beams, random);
        }
        // Gems on the passable line reward finding it.
        if (random.value01() < s_.gemLineChance) cell.gems = laneBit(row_.safe);
    } else {
        if (j == row_.start - 1) {
            addHazards(cell, HazardBehaviour::Ramp, row_.ramps, random);
            cell.gapAhead = row_.gaps;
        }
        if (j == lastRowEnd_) cell.gapBehind = lastRowGaps_;
        // The lanes' bars meet into one across the track: one kind for all of them.
        if (j == overheadCell_) addHazards(cell, HazardBehaviour::Bar, all_, random, true);
        if (j > lastRowEnd_ && j < row_.start - 1 && row_.fillerLanes &&
            random.value01() < row_.fillerChance) {
            const int lane = randomLaneOf(row_.fillerLanes, random);
            const bool beam = random.value01() < s_.beamShare;
            addHazards(cell, beam ? HazardBehaviour::Beam : HazardBehaviour::Gate, laneBit(lane), random);
        }
        maybeGems(cell, all_ & ~cell.anyHazard(), random);
    }
    return cell;
}

}  // namespace kv
