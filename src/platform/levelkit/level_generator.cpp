#include "platform/levelkit/level_generator.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <glm/gtc/constants.hpp>

#include "platform/core/log.h"
#include "platform/core/random.h"
#include "platform/core/scene.h"
#include "platform/levelkit/lane_runner.h"
#include "platform/levelkit/tuning_floor.h"
#include "platform/physics/physics.h"

namespace kv {

namespace {
LevelGenerator* liveInstance = nullptr;
// A recycled piece comes on in groups of about equal work: a cell's platforms, a handful of gems.
constexpr int cellsPerPlatformGroup = 1;
constexpr std::size_t gemsPerGroup = 3;
// Cells of a recycled piece whose clones are put in place in one frame.
constexpr int cellsPlacedPerFrame = 2;

// Whether any child of a group is on by its own flag: a group without one holds only unused clones.
bool holdsActive(const GameObject& group) {
    for (const GameObject* child : group.children())
        if (child->activeSelf()) return true;
    return false;
}

// Builds the names of recycled objects in place: a piece renames all its platforms each time it is
// laid out, and formatting them with printf was a tenth of that work.
class NameWriter {
public:
    NameWriter& clear() {
        size_ = 0;
        return *this;
    }
    // Text that does not fit is cut at the end of the buffer without an error.
    NameWriter& add(std::string_view text) {
        const std::size_t n = std::min(text.size(), sizeof buffer_ - size_);
        std::copy_n(text.data(), n, buffer_ + size_);
        size_ += n;
        return *this;
    }
    // A number that does not fit is left out whole: on an error size_ stays put, so the digits are
    // not part of the view.
    NameWriter& add(int value) {
        const auto [end, error] = std::to_chars(buffer_ + size_, buffer_ + sizeof buffer_, value);
        if (error == std::errc()) size_ = static_cast<std::size_t>(end - buffer_);
        return *this;
    }
    // Points into the buffer, so it holds only until the next clear or add; callers copy it into a
    // name at once.
    std::string_view view() const { return {buffer_, size_}; }

private:
    // The longest name written here, a platform's with a ten-digit index and cell number, stays
    // below 50 characters.
    char buffer_[64];
    std::size_t size_ = 0;
};

// The plan of a generator the game gave none: open ground in every lane, the line where the runner starts.
class OpenTrack final : public TrackPlan {
public:
    void begin(const TrackLayout& layout) override { layout_ = layout; }
    TrackCell next(Random&) override {
        TrackCell cell;
        cell.safeLane = layout_.startLane;
        cell.ground = layout_.laneCount == 32 ? ~LaneMask{0} : laneBit(layout_.laneCount + 1) - 1;
        return cell;
    }
    float difficultyAt(std::int64_t) const override { return 0; }
    PieceCapacity capacity() const override { return {}; }

private:
    TrackLayout layout_;
};
}  // namespace

struct LevelGenerator::State {
    bool built = false;
    // The layout in force since the pool was built; the scene values may change later, the pool not.
    int lanes = 3;
    float laneWidth = 5;
    float pieceLength = 60;
    int cells = 6;
    float cellLength = 10;
    float trackStart = 0;
    int piecesBehind = 1;
    float retireDistance = 30;
    std::vector<LevelPiece> pool;
    std::size_t head = 0;            // the piece furthest behind
    int nextIndex = 0;               // index the next laid-out piece gets
    LevelPiece* comingOn = nullptr;  // laid out, with groups still to switch on
    // The piece whose clones are being put in place, a few cells a frame, before its groups come on.
    LevelPiece* placing = nullptr;
    int nextCell = 0;  // its first cell still to place
    // Its slots of each kind used so far.
    std::size_t gem = 0, pit = 0, warning = 0, edge = 0;
    std::vector<std::size_t> hazard;  // by hazard kind
    // The hazard kinds in force since the pool was built.
    std::vector<HazardTemplate> kinds;
    TrackLayout layout;
    std::unique_ptr<TrackPlan> planner;
    // The stretch clearHazards opened last: pieces laid out into it later are opened too.
    float clearFrom = 0, clearTo = 0;
};

LevelGenerator::OwnState::OwnState() : p_(std::make_unique<State>()) {}
// A copy gets a fresh, unbuilt state instead of the other's: a copied generator keeps the settings
// but builds its own pool, and two generators never move the same pieces.
LevelGenerator::OwnState::OwnState(const OwnState&) : p_(std::make_unique<State>()) {}
LevelGenerator::OwnState::~OwnState() = default;

const std::vector<Ref<GameObject>>& LevelPiece::hazards(std::size_t kind) const {
    static const std::vector<Ref<GameObject>> none;
    return kind < hazards_.size() ? hazards_[kind] : none;
}

// Platforms are stored cell by cell, lane by lane within a cell: with 3 lanes, cell 2 lane 1 is
// entry 2 * 3 + 1 - 1 = 6. Cells count from 0 and lanes from 1; outside those ranges the result is
// null.
GameObject* LevelPiece::platform(int cellIndex, int lane) const {
    if (cellIndex < 0 || cellIndex >= cellCount() || lane < 1 || lane > lanes_) return nullptr;
    return platforms_[static_cast<std::size_t>(cellIndex * lanes_ + lane - 1)].get();
}

LevelGenerator::LevelGenerator() = default;
LevelGenerator::LevelGenerator(const LevelGenerator& other) = default;

LevelGenerator::~LevelGenerator() {
    if (liveInstance == this) liveInstance = nullptr;
}

LevelGenerator* LevelGenerator::instance() {
    return liveInstance;
}

void LevelGenerator::onDestroy() {
    if (liveInstance == this) liveInstance = nullptr;
}

// Until buildPool has run, this and the two getters below return the defaults in State, not the
// runner's or the scene's values.
int LevelGenerator::laneCount() const {
    return state_->lanes;
}
float LevelGenerator::laneWidth() const {
    return state_->laneWidth;
}
float LevelGenerator::cellLength() const {
    return state_->cellLength;
}
// Must stay the same formula as LaneRunner::laneCenterX, or the platforms would not lie under the
// runner's lanes. With 4 lanes 5 wide the middle is 2.5, so lane 1 is at -7.5 and lane 4 at 7.5.
float LevelGenerator::laneCenterX(int lane) const {
    const float middle = (static_cast<float>(state_->lanes) + 1.0f) * 0.5f;
    return (static_cast<float>(std::clamp(lane, 1, state_->lanes)) - middle) * state_->laneWidth;
}

// Counts from the last beginTrack and includes the pieces of the first fill, so it starts at the
// pool's size rather than at 0.
int LevelGenerator::piecesGenerated() const {
    return state_->nextIndex;
}
std::size_t LevelGenerator::pieceCount() const {
    return state_->pool.size();
}

// Piece 0 is the one furthest behind. The pool must be built, since its size is the divisor, and
// an i past the end wraps round to the start.
const LevelPiece& LevelGenerator::piece(std::size_t i) const {
    const State& s = *state_;
    return s.pool.at((s.head + i) % s.pool.size());
}

// Finds the piece by arithmetic. With pieces 60 long from 0 and cells 10 long, z = 125 gives n =
// 2; if the oldest piece has index 1, that is one step past head, and 125 - 120 = 5 falls in its
// cell 0. Null before the oldest live piece and past the newest.
const TrackCell* LevelGenerator::cellAt(float z) const {
    const State& s = *state_;
    if (s.pool.empty()) return nullptr;
    const double n = std::floor((static_cast<double>(z) - s.trackStart) / s.pieceLength);
    const int oldest = s.pool[s.head].index_;
    if (n < oldest || n >= oldest + static_cast<double>(s.pool.size())) return nullptr;
    const LevelPiece& p = s.pool[(s.head + static_cast<std::size_t>(n - oldest)) % s.pool.size()];
    // Rounding can put a z right at a piece's border one cell outside it; the clamp keeps the
    // index valid.
    const int c = std::clamp(static_cast<int>(std::floor((z - p.startZ_) / s.cellLength)), 0, s.cells - 1);
    return &p.cells_[static_cast<std::size_t>(c)];
}

// 0 is no lane number, so it tells the caller that no live cell lies at z.
int LevelGenerator::safeLaneAt(float z) const {
    const TrackCell* c = cellAt(z);
    return c ? c->safeLane : 0;
}

// Only the latest stretch is remembered: a second call replaces the first for pieces laid out
// later, while cells already opened stay open.
void LevelGenerator::clearHazards(float fromZ, float toZ) {
    State& s = *state_;
    s.clearFrom = fromZ;
    s.clearTo = toZ;
    clearLive(fromZ, toZ);
}

void LevelGenerator::clearLive(float fromZ, float toZ) {
    State& s = *state_;
    // A piece still being placed is placed in full first: the stretch opens what it shows.
    placeMore(true);
    if (s.pool.empty() || !(toZ > fromZ)) return;
    const LaneMask all = s.lanes == 32 ? ~LaneMask{0} : laneBit(s.lanes + 1) - 1;
    // The live cells in track order, and the span of them that the stretch touches.
    struct At {
        LevelPiece* piece;
        int cell;
    };
    std::vector<At> cells;
    std::size_t first = SIZE_MAX, last = 0;
    for (std::size_t i = 0; i < s.pool.size(); ++i) {
        LevelPiece& p = s.pool[(s.head + i) % s.pool.size()];
        for (int c = 0; c < s.cells; ++c) {
            const float start = p.startZ_ + static_cast<float>(c) * s.cellLength;
            if (start < toZ && start + s.cellLength > fromZ) {
                first = std::min(first, cells.size());
                last = cells.size();
            }
            cells.push_back({&p, c});
        }
    }
    if (first == SIZE_MAX) return;
    auto cellOf = [&](std::size_t i) -> TrackCell& {
        return cells[i].piece->cells_[static_cast<std::size_t>(cells[i].cell)];
    };
    for (std::size_t i = first; i <= last; ++i) {
        TrackCell& c = cellOf(i);
        c.hazards = {};
        c.ground = all;
        for (int lane = 1; lane <= s.lanes; ++lane)
            if (GameObject* o = cells[i].piece->platform(cells[i].cell, lane)) o->setActive(true);
    }
    // The marks of the gaps that are gone, on the cells next to them too.
    const std::size_t from = first > 0 ? first - 1 : 0, to = std::min(last + 1, cells.size() - 1);
    for (std::size_t i = from; i <= to; ++i) {
        TrackCell& c = cellOf(i);
        if (i + 1 < cells.size()) c.gapAhead = c.ground & ~cellOf(i + 1).ground;
        if (i > 0) c.gapBehind = ~cellOf(i - 1).ground & c.ground & all;
    }
    // Hides a piece's objects of one kind that its cells no longer ask for.
    const float middle = (static_cast<float>(s.lanes) + 1.0f) * 0.5f;
    // `wanted` says whether a cell still asks for the kind in a lane.
    auto hide = [&](LevelPiece& p, const std::vector<Ref<GameObject>>& objects, float cellOffset,
                    const std::function<bool(const TrackCell&, int)>& wanted) {
        for (const Ref<GameObject>& ref : objects) {
            GameObject* o = ref.get();
            if (!o || !o->activeSelf()) continue;
            const glm::vec3 at = o->localPosition();
            const int c = static_cast<int>(std::floor(at.z / s.cellLength + cellOffset));
            if (c < 0 || c >= s.cells) continue;
            const int lane = static_cast<int>(std::lround(at.x / s.laneWidth + middle));
            if (!wanted(p.cells_[static_cast<std::size_t>(c)], lane)) o->setActive(false);
        }
    };
    auto maskOf = [](LaneMask TrackCell::*mask) {
        return [mask](const TrackCell& cell, int lane) { return cell.has(cell.*mask, lane); };
    };
    for (LevelPiece& p : s.pool) {
        for (std::size_t k = 0; k < p.hazards_.size(); ++k)
            hide(p, p.hazards_[k], 0.0f,
                 [k](const TrackCell& cell, int lane) { return cell.has(cell.hazards[k], lane); });
        hide(p, p.pits_, 0.0f, [](const TrackCell& cell, int lane) { return !cell.has(cell.ground, lane); });
        hide(p, p.warnings_, 0.0f, maskOf(&TrackCell::gapAhead));
        hide(p, p.edges_, 0.5f, maskOf(&TrackCell::gapBehind));  // at the start of their cell
    }
}

float LevelGenerator::difficultyAt(float z) const {
    const State& s = *state_;
    const double cell = std::floor((static_cast<double>(z) - s.trackStart) / s.cellLength);
    return s.planner ? s.planner->difficultyAt(static_cast<std::int64_t>(std::max(cell, 0.0))) : 0.0f;
}

void LevelGenerator::awake() {
    if (liveInstance && liveInstance != this)
        log::warning("LevelGenerator: a second generator took over from the one on " +
                     liveInstance->gameObject().name);
    liveInstance = this;
    // Restart may have built the pool before this object woke; building again would create a
    // second set of pieces.
    if (!state_->built) buildPool();
}

void LevelGenerator::update() {
    State& s = *state_;
    // A frame either places more of the piece laid out last or switches one of its groups on.
    const bool broughtOn = !placeMore(false) && bringOn(false);
    GameObject* r = runner.get();
    if (!r || s.pool.empty()) return;
    const double onPiece = std::floor((static_cast<double>(r->position().z) - s.trackStart) / s.pieceLength);
    // The piece furthest behind goes to the front once it is more than piecesBehind behind the
    // runner's; the pool keeps piecesAhead (or more) in front of it.
    std::optional<float> firstNew;  // where the pieces laid out now begin
    while (s.pool[s.head].index_ < onPiece - s.piecesBehind) {
        LevelPiece& oldest = s.pool[s.head];
        s.head = (s.head + 1) % s.pool.size();
        layOut(oldest, s.nextIndex++);
        if (!firstNew) firstNew = oldest.startZ();
    }
    // Pieces laid out into the stretch a revive opened are opened too.
    if (firstNew && s.clearTo > s.clearFrom && *firstNew < s.clearTo &&
        piece(s.pool.size() - 1).endZ() > s.clearFrom)
        clearLive(s.clearFrom, s.clearTo);
    // One group's worth of switching a frame: going off early only when nothing came on or was laid out.
    if (!broughtOn && !firstNew) retireOne(r->position().z);
}

void LevelGenerator::Restart() {
    State& s = *state_;
    if (!s.built) buildPool();
    beginTrack();
    s.head = 0;
    for (std::size_t i = 0; i < s.pool.size(); ++i) layOut(s.pool[i], s.nextIndex++);
    finishPieces();
    if (GameObject* r = runner.get()) {
        if (auto* laneRunner = r->getComponent<LaneRunner>())
            laneRunner->resetToStart();
        else
            log::warning("LevelGenerator: runner " + r->name + " has no LaneRunner; it stays where it is");
    }
}

void LevelGenerator::beginTrack() {
    State& s = *state_;
    s.nextIndex = 0;
    s.clearFrom = s.clearTo = 0;
    s.planner->begin(s.layout);
}

void LevelGenerator::buildSlots(LevelPiece& piece, const std::function<GameObject&(std::size_t)>& groupOf,
                                const Ref<GameObject>& tmpl, std::size_t count,
                                std::vector<LevelPiece::Slot>& slots, std::vector<Ref<GameObject>>& objects) {
    if (!tmpl) return;
    Scene& sc = scene();
    slots.reserve(count);
    objects.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        GameObject& clone = sc.instantiate(*tmpl, &groupOf(i));
        LevelPiece::Slot slot;
        slot.object = clone;
        slot.first = static_cast<std::uint32_t>(piece.snapshots_.size());
        // The clone and its descendants, parents before children.
        std::vector<GameObject*> walk{&clone};
        for (std::size_t k = 0; k < walk.size(); ++k) {
            GameObject* o = walk[k];
            piece.snapshots_.push_back(
                {*o, o->activeSelf(), o->localPosition(), o->localRotation(), o->localScale()});
            for (GameObject* c : o->children()) walk.push_back(c);
        }
        slot.end = static_cast<std::uint32_t>(piece.snapshots_.size());
        clone.setActive(false);
        slots.push_back(slot);
        objects.push_back(clone);
    }
}

