#pragma once
// What the level kit asks of a game's track rules: the contents of the track's cells, one cell after
// another from the track's beginning, and how much of each kind one piece can ever hold (the kit sizes
// its pools by it). The kit lays out, recycles and clears what the plan asks for; which hazards a row
// gets, how they are spaced and how the track grows harder is the game's business.
#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/core/random.h"

namespace kv {

struct TrackCell;

// The kinds of hazard a track can carry at most: the game names them (LevelGenerator::hazardKinds), the
// kit only counts them.
constexpr std::size_t maxHazardKinds = 16;

// The track as the kit builds it, given to the plan when the track (re)starts.
struct TrackLayout {
    int laneCount = 3;
    int startLane = 2;  // where the runner starts
    int cellsPerPiece = 6;
    float cellLength = 10;
    // Which kinds the kit can show (a kind without a template is left off the track): gems, and the
    // hazard kinds by their index in LevelGenerator::hazardKinds (bit k for kind k).
    bool gems = true;
    std::uint32_t hazardsShown = 0;
    int hazardKinds = 0;
    bool shows(std::size_t kind) const { return kind < maxHazardKinds && (hazardsShown >> kind & 1u) != 0; }
};

// The most clones of each kind one piece can need; a gem line takes the kit's gemsPerLine gems.
struct PieceCapacity {
    std::size_t gemLines = 0, pits = 0, warnings = 0, edges = 0;
    std::array<std::size_t, maxHazardKinds> hazards{};  // by hazard kind
};

class TrackPlan {
public:
    virtual ~TrackPlan() = default;
    // From the track's beginning again.
    virtual void begin(const TrackLayout& layout) = 0;
    // The next cell; every random choice comes from `random`, so a seed gives the same track.
    virtual TrackCell next(Random& random) = 0;
    // How hard the track is at cell `j`, 0 to 1 (for reports and tools).
    virtual float difficultyAt(std::int64_t j) const = 0;
    // For the layout given to begin.
    virtual PieceCapacity capacity() const = 0;
};

}  // namespace kv
