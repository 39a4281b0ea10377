// The endless track as the game plans it and the level kit lays it out: pieces ahead of the runner,
// recycled behind it with flat object counts, a line that is always passable at the planned speeds,
// seeded layouts, Restart, and what recycling resets.
#include "track/track_rules.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/core/random.h"
#include "platform/levelkit/end_screen.h"
#include "platform/levelkit/lane_runner.h"
#include "platform/levelkit/level_generator.h"
#include "platform/physics/physics.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// A cell's lanes of each behaviour, over the game's own kinds.
LaneMask gatesOf(const TrackCell& c) {
    return lanesWith(c, builtInHazardKinds().kinds, HazardBehaviour::Gate);
}
LaneMask beamsOf(const TrackCell& c) {
    return lanesWith(c, builtInHazardKinds().kinds, HazardBehaviour::Beam);
}
LaneMask barsOf(const TrackCell& c) {
    return lanesWith(c, builtInHazardKinds().kinds, HazardBehaviour::Bar);
}
LaneMask rampsOf(const TrackCell& c) {
    return lanesWith(c, builtInHazardKinds().kinds, HazardBehaviour::Ramp);
}

// Stands in for the game's Props: counts onEnable and, like the game, switches on one of its children.
class PropsProbe : public ComponentOf<PropsProbe> {
public:
    int enables = 0;
    bool childrenWereReset = true;  // every child was inactive at every onEnable
    void onEnable() override {
        ++enables;
        for (GameObject* c : gameObject().children())
            childrenWereReset = childrenWereReset && !c->activeSelf();
        gameObject().child(static_cast<std::size_t>(enables % 3))->setActive(true);
    }
};

// Registers with the end screen the way the vehicle controller does, and restarts the level.
class RestartOnEndScreen : public ComponentOf<RestartOnEndScreen> {
public:
    void awake() override { EndScreen::restartEvent().add(*this, &RestartOnEndScreen::OnRestart); }
    void OnRestart() { LevelGenerator::instance()->Restart(); }
};

struct TrackSetup {
    std::uint64_t seed = 1;
    int lanes = 3;
    float followSpeed = 10;
    // The kit's values and the track's tuning (the game's built-in one unless changed here).
    std::function<void(LevelGenerator&, TrackTuning&)> tune = nullptr;
};

constexpr glm::vec3 gemScale{0.5f, 0.25f, 0.5f};

GameObject& makeTemplate(Scene& s, const char* name, const char* tag, glm::vec3 size) {
    GameObject& o = s.createObject(name);
    o.tag = tag;
    o.setPosition({100.0f, 100.0f, 100.0f});  // ignored: the kit places the clones
    auto& box = o.addComponent<BoxCollider>();
    box.size = size;
    box.isTrigger = true;
    o.setActive(false);
    return o;
}