void LevelGenerator::buildPool() {
    State& s = *state_;
    s.built = true;

    // The platforms must lie under the lanes the runner steers to.
    LaneRunner defaults;
    const LaneRunner* laneRunner = runner ? runner->getComponent<LaneRunner>() : nullptr;
    if (!laneRunner) {
        if (!runner) log::warning("LevelGenerator: no runner; the track will not move on");
        laneRunner = &defaults;
    }
    s.lanes = std::clamp(laneRunner->laneCount, 1, 32);
    s.laneWidth = laneRunner->laneWidth;

    const auto fixInt = levelkit::keepAtLeast;
    const auto fixFloat = levelkit::keepPositive;
    fixFloat(pieceLength, 60, "pieceLength");
    fixFloat(platformThickness, 2, "platformThickness");
    fixInt(cellsPerPiece, 1, "cellsPerPiece");
    fixInt(piecesAhead, 1, "piecesAhead");
    fixInt(piecesBehind, 0, "piecesBehind");
    fixFloat(retireDistance, 30, "retireDistance");
    fixInt(gemsPerLine, 0, "gemsPerLine");

    s.pieceLength = pieceLength;
    s.cells = cellsPerPiece;
    s.cellLength = pieceLength / static_cast<float>(cellsPerPiece);
    s.trackStart = trackStart;
    s.piecesBehind = piecesBehind;
    s.retireDistance = retireDistance;

    TrackLayout& layout = s.layout;
    layout.laneCount = s.lanes;
    layout.startLane = laneRunner->startLane;
    layout.cellsPerPiece = cellsPerPiece;
    layout.cellLength = s.cellLength;
    layout.gems = gemsPerLine > 0 && gemTemplate;
    s.kinds = hazardKinds;
    if (s.kinds.size() > maxHazardKinds) {
        log::warning("LevelGenerator: " + std::to_string(s.kinds.size()) +
                     " hazard kinds; the track carries the first " + std::to_string(maxHazardKinds));
        s.kinds.resize(maxHazardKinds);
    }
    layout.hazardKinds = static_cast<int>(s.kinds.size());
    layout.hazardsShown = 0;
    for (std::size_t k = 0; k < s.kinds.size(); ++k)
        if (s.kinds[k].templ) layout.hazardsShown |= 1u << k;
    s.hazard.assign(s.kinds.size(), 0);
    if (makePlan) s.planner = makePlan();
    if (!s.planner) {
        log::warning("LevelGenerator: no track plan; the track is open ground");
        s.planner = std::make_unique<OpenTrack>();
    }
    if (!gemTemplate) log::warning("LevelGenerator: no gemTemplate; the track carries no gems");
    for (const HazardTemplate& kind : s.kinds)
        if (!kind.templ)
            log::warning("LevelGenerator: no template for the hazard kind " + kind.name +
                         "; the track carries none");

    // The pool holds what the plan says one piece can ever need.
    s.planner->begin(layout);
    const PieceCapacity most = s.planner->capacity();
    const std::size_t gemSlots = most.gemLines * static_cast<std::size_t>(gemsPerLine);

    Scene& sc = scene();
    const std::size_t poolSize = static_cast<std::size_t>(piecesAhead) + piecesBehind + 1;
    s.pool.resize(poolSize);
    for (LevelPiece& piece : s.pool) {
        GameObject& root = sc.createObject("Piece");
        root.setActive(false);  // filled while inactive, so nothing wakes half-built
        piece.root_ = root;
        piece.length_ = s.pieceLength;
        piece.lanes_ = s.lanes;
        piece.cells_.resize(static_cast<std::size_t>(s.cells));
        piece.platforms_.reserve(static_cast<std::size_t>(s.cells * s.lanes));
        // The gems' groups go off behind the runner only once no gem of theirs is flying to the counter:
        // switching one off would cut its flight short.
        auto group = [&](const std::string& name) -> GameObject& {
            GameObject& g = sc.createObject(name, &root);
            piece.groups_.push_back(g);
            piece.holdsGems_.push_back(name == "Gems");
            return g;
        };
        // All of a kind's clones in one group, shared by the kinds that name it.
        auto one = [&](const std::string& name) {
            GameObject* g = nullptr;
            for (const Ref<GameObject>& made : piece.groups_)
                if (made && made->name == name) g = made.get();
            if (!g) g = &group(name);
            return [g](std::size_t) -> GameObject& { return *g; };
        };
        // A kind's clones in groups of `perGroup`, made as they fill. The slots are used from the first,
        // so the groups of a layout's unused ones come on at almost no cost.
        auto every = [&](const char* name, std::size_t perGroup) {
            return [&group, name, perGroup,
                    g = static_cast<GameObject*>(nullptr)](std::size_t i) mutable -> GameObject& {
                if (i % perGroup == 0) g = &group(name);
                return *g;
            };
        };
        const auto props = one("Props");
        GameObject* platforms = nullptr;
        for (int c = 0; c < s.cells; ++c) {
            if (c % cellsPerPlatformGroup == 0) platforms = &group("Platforms");
            for (int lane = 1; lane <= s.lanes; ++lane) {
                GameObject& o = sc.createObject("Platform", platforms);
                o.layer = groundLayer;
                o.setLocalPosition({laneCenterX(lane), 0.0f, (static_cast<float>(c) + 0.5f) * s.cellLength});
                auto& box = o.addComponent<BoxCollider>();
                box.size = {s.laneWidth, platformThickness, s.cellLength};
                box.center = {0.0f, -platformThickness * 0.5f, 0.0f};  // top surface at y = 0
                if (platformLookTemplate) {
                    GameObject& look = sc.instantiate(*platformLookTemplate, &o);
                    look.setActive(true);
                    look.layer = 0;  // the look is not track: rays and probes ignore it
                }
                piece.platforms_.push_back(o);
            }
        }
        buildSlots(piece, every("Gems", gemsPerGroup), gemTemplate, gemSlots, piece.gemSlots_.slots,
                   piece.gems_);
        // The hazards in their kinds' groups: a piece of the hard track holds a dozen lasers, and all of
        // them coming on in one frame with the rest made it the longest of the piece's.
        piece.hazards_.resize(s.kinds.size());
        piece.hazardSlots_.resize(s.kinds.size());
        for (std::size_t k = 0; k < s.kinds.size(); ++k)
            buildSlots(piece, one(s.kinds[k].group), s.kinds[k].templ, most.hazards[k],
                       piece.hazardSlots_[k].slots, piece.hazards_[k]);
        const auto gaps = one("Gaps");
        buildSlots(piece, gaps, pitTemplate, most.pits, piece.pitSlots_.slots, piece.pits_);
        buildSlots(piece, gaps, gapWarningTemplate, most.warnings, piece.warningSlots_.slots,
                   piece.warnings_);
        buildSlots(piece, gaps, gapEdgeTemplate, most.edges, piece.edgeSlots_.slots, piece.edges_);
        std::vector<LevelPiece::Slot> propsSlots;
        std::vector<Ref<GameObject>> propsObjects;
        buildSlots(piece, props, propsTemplate, 1, propsSlots, propsObjects);
        if (!propsSlots.empty()) {
            piece.propsSlot_ = propsSlots.front();
            piece.props_ = propsObjects.front();
        }
    }
    beginTrack();
    for (LevelPiece& piece : s.pool) layOut(piece, s.nextIndex++);
    finishPieces();
}

