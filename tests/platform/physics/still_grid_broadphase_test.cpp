// The broadphase of still boxes and moving things: after every step its pairs are exactly the moving
// things' touches (each other and the still boxes), whatever the boxes did, and its ray and box
// queries offer everything a look at every box finds.
#include "platform/physics/still_grid_broadphase.h"

#include <algorithm>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include <LinearMath/btAabbUtil2.h>
#include <gtest/gtest.h>

namespace kv {
namespace {

struct Box {
    btVector3 lo, hi;
    bool still = false;
    btBroadphaseProxy* proxy = nullptr;
};

// As Bullet's tree broadphase tests two volumes: faces that meet touch, and a bound that is not a
// number touches nothing.
bool touch(const Box& a, const Box& b) {
    for (int k = 0; k < 3; ++k)
        if (!(a.lo[k] <= b.hi[k] && b.lo[k] <= a.hi[k])) return false;
    return true;
}

class StillGridBroadphaseTest : public ::testing::Test {
protected:
    StillGridBroadphase broadphase;
    std::vector<std::unique_ptr<Box>> boxes;  // in the order they were made
    std::vector<Box*> live;

    static Box cell(int lane, int cell, float length = 10.0f) {
        const btVector3 lo(static_cast<float>(lane) * 5.0f - 2.5f, -2.0f, static_cast<float>(cell) * 10.0f);
        return {lo, lo + btVector3(5.0f, 2.0f, length)};
    }
    Box* add(Box b, bool still) {
        boxes.push_back(std::make_unique<Box>(b));
        Box* box = boxes.back().get();
        box->still = still;
        const int group = still ? btBroadphaseProxy::StaticFilter : btBroadphaseProxy::DefaultFilter;
        box->proxy = broadphase.createProxy(box->lo, box->hi, BOX_SHAPE_PROXYTYPE, box, group,
                                            btBroadphaseProxy::AllFilter, nullptr);
        live.push_back(box);
        return box;
    }
    void move(Box* b, const btVector3& lo, const btVector3& hi) {
        b->lo = lo;
        b->hi = hi;
        broadphase.setAabb(b->proxy, lo, hi, nullptr);
    }
    void remove(Box* b) {
        broadphase.destroyProxy(b->proxy, nullptr);
        b->proxy = nullptr;
        live.erase(std::find(live.begin(), live.end(), b));
    }