class LevelGeneratorTest : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        EndScreen::restartEvent().clear();
    }
    void TearDown() override { EndScreen::restartEvent().clear(); }

    // Loads (or reloads) the track scene with `setup`.
    void build(TrackSetup setup) {
        setup_ = std::move(setup);
        if (!registered_) {
            registered_ = true;
            engine.registerScene(0, "Track", [this](Scene& s) { buildScene(s); });
            engine.loadScene(0);
        } else {
            engine.loadScene(0);
            frame();  // the load happens at the end of this frame
        }
        frame();
        objectCount_ = engine.scene().objects().size();
    }

    void buildScene(Scene& s) {
        // Seeded here, not before the load: the old scene's last frame may still draw numbers.
        Random::seedAll(setup_.seed);
        GameObject& vehicle = s.createObject("Vehicle");
        vehicle.setPosition({0.0f, 1.0f, 0.0f});
        runner = &vehicle.addComponent<LaneRunner>();
        runner->laneCount = setup_.lanes;
        runner->startLane = (setup_.lanes + 1) / 2;
        runner->followSpeed = setup_.followSpeed;
        runner->laneSwitchSpeed = 8;
        vehicle.addComponent<RestartOnEndScreen>();

        GameObject& gemT = makeTemplate(s, "Gem", "Gems", {1, 1, 1});
        gemT.setLocalScale(gemScale);
        GameObject& laserT = makeTemplate(s, "Laser", "laser", {5, 2, 0.5f});
        GameObject& rampT = makeTemplate(s, "Ramp", "Boost", {5, 1, 2});
        GameObject& beamT = makeTemplate(s, "Beam", "laser", {5, 1, 0.5f});
        GameObject& overheadT = makeTemplate(s, "Overhead", "laser", {5, 7, 0.5f});
        GameObject* looks[3];
        for (int i = 0; i < 3; ++i) {
            looks[i] = &s.createObject(i == 0 ? "Pit" : i == 1 ? "Warning" : "Edge");
            looks[i]->setActive(false);
        }
        GameObject& propsT = s.createObject("Props");
        propsT.addComponent<PropsProbe>();
        for (const char* n : {"Tree", "Rock", "Sign"}) s.createObject(n, &propsT).setActive(false);
        propsT.setActive(false);

        GameObject& level = s.createObject("Level");
        gen = &level.addComponent<LevelGenerator>();
        gen->runner = vehicle;
        gen->gemTemplate = gemT;
        // The game's kinds in their order, at the heights the kit placed them at before they were data.
        gen->hazardKinds = {{"laser", laserT, 1.0f, "Lasers"},
                            {"beam", beamT, 1.0f, "Beams"},
                            {"overhead", overheadT, 1.0f, "Bars"},
                            {"ramp", rampT, 0.0f, "Gaps"}};
        gen->pitTemplate = *looks[0];
        gen->gapWarningTemplate = *looks[1];
        gen->gapEdgeTemplate = *looks[2];
        gen->propsTemplate = propsT;
        TrackTuning tuning;
        if (setup_.tune) setup_.tune(*gen, tuning);
        tuning_ = tuning;
        gen->makePlan = [tuning] { return std::make_unique<TrackRules>(tuning); };
        screen = &s.createObject("End screen").addComponent<EndScreen>();
    }

    float runnerZ() const { return runner->gameObject().position().z; }
    PhysicsWorld& physics() { return engine.scene().system<PhysicsWorld>(); }
    std::optional<RayHit> groundBelow(float x, float z) {
        return physics().raycast({x, 5.0f, z}, {0, -1, 0}, 20.0f, layerBit(gen->groundLayer));
    }

    // What the live pieces show must be what their cells say; a piece laid out in the last few frames
    // may still be putting its clones in place (one at most, the one in front).
    void expectPiecesMatchTheirCells() {
        for (std::size_t i = 0; i < gen->pieceCount(); ++i) {
            const LevelPiece& p = gen->piece(i);
            ASSERT_TRUE(p.root()->activeSelf());
            EXPECT_FLOAT_EQ(p.startZ(), gen->trackStart + static_cast<float>(p.index()) * gen->pieceLength);
            if (i > 0) {
                EXPECT_EQ(p.index(), gen->piece(i - 1).index() + 1);
            }
            if (!p.placed()) {
                EXPECT_EQ(i, gen->pieceCount() - 1) << "only the newest piece may still be being placed";
                continue;
            }
            int lasers = 0, beams = 0, overheads = 0, ramps = 0, gems = 0, pits = 0, warnings = 0, edges = 0;
            for (int c = 0; c < p.cellCount(); ++c) {
                const TrackCell& cell = p.cell(c);
                lasers += std::popcount(gatesOf(cell));
                beams += std::popcount(beamsOf(cell));
                overheads += std::popcount(barsOf(cell));
                pits += gen->laneCount() - std::popcount(cell.ground);
                warnings += std::popcount(cell.gapAhead);
                edges += std::popcount(cell.gapBehind);
                ramps += std::popcount(rampsOf(cell));
                gems += std::popcount(cell.gems) * gen->gemsPerLine;
                for (int lane = 1; lane <= gen->laneCount(); ++lane)
                    ASSERT_EQ(p.platform(c, lane)->activeSelf(), cell.has(cell.ground, lane))
                        << "piece " << p.index() << " cell " << c << " lane " << lane;
            }
            auto active = [](const std::vector<Ref<GameObject>>& v) {
                int n = 0;
                for (auto& o : v) n += o->activeSelf();
                return n;
            };
            EXPECT_EQ(active(p.hazards(0)), lasers) << "piece " << p.index();
            EXPECT_EQ(active(p.hazards(1)), beams) << "piece " << p.index();
            EXPECT_EQ(active(p.hazards(2)), overheads) << "piece " << p.index();
            EXPECT_EQ(active(p.pits()), pits) << "piece " << p.index();
            EXPECT_EQ(active(p.warnings()), warnings) << "piece " << p.index();
            EXPECT_EQ(active(p.edges()), edges) << "piece " << p.index();
            EXPECT_EQ(active(p.hazards(3)), ramps) << "piece " << p.index();
            EXPECT_EQ(active(p.gems()), gems) << "piece " << p.index();
        }
    }

    // Runs frames and records every piece's cells by piece index, checking each frame that the track
    // reaches ahead, the object count stays put, and the passable lane ahead has real ground.
    void runAndRecord(int frameCount, std::map<int, std::vector<TrackCell>>& cells) {
        for (int f = 0; f < frameCount; ++f) {
            frame();
            ASSERT_EQ(engine.scene().objects().size(), objectCount_) << "frame " << f;
            for (std::size_t i = 0; i < gen->pieceCount(); ++i) {
                const LevelPiece& p = gen->piece(i);
                std::vector<TrackCell> now;
                for (int c = 0; c < p.cellCount(); ++c) now.push_back(p.cell(c));
                auto [it, added] = cells.emplace(p.index(), now);
                ASSERT_EQ(it->second, now) << "piece " << p.index() << " changed while live";
            }
            const float z = runnerZ();
            ASSERT_LE(gen->piece(0).startZ(), z);
            ASSERT_GE(gen->piece(gen->pieceCount() - 1).endZ(), z + gen->piecesAhead * gen->pieceLength - 20);
            for (float ahead : {2.0f, 97.0f, 233.0f}) {
                const int lane = gen->safeLaneAt(z + ahead);
                ASSERT_GE(lane, 1) << "no track " << ahead << " ahead of " << z;
                auto hit = groundBelow(gen->laneCenterX(lane), z + ahead);
                ASSERT_TRUE(hit) << "no ground under the safe lane " << lane << " at z " << z + ahead;
                EXPECT_NEAR(hit->point.y, 0.0f, 1e-3f);
                const float local = z + ahead - gen->trackStart;
                const int piece = static_cast<int>(std::floor(local / gen->pieceLength));
                const int cell =
                    static_cast<int>(std::floor((local - piece * gen->pieceLength) / gen->cellLength()));
                EXPECT_EQ(hit->object->name, "Platform " + std::to_string(piece) + " lane " +
                                                 std::to_string(lane) + " cell " + std::to_string(cell + 1));
            }
        }
    }

    // The planned line, checked over a whole recorded track: the safe lane always has ground and no
    // gate, and no ramp but a drop row's; a low beam across it (a jump) has open track after it for a
    // jump's flight; a ramp on it (a drop) has open track up to the overhead bar across the track
    // dropDistance later, and every bar belongs to such a ramp; the line
    // moves by one or two lanes with room for each lane change at the fastest planned run; and, over a
    // long run, the patterns that make the track harder (two lanes at once, jumps, more hazards per
    // metre) all show up as the distance grows.
    void expectPassable(const std::map<int, std::vector<TrackCell>>& pieces, bool longRun = true) {
        std::vector<TrackCell> track;
        int expectIndex = 0;
        for (auto& [index, cells] : pieces) {
            ASSERT_EQ(index, expectIndex++) << "a piece index was skipped";
            track.insert(track.end(), cells.begin(), cells.end());
        }
        const int lanes = gen->laneCount();
        const auto open = [](const TrackCell& c, int lane) {
            return c.has(c.ground, lane) && !c.has(gatesOf(c), lane) &&
                   (!c.has(rampsOf(c), lane) || lane == c.safeLane);
        };
        const auto clear = [&](const TrackCell& c, int lane) {
            return open(c, lane) && !c.has(beamsOf(c) | rampsOf(c) | barsOf(c), lane);
        };
        const auto dropCells =
            static_cast<std::size_t>(std::lround(tuning_.dropDistance / gen->cellLength()));
        const LaneMask allLanes = (LaneMask{1} << lanes) - 1;
        int drops = 0;
        const float laneChange = tuning_.maxPlannedSpeed / tuning_.minPlannedLaneSwitchSpeed;
        const std::size_t safeCells = static_cast<std::size_t>(tuning_.safePieces * gen->cellsPerPiece);
        const auto jumpClear =
            static_cast<std::size_t>(std::ceil(tuning_.jumpClearLength / gen->cellLength()));
        int lasers = 0, beams = 0, gaps = 0, ramps = 0, moves = 0, doubleMoves = 0, jumps = 0;
        const std::size_t third = track.size() / 3;
        int earlyHazards = 0, lateHazards = 0;
        for (std::size_t j = 0; j < track.size(); ++j) {
            const TrackCell& c = track[j];
            ASSERT_GE(c.safeLane, 1);
            ASSERT_LE(c.safeLane, lanes);
            ASSERT_TRUE(open(c, c.safeLane)) << "cell " << j << ": the safe lane is blocked";
            int passable = 0;
            for (int lane = 1; lane <= lanes; ++lane) passable += open(c, lane);
            ASSERT_GE(passable, 1) << "cell " << j << " blocks every lane";
            ASSERT_EQ(rampsOf(c) & ~c.ground, 0u) << "a ramp over a gap";
            if (j > 0) {
                // Every gap is announced on the ground before it and lit where the ground comes back.
                const TrackCell& before = track[j - 1];
                const LaneMask starts = before.ground & ~c.ground, ends = ~before.ground & c.ground;
                ASSERT_EQ(before.gapAhead, starts) << "cell " << j - 1;
                ASSERT_EQ(c.gapBehind, ends & ((LaneMask{1} << lanes) - 1)) << "cell " << j;
            }
            if (j < safeCells) {
                ASSERT_EQ(gatesOf(c) | beamsOf(c) | rampsOf(c), 0u)
                    << "hazard in the safe pieces, cell " << j;
                ASSERT_EQ(std::popcount(c.ground), lanes) << "gap in the safe pieces, cell " << j;
            }
            const int hazards =
                std::popcount(gatesOf(c) | beamsOf(c) | barsOf(c)) + lanes - std::popcount(c.ground);
            if (j >= safeCells && j < safeCells + third) earlyHazards += hazards;
            if (j + third >= track.size()) lateHazards += hazards;
            lasers += std::popcount(gatesOf(c));
            beams += std::popcount(beamsOf(c));
            gaps += lanes - std::popcount(c.ground);
            ramps += std::popcount(rampsOf(c));
            if (c.has(rampsOf(c), c.safeLane)) {
                ++drops;
                ASSERT_FALSE(c.has(beamsOf(c), c.safeLane)) << "cell " << j;
                ASSERT_EQ(rampsOf(c), laneBit(c.safeLane))
                    << "cell " << j << ": a drop row's ramp is the only one";
                if (j + dropCells < track.size()) {
                    for (std::size_t k = j + 1; k < j + dropCells; ++k)
                        ASSERT_TRUE(clear(track[k], c.safeLane))
                            << "cell " << k << ": in the flight from " << j;
                    const TrackCell& bar = track[j + dropCells];
                    ASSERT_EQ(barsOf(bar), allLanes) << "no bar across the track after the ramp at " << j;
                    ASSERT_TRUE(bar.has(bar.ground, c.safeLane) &&
                                !bar.has(gatesOf(bar) | beamsOf(bar), c.safeLane));
                }
            }
            if (barsOf(c)) {
                ASSERT_GE(j, dropCells);
                const TrackCell& ramp = track[j - dropCells];
                ASSERT_TRUE(ramp.has(rampsOf(ramp), ramp.safeLane))
                    << "cell " << j << ": a bar without its ramp";
            }
            if (c.has(beamsOf(c), c.safeLane)) {
                ++jumps;
                for (std::size_t k = j + 1; k <= j + jumpClear && k < track.size(); ++k)
                    ASSERT_TRUE(clear(track[k], c.safeLane))
                        << "cell " << k << ": no room to land after the jump at " << j;
            }
            if (j == 0 || c.safeLane == track[j - 1].safeLane) continue;
            // The line moves: by one lane or two, with every lane it crosses clear long enough for the
            // lane changes at the fastest planned run.
            ++moves;
            const int from = track[j - 1].safeLane, to = c.safeLane;
            const int crossed = std::abs(to - from);
            ASSERT_LE(crossed, 2) << "cell " << j;
            doubleMoves += crossed == 2;
            std::size_t k = j;
            // On the track a vehicle changes lane under a bar too, and may meet the drop row's ramp.
            auto corridorClear = [&](const TrackCell& t) {
                for (int lane = std::min(from, to); lane <= std::max(from, to); ++lane)
                    if (!open(t, lane) || t.has(beamsOf(t), lane)) return false;
                return true;
            };
            while (k < track.size() && corridorClear(track[k])) ++k;
            if (k == track.size()) break;  // the recording ends inside the stretch
            EXPECT_GE(static_cast<float>(k - j) * gen->cellLength(), laneChange * static_cast<float>(crossed))
                << "cell " << j;
        }
        // Guards against a planner that passes by building nothing.
        EXPECT_GT(lasers, 0);
        EXPECT_GT(gaps, 0);
        EXPECT_GT(ramps, 0);
        EXPECT_GT(moves, 0);
        if (!longRun) return;
        if (lanes >= 3) {
            EXPECT_GT(doubleMoves, 0);
        }
        EXPECT_GT(beams, 0);
        EXPECT_GT(jumps, 0);
        EXPECT_GT(drops, 0);
        EXPECT_GT(lateHazards, earlyHazards * 6 / 5) << "the track gets harder with distance";
    }

    TrackSetup setup_;
    bool registered_ = false;
    std::size_t objectCount_ = 0;
    LaneRunner* runner = nullptr;
    LevelGenerator* gen = nullptr;
    TrackTuning tuning_;  // the plan's
    EndScreen* screen = nullptr;
};

