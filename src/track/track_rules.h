#pragma once
// The game's rules of the run track: what each cell holds, one cell after another from the track's
// beginning. The level kit lays out what these rules plan (TrackRules is its TrackPlan); the numbers
// come from the track's tuning (data/track.json).
//
// The track gets harder with distance: `difficulty` goes from 0 at the end of the safe cells to 1
// after difficultyRampCells more, and every "easy" chance or count below blends toward its "hard"
// counterpart with it. Whatever the difficulty, each row keeps one passable line: its safe lane has
// ground and no gate laser; it may carry a low beam (a jump row), and then the safe lane stays clear
// for jumpClearCells after it, so a vehicle still in the air lands on open track. From
// dropFromDifficulty on a row may instead be a drop row: a ramp on the safe lane in the cell before
// the row throws the vehicle up, and dropCells after the ramp an overhead bar across every lane meets
// a vehicle still in the air; the safe lane between them is clear, so a drop after take-off (or no
// ramp flight at all) passes under it.
//
// The rows ask for hazards by behaviour (hazard_kinds.h); each lane's hazard is then one of the kinds of
// that behaviour, drawn by their shares (a drop row's bar is one kind across the track). A behaviour
// with a single kind draws nothing.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/core/random.h"
#include "platform/levelkit/level_generator.h"
#include "platform/levelkit/track_plan.h"
#include "track/hazard_kinds.h"
#include "track/track_tuning.h"

namespace kv {

struct PlanSettings {
    int laneCount = 3;
    int startLane = 2;
    std::int64_t safeCells = 0;  // cells from the beginning with nothing but gems
    int laneChangeCells = 1;     // clear cells before a row whose safe lane moved by one lane
    int minFreeCells = 1;        // clear cells before a row that kept its safe lane (at least 1)
    int extraFreeCells = 0;
    int maxGapCells = 1;
    float safeLaneChangeChance = 0;
    float laserChance = 0;
    float gapChance = 0;
    float rampChance = 0;
    float gemLineChance = 0;
    float beamShare = 0;  // of the lasers in a row, the share that are low beams a jump clears

    // The first row moves the line off the start lane, so a run needs the player from the start.
    bool firstRowLeavesStartLane = false;
    // Difficulty: 0 at the end of the safe cells, 1 this many cells later (0: always 1).
    std::int64_t difficultyRampCells = 0;
    float hardSafeLaneChangeChance = 0;
    float hardLaserChance = 0;
    float hardGapChance = 0;
    int hardMinFreeCells = 1;
    int hardExtraFreeCells = 0;
    float hardDoubleLaneChangeChance = 0;  // of the moves, the share that cross two lanes at once
    float hardJumpRowChance = 0;           // a row puts a low beam across its safe lane
    float hardFillerChance = 0;    // a clear cell gets a laser in a lane the line neither leaves nor takes
    int jumpClearCells = 1;        // clear cells in the safe lane after a jump row
    float hardDropRowChance = 0;   // a row is a drop row (at difficulty 1; none below dropFromDifficulty)
    float dropFromDifficulty = 0;  // drop rows begin at this difficulty
    int dropCells = 3;             // from the ramp of a drop row to its overhead bar (more than a gap)
};

// Which behaviours the kit can show: a behaviour none of whose kinds has a template (or a share) is
// left off the track.
struct ShownBehaviours {
    bool gates = true, beams = true, bars = true, ramps = true;
};

// The tuning's lengths and speeds in cells of the layout, with the kinds the kit cannot show left out.
PlanSettings planSettings(const TrackTuning& tuning, const TrackLayout& layout, const ShownBehaviours& shown);

// The lanes of a cell that hold a hazard of the behaviour, whatever its kind (the kinds as the rules
// were given them, in the level kit's order).
LaneMask lanesWith(const TrackCell& cell, const std::vector<HazardKind>& kinds, HazardBehaviour behaviour);

// The rows of the track: a passable line, jump rows, drop rows, all harder with distance.
class TrackRules final : public TrackPlan {
public:
    // Lengths, speeds and counts below their floors are logged and raised to them. The kinds are the
    // level kit's hazard kinds, in its order (at most maxHazardKinds are used).
    explicit TrackRules(TrackTuning tuning, std::vector<HazardKind> kinds = builtInHazardKinds().kinds);
    void begin(const TrackLayout& layout) override;
    // Plans the next cell.
    TrackCell next(Random& random) override;
    // 0 to 1 at cell `j` of the track.
    float difficultyAt(std::int64_t j) const override;
    PieceCapacity capacity() const override;
    const PlanSettings& settings() const { return s_; }

private:
    void start(const PlanSettings& settings);
    struct Row {
        std::int64_t start = 0;
        int length = 0;
        int safe = 1;
        LaneMask lasers = 0, beams = 0, gaps = 0, ramps = 0;
        bool jump = false;  // a low beam lies across the safe lane
        bool drop = false;  // a ramp on the safe lane before the row, an overhead bar dropCells later
        // Lanes outside the line's way from the row before to this one may carry lasers in the clear
        // cells before the row (never in the first or last of them).
        LaneMask fillerLanes = 0;
        float fillerChance = 0;
    };
    void planRow(Random& random);
    int randomLaneOf(LaneMask mask, Random& random) const;
    void maybeGems(TrackCell& cell, LaneMask allowed, Random& random) const;
    // Puts the lanes of `mask` into the cell's kinds of the behaviour; `oneKind` takes one for all lanes.
    void addHazards(TrackCell& cell, HazardBehaviour behaviour, LaneMask mask, Random& random,
                    bool oneKind = false) const;

    TrackTuning tuning_;
    std::vector<HazardKind> kinds_;
    // By behaviour: the kinds the kit shows, and the running sums of their shares.
    struct Choice {
        std::vector<std::size_t> kinds;
        std::vector<float> upTo;
        std::optional<std::size_t> unshown;  // its first kind the kit has no template for
    };
    std::array<Choice, 4> choices_;
    int cellsPerPiece_ = 1;
    PlanSettings s_;
    LaneMask all_ = 0;
    std::int64_t cell_ = 0;
    bool rowsBegun_ = false;
    std::int64_t lastRowEnd_ = -1;  // first cell after the row before row_
    LaneMask lastRowGaps_ = 0;
    std::int64_t overheadCell_ = -1;  // the overhead bar of the last drop row
    int rowsPlanned_ = 0;
    Row row_;
};

}  // namespace kv
