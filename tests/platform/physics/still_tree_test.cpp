// The still boxes' tree: balanced however the boxes come and go, and always a valid tree for Bullet's
// walks (every inner node exactly the union of its children, parents and counts right, queries finding
// what a look at every box finds).
#include "platform/physics/still_tree.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace kv {
namespace {

struct Box {
    btDbvtVolume volume;
    btDbvtNode* leaf = nullptr;
};

// x, y and z alike (the fourth lane of Bullet's vectors carries nothing).
bool same(const btVector3& a, const btVector3& b) {
    return a.x() == b.x() && a.y() == b.y() && a.z() == b.z();
}

class StillTreeTest : public ::testing::Test {
protected:
    btDbvt tree;
    StillTree still{tree};
    std::deque<Box*> live;  // oldest first
    std::vector<std::unique_ptr<Box>> boxes;

    static btDbvtVolume cell(int lane, int cell) {
        const btVector3 lo(static_cast<float>(lane) * 5.0f - 2.5f, -2.0f, static_cast<float>(cell) * 10.0f);
        return btDbvtVolume::FromMM(lo, lo + btVector3(5.0f, 2.0f, 10.0f));
    }
    Box* add(const btDbvtVolume& v) {
        boxes.push_back(std::make_unique<Box>());
        Box* b = boxes.back().get();
        b->volume = v;
        b->leaf = still.insert(v, b);
        live.push_back(b);
        return b;
    }
    void removeOldest() {
        Box* b = live.front();
        live.pop_front();
        btDbvtNode* from = still.beforeRemove(b->leaf);
        tree.remove(b->leaf);  // Bullet's own removal, as a destroyed proxy has it
        still.afterRemove(from);
        b->leaf = nullptr;
    }

    // The whole tree checked node by node; returns the leaves found.
    int checkNode(const btDbvtNode* n, const btDbvtNode* parent, int depth, int& deepest) {
        EXPECT_EQ(n->parent, parent);
        deepest = std::max(deepest, depth);
        if (n->isleaf()) {
            const auto* b = static_cast<const Box*>(n->data);
            EXPECT_EQ(b->leaf, n);
            EXPECT_TRUE(same(n->volume.Mins(), b->volume.Mins()));
            EXPECT_TRUE(same(n->volume.Maxs(), b->volume.Maxs()));
            return 1;
        }
        btDbvtVolume expected;
        Merge(n->childs[0]->volume, n->childs[1]->volume, expected);
        EXPECT_TRUE(same(n->volume.Mins(), expected.Mins()) && same(n->volume.Maxs(), expected.Maxs()))
            << "an inner node is not the union of its children";
        return checkNode(n->childs[0], n, depth + 1, deepest) +
               checkNode(n->childs[1], n, depth + 1, deepest);
    }
    void expectValidAndBalanced() {
        const int n = static_cast<int>(live.size());
        ASSERT_EQ(tree.m_leaves, n);
        if (n == 0) {
            EXPECT_EQ(tree.m_root, nullptr);
            return;
        }
        int deepest = 0;
        EXPECT_EQ(checkNode(tree.m_root, nullptr, 0, deepest), n);
        EXPECT_EQ(still.height(), deepest);
        // An AVL tree is at most about 1.44 log2(n) deep.
        EXPECT_LE(deepest, static_cast<int>(1.45 * std::log2(n + 2.0)) + 1) << n << " boxes";
    }
    void expectQueriesMatchEveryBox(std::mt19937& random) {
        std::uniform_real_distribution<float> x(-10, 10),
            z(live.front()->volume.Mins().z() - 20, live.back()->volume.Maxs().z() + 20);
        for (int q = 0; q < 20; ++q) {
            const btVector3 lo(x(random), -1.0f, z(random));
            const btDbvtVolume probe = btDbvtVolume::FromMM(lo, lo + btVector3(3.0f, 3.0f, 8.0f));
            struct Collect : btDbvt::ICollide {
                std::set<const Box*> found;
                void Process(const btDbvtNode* leaf) override {
                    found.insert(static_cast<const Box*>(leaf->data));
                }
            } collect;
            tree.collideTV(tree.m_root, probe, collect);
            std::set<const Box*> expected;
            for (const Box* b : live)
                if (Intersect(b->volume, probe)) expected.insert(b);
            EXPECT_EQ(collect.found, expected);
        }
    }
};

// The track's way: boxes added at the far end, taken away at the near end, some moved far ahead.
TEST_F(StillTreeTest, TrackLikeTrafficKeepsTheTreeShallowAndValid) {
    std::mt19937 random(7);
    int nextCell = 0;
    for (int round = 0; round < 200; ++round) {
        for (int lane = 0; lane < 3; ++lane) add(cell(lane, nextCell));
        ++nextCell;
        while (live.size() > 240) removeOldest();
        if (round % 7 == 0 && live.size() > 10) {
            // A box recycled: moved from the near end to the far end, the same leaf.
            Box* b = live.front();
            live.pop_front();
            b->volume = cell(1, nextCell + 3);
            still.move(b->leaf, b->volume);
            live.push_back(b);
        }
        if (round % 20 == 19) {
            expectValidAndBalanced();
            expectQueriesMatchEveryBox(random);
            if (HasFailure()) return;
        }
    }
    while (!live.empty()) removeOldest();
    expectValidAndBalanced();
}

// A box that comes back to where it was (a parked one placed again unmoved) takes the node its old
// parent left, volume and all; the boxes above it must still be made to hold it again.
TEST_F(StillTreeTest, ABoxMovedToWhereItWasStaysInsideItsAncestors) {
    for (int c = 0; c < 40; ++c)
        for (int lane = 0; lane < 3; ++lane) add(cell(lane, c));
    for (Box* b : live) {
        still.move(b->leaf, b->volume);
        expectValidAndBalanced();
        if (HasFailure()) return;
    }
}

// Boxes in random order, and leaves that Bullet put in on its own: still a valid tree, and one that
// gets back into shape as the boxes come and go through it.
TEST_F(StillTreeTest, RandomTrafficAndNodesMadeBehindItsBack) {
    std::mt19937 random(11);
    std::uniform_int_distribution<int> lane(0, 9), at(0, 400);
    // Put in by Bullet: a chain along z that the class has never seen.
    for (int c = 0; c < 40; ++c) {
        boxes.push_back(std::make_unique<Box>());
        Box* b = boxes.back().get();
        b->volume = cell(0, c);
        b->leaf = tree.insert(b->volume, b);
        live.push_back(b);
    }
    for (int i = 0; i < 3000; ++i) {
        if (live.size() < 60 || random() % 2 == 0) {
            add(cell(lane(random), at(random)));
        } else {
            std::swap(live.front(), live[random() % live.size()]);
            removeOldest();
        }
        if (HasFailure()) return;
    }
    while (live.size() > 150) removeOldest();
    int deepest = 0;
    EXPECT_EQ(checkNode(tree.m_root, nullptr, 0, deepest), static_cast<int>(live.size()));
    EXPECT_LE(deepest, 14) << "the tree did not get back into shape";
    expectQueriesMatchEveryBox(random);
}

}  // namespace
}  // namespace kv