TEST_F(LevelGeneratorTest, InstanceIsTheLiveGeneratorOnly) {
    build({});
    Ref<LevelGenerator> first = gen;
    EXPECT_EQ(LevelGenerator::instance(), gen);
    build({});  // the run scene reloaded
    EXPECT_FALSE(first);
    ASSERT_NE(gen, nullptr);
    EXPECT_EQ(LevelGenerator::instance(), gen);
    engine.scene().destroy(gen->gameObject());
    frame();
    EXPECT_EQ(LevelGenerator::instance(), nullptr);
}

// The long run, at a speed that recycles a piece every few frames, for several seeds and lane counts.
TEST_F(LevelGeneratorTest, LongRunKeepsAPassableLineWithGroundAndFlatObjectCount) {
    struct Case {
        std::uint64_t seed;
        int lanes;
    };
    std::vector<Case> cases = {{4, 2}, {5, 5}, {6, 4}};
    for (std::uint64_t seed = 10; seed < 40; ++seed) cases.push_back({seed, 3});
    for (const Case c : cases) {
        SCOPED_TRACE(testing::Message() << "seed " << c.seed << ", " << c.lanes << " lanes");
        build({c.seed, c.lanes, 600});
        for (const auto& o : engine.scene().objects()) {
            if (o->layer != gen->groundLayer) continue;
            auto* box = o->getComponent<BoxCollider>();
            ASSERT_TRUE(box && !box->isTrigger) << o->name << " is on the ground layer but not a platform";
        }
        std::map<int, std::vector<TrackCell>> cells;
        runAndRecord(1500, cells);
        if (HasFatalFailure()) return;
        ASSERT_GT(cells.size(), 200u);
        expectPassable(cells);
        expectPiecesMatchTheirCells();
    }
}

