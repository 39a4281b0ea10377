#pragma once
// The endless track: a fixed pool of pieces laid out ahead of the runner and recycled behind it.
//
// The track runs along +z with its top surface at y = 0. A piece is pieceLength long and split into
// cellsPerPiece cells; each lane of each cell is one static box ("Platform 12 lane 3 cell 2") on
// groundLayer, so a gap is simply a lane whose boxes are switched off for a few cells, and the boxes
// of neighbouring lanes and cells touch without seams or steps. The kit puts nothing else on
// groundLayer (keep the templates off it too): a ray straight down from the vehicle finds the track
// exactly when a lane is under it, and a ray sideways or ahead only meets the track's side once the
// vehicle has sunk below its top.
//
// What each cell holds is the game's: a TrackPlan (track_plan.h) made by makePlan plans the cells one
// after another, and says how much of each kind a piece can need. A cell's lanes may carry a hazard of
// any of the game's kinds (hazardKinds: what a kind is and does is the game's, the kit clones and places
// its template), a line of gems or a gap (a lane whose platforms are off), and the plan keeps whatever
// line through them it promises passable.
//
// Every hazard is drawn to be read early: a gap gets a pit look in each of its cells, warning marks
// on the ground cell before it and a lit far edge on the ground cell after it.
//
// Gems, hazards and props are clones of the scene's templates, made once per piece when the
// pool is built. Recycling a piece deactivates it, moves it and re-lays it out (restoring every clone's
// local position, rotation, scale and its children's active flags as the template had them, since a
// collected gem comes back deactivated and shrunk). Its objects sit in a few groups under the piece's
// root (the props, the platforms cell by cell, the gems a few at a time, each hazard kind's group, the rest).
// The recycling frame plans the piece's cells (cell() and cellAt() know them at once) and switches its groups
// off; the frames after it put the clones in place a couple of cells a frame, with their groups still off
// (but for the props', which comes on first, in the first of them), and then the groups come on one a frame:
// switching a piece's hundred objects on at once was the longest frame of a run, and placing them all in the
// recycling frame made it the longest again. The piece laid out is far ahead of the runner, so nothing meets
// it half on, and a piece still being placed or coming on is finished before the next one is laid out (or the
// track is opened by clearHazards). Colliders enabled again take their new places. The other way round, the
// piece furthest behind goes off a group a frame once its end is retireDistance behind the runner, in frames
// with no group to bring on, so that the recycling frame finds little left to switch off; its groups of gems
// go last, each once none of its gems is on its way to the counter (a collected gem shrinks as it flies
// there, and nothing that far behind can be collected any more). A template's own position is ignored: the
// kit places each clone.
//
// Every random choice of the plan comes from Random::gameplay(), cell by cell in track order, so a seed
// gives the same track and Restart from the same random state gives the same new one.
//
// The scene values are read once, when the pool is built (at awake); later changes do not reshape it.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/core/object.h"
#include "platform/core/scene_object.h"
#include "platform/levelkit/track_plan.h"

