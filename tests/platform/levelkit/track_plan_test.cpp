// The level kit lays out whatever plan the game gives it, with pools sized by the plan's own bounds,
// and open ground without one: no rule of the game's track lives in the kit.
#include "platform/levelkit/track_plan.h"

#include <gtest/gtest.h>

#include <bit>

#include "platform/core/log.h"
#include "platform/levelkit/lane_runner.h"
#include "platform/levelkit/level_generator.h"
#include "platform/physics/physics.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// Gates in every lane of every other cell, and a gem line on the cells between.
class StripedPlan final : public TrackPlan {
public:
    // Starting the count again makes cell 0 of a new track a gated one, whatever was laid out
    // before.
    void begin(const TrackLayout& layout) override {
        layout_ = layout;
        cell_ = 0;
    }
    TrackCell next(Random&) override {
        TrackCell c;
        // One less than the bit of the lane after the last sets all the bits below it: with three
        // lanes, laneBit(4) - 1.
        const LaneMask all = laneBit(layout_.laneCount + 1) - 1;
        c.ground = all;
        c.safeLane = layout_.startLane;
        // The count is read before it goes up, so cells 0, 2 and 4 get gates and cells 1, 3 and 5
        // get gems.
        if (cell_++ % 2 == 0)
            c.hazards[0] = all;
        else
            c.gems = laneBit(1);
        return c;
    }
    // A hard step between cells 11 and 12, so that a test can tell which cell index the generator
    // asked about.
    float difficultyAt(std::int64_t j) const override { return j >= 12 ? 1.0f : 0.0f; }
    PieceCapacity capacity() const override {
        PieceCapacity c;
        const auto cells = static_cast<std::size_t>(layout_.cellsPerPiece);
        // For a piece of six cells this is three gated cells times three lanes, nine hazards, and
        // three gem lines.
        c.hazards[0] = (cells + 1) / 2 * static_cast<std::size_t>(layout_.laneCount);
        c.gemLines = cells / 2;
        return c;
    }

private:
    TrackLayout layout_;
    std::int64_t cell_ = 0;
};

class TrackPlanTest : public test::EngineFixture {
protected:
    // Builds a scene with one hazard kind and one gem template. The laser and the gem are switched
    // off, as they only serve as patterns for clones.
    LevelGenerator& buildTrack(bool withPlan) {
        load([&](Scene& s) {
            GameObject& vehicle = s.createObject("Vehicle");
            vehicle.addComponent<LaneRunner>().laneCount = 3;
            GameObject& laser = s.createObject("Laser");
            laser.addComponent<BoxCollider>().isTrigger = true;
            laser.setActive(false);
            GameObject& gem = s.createObject("Gem");
            gem.setActive(false);
            gen_ = &s.createObject("Level").addComponent<LevelGenerator>();
            gen_->runner = vehicle;
            gen_->hazardKinds = {{"gate", laser, 1.0f, "Gates"}};
            gen_->gemTemplate = gem;
            if (withPlan) gen_->makePlan = [] { return std::make_unique<StripedPlan>(); };
        });
        // The pieces are ready to be looked at only after this frame has run.
        frame();
        return *gen_;
    }
    // Owned by the scene; set while the scene loads, so it is null until buildTrack has been
    // called.
    LevelGenerator* gen_ = nullptr;
};

int activeCount(const std::vector<Ref<GameObject>>& objects) {
    // Empty references count as nothing, and each active object adds one.
    int n = 0;
    for (const Ref<GameObject>& o : objects) n += o && o->activeInHierarchy();
    return n;
}

TEST_F(TrackPlanTest, ThePlansCellsAreLaidOutWithPoolsOfThePlansSize) {
    // Must exist before the track is built, or messages logged during the building would be
    // missed.
    LogCapture log;
    LevelGenerator& gen = buildTrack(true);
    EXPECT_FALSE(log.contains("ran out of")) << "the plan's bounds size the pools";
    const LevelPiece& first = gen.piece(0);
    ASSERT_TRUE(first.fullyActive());
    EXPECT_EQ(activeCount(first.hazards(0)), 3 * 3) << "three gated cells of three lanes";
    EXPECT_EQ(static_cast<int>(first.hazards(0).size()), 3 * 3) << "no more clones than the plan can need";
    EXPECT_EQ(activeCount(first.gems()), 3 * gen.gemsPerLine);
    // Sampling in the middle of cells 11 and 12 keeps rounding at the cell border out of the
    // result.
    EXPECT_EQ(gen.difficultyAt(gen.trackStart + 11.5f * gen.cellLength()), 0.0f);
    EXPECT_EQ(gen.difficultyAt(gen.trackStart + 12.5f * gen.cellLength()), 1.0f);
}

TEST_F(TrackPlanTest, WithoutAPlanTheTrackIsOpenGround) {
    LogCapture log;
    LevelGenerator& gen = buildTrack(false);
    // The message comes once for the track, not once for each piece.
    EXPECT_EQ(log.count("LevelGenerator: no track plan; the track is open ground"), 1);
    for (std::size_t i = 0; i < gen.pieceCount(); ++i) {
        const LevelPiece& p = gen.piece(i);
        EXPECT_TRUE(p.hazards(0).empty() && p.gems().empty()) << "an open track needs no clones";
        for (int c = 0; c < p.cellCount(); ++c) EXPECT_EQ(std::popcount(p.cell(c).ground), 3);
    }
}

}  // namespace
}  // namespace kv