TEST_F(LevelGeneratorTest, GapsAreHolesInTheGround) {
    build({7, 3, 300});
    int checked = 0;
    for (int f = 0; f < 300 && checked < 20; ++f) {
        frame();
        const LevelPiece& p = gen->piece(gen->pieceCount() - 1);
        for (int c = 0; c < p.cellCount(); ++c)
            for (int lane = 1; lane <= 3; ++lane) {
                if (p.cell(c).has(p.cell(c).ground, lane)) continue;
                const float z = p.startZ() + (static_cast<float>(c) + 0.5f) * gen->cellLength();
                EXPECT_FALSE(groundBelow(gen->laneCenterX(lane), z)) << "ground in a gap at z " << z;
                ++checked;
            }
    }
    EXPECT_GT(checked, 0);
}

TEST_F(LevelGeneratorTest, FirstSafePiecesCarryGemsButNoHazards) {
    for (int safe : {1, 3, 5}) {
        build({static_cast<std::uint64_t>(safe), 3, 10, [safe](LevelGenerator& g, TrackTuning& t) {
                   t.safePieces = safe;
                   g.piecesAhead = 6;
               }});
        int gems = 0;
        for (std::size_t i = 0; i < gen->pieceCount(); ++i) {
            const LevelPiece& p = gen->piece(i);
            bool hazards = false;
            for (int c = 0; c < p.cellCount(); ++c) {
                const TrackCell& cell = p.cell(c);
                hazards = hazards || gatesOf(cell) || rampsOf(cell) || std::popcount(cell.ground) != 3;
                gems += std::popcount(cell.gems);
            }
            if (p.index() < safe) {
                EXPECT_FALSE(hazards) << "piece " << p.index() << " of " << safe << " safe";
            }
        }
        EXPECT_GT(gems, 0);
        expectPiecesMatchTheirCells();
    }
}