void LevelGenerator::finishPieces() {
    placeMore(true);
    bringOn(true);
}

bool LevelGenerator::bringOn(bool all) {
    State& s = *state_;
    bool any = false;
    while (LevelPiece* piece = s.comingOn) {
        bool woke = false;  // whether the group held anything to switch on
        if (piece->groupsOn_ < piece->groups_.size())
            if (GameObject* g = piece->groups_[piece->groupsOn_++].get()) {
                g->setActive(true);
                woke = holdsActive(*g);
            }
        any = true;
        if (piece->fullyActive()) s.comingOn = nullptr;
        // A group of unused clones costs next to nothing: the next one comes on in the same frame.
        if (!all && woke) break;
    }
    return any;
}

void LevelGenerator::retireOne(float runnerZ) {
    State& s = *state_;
    LevelPiece& oldest = s.pool[s.head];
    if (&oldest == s.comingOn || &oldest == s.placing || !(runnerZ - oldest.endZ() >= s.retireDistance))
        return;
    // The other groups first, then the gems', each of those once none of its gems is still flying to
    // the counter (nothing on a piece this far behind can be collected any more).
    const std::size_t n = oldest.groups_.size();
    while (oldest.groupsOff_ < 2 * n) {
        const bool gemsPass = oldest.groupsOff_ >= n;
        const std::size_t i = oldest.groupsOff_ % n;
        GameObject* g = oldest.groups_[i].get();
        if (oldest.holdsGems_[i] != gemsPass || !g || !g->activeSelf()) {
            ++oldest.groupsOff_;
            continue;
        }
        if (gemsPass && gemInFlight(oldest, *g)) return;  // tried again next frame
        ++oldest.groupsOff_;
        g->setActive(false);
        // As on the way in, a group of unused clones does not take a frame of its own.
        if (holdsActive(*g)) return;
    }
}

