#pragma once
// The broadphase of a world of many still boxes strung out along z (the track) and a few moving
// things (the vehicle and what rides on it), behind Bullet's public broadphase interface.
//
// A box whose filter group is the static one is still: it sits in a grid of stretches of z, found by
// the stretches a query reaches into; it moves only when the game moves it (a recycled track piece),
// and costs one grid update then. Everything else is moving and sits in a plain list. Each step pairs
// every moving thing with the still boxes of its stretches and with the other moving things; two
// still boxes are never paired (the world's filter refuses them anyway). A pair lasts while the two
// bounding boxes touch and ends at the first step they do not.
//
// Bullet's tree broadphase puts each box in by walking to the nearest leaf, and its own tidying
// re-inserts only a few leaves a step; a track added at its far end and taken away at its near end
// grew it into a chain dozens of levels deep, which every box coming on, every step's pair search and
// every ray walked down. Used as it comes (either way of colliding, any share of re-insertions a
// step) it made the run's frame a third dearer than this grid, and a recycled row's step two and a
// half to four times; its sweep and prune made the frame nearly twice as dear, needs the world's
// bounds fixed in advance, and rounds every box to them, which changes when pairs begin and so how a
// run plays.
#include <cstddef>
#include <unordered_map>
#include <vector>

#include <BulletCollision/BroadphaseCollision/btBroadphaseInterface.h>
#include <BulletCollision/BroadphaseCollision/btBroadphaseProxy.h>
#include <BulletCollision/BroadphaseCollision/btOverlappingPairCache.h>

namespace kv {

class StillGridBroadphase : public btBroadphaseInterface {
public:
    StillGridBroadphase() = default;
    ~StillGridBroadphase() override;
    StillGridBroadphase(const StillGridBroadphase&) = delete;
    StillGridBroadphase& operator=(const StillGridBroadphase&) = delete;

    btBroadphaseProxy* createProxy(const btVector3& aabbMin, const btVector3& aabbMax, int shapeType,
                                   void* userPtr, int collisionFilterGroup, int collisionFilterMask,
                                   btDispatcher* dispatcher) override;
    void destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) override;
    void setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin, const btVector3& aabbMax,
                 btDispatcher* dispatcher) override;
    void getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const override;
    // Every proxy whose bounding box the ray crosses within the callback's m_lambda_max (the callback's
    // direction inverse and signs filled in by the caller), each box grown for a cast box from aabbMin
    // to aabbMax as Bullet's broadphases grow it. A still box that reaches into two stretches may be
    // offered twice.
    void rayTest(const btVector3& rayFrom, const btVector3& rayTo, btBroadphaseRayCallback& rayCallback,
                 const btVector3& aabbMin = btVector3(0, 0, 0),
                 const btVector3& aabbMax = btVector3(0, 0, 0)) override;
    // Every proxy whose bounding box touches the given one, each once.
    void aabbTest(const btVector3& aabbMin, const btVector3& aabbMax,
                  btBroadphaseAabbCallback& callback) override;
    void calculateOverlappingPairs(btDispatcher* dispatcher) override;
    btOverlappingPairCache* getOverlappingPairCache() override { return &pairs_; }
    const btOverlappingPairCache* getOverlappingPairCache() const override { return &pairs_; }
    void getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const override;
    void printStats() override {}

    std::size_t stillCount() const { return stillCount_; }
    std::size_t movingCount() const { return moving_.size(); }

private:
    struct Proxy : btBroadphaseProxy {
        bool still = false;
        std::size_t slot = 0;  // a moving one's place in moving_
    };
    // A still box as its stretches hold it: its bounds beside it, so a search reads one array.
    struct Entry {
        btVector3 lo, hi;
        Proxy* proxy;
    };
    static constexpr float stretch = 10.0f;  // world units of z a stretch covers (a track cell)
    static constexpr long long widest = 64;  // stretches a box reaches over before it counts as long

    static long long stretchOf(float z);
    static bool isLong(long long first, long long last) { return !(last - first < widest); }
    static bool touch(const btVector3& aLo, const btVector3& aHi, const btVector3& bLo, const btVector3& bHi);
    void addStill(Proxy& p);
    void removeStill(Proxy& p);
    // Every still box of the stretches from `first` to `last` and every long one; a box in two of
    // them comes once per stretch.
    template <class Visit>
    void visitStill(long long first, long long last, Visit&& visit) const;

    btHashedOverlappingPairCache pairs_;
    std::vector<Proxy*> moving_;
    std::unordered_map<long long, std::vector<Entry>> stretches_;
    std::vector<Entry> longBoxes_;
    std::size_t stillCount_ = 0;
    int lastId_ = 0;  // proxies are numbered as Bullet's own broadphases number them: 1, 2, ...
};

}  // namespace kv