// A stretch opened for a revived vehicle: no laser, beam, bar, ramp or gap in it, in the live pieces and
// in those laid out into it later, and every piece still shows what its cells say.
TEST_F(LevelGeneratorTest, AClearedStretchHasNoHazardsAlsoInPiecesLaidOutIntoItLater) {
    build({8, 3, 200, [](LevelGenerator&, TrackTuning& t) {
               t.safePieces = 1;
               t.difficultyRampLength = 1;  // hard from the start: every kind of hazard, often
           }});
    frames(30);
    // Opened while the piece in front is still being placed: it is placed in full, and opened too.
    for (int f = 0; f < 200 && gen->piece(gen->pieceCount() - 1).placed(); ++f) frame();
    ASSERT_FALSE(gen->piece(gen->pieceCount() - 1).placed());
    const float from = runnerZ(), to = from + 9.0f * gen->pieceLength;  // past the pieces laid out now
    ASSERT_LT(gen->piece(gen->pieceCount() - 1).endZ(), to);
    const auto expectOpen = [&] {
        int cellsSeen = 0;
        for (std::size_t i = 0; i < gen->pieceCount(); ++i) {
            const LevelPiece& p = gen->piece(i);
            for (int c = 0; c < p.cellCount(); ++c) {
                const float start = p.startZ() + static_cast<float>(c) * gen->cellLength();
                if (start + gen->cellLength() <= from || start >= to) continue;
                const TrackCell& cell = p.cell(c);
                ++cellsSeen;
                EXPECT_EQ(gatesOf(cell) | beamsOf(cell) | barsOf(cell) | rampsOf(cell), 0u)
                    << "at z " << start;
                EXPECT_EQ(std::popcount(cell.ground), 3) << "a gap at z " << start;
            }
        }
        EXPECT_GT(cellsSeen, 0);
        expectPiecesMatchTheirCells();
    };
    // Lasers, beams and gaps in the live pieces from z on.
    const auto hazardsFrom = [&](float z) {
        int n = 0;
        for (; z < gen->piece(gen->pieceCount() - 1).endZ(); z += gen->cellLength())
            if (const TrackCell* c = gen->cellAt(z))
                n += std::popcount(gatesOf(*c) | beamsOf(*c)) + 3 - std::popcount(c->ground);
        return n;
    };
    ASSERT_GT(hazardsFrom(from), 0) << "nothing to clear";
    gen->clearHazards(from, to);
    EXPECT_TRUE(gen->piece(gen->pieceCount() - 1).placed());
    expectOpen();
    // New pieces come into the stretch, and the live ones reach past its end.
    for (int i = 0; i < 600 && gen->piece(gen->pieceCount() - 1).endZ() < to + 2.0f * gen->pieceLength; ++i)
        frame();
    expectOpen();
    EXPECT_GT(hazardsFrom(to + gen->cellLength()), 0) << "past the stretch the track has hazards again";
}

TEST_F(LevelGeneratorTest, SameSeedGivesTheSameTrack) {
    auto record = [&](std::uint64_t seed) {
        build({seed, 3, 600});
        std::map<int, std::vector<TrackCell>> cells;
        runAndRecord(200, cells);
        return cells;
    };
    const auto a = record(42);
    EXPECT_EQ(record(42), a);
    EXPECT_NE(record(43), a) << "the layout ignores the random stream";
}

