#include "platform/physics/still_grid_broadphase.h"

#include <algorithm>
#include <cmath>

#include <BulletCollision/BroadphaseCollision/btDispatcher.h>
#include <LinearMath/btAabbUtil2.h>

namespace kv {

StillGridBroadphase::~StillGridBroadphase() {
    // Normally empty: the world takes its objects out first.
    for (Proxy* p : moving_) delete p;
    for (auto& [s, list] : stretches_)
        for (const Entry& e : list)
            if (stretchOf(e.lo.z()) == s) delete e.proxy;
    for (const Entry& e : longBoxes_) delete e.proxy;
}

// Held within a range a long long holds (a box reaching past it counts as long); a bound that is not a
// number gets the lowest stretch, where it touches nothing, as no comparison with it holds.
long long StillGridBroadphase::stretchOf(float z) {
    constexpr float farthest = 1.0e15f;
    const float s = std::floor(z / stretch);
    if (!(s > -farthest)) return -static_cast<long long>(farthest);
    if (!(s < farthest)) return static_cast<long long>(farthest);
    return static_cast<long long>(s);
}

bool StillGridBroadphase::touch(const btVector3& aLo, const btVector3& aHi, const btVector3& bLo,
                                const btVector3& bHi) {
    return aLo.x() <= bHi.x() && bLo.x() <= aHi.x() && aLo.y() <= bHi.y() && bLo.y() <= aHi.y() &&
           aLo.z() <= bHi.z() && bLo.z() <= aHi.z();
}

btBroadphaseProxy* StillGridBroadphase::createProxy(const btVector3& aabbMin, const btVector3& aabbMax,
                                                    int /*shapeType*/, void* userPtr,
                                                    int collisionFilterGroup, int collisionFilterMask,
                                                    btDispatcher* /*dispatcher*/) {
    auto* p = new Proxy;
    p->m_clientObject = userPtr;
    p->m_collisionFilterGroup = collisionFilterGroup;
    p->m_collisionFilterMask = collisionFilterMask;
    p->m_aabbMin = aabbMin;
    p->m_aabbMax = aabbMax;
    p->m_uniqueId = ++lastId_;
    p->still = (collisionFilterGroup & btBroadphaseProxy::StaticFilter) != 0;
    if (p->still) {
        addStill(*p);
    } else {
        p->slot = moving_.size();
        moving_.push_back(p);
    }
    return p;
}

void StillGridBroadphase::destroyProxy(btBroadphaseProxy* proxy, btDispatcher* dispatcher) {
    auto* p = static_cast<Proxy*>(proxy);
    pairs_.removeOverlappingPairsContainingProxy(p, dispatcher);
    if (p->still) {
        removeStill(*p);
    } else {
        Proxy* last = moving_.back();
        moving_[p->slot] = last;
        last->slot = p->slot;
        moving_.pop_back();
    }
    delete p;
}

void StillGridBroadphase::setAabb(btBroadphaseProxy* proxy, const btVector3& aabbMin,
                                  const btVector3& aabbMax, btDispatcher* /*dispatcher*/) {
    auto* p = static_cast<Proxy*>(proxy);
    if (p->still) removeStill(*p);
    p->m_aabbMin = aabbMin;
    p->m_aabbMax = aabbMax;
    if (p->still) addStill(*p);
}

void StillGridBroadphase::getAabb(btBroadphaseProxy* proxy, btVector3& aabbMin, btVector3& aabbMax) const {
    aabbMin = proxy->m_aabbMin;
    aabbMax = proxy->m_aabbMax;
}

void StillGridBroadphase::addStill(Proxy& p) {
    const long long first = stretchOf(p.m_aabbMin.z()), last = stretchOf(p.m_aabbMax.z());
    const Entry e{p.m_aabbMin, p.m_aabbMax, &p};
    if (isLong(first, last)) {
        longBoxes_.push_back(e);
    } else {
        for (long long s = first; s <= last; ++s) stretches_[s].push_back(e);
    }
    ++stillCount_;
}

// By the bounds it was added with, which its proxy holds until setAabb has taken it out.
void StillGridBroadphase::removeStill(Proxy& p) {
    const auto drop = [&p](std::vector<Entry>& list) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].proxy == &p) {
                list[i] = list.back();
                list.pop_back();
                return;
            }
    };
    const long long first = stretchOf(p.m_aabbMin.z()), last = stretchOf(p.m_aabbMax.z());
    if (isLong(first, last)) {
        drop(longBoxes_);
    } else {
        for (long long s = first; s <= last; ++s) {
            const auto it = stretches_.find(s);
            if (it == stretches_.end()) continue;
            drop(it->second);
            if (it->second.empty()) stretches_.erase(it);
        }
    }
    --stillCount_;
}

template <class Visit>
void StillGridBroadphase::visitStill(long long first, long long last, Visit&& visit) const {
    for (const Entry& e : longBoxes_) visit(e, first);
    if (last - first < static_cast<long long>(stretches_.size())) {
        for (long long s = first; s <= last; ++s)
            if (const auto it = stretches_.find(s); it != stretches_.end())
                for (const Entry& e : it->second) visit(e, s);
    } else {  // a query along the track: it reaches into more stretches than there are boxes in
        for (const auto& [s, list] : stretches_)
            if (s >= first && s <= last)
                for (const Entry& e : list) visit(e, s);
    }
}