// A collected gem shrinks on its way to the counter; one still on the track has the scale it was
// placed with.
bool LevelGenerator::gemInFlight(const LevelPiece& piece, const GameObject& group) const {
    for (const LevelPiece::Slot& slot : piece.gemSlots_.slots) {
        const GameObject* gem = slot.object.get();
        if (gem && gem->parent() == &group && gem->activeSelf() &&
            gem->localScale() != piece.snapshots_[slot.first].scale)
            return true;
    }
    return false;
}

// Undoes what the game did to a clone in its last use, such as moving or hiding its children.
// Objects destroyed since are skipped.
void LevelGenerator::restoreSlot(LevelPiece& piece, const LevelPiece::Slot& slot) {
    for (std::uint32_t i = slot.first; i < slot.end; ++i) {
        const LevelPiece::Snapshot& snap = piece.snapshots_[i];
        GameObject* o = snap.object.get();
        if (!o) continue;
        o->setLocalPosition(snap.position);
        o->setLocalRotation(snap.rotation);
        o->setLocalScale(snap.scale);
        // The clone's own active flag is left to the caller, which moves it into place first and
        // switches it on afterwards.
        if (i != slot.first) o->setActive(snap.active);
    }
}

void LevelGenerator::layOut(LevelPiece& piece, int index) {
    State& s = *state_;
    finishPieces();  // the piece before is finished first: one piece at a time comes on
    piece.index_ = index;
    piece.startZ_ = s.trackStart + static_cast<float>(index) * s.pieceLength;
    // Planned even when the piece's objects are gone, so the track behind and ahead stays the same.
    Random& random = Random::gameplay();
    for (TrackCell& cell : piece.cells_) cell = s.planner->next(random);
    GameObject* root = piece.root_.get();
    if (!root) return;  // destroyed behind the kit's back: nothing left to show
    root->setActive(false);
    // Every group goes off while the root is off, which costs nothing; they come on one a frame once
    // the piece is placed.
    for (const Ref<GameObject>& g : piece.groups_)
        if (g) g->setActive(false);
    piece.groupsOn_ = 0;
    piece.groupsOff_ = 0;
    root->setLocalPosition({0.0f, 0.0f, piece.startZ_});
    NameWriter text;
    root->name.assign(text.add("Piece ").add(index).view());
    // The props are placed at once: their group comes on first, in the frame after this one, as it
    // did when the whole piece was placed here (the props draw from the gameplay random numbers as they
    // come on, so the draws of a seed keep their order).
    if (piece.props_) {
        // Alternate sides, each facing the track.
        const bool right = index % 2 != 0;
        const float side = static_cast<float>(s.lanes) * s.laneWidth * 0.5f + propsSideOffset;
        restoreSlot(piece, piece.propsSlot_);
        GameObject& props = *piece.props_;
        props.setLocalPosition({right ? side : -side, 0.0f, 0.5f * s.pieceLength});
        if (right)
            props.setLocalRotation(glm::angleAxis(glm::pi<float>(), glm::vec3(0, 1, 0)) *
                                   props.localRotation());
        props.setActive(true);
    }
    // On again with every group off: placing a clone under a group that is off wakes nothing.
    root->setActive(true);
    piece.placed_ = false;
    s.placing = &piece;
    s.nextCell = 0;
    s.gem = s.pit = s.warning = s.edge = 0;
    std::fill(s.hazard.begin(), s.hazard.end(), 0);
}