    using PairSet = std::set<std::pair<const Box*, const Box*>>;
    static std::pair<const Box*, const Box*> ordered(const Box* a, const Box* b) {
        return a < b ? std::make_pair(a, b) : std::make_pair(b, a);
    }
    void expectPairsAreTheTouches() {
        broadphase.calculateOverlappingPairs(nullptr);
        PairSet expected, found;
        for (std::size_t i = 0; i < live.size(); ++i)
            for (std::size_t j = i + 1; j < live.size(); ++j)
                if (!(live[i]->still && live[j]->still) && touch(*live[i], *live[j]))
                    expected.insert(ordered(live[i], live[j]));
        const btBroadphasePairArray& pairs = broadphase.getOverlappingPairCache()->getOverlappingPairArray();
        for (int i = 0; i < pairs.size(); ++i) {
            const auto* a = static_cast<const Box*>(pairs[i].m_pProxy0->m_clientObject);
            const auto* b = static_cast<const Box*>(pairs[i].m_pProxy1->m_clientObject);
            EXPECT_TRUE(found.insert(ordered(a, b)).second) << "a pair listed twice";
            EXPECT_LT(pairs[i].m_pProxy0->m_uniqueId, pairs[i].m_pProxy1->m_uniqueId);
        }
        EXPECT_EQ(found, expected);
    }
    void expectQueriesMatchEveryBox(std::mt19937& random) {
        std::uniform_real_distribution<float> x(-10, 10),
            z(-30, 60 + 10.0f * static_cast<float>(boxes.size() / 3));
        for (int q = 0; q < 20; ++q) {
            const btVector3 lo(x(random), -1.0f, z(random));
            const Box probe{lo, lo + btVector3(3.0f, 3.0f, 8.0f + 40.0f * static_cast<float>(q % 2))};
            struct Collect : btBroadphaseAabbCallback {
                std::multiset<const Box*> found;
                bool process(const btBroadphaseProxy* p) override {
                    found.insert(static_cast<const Box*>(p->m_clientObject));
                    return true;
                }
            } collect;
            broadphase.aabbTest(probe.lo, probe.hi, collect);
            std::multiset<const Box*> expected;
            for (const Box* b : live)
                if (touch(*b, probe)) expected.insert(b);
            EXPECT_EQ(collect.found, expected) << "each touching box once";

            // A ray along the track, or across it, widened a little as the world's rays are.
            const btVector3 from(x(random), 0.5f, z(random));
            const btVector3 to = q % 2 ? from + btVector3(0, 0, 500) : btVector3(x(random), -3.0f, z(random));
            const btVector3 slack(1e-3f, 1e-3f, 1e-3f);
            struct Ray : btBroadphaseRayCallback {
                std::set<const Box*> found;
                bool process(const btBroadphaseProxy* p) override {
                    found.insert(static_cast<const Box*>(p->m_clientObject));
                    return true;
                }
            } ray;
            const btVector3 dir = (to - from).normalized();
            for (int k = 0; k < 3; ++k) {
                ray.m_rayDirectionInverse[k] = dir[k] == 0 ? BT_LARGE_FLOAT : 1.0f / dir[k];
                ray.m_signs[k] = ray.m_rayDirectionInverse[k] < 0.0f;
            }
            ray.m_lambda_max = (to - from).length();
            broadphase.rayTest(from, to, ray, -slack, slack);
            std::set<const Box*> crossed;
            for (const Box* b : live) {
                const btVector3 bounds[2] = {b->lo - slack, b->hi + slack};
                btScalar enter = 0;
                if (btRayAabb2(from, ray.m_rayDirectionInverse, ray.m_signs, bounds, enter, 0,
                               ray.m_lambda_max))
                    crossed.insert(b);
            }
            EXPECT_EQ(ray.found, crossed);
        }
    }
};

// The track's way: still boxes added at the far end and taken away at the near end, some moved far
// ahead, a long wall, boxes that reach over several stretches, and a few moving things along it.
TEST_F(StillGridBroadphaseTest, TrackLikeTrafficPairsExactlyTheTouches) {
    std::mt19937 random(7);
    add(Box{btVector3(8, -1, -5), btVector3(9, 3, 5000)}, true);  // a wall along the whole track
    Box* vehicle = add(Box{btVector3(-0.8f, 0, 0), btVector3(0.8f, 1, 3)}, false);
    Box* rider = add(Box{btVector3(-1, 0, 0), btVector3(1, 2, 4)}, false);
    std::vector<Box*> track;
    int nextCell = 0;
    for (int round = 0; round < 150; ++round) {
        for (int lane = 0; lane < 3; ++lane)
            track.push_back(add(cell(lane - 1, nextCell, lane == 1 ? 10.0f : 25.0f), true));
        ++nextCell;
        while (track.size() > 120) {
            remove(track.front());
            track.erase(track.begin());
        }
        if (round % 7 == 0 && track.size() > 10) {  // a recycled box: the same proxy, far ahead
            Box* b = track.front();
            track.erase(track.begin());
            const Box to = cell(1, nextCell + 3);
            move(b, to.lo, to.hi);
            track.push_back(b);
        }
        // The vehicle runs over the track a cell a round, and changes lanes; its rider goes with it.
        const btVector3 at(static_cast<float>(static_cast<int>(random() % 3) - 1) * 5.0f, -0.1f,
                           static_cast<float>(nextCell) * 10.0f - 200.0f);
        move(vehicle, at - btVector3(0.8f, 0, 1.5f), at + btVector3(0.8f, 1, 1.5f));
        move(rider, at - btVector3(1, 0, 2), at + btVector3(1, 2, 2));
        expectPairsAreTheTouches();
        if (round % 10 == 9) expectQueriesMatchEveryBox(random);
        if (HasFailure()) return;
    }
    remove(vehicle);
    expectPairsAreTheTouches();
    EXPECT_EQ(broadphase.stillCount(), track.size() + 1);
    EXPECT_EQ(broadphase.movingCount(), 1u);
}

// A box put back where it was (a parked one placed again unmoved), one moved away from a moving thing
// it touched, and one moved onto it: the pairs follow at the next step.
TEST_F(StillGridBroadphaseTest, MovedStillBoxesGainAndLosePairs) {
    Box* vehicle = add(Box{btVector3(-1, 0, 9), btVector3(1, 1, 12)}, false);
    std::vector<Box*> track;
    for (int c = 0; c < 6; ++c)
        for (int lane = -1; lane <= 1; ++lane) track.push_back(add(cell(lane, c), true));
    expectPairsAreTheTouches();
    ASSERT_EQ(broadphase.getOverlappingPairCache()->getNumOverlappingPairs(), 2);
    for (Box* b : track) {
        move(b, b->lo, b->hi);
        expectPairsAreTheTouches();
    }
    Box* under = track[4];  // the middle lane of the second cell, under the vehicle
    move(under, under->lo + btVector3(0, 0, 1000), under->hi + btVector3(0, 0, 1000));
    expectPairsAreTheTouches();
    move(track[16], btVector3(-1, -1, 10), btVector3(1, 0, 11));
    expectPairsAreTheTouches();
    remove(vehicle);
    EXPECT_EQ(broadphase.getOverlappingPairCache()->getNumOverlappingPairs(), 0);
}

// Random boxes of both kinds coming, moving and going in any order.
TEST_F(StillGridBroadphaseTest, RandomTrafficPairsExactlyTheTouches) {
    std::mt19937 random(11);
    std::uniform_real_distribution<float> at(-50, 400), size(0.1f, 30);
    const auto randomBox = [&] {
        const btVector3 lo(at(random) * 0.05f, at(random) * 0.01f, at(random));
        return Box{lo, lo + btVector3(size(random) * 0.3f, size(random) * 0.1f, size(random))};
    };
    for (int i = 0; i < 1500; ++i) {
        const unsigned what = random() % 4;
        if (live.size() < 40 || what == 0) {
            add(randomBox(), random() % 5 != 0);
        } else if (what == 1) {
            remove(live[random() % live.size()]);
        } else {
            const Box b = randomBox();
            move(live[random() % live.size()], b.lo, b.hi);
        }
        if (i % 3 == 0) expectPairsAreTheTouches();
        if (i % 100 == 0) expectQueriesMatchEveryBox(random);
        if (HasFailure()) return;
    }
}

// Bounds far past any track (a floor under everything, a box thrown far away) or not numbers at all:
// the far ones are paired and found like any other, the others touch nothing and go away cleanly.
TEST_F(StillGridBroadphaseTest, BoxesFarOutOrNotNumbers) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float huge = 1.0e30f, inf = std::numeric_limits<float>::infinity();
    add(Box{btVector3(-huge, -3, -huge), btVector3(huge, -1, huge)}, true);
    add(Box{btVector3(-1, -1, -inf), btVector3(1, 0, inf)}, true);
    add(Box{btVector3(-1, 0, 2.0e20f), btVector3(1, 1, 2.1e20f)}, true);
    Box* lost = add(Box{btVector3(nan, nan, nan), btVector3(nan, nan, nan)}, true);
    Box* vehicle = add(Box{btVector3(-1, -2, 0), btVector3(1, 1, 3)}, false);
    Box* thrown = add(Box{btVector3(nan, 0, nan), btVector3(nan, 1, nan)}, false);
    expectPairsAreTheTouches();
    EXPECT_EQ(broadphase.getOverlappingPairCache()->getNumOverlappingPairs(), 2);
    move(vehicle, btVector3(-1, 0, 2.0e20f), btVector3(1, 1, 2.1e20f));
    expectPairsAreTheTouches();
    std::mt19937 random(3);
    expectQueriesMatchEveryBox(random);
    remove(lost);
    remove(thrown);
    expectPairsAreTheTouches();
    EXPECT_EQ(broadphase.stillCount(), 3u);
}

// Proxies are numbered 1, 2, 3, ... as Bullet's own broadphases number them: the pair cache orders
// and hashes each pair by these numbers, and the contacts it makes follow that order.
TEST_F(StillGridBroadphaseTest, ProxiesAreNumberedInTheOrderTheyCame) {
    std::vector<int> ids;
    for (int i = 0; i < 5; ++i) ids.push_back(add(cell(0, i), i % 2 == 0)->proxy->m_uniqueId);
    remove(live[1]);
    ids.push_back(add(cell(1, 0), true)->proxy->m_uniqueId);
    EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 5, 6}));
}

}  // namespace
}  // namespace kv
