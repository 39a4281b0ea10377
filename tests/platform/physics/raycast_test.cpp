// Ray casts as the vehicle's ground probes use them: layer masks, length limits, triggers left out,
// boxes sized by their object's scale, and static boxes that are recycled and moved.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physics_fixture.h"

namespace kv::test {
namespace {

constexpr int trackLayer = 8;
constexpr int roofLayer = 9;

class RaycastTest : public PhysicsFixture {
protected:
    // A track tile under a roof, on two layers, with a trigger between them; rays come down from y 10.
    void SetUp() override {
        PhysicsFixture::SetUp();
        load([](Scene& s) {
            addBox(s, "Track", {0, 0, 0}, {4, 1, 4}, trackLayer);                  // top at 0.5
            addBox(s, "Roof", {0, 5, 0}, {4, 1, 4}, roofLayer);                    // top at 5.5
            addBox(s, "Gem", {0, 3, 0}, {1, 1, 1}, trackLayer, /*trigger=*/true);  // top at 3.5
        });
    }
    std::optional<RayHit> down(float maxDistance, LayerMask mask, bool hitTriggers = false) {
        return world().raycast({0, 10, 0}, {0, -1, 0}, maxDistance, mask, hitTriggers);
    }
};

struct MaskCase {
    LayerMask mask;
    const char* expected;  // null: no hit
    float distance;
};

TEST_F(RaycastTest, HitsTheNearestColliderOnTheMasksLayers) {
    const std::vector<MaskCase> cases = {
        {allLayers, "Roof", 4.5f},
        {layerBit(roofLayer), "Roof", 4.5f},
        {layerBit(trackLayer), "Track", 9.5f},  // straight through the roof
        {layerBit(trackLayer) | layerBit(roofLayer), "Roof", 4.5f},
        {layerBit(3), nullptr, 0},
        {0, nullptr, 0},
    };
    for (const MaskCase& c : cases) {
        auto hit = down(PhysicsWorld::infinity, c.mask);
        if (!c.expected) {
            EXPECT_FALSE(hit) << "mask " << c.mask << " hit " << hit->object->name;
            continue;
        }
        ASSERT_TRUE(hit) << "mask " << c.mask;
        EXPECT_EQ(hit->object->name, c.expected);
        EXPECT_EQ(hit->collider, hit->object->getComponent<BoxCollider>());
        EXPECT_NEAR(hit->distance, c.distance, 1e-3);
        EXPECT_NEAR(hit->point.y, 10.0f - c.distance, 1e-3);
        EXPECT_NEAR(hit->point.x, 0.0f, 1e-5);
        EXPECT_NEAR(hit->normal.y, 1.0f, 1e-3);
    }
}

TEST_F(RaycastTest, ReachesOnlyAsFarAsItIsAsked) {
    const std::vector<std::pair<float, bool>> cases = {
        {9.4f, false}, {9.6f, true},   {1e9f, true}, {PhysicsWorld::infinity, true},
        {0.0f, false}, {-5.0f, false},
    };
    for (auto [length, hits] : cases) {
        auto hit = down(length, layerBit(trackLayer));
        EXPECT_EQ(bool(hit), hits) << "length " << length;
        if (hit) {
            EXPECT_NEAR(hit->distance, 9.5f, 1e-3) << "length " << length;
        }
    }
}

TEST_F(RaycastTest, SkipsTriggersUnlessAskedForThem) {
    auto solid = down(PhysicsWorld::infinity, layerBit(trackLayer));
    ASSERT_TRUE(solid);
    EXPECT_EQ(solid->object->name, "Track");
    auto trigger = down(PhysicsWorld::infinity, layerBit(trackLayer), /*hitTriggers=*/true);
    ASSERT_TRUE(trigger);
    EXPECT_EQ(trigger->object->name, "Gem");
    EXPECT_NEAR(trigger->distance, 6.5f, 1e-3);
}

TEST_F(RaycastTest, NormalisesTheDirectionAndIgnoresAZeroOne) {
    auto scaled = world().raycast({0, 10, 0}, {0, -7, 0}, 20.0f, layerBit(trackLayer));
    ASSERT_TRUE(scaled);
    EXPECT_NEAR(scaled->distance, 9.5f, 1e-3);
    EXPECT_FALSE(world().raycast({0, 10, 0}, {0, 0, 0}, 20.0f, allLayers));

    // From the side: the hit is on the tile's side face, facing back along the ray.
    auto side = world().raycast({-10, 0, 0}, {3, 0, 0}, PhysicsWorld::infinity, layerBit(trackLayer));
    ASSERT_TRUE(side);
    EXPECT_NEAR(side->distance, 8.0f, 1e-3);
    EXPECT_NEAR(side->normal.x, -1.0f, 1e-3);
}

TEST_F(RaycastTest, AnInfiniteRayFindsFarAwayGroundPrecisely) {
    Scene& s = engine.scene();
    addBox(s, "Deep", {0, -4000, 0}, {10, 1, 10}, 4);  // top at -3999.5
    auto hit = world().raycast({0.25f, 0, 0}, {0, -1, 0}, PhysicsWorld::infinity, layerBit(4));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name, "Deep");
    EXPECT_NEAR(hit->distance, 3999.5f, 0.01f);
}

// However the still boxes are laid out for rays: a ray along the track finds a box far down it, a
// ray comes down on a box longer than any tile, a box that straddles tiles is hit from either
// side, and a body that stands still for many steps is still hit (it is not one of the still boxes).
TEST_F(RaycastTest, RaysFindBoxesFarAlongTheTrackLongBoxesAndBodiesStandingStill) {
    Scene& s = engine.scene();
    addBox(s, "Far", {0, 20, 50000}, {2, 2, 2}, 4);
    addBox(s, "Long", {20, 0, 0}, {4, 1, 2000}, 4);
    addBox(s, "Straddling", {-20, 0, 10}, {4, 1, 6}, 4);  // from z 7 to 13
    addBody(s, "Resting", {40, 0, 0}, {2, 2, 2}, 1.0f, /*gravity=*/false);
    steps(60);
    struct Case {
        const char* what;
        glm::vec3 from, dir;
        const char* expected;
        float distance;
    };
    const Case cases[] = {
        {"far along the track", {0, 20, -100}, {0, 0, 1}, "Far", 50099.0f},
        {"back along the track", {0, 20, 60000}, {0, 0, -1}, "Far", 9999.0f},
        {"down on a long box", {20, 10, 700}, {0, -1, 0}, "Long", 9.5f},
        {"down on a box's near end", {-20, 10, 7.5f}, {0, -1, 0}, "Straddling", 9.5f},
        {"down on a box's far end", {-20, 10, 12.5f}, {0, -1, 0}, "Straddling", 9.5f},
        {"across the track onto a long box", {-100, 0, -900}, {1, 0, 0}, "Long", 118.0f},
        {"down on a body standing still", {40, 10, 0}, {0, -1, 0}, "Resting", 9.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto hit = world().raycast(c.from, c.dir, PhysicsWorld::infinity, layerBit(4) | layerBit(0));
        if (!hit) {
            ADD_FAILURE() << "no hit";
            continue;
        }
        EXPECT_EQ(hit->object->name, c.expected);
        EXPECT_NEAR(hit->distance, c.distance, 0.01f);
    }
}

TEST_F(RaycastTest, ABoxRideAlongWithItsObjectsScaleCentreAndRotation) {
    Scene& s = engine.scene();
    // Lossy scale (2, 1, 2) from parent and child; size 1 and centre (1, 0, 0) put the box at x 1..3.
    GameObject& parent = s.createObject("Holder");
    parent.setPosition({0, -20, 0});
    parent.setLocalScale({2, 1, 1});
    GameObject& o = s.createObject("Scaled", &parent);
    o.layer = 5;
    o.setLocalScale({1, 1, 2});
    auto& box = o.addComponent<BoxCollider>();
    box.center = {1, 0, 0};
    box.syncTransform();
    const std::vector<std::pair<float, bool>> cases = {
        {0.9f, false}, {1.1f, true}, {2.9f, true}, {3.1f, false}};
    for (auto [x, hits] : cases) {
        auto hit = world().raycast({x, -10, 0.9f}, {0, -1, 0}, 20.0f, layerBit(5));
        EXPECT_EQ(bool(hit), hits) << "x " << x;
        if (hit) {
            EXPECT_NEAR(hit->point.y, -19.5f, 1e-3) << "x " << x;
        }
    }

    // Turned 45 degrees about up: a unit box then reaches out to sqrt(0.5) along x.
    GameObject& turned = addBox(s, "Turned", {0, -40, 0}, {1, 1, 1}, 6);
    turned.setEulerAngles({0, 45, 0});
    turned.getComponent<BoxCollider>()->syncTransform();
    EXPECT_TRUE(world().raycast({0.65f, -30, 0}, {0, -1, 0}, 20.0f, layerBit(6)));
    EXPECT_FALSE(world().raycast({0.75f, -30, 0}, {0, -1, 0}, 20.0f, layerBit(6)));
}

TEST_F(RaycastTest, StaticBoxesMoveOnlyWhenTheyAreSyncedOrReenabled) {
    Scene& s = engine.scene();
    GameObject& piece = s.createObject("Piece");
    piece.setPosition({50, 0, 0});
    addBox(s, "Tile", {50, 0, 0}, {4, 1, 4}, 7, false, &piece);
    auto at = [&](float x) {
        auto hit = world().raycast({x, 10, 0}, {0, -1, 0}, 20.0f, layerBit(7));
        return hit ? hit->object->name : std::string("nothing");
    };
    EXPECT_EQ(at(50), "Tile");

    // A recycled piece: put away, moved ahead, taken out again.
    const std::size_t all = world().colliderCount();
    piece.setActive(false);
    EXPECT_EQ(at(50), "nothing");
    EXPECT_EQ(world().colliderCount(), all - 1);
    piece.setPosition({70, 0, 0});
    piece.setActive(true);
    EXPECT_EQ(world().colliderCount(), all);
    EXPECT_EQ(at(70), "Tile");
    EXPECT_EQ(at(50), "nothing");
    steps(3);
    EXPECT_EQ(at(70), "Tile");

    // Moved while active: the box stays where it was until it is told.
    piece.setPosition({90, 0, 0});
    steps(1);
    EXPECT_EQ(at(70), "Tile");
    object("Tile").getComponent<BoxCollider>()->syncTransform();
    EXPECT_EQ(at(90), "Tile");
    EXPECT_EQ(at(70), "nothing");
}

// A box that leaves and comes back before the next step (a recycled piece) takes its size and kind
// as they are when it comes back; one that is destroyed while out is simply gone.
TEST_F(RaycastTest, ABoxBackWithinTheFrameTakesItsNewSizeAndKind) {
    Scene& s = engine.scene();
    GameObject& a = addBox(s, "A", {0, 0, 0}, {1, 1, 1}, 4);
    GameObject& b = addBox(s, "B", {10, 0, 0}, {1, 1, 1}, 4);
    auto hits = [&](float x, bool triggers = false) {
        return bool(world().raycast({x, 10, 0}, {0, -1, 0}, 20.0f, layerBit(4), triggers));
    };
    steps(1);
    auto& box = *a.getComponent<BoxCollider>();
    a.setActive(false);
    box.size = {6, 1, 1};
    a.setActive(true);
    EXPECT_TRUE(hits(2.5f)) << "the box came back three wide each way";
    a.setActive(false);
    box.isTrigger = true;
    a.setActive(true);
    EXPECT_FALSE(hits(0)) << "now a trigger, which rays skip";
    EXPECT_TRUE(hits(0, true));
    steps(1);
    EXPECT_TRUE(hits(2.5f, true));

    b.setActive(false);
    s.destroy(b);
    const std::size_t before = world().colliderCount();
    steps(2);
    EXPECT_FALSE(hits(10));
    EXPECT_EQ(world().colliderCount(), before);
}

// A box away for a while (kept in Bullet for a few steps, then taken out) is nowhere while away and,
// moved and back, only at its new place and with the size it has then, however long it was away.
TEST_F(RaycastTest, ABoxAwayForStepsComesBackOnlyAtItsNewPlace) {
    Scene& s = engine.scene();
    auto hits = [&](float x) { return bool(world().raycast({x, 10, 0}, {0, -1, 0}, 20.0f, layerBit(4))); };
    const int awaySteps[] = {0, 1, 5, 11, 12, 13, 40, 41};
    for (int away : awaySteps) {
        const bool resized = away % 2 == 1;  // six wide instead of one when it comes back
        SCOPED_TRACE(testing::Message() << away << " steps away" << (resized ? ", resized" : ""));
        GameObject& box = addBox(s, "Moved", {-50, 0, 0}, {1, 1, 1}, 4);
        steps(1);
        const std::size_t before = world().colliderCount();
        box.setActive(false);
        steps(away);
        EXPECT_FALSE(hits(-50));
        EXPECT_EQ(world().colliderCount(), before - 1);
        box.setPosition({-70, 0, 0});
        if (resized) box.getComponent<BoxCollider>()->size = {6, 1, 1};
        box.setActive(true);
        EXPECT_TRUE(hits(-70));
        EXPECT_FALSE(hits(-50));
        EXPECT_EQ(hits(-67.5f), resized);
        steps(1);
        EXPECT_TRUE(hits(-70));
        EXPECT_EQ(hits(-67.5f), resized);
        EXPECT_EQ(world().colliderCount(), before);
        s.destroy(box);
        steps(1);
    }
}

TEST_F(RaycastTest, HitsTheLayerOfTheObjectAsItIsNow) {
    object("Roof").layer = 3;
    auto hit = down(PhysicsWorld::infinity, layerBit(roofLayer) | layerBit(trackLayer));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->object->name, "Track");
    EXPECT_EQ(down(PhysicsWorld::infinity, layerBit(3))->object->name, "Roof");
}

TEST_F(RaycastTest, MeetsFacesExactlyRightUpToTheEdgesAndAlongTheSeams) {
    Scene& s = engine.scene();
    // Two touching tiles, as the track lays them: the seam at x 104.
    addBox(s, "Left", {102, 0, 0}, {4, 1, 4}, 4);
    addBox(s, "Right", {106, 0, 0}, {4, 1, 4}, 4);
    for (float x : {100.01f, 103.99f, 104.0f, 104.01f, 107.999f, 108.0f}) {
        auto hit = world().raycast({x, 10, 0}, {0, -1, 0}, PhysicsWorld::infinity, layerBit(4));
        ASSERT_TRUE(hit) << "x " << x;
        EXPECT_NEAR(hit->distance, 9.5f, 1e-4) << "x " << x << " on " << hit->object->name;
        EXPECT_NEAR(hit->normal.y, 1.0f, 1e-5) << "x " << x;
    }
    EXPECT_FALSE(world().raycast({108.01f, 10, 0}, {0, -1, 0}, PhysicsWorld::infinity, layerBit(4)));
}

TEST_F(RaycastTest, ARayThatStartsInsideABoxPassesThroughIt) {
    // The vehicle's probes start at its centre, inside its own box.
    auto fromInsideRoof = world().raycast({0, 5.2f, 0}, {0, -1, 0}, 20.0f, allLayers);
    ASSERT_TRUE(fromInsideRoof);
    EXPECT_EQ(fromInsideRoof->object->name, "Track");
    EXPECT_NEAR(fromInsideRoof->distance, 4.7f, 1e-4);
    EXPECT_FALSE(world().raycast({0, 0.2f, 0}, {0, -1, 0}, 20.0f, layerBit(trackLayer)));
    EXPECT_FALSE(world().raycast({0, 0.2f, 0}, {1, 0, 0}, 20.0f, layerBit(trackLayer)));
    // Starting on a face and going in still counts.
    auto onFace = world().raycast({0, 0.5f, 0}, {0, -1, 0}, 20.0f, layerBit(trackLayer));
    ASSERT_TRUE(onFace);
    EXPECT_EQ(onFace->distance, 0.0f);
}

}  // namespace
}  // namespace kv::test