bool LevelGenerator::placeMore(bool all) {
    State& s = *state_;
    LevelPiece* p = s.placing;
    if (!p) return false;
    LevelPiece& piece = *p;
    const int index = piece.index_;
    // The props' group first (it is the first group), then the clones of a few cells.
    if (piece.groupsOn_ == 0 && piece.props_ && !piece.groups_.empty()) {
        if (GameObject* g = piece.groups_[0].get()) g->setActive(true);
        piece.groupsOn_ = 1;
    }
    NameWriter text;
    // Fills the next free slot of a kind at a local position; false when the kind has run out.
    auto place = [&](std::vector<LevelPiece::Slot>& slots, std::size_t& used, const glm::vec3& at) {
        if (used >= slots.size()) return false;
        const LevelPiece::Slot& slot = slots[used++];
        restoreSlot(piece, slot);
        if (GameObject* o = slot.object.get()) {
            o->setLocalPosition(at);
            o->setActive(true);
        }
        return true;
    };
    const int endCell = all ? s.cells : std::min(s.cells, s.nextCell + cellsPlacedPerFrame);
    for (int c = s.nextCell; c < endCell; ++c) {
        const TrackCell& cell = piece.cells_[static_cast<std::size_t>(c)];
        const float cellStart = static_cast<float>(c) * s.cellLength;
        const float cellMiddle = cellStart + 0.5f * s.cellLength;
        for (int lane = 1; lane <= s.lanes; ++lane) {
            if (GameObject* o = piece.platform(c, lane)) {
                o->name.assign(text.clear()
                                   .add("Platform ")
                                   .add(index)
                                   .add(" lane ")
                                   .add(lane)
                                   .add(" cell ")
                                   .add(c + 1)
                                   .view());
                o->setActive(cell.has(cell.ground, lane));
            }
            const float x = laneCenterX(lane);
            // One clone of a kind where the cell asks for it; running out of clones is the kit's fault.
            auto put = [&](bool wanted, std::vector<LevelPiece::Slot>& slots, std::size_t& used, glm::vec3 at,
                           const Ref<GameObject>& tmpl, const std::string& kind) {
                if (wanted && !place(slots, used, at) && tmpl)
                    log::error("LevelGenerator: piece " + std::to_string(index) + " ran out of " + kind);
            };
            for (std::size_t k = 0; k < s.kinds.size(); ++k)
                put(cell.has(cell.hazards[k], lane), piece.hazardSlots_[k].slots, s.hazard[k],
                    {x, s.kinds[k].height, cellMiddle}, s.kinds[k].templ, s.kinds[k].name);
            put(!cell.has(cell.ground, lane), piece.pitSlots_.slots, s.pit, {x, 0.0f, cellMiddle},
                pitTemplate, "pits");
            put(cell.has(cell.gapAhead, lane), piece.warningSlots_.slots, s.warning, {x, 0.0f, cellMiddle},
                gapWarningTemplate, "gap warnings");
            put(cell.has(cell.gapBehind, lane), piece.edgeSlots_.slots, s.edge, {x, 0.0f, cellStart},
                gapEdgeTemplate, "gap edges");
            if (cell.has(cell.gems, lane)) {
                const float step = s.cellLength / static_cast<float>(gemsPerLine);
                for (int g = 0; g < gemsPerLine; ++g)
                    place(piece.gemSlots_.slots, s.gem,
                          {x, gemHeight, cellStart + (static_cast<float>(g) + 0.5f) * step});
            }
        }
    }
    s.nextCell = endCell;
    if (endCell < s.cells) return true;

    // Only the slots the last layout used and this one does not: the rest are off already, and
    // touching every unused clone of a piece cost a twentieth of a recycling frame.
    auto hideRest = [](LevelPiece::Slots& kind, std::size_t used) {
        for (std::size_t i = used; i < std::min(kind.used, kind.slots.size()); ++i)
            if (GameObject* o = kind.slots[i].object.get()) o->setActive(false);
        kind.used = used;
    };
    hideRest(piece.gemSlots_, s.gem);
    for (std::size_t k = 0; k < piece.hazardSlots_.size(); ++k) hideRest(piece.hazardSlots_[k], s.hazard[k]);
    hideRest(piece.pitSlots_, s.pit);
    hideRest(piece.warningSlots_, s.warning);
    hideRest(piece.edgeSlots_, s.edge);

    // Placed: the groups come on one a frame from the next frame on. The game's components see
    // onEnable, and the colliders, enabled again, take the new place, as their group comes on.
    piece.placed_ = true;
    s.placing = nullptr;
    s.comingOn = &piece;
    return true;
}

}  // namespace kv