namespace kv {

// One bit per lane: bit 0 is lane 1.
using LaneMask = std::uint32_t;
constexpr LaneMask laneBit(int lane) {
    return LaneMask{1} << (lane - 1);
}

// What one cell of the track holds, lane by lane.
struct TrackCell {
    int safeLane = 1;        // the passable line runs in this lane here
    LaneMask ground = 0;     // lanes with a platform
    LaneMask gems = 0;       // lanes with a line of gems
    LaneMask gapAhead = 0;   // lanes whose next cell is a gap (where the warning marks go)
    LaneMask gapBehind = 0;  // lanes whose cell before was a gap (where the lit edge goes)
    // Lanes with a hazard, by the index of its kind in LevelGenerator::hazardKinds.
    std::array<LaneMask, maxHazardKinds> hazards{};
    bool has(LaneMask mask, int lane) const { return (mask & laneBit(lane)) != 0; }
    LaneMask anyHazard() const {
        LaneMask any = 0;
        for (LaneMask m : hazards) any |= m;
        return any;
    }
    bool operator==(const TrackCell&) const = default;
};

// A piece of the track as laid out now. Pooled objects not used by the current layout are inactive.
class LevelPiece {
public:
    int index() const { return index_; }  // 0 for the first piece of the track, counting up
    float startZ() const { return startZ_; }
    float endZ() const { return startZ_ + length_; }
    GameObject* root() const { return root_.get(); }
    int cellCount() const { return static_cast<int>(cells_.size()); }
    const TrackCell& cell(int i) const { return cells_.at(static_cast<std::size_t>(i)); }
    // The platform of a lane in a cell (null if it was destroyed by someone else).
    GameObject* platform(int cellIndex, int lane) const;
    const std::vector<Ref<GameObject>>& gems() const { return gems_; }
    // The clones of hazard kind `kind` (none for a kind the generator does not have).
    const std::vector<Ref<GameObject>>& hazards(std::size_t kind) const;
    // The gap looks: pits, the warnings before gaps and the edges after them.
    const std::vector<Ref<GameObject>>& pits() const { return pits_; }
    const std::vector<Ref<GameObject>>& warnings() const { return warnings_; }
    const std::vector<Ref<GameObject>>& edges() const { return edges_; }
    GameObject* props() const { return props_.get(); }
    // Whether its clones are in place for its current layout (in the frames after the recycling).
    bool placed() const { return placed_; }
    // Whether every group of the piece is on again since it was last laid out.
    bool fullyActive() const { return groupsOn_ == groups_.size(); }

private:
    friend class LevelGenerator;
    // A clone's pose and its subtree's active flags as the template had them.
    struct Snapshot {
        Ref<GameObject> object;
        bool active = true;
        glm::vec3 position{0.0f};
        glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
        glm::vec3 scale{1.0f};
    };
    struct Slot {
        Ref<GameObject> object;
        std::uint32_t first = 0, end = 0;  // its entries in snapshots_, the clone itself first
    };

    int index_ = -1;
    float startZ_ = 0;
    float length_ = 0;
    int lanes_ = 0;
    Ref<GameObject> root_;
    std::vector<TrackCell> cells_;
    std::vector<Ref<GameObject>> platforms_;  // cell by cell, lanes 1..n within a cell
    std::vector<Ref<GameObject>> gems_, pits_, warnings_, edges_;
    std::vector<std::vector<Ref<GameObject>>> hazards_;  // by kind
    Ref<GameObject> props_;
    // Each kind's slots, used from the first; a layout's unused ones are off, so the next layout only
    // has to hide those the one before used and it does not.
    struct Slots {
        std::vector<Slot> slots;
        std::size_t used = 0;  // by the last layout
    };
    Slots gemSlots_, pitSlots_, warningSlots_, edgeSlots_;
    std::vector<Slots> hazardSlots_;  // by kind
    Slot propsSlot_;
    std::vector<Snapshot> snapshots_;
    std::vector<Ref<GameObject>> groups_;  // children of the root, in the order they come on
    std::vector<bool> holdsGems_;          // per group: gems, which go off last
    std::size_t groupsOn_ = 0;             // groups switched on since the last laying out
    std::size_t groupsOff_ = 0;            // steps of the two passes over the groups going off early
    bool placed_ = false;
};

class LevelGenerator : public ComponentOf<LevelGenerator> {
public:
    // --- scene values
    Ref<GameObject> runner;  // the vehicle: pieces are laid out ahead of its z and recycled behind it
    // Inactive templates, cloned into every piece. Any of them may be missing; the pieces then lack it.
    Ref<GameObject> gemTemplate;  // tagged "Gems", with the game's Collectable
    // The hazards the game's plan may put in a lane (at most maxHazardKinds), each cloned from its
    // template at its height above the track, in the middle of its cell. What a kind does is in its
    // template (its tags, components and volumes): the kit only places it. Kinds that share a group
    // come on together when a recycled piece comes on.
    struct HazardTemplate {
        std::string name;  // for the log
        Ref<GameObject> templ;
        float height = 0;
        std::string group = "Hazards";
    };
    std::vector<HazardTemplate> hazardKinds;
    // Looks of a gap, all optional: a pit filling one gap cell of a lane (its origin at the cell's
    // centre, track level), warning marks on the ground cell before a gap (origin at that cell's
    // centre) and a lit edge where the ground starts again (origin at the gap's far end).
    Ref<GameObject> pitTemplate;
    Ref<GameObject> gapWarningTemplate;
    Ref<GameObject> gapEdgeTemplate;
    Ref<GameObject> propsTemplate;  // with the game's Props and its inactive optional children
    // The look of one platform box (laneWidth wide, one cell long, top at y = 0), cloned under each
    // platform; optional.
    Ref<GameObject> platformLookTemplate;
    int groundLayer = 8;  // layer of the platforms, and of nothing else the kit makes