// New pairs in the order the moving things came and their stretches lie along z; then every pair
// whose boxes no longer touch ends, from the back of Bullet's list, which fills a gap from its end.
void StillGridBroadphase::calculateOverlappingPairs(btDispatcher* dispatcher) {
    for (Proxy* m : moving_) {
        const long long first = stretchOf(m->m_aabbMin.z()), last = stretchOf(m->m_aabbMax.z());
        visitStill(first, last, [&](const Entry& e, long long s) {
            // A box in several stretches is paired in the first one that both reach into.
            if (!isLong(stretchOf(e.lo.z()), stretchOf(e.hi.z())) &&
                s != std::max(first, stretchOf(e.lo.z())))
                return;
            if (touch(m->m_aabbMin, m->m_aabbMax, e.lo, e.hi)) pairs_.addOverlappingPair(m, e.proxy);
        });
    }
    for (std::size_t i = 0; i < moving_.size(); ++i)
        for (std::size_t j = i + 1; j < moving_.size(); ++j) {
            Proxy* a = moving_[i];
            Proxy* b = moving_[j];
            if (touch(a->m_aabbMin, a->m_aabbMax, b->m_aabbMin, b->m_aabbMax))
                pairs_.addOverlappingPair(a, b);
        }
    btBroadphasePairArray& list = pairs_.getOverlappingPairArray();
    for (int i = list.size() - 1; i >= 0; --i) {
        btBroadphaseProxy* a = list[i].m_pProxy0;
        btBroadphaseProxy* b = list[i].m_pProxy1;
        if (!touch(a->m_aabbMin, a->m_aabbMax, b->m_aabbMin, b->m_aabbMax))
            pairs_.removeOverlappingPair(a, b, dispatcher);
    }
}

void StillGridBroadphase::rayTest(const btVector3& rayFrom, const btVector3& rayTo,
                                  btBroadphaseRayCallback& rayCallback, const btVector3& aabbMin,
                                  const btVector3& aabbMax) {
    // As Bullet's broadphases take them: the bounds of a box swept along the ray, so each proxy's
    // bounding box grows by the box's far corners.
    const auto crosses = [&](const btVector3& lo, const btVector3& hi) {
        const btVector3 bounds[2] = {lo - aabbMax, hi - aabbMin};
        btScalar enter = 0;
        return btRayAabb2(rayFrom, rayCallback.m_rayDirectionInverse, rayCallback.m_signs, bounds, enter, 0,
                          rayCallback.m_lambda_max);
    };
    for (Proxy* m : moving_)
        if (crosses(m->m_aabbMin, m->m_aabbMax)) rayCallback.process(m);
    // A still box grown so is crossed only where its own z reaches into the ray's, moved by the box's.
    const long long first = stretchOf(std::min(rayFrom.z(), rayTo.z()) + aabbMin.z());
    const long long last = stretchOf(std::max(rayFrom.z(), rayTo.z()) + aabbMax.z());
    visitStill(first, last, [&](const Entry& e, long long) {
        if (crosses(e.lo, e.hi)) rayCallback.process(e.proxy);
    });
}

void StillGridBroadphase::aabbTest(const btVector3& aabbMin, const btVector3& aabbMax,
                                   btBroadphaseAabbCallback& callback) {
    for (Proxy* m : moving_)
        if (touch(m->m_aabbMin, m->m_aabbMax, aabbMin, aabbMax)) callback.process(m);
    const long long first = stretchOf(aabbMin.z()), last = stretchOf(aabbMax.z());
    visitStill(first, last, [&](const Entry& e, long long s) {
        if (!isLong(stretchOf(e.lo.z()), stretchOf(e.hi.z())) && s != std::max(first, stretchOf(e.lo.z())))
            return;
        if (touch(e.lo, e.hi, aabbMin, aabbMax)) callback.process(e.proxy);
    });
}

void StillGridBroadphase::getBroadphaseAabb(btVector3& aabbMin, btVector3& aabbMax) const {
    aabbMin.setValue(-BT_LARGE_FLOAT, -BT_LARGE_FLOAT, -BT_LARGE_FLOAT);
    aabbMax.setValue(BT_LARGE_FLOAT, BT_LARGE_FLOAT, BT_LARGE_FLOAT);
    bool any = false;
    const auto grow = [&](const btVector3& lo, const btVector3& hi) {
        if (!any) {
            aabbMin = lo;
            aabbMax = hi;
            any = true;
            return;
        }
        aabbMin.setMin(lo);
        aabbMax.setMax(hi);
    };
    for (const Proxy* m : moving_) grow(m->m_aabbMin, m->m_aabbMax);
    for (const Entry& e : longBoxes_) grow(e.lo, e.hi);
    for (const auto& [s, list] : stretches_)
        for (const Entry& e : list) grow(e.lo, e.hi);
}

}  // namespace kv
