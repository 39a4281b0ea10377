#pragma once
// Keeps the broadphase's tree of still boxes balanced.
//
// Bullet puts a box into its tree by walking down to the leaf nearest it and never rebalances. The track
// adds its boxes at its far end and takes them away at the near end, so the tree grew into a chain dozens
// of levels deep, and every box coming on, and the step's search of the moving things against the still
// ones, went down that chain. Here boxes go in and come out with the rotations of an AVL tree (each inner
// node's height kept in its volume's unused fourth lane), so the tree stays about log2(boxes) deep. The
// nodes are Bullet's own, made and freed as Bullet makes and frees them, and Bullet walks the tree as before.
//
// Every box of the tree must come and go through this class (Bullet's own taking out of a leaf between
// beforeRemove and afterRemove); a tree changed behind its back stays valid, only less well balanced.
#include <BulletCollision/BroadphaseCollision/btDbvt.h>

namespace kv {

class StillTree {
public:
    explicit StillTree(btDbvt& tree) : tree_(tree) {}
    StillTree(const StillTree&) = delete;
    StillTree& operator=(const StillTree&) = delete;

    // A new leaf holding `data`, put in its place.
    btDbvtNode* insert(const btDbvtVolume& volume, void* data);
    // A leaf of the tree that moved: it takes its new volume and a new place (the node stays the same).
    void move(btDbvtNode* leaf, const btDbvtVolume& volume);
    // Around Bullet's own removal of a leaf (btDbvt::remove, or a proxy destroyed): what to pass to
    // afterRemove, which rebalances the leaf's former ancestors.
    btDbvtNode* beforeRemove(btDbvtNode* leaf);
    void afterRemove(btDbvtNode* from);

    // Levels below the root (0 for a tree of one leaf or none).
    int height() const;

private:
    static int heightOf(const btDbvtNode* node);
    static void refit(btDbvtNode* node);
    btDbvtNode* makeNode();
    void freeNode(btDbvtNode* node);
    void attach(btDbvtNode* leaf);
    void detach(btDbvtNode* leaf);
    void replaceChild(btDbvtNode* parent, btDbvtNode* from, btDbvtNode* to);
    // Rebalances, refits and re-measures every node from `node` up to the root.
    void fixUpward(btDbvtNode* node);
    btDbvtNode* balance(btDbvtNode* node);

    btDbvt& tree_;
};

}  // namespace kv
