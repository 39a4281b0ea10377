#include "platform/physics/still_tree.h"

#include <algorithm>
#include <new>

#include <LinearMath/btAlignedAllocator.h>

namespace kv {

namespace {
int childIndex(const btDbvtNode* parent, const btDbvtNode* child) {
    return parent->childs[1] == child ? 1 : 0;
}
}  // namespace

// An inner node's height lives in the unused fourth lane of its volume's upper corner: Bullet's tests of
// volumes read only x, y and z, and a side table cost more than the rest of an insert.
int StillTree::heightOf(const btDbvtNode* node) {
    if (!node || node->isleaf()) return 0;
    // A node Bullet made on its own carries whatever its merge left there: anything but a height is 0.
    const btScalar h = node->volume.Maxs().w();
    return h >= 0 && h < 128 ? static_cast<int>(h) : 0;
}

// The node's volume and height from its children's.
void StillTree::refit(btDbvtNode* node) {
    Merge(node->childs[0]->volume, node->childs[1]->volume, node->volume);
    node->volume.tMaxs().setW(
        static_cast<btScalar>(1 + std::max(heightOf(node->childs[0]), heightOf(node->childs[1]))));
}

int StillTree::height() const {
    return heightOf(tree_.m_root);
}

// As Bullet makes and frees its nodes: one spare kept, the rest from and to its aligned allocator.
btDbvtNode* StillTree::makeNode() {
    btDbvtNode* node = tree_.m_free;
    if (node)
        tree_.m_free = nullptr;
    else
        node = new (btAlignedAlloc(sizeof(btDbvtNode), 16)) btDbvtNode();
    node->parent = nullptr;
    node->childs[0] = node->childs[1] = nullptr;
    return node;
}

void StillTree::freeNode(btDbvtNode* node) {
    btAlignedFree(tree_.m_free);
    tree_.m_free = node;
}

btDbvtNode* StillTree::insert(const btDbvtVolume& volume, void* data) {
    btDbvtNode* leaf = makeNode();
    leaf->volume = volume;
    leaf->volume.tMaxs().setW(0);
    leaf->data = data;
    leaf->childs[1] = nullptr;  // what marks a leaf
    ++tree_.m_leaves;
    attach(leaf);
    return leaf;
}

void StillTree::move(btDbvtNode* leaf, const btDbvtVolume& volume) {
    detach(leaf);
    leaf->volume = volume;
    leaf->volume.tMaxs().setW(0);
    attach(leaf);
}

btDbvtNode* StillTree::beforeRemove(btDbvtNode* leaf) {
    btDbvtNode* parent = leaf->parent;  // Bullet frees it with the leaf
    return parent ? parent->parent : nullptr;
}

void StillTree::afterRemove(btDbvtNode* from) {
    fixUpward(from);
}

void StillTree::replaceChild(btDbvtNode* parent, btDbvtNode* from, btDbvtNode* to) {
    if (parent)
        parent->childs[childIndex(parent, from)] = to;
    else
        tree_.m_root = to;
    to->parent = parent;
}

// As Bullet does it: down to the leaf nearest the new one, which becomes its sibling; the rotations on
// the way back up keep the tree balanced.
void StillTree::attach(btDbvtNode* leaf) {
    if (!tree_.m_root) {
        tree_.m_root = leaf;
        leaf->parent = nullptr;
        return;
    }
    btDbvtNode* sibling = tree_.m_root;
    while (!sibling->isleaf())
        sibling =
            sibling->childs[Select(leaf->volume, sibling->childs[0]->volume, sibling->childs[1]->volume)];
    btDbvtNode* oldParent = sibling->parent;
    btDbvtNode* parent = makeNode();
    replaceChild(oldParent, sibling, parent);
    parent->childs[0] = sibling;
    parent->childs[1] = leaf;
    sibling->parent = parent;
    leaf->parent = parent;
    // Measured before the walk up, which stops at the first node that did not change: the new node may
    // be the one a detached parent left, holding just the volume it is about to get again.
    refit(parent);
    fixUpward(parent->parent);
}

void StillTree::detach(btDbvtNode* leaf) {
    btDbvtNode* parent = leaf->parent;
    if (!parent) {
        tree_.m_root = nullptr;
        return;
    }
    btDbvtNode* grandparent = parent->parent;
    btDbvtNode* sibling = parent->childs[1 - childIndex(parent, leaf)];
    replaceChild(grandparent, parent, sibling);
    freeNode(parent);
    leaf->parent = nullptr;
    fixUpward(grandparent);
}

// Up to the first node that neither turned nor changed: what is above it is as it was.
void StillTree::fixUpward(btDbvtNode* node) {
    while (node) {
        btDbvtNode* top = balance(node);
        const btDbvtVolume before = top->volume;
        refit(top);
        if (top == node && !NotEqual(before, top->volume) && before.Maxs().w() == top->volume.Maxs().w())
            return;
        node = top->parent;
    }
}

// An AVL rotation where one side is two levels deeper: its child takes the node's place, and the
// deeper of its grandchildren stays with it.
btDbvtNode* StillTree::balance(btDbvtNode* a) {
    if (a->isleaf()) return a;
    btDbvtNode* b = a->childs[0];
    btDbvtNode* c = a->childs[1];
    const int lean = heightOf(c) - heightOf(b);
    if (lean >= -1 && lean <= 1) return a;
    const int up = lean > 1 ? 1 : 0;  // the side that comes up
    btDbvtNode* riser = a->childs[up];
    btDbvtNode* f = riser->childs[0];
    btDbvtNode* g = riser->childs[1];
    replaceChild(a->parent, a, riser);
    riser->childs[0] = a;
    a->parent = riser;
    btDbvtNode* keep = heightOf(f) > heightOf(g) ? f : g;
    btDbvtNode* give = keep == f ? g : f;
    riser->childs[1] = keep;
    a->childs[up] = give;
    give->parent = a;
    refit(a);
    refit(riser);
    return riser;
}

}  // namespace kv