TEST_F(LevelGeneratorTest, RestartRebuildsTheTrackFromItsBeginning) {
    auto firstPieces = [&] {
        std::vector<std::vector<TrackCell>> out;
        for (std::size_t i = 0; i < gen->pieceCount(); ++i) {
            std::vector<TrackCell> cells;
            for (int c = 0; c < gen->piece(i).cellCount(); ++c) cells.push_back(gen->piece(i).cell(c));
            out.push_back(cells);
        }
        return out;
    };
    build({9, 3, 300});
    const auto fresh = firstPieces();
    frames(600);
    ASSERT_GT(gen->piece(0).index(), 20);
    runner->setLane(1);

    Random::seedAll(9);
    gen->Restart();
    EXPECT_EQ(firstPieces(), fresh) << "the same random state must give the same track as a fresh one";
    EXPECT_EQ(gen->piece(0).index(), 0);
    EXPECT_FLOAT_EQ(gen->piece(0).startZ(), gen->trackStart);
    EXPECT_EQ(gen->piecesGenerated(), static_cast<int>(gen->pieceCount()));
    EXPECT_EQ(runner->lane(), runner->startLane);
    EXPECT_EQ(runner->gameObject().position(), glm::vec3(0.0f, runner->startHeight, 0.0f));
    expectPiecesMatchTheirCells();

    // The rebuilt track runs on as before.
    std::map<int, std::vector<TrackCell>> cells;
    runAndRecord(300, cells);
    if (HasFatalFailure()) return;
    expectPassable(cells, false);
    EXPECT_EQ(engine.scene().objects().size(), objectCount_);
}

TEST_F(LevelGeneratorTest, EndScreenRestartReachesTheGeneratorOfTheReloadedScene) {
    build({3, 3, 300});
    build({3, 3, 300});  // the old scene's controller registration stays behind, stale
    frames(300);
    ASSERT_GT(runnerZ(), 500.0f);
    screen->Restart();
    EXPECT_EQ(gen->piece(0).index(), 0);
    EXPECT_FLOAT_EQ(runnerZ(), 0.0f);
}

// A recycled piece comes on a group at a time (switching its hundred objects on at once made the
// longest frame of a run), and is whole long before the runner gets there.
TEST_F(LevelGeneratorTest, ARecycledPieceComesOnOverAFewFramesFarAhead) {
    build({5, 3, 60});  // the run's top speed: a piece a second
    const int before = gen->piecesGenerated();
    for (int f = 0; f < 600 && gen->piecesGenerated() == before; ++f) frame();
    ASSERT_GT(gen->piecesGenerated(), before);
    const LevelPiece& fresh = gen->piece(gen->pieceCount() - 1);
    EXPECT_GT(fresh.startZ() - runnerZ(), 3 * gen->pieceLength);
    auto platformsOn = [&] {
        int on = 0;
        for (int c = 0; c < fresh.cellCount(); ++c)
            for (int lane = 1; lane <= gen->laneCount(); ++lane)
                on += fresh.platform(c, lane)->activeInHierarchy();
        return on;
    };
    int ground = 0;
    for (int c = 0; c < fresh.cellCount(); ++c) ground += std::popcount(fresh.cell(c).ground);
    EXPECT_FALSE(fresh.fullyActive());
    EXPECT_FALSE(fresh.placed()) << "the recycling frame put the whole piece in place";
    EXPECT_LT(platformsOn(), ground) << "the whole piece came on in its recycling frame";
    // The props come on in the very next frame, whatever else waits: the game's props draw from the
    // gameplay random numbers as they come on, and a seed's track depends on the order of the draws.
    const int enablesBefore = fresh.props()->getComponent<PropsProbe>()->enables;
    frame();
    EXPECT_TRUE(fresh.props()->activeInHierarchy());
    EXPECT_EQ(fresh.props()->getComponent<PropsProbe>()->enables, enablesBefore + 1);
    int placingFrames = 1;
    for (; placingFrames < 20 && !fresh.placed(); ++placingFrames) frame();
    EXPECT_GT(placingFrames, 1) << "placed in one frame after the recycling";
    EXPECT_EQ(platformsOn(), 0) << "a group came on before its piece was placed";
    for (int f = 0; f < 40 && !fresh.fullyActive(); ++f) frame();
    ASSERT_TRUE(fresh.fullyActive());
    EXPECT_GT(fresh.startZ() - runnerZ(), 2 * gen->pieceLength) << "whole only once the runner is close";
    EXPECT_EQ(platformsOn(), ground);
    for (const Ref<GameObject>& g : fresh.gems()) EXPECT_EQ(g->activeInHierarchy(), g->activeSelf());
    for (const Ref<GameObject>& l : fresh.hazards(0)) EXPECT_EQ(l->activeInHierarchy(), l->activeSelf());
    expectPiecesMatchTheirCells();
}