    float pieceLength = 60;
    int cellsPerPiece = 6;  // platform boxes per lane per piece; gaps and hazards come in whole cells
    int piecesAhead = 5;    // pieces kept ahead of the one the runner is on
    int piecesBehind = 1;   // pieces kept behind it before the oldest is recycled
    // How far behind the runner the oldest piece's end must be before its groups start going off
    // (well behind the camera: nothing that goes off is in view).
    float retireDistance = 30;
    float trackStart = -10;  // z where the first piece begins, a little behind the runner's start
    float platformThickness = 2;

    // The track's rules: makes the plan of the cells (a fresh one for each generator). Without it the
    // track is open ground in every lane, with nothing on it.
    std::function<std::unique_ptr<TrackPlan>()> makePlan;

    int gemsPerLine = 3;
    float gemHeight = 1;        // above the track
    float propsSideOffset = 6;  // from the track's edge to the props, alternately left and right

    LevelGenerator();
    LevelGenerator(const LevelGenerator& other);
    ~LevelGenerator() override;

    // The generator of the loaded run scene, or null.
    static LevelGenerator* instance();

    // Rebuilds the track from its beginning (its plan begins again) and puts the runner back to its
    // start (LaneRunner::resetToStart).
    void Restart();

    // --- read-outs
    int piecesGenerated() const;  // pieces laid out since the track (re)started
    std::size_t pieceCount() const;
    const LevelPiece& piece(std::size_t i) const;  // in track order, the one furthest behind first
    // The cell of the live pieces that holds z, or null outside them.
    const TrackCell* cellAt(float z) const;
    // The passable line's lane at z, or 0 outside the live pieces.
    int safeLaneAt(float z) const;
    // Takes every hazard off the track between two z values: every hazard kind's clones go, gaps get
    // their ground back (with their warnings and edges gone), in the live pieces and in those laid out
    // into the stretch later (until the next call or Restart). A revived vehicle is given this stretch
    // to find the line again.
    void clearHazards(float fromZ, float toZ);
    // How hard the plan makes the track at z, 0 to 1 (0 without a plan).
    float difficultyAt(float z) const;
    // The lane layout in use: the runner's LaneRunner, or that component's defaults without one.
    int laneCount() const;
    float laneWidth() const;
    float laneCenterX(int lane) const;
    float cellLength() const;

    void awake() override;
    void update() override;
    void onDestroy() override;

private:
    struct State;
    // A copy of the component (a cloned object) builds a pool of its own, never shares this one.
    class OwnState {
    public:
        OwnState();
        OwnState(const OwnState&);
        OwnState& operator=(const OwnState&) = delete;
        ~OwnState();
        State& operator*() const { return *p_; }
        State* operator->() const { return p_.get(); }

    private:
        std::unique_ptr<State> p_;
    };

    void buildPool();
    void beginTrack();
    void clearLive(float fromZ, float toZ);
    void layOut(LevelPiece& piece, int index);
    void restoreSlot(LevelPiece& piece, const LevelPiece::Slot& slot);
    // Makes `count` clones of `tmpl`, clone i under groupOf(i).
    void buildSlots(LevelPiece& piece, const std::function<GameObject&(std::size_t)>& groupOf,
                    const Ref<GameObject>& tmpl, std::size_t count, std::vector<LevelPiece::Slot>& slots,
                    std::vector<Ref<GameObject>>& objects);
    // Puts the next few cells' clones of the piece laid out last in place (all that are left with
    // `all`); false if no piece was waiting to be placed.
    bool placeMore(bool all);
    // Switches the coming piece's next group on (all of them with `all`); false if none was waiting.
    bool bringOn(bool all);
    // Places and switches on whatever is still waiting, at once.
    void finishPieces();
    // Switches the next group of the piece furthest behind off, once it is far enough behind `runnerZ`.
    void retireOne(float runnerZ);
    // Whether a gem of this group of the piece is on its way to the counter.
    bool gemInFlight(const LevelPiece& piece, const GameObject& group) const;

    OwnState state_;
};

// LaneRunner, LevelGenerator and EndScreen in the field registry (platform/core/component_fields.h).
void registerLevelKitFields();

}  // namespace kv