// The other end of the track: the piece furthest behind goes off a group a frame before it is
// recycled, so the recycling frame has little left to switch off; never within retireDistance of the
// runner (in view). At the run's top speed nothing is left, gems and all; at twice that (a boost doubles
// it) a piece passes in 30 frames, in which its groups must all come on and those of the piece behind go
// off, and only gems, which go last, may be left.
TEST_F(LevelGeneratorTest, ThePieceFurthestBehindGoesOffBeforeItIsRecycledOutOfSight) {
    for (const float speed : {60.0f, 120.0f}) {
        SCOPED_TRACE("at " + std::to_string(static_cast<int>(speed)) + " units a second");
        build({5, 3, speed, [](LevelGenerator&, TrackTuning& t) { t.gemLineChance = 1; }});
        auto on = [](const GameObject* o) { return o && o->activeInHierarchy(); };
        int recycles = 0, stillOn = -1, gemsStillOn = -1;
        for (int f = 0; f < 1200; ++f) {
            const LevelPiece& oldest = gen->piece(0);
            int platformsOn = 0, ground = 0, othersOn = on(oldest.props());
            for (int c = 0; c < oldest.cellCount(); ++c) {
                for (int lane = 1; lane <= gen->laneCount(); ++lane) {
                    platformsOn += on(oldest.platform(c, lane));
                    ground += oldest.cell(c).has(oldest.cell(c).ground, lane);
                }
            }
            for (const auto* kind :
                 {&oldest.hazards(0), &oldest.hazards(1), &oldest.pits(), &oldest.hazards(3)})
                for (const Ref<GameObject>& o : *kind) othersOn += on(o.get());
            int gemsOn = 0;
            for (const Ref<GameObject>& g : oldest.gems()) gemsOn += on(g.get());
            if (runnerZ() - oldest.endZ() < gen->retireDistance) {
                ASSERT_EQ(platformsOn, ground) << "the piece behind went off within sight of the runner";
            }
            const int before = gen->piecesGenerated();
            stillOn = platformsOn + othersOn;
            gemsStillOn = gemsOn;
            frame();
            if (gen->piecesGenerated() != before) {
                ++recycles;
                EXPECT_EQ(stillOn, 0) << "the recycling frame had to switch a whole piece off";
                if (speed <= 60.0f) {
                    EXPECT_EQ(gemsStillOn, 0) << "the recycling frame had gems to switch off";
                }
            }
        }
        EXPECT_GE(recycles, 15);
        expectPiecesMatchTheirCells();
    }
}

// A collected gem flies to the counter, shrinking, and switches itself off when it gets there; the
// group it is in stays on behind the runner until then, and goes off after.
TEST_F(LevelGeneratorTest, AGemFlyingToTheCounterKeepsItsGroupOnUntilItLands) {
    build({5, 3, 60, [](LevelGenerator&, TrackTuning& t) { t.gemLineChance = 1; }});
    frames(30);
    const LevelPiece& first = gen->piece(0);
    ASSERT_EQ(first.index(), 0);
    GameObject* gem = first.gems().back().get();
    ASSERT_TRUE(gem->activeInHierarchy());
    GameObject* group = gem->parent();
    const glm::vec3 placedScale = gem->localScale();
    gem->setLocalScale(placedScale * 0.5f);  // taken: on its way
    for (int f = 0; f < 600 && runnerZ() - first.endZ() < gen->retireDistance + 20.0f; ++f) frame();
    ASSERT_EQ(gen->piece(0).root(), first.root()) << "recycled before the test could look";
    EXPECT_TRUE(group->activeSelf()) << "a gem's group went off while the gem was flying";
    int othersOn = 0;
    for (const Ref<GameObject>& g : first.gems())
        if (g->parent() != group) othersOn += g->activeInHierarchy();
    EXPECT_EQ(othersOn, 0) << "the other gems waited too";
    gem->setActive(false);  // landed
    frames(3);
    EXPECT_FALSE(group->activeSelf()) << "the group stayed on after its gem landed";
}

TEST_F(LevelGeneratorTest, RecycledPiecesComeBackReset) {
    build({5, 3, 300, [](LevelGenerator&, TrackTuning& t) { t.gemLineChance = 1; }});
    const LevelPiece& first = gen->piece(0);
    ASSERT_EQ(first.index(), 0);
    GameObject* root = first.root();
    GameObject* gem = first.gems().front().get();
    ASSERT_TRUE(gem->activeSelf());
    // Collected the way the game does it: flown away, shrunk to nothing, switched off.
    gem->setPosition({50.0f, 30.0f, 2.0f});
    gem->setLocalScale(glm::vec3(0.0f));
    gem->setActive(false);

    auto pieceOf = [&]() -> const LevelPiece& {
        for (std::size_t i = 0; i < gen->pieceCount(); ++i)
            if (gen->piece(i).root() == root) return gen->piece(i);
        ADD_FAILURE() << "the piece left the pool";
        return gen->piece(0);
    };
    for (int f = 0; f < 600 && pieceOf().index() == 0; ++f) frame();
    const LevelPiece* again = &pieceOf();
    // Placed in the frames after the recycling, then its groups come on.
    for (int f = 0; f < 40 && !again->fullyActive(); ++f) frame();
    ASSERT_TRUE(again->fullyActive());
    ASSERT_EQ(again->index(), static_cast<int>(gen->pieceCount())) << "recycled to the front";
    EXPECT_TRUE(gem->activeSelf()) << "a collected gem did not come back";
    EXPECT_EQ(gem->localScale(), gemScale);
    EXPECT_FLOAT_EQ(gem->localPosition().y, gen->gemHeight);
    for (const Ref<GameObject>& g : again->gems())
        if (g->activeSelf()) {
            EXPECT_EQ(g->localScale(), gemScale);
        }
    expectPiecesMatchTheirCells();

    // The props saw onEnable once per laying out, each time with the children as the template had them.
    for (std::size_t i = 0; i < gen->pieceCount(); ++i) {
        const LevelPiece& p = gen->piece(i);
        auto* probe = p.props()->getComponent<PropsProbe>();
        // The newest piece's props may not have come on yet.
        const int layouts =
            1 + p.index() / static_cast<int>(gen->pieceCount()) - (p.props()->activeInHierarchy() ? 0 : 1);
        EXPECT_EQ(probe->enables, layouts) << "piece " << p.index();
        EXPECT_TRUE(probe->childrenWereReset);
        EXPECT_GT(std::abs(p.props()->position().x), 1.5f * gen->laneWidth())
            << "props must stand beside the track";
    }
}

}  // namespace
}  // namespace kv

// ---------------------------------------------------------------------------------------------------------
// Variants: the rows ask for behaviours, and a lane's hazard is one of the behaviour's kinds by share.

namespace kv {
namespace {

// The cells of the shipped tuning's first `count` cells with these kinds, all of them shown.
std::vector<TrackCell> planCells(const std::vector<HazardKind>& kinds, int count, std::uint64_t seed = 9) {
    TrackRules rules(builtInTrackTuning(), kinds);
    TrackLayout layout;
    layout.hazardKinds = static_cast<int>(kinds.size());
    layout.hazardsShown = (1u << kinds.size()) - 1;
    rules.begin(layout);
    Random random(seed);
    std::vector<TrackCell> cells;
    for (int j = 0; j < count; ++j) cells.push_back(rules.next(random));
    return cells;
}

HazardKind variantOf(std::size_t base, const char* name, float share) {
    HazardKind k = builtInHazardKinds().kinds[base];
    k.name = name;
    k.templateName = name;
    k.share = share;
    return k;
}

TEST(TrackVariantsTest, AVariantWithoutAShareLeavesTheTrackAsItWas) {
    std::vector<HazardKind> kinds = builtInHazardKinds().kinds;
    const std::vector<TrackCell> shipped = planCells(kinds, 3000);
    kinds.push_back(variantOf(0, "idleGate", 0.0f));
    kinds.push_back(variantOf(3, "idleRamp", 0.0f));
    EXPECT_EQ(planCells(kinds, 3000), shipped) << "nothing drawn for a behaviour with one kind to place";
}

TEST(TrackVariantsTest, EachBehavioursPlacesAreSharedAmongItsKindsByShare) {
    std::vector<HazardKind> kinds = builtInHazardKinds().kinds;
    kinds[0].share = 1.0f;
    kinds.push_back(variantOf(0, "redGate", 3.0f));  // kind 4
    kinds.push_back(variantOf(2, "wideBar", 1.0f));  // kind 5
    const std::vector<TrackCell> shipped = planCells(builtInHazardKinds().kinds, 20000);
    const std::vector<TrackCell> mixed = planCells(kinds, 20000);
    int laser = 0, red = 0, bars = 0, mixedBars = 0, shippedGates = 0, mixedGates = 0;
    for (std::size_t j = 0; j < mixed.size(); ++j) {
        const TrackCell& c = mixed[j];
        laser += std::popcount(c.hazards[0]);
        red += std::popcount(c.hazards[4]);
        EXPECT_EQ(c.hazards[0] & c.hazards[4], 0u) << "one gate to a lane, cell " << j;
        // A drop row's bar is one across the track, of one kind.
        if (c.hazards[2] | c.hazards[5]) {
            ++bars;
            mixedBars += c.hazards[2] && c.hazards[5];
        }
        mixedGates += std::popcount(lanesWith(c, kinds, HazardBehaviour::Gate));
        shippedGates += std::popcount(gatesOf(shipped[j]));
        EXPECT_FALSE(c.has(lanesWith(c, kinds, HazardBehaviour::Gate), c.safeLane))
            << "the line stays open, cell " << j;
    }
    ASSERT_GT(laser + red, 1000);
    EXPECT_NEAR(static_cast<double>(red) / (laser + red), 0.75, 0.05)
        << laser << " lasers, " << red << " red";
    EXPECT_GT(bars, 20);
    EXPECT_EQ(mixedBars, 0);
    // The draws move the track on, but its kind of track stays: about as many gates as the shipped one.
    EXPECT_NEAR(static_cast<double>(mixedGates) / shippedGates, 1.0, 0.1);
}

}  // namespace
}  // namespace kv
