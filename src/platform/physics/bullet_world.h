#pragma once
// Inside the physics layer: the Bullet objects behind colliders and rigid bodies, and the world that
// steps them. Only the physics .cpp files include this; game code sees physics.h alone.
#include <cmath>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <vector>

#include <btBulletDynamicsCommon.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "platform/core/object.h"
#include "platform/physics/physics.h"
#include "platform/physics/still_grid_broadphase.h"

namespace kv {

// The typed link from a Bullet object back to the component it stands for. Every collision object,
// every rigid body and every shape inside a body's compound carries one as its user pointer; linkOf()
// is the only place that turns Bullet's user pointer back into it.
struct PhysicsLink {
    Collider* collider = nullptr;  // null for a rigid body's own object (its parts are in the compound)
    RigidBody* body = nullptr;     // the body the collider moves with; null for a static collider
};

inline PhysicsLink* linkOf(const btCollisionObject* object) {
    return static_cast<PhysicsLink*>(object->getUserPointer());
}
inline PhysicsLink* linkOf(const btCollisionShape* shape) {
    return static_cast<PhysicsLink*>(shape->getUserPointer());
}

inline btVector3 toBt(const glm::vec3& v) {
    return {v.x, v.y, v.z};
}
inline glm::vec3 toGlm(const btVector3& v) {
    return {v.x(), v.y(), v.z()};
}
inline btQuaternion toBt(const glm::quat& q) {
    return {q.x, q.y, q.z, q.w};
}
inline glm::quat toGlm(const btQuaternion& q) {
    return {q.w(), q.x(), q.y(), q.z()};
}

// Where a registered collider lives in Bullet.
enum class Placement {
    None,      // not registered (disabled, inactive, destroyed)
    Static,    // its own static collision object
    InBody,    // a child shape of its rigid body's compound
    Follower,  // a trigger on a body: its own collision object, carried to the body's pose every step
    Waiting,   // its rigid body is out of the world; it comes back with the body
};

struct Collider::State {
    PhysicsWorld::Impl* world = nullptr;  // set from onEnable to onDisable; cleared if the world goes first
    Placement placement = Placement::None;
    // A static one that is disabled: out of the world, its Bullet object kept for a few steps in case
    // it comes back (see PhysicsWorld::Impl::leaveCollider).
    bool parked = false;
    std::uint64_t parkings = 0;  // times it was parked: tells a stale entry of the parked queue
    std::size_t index = 0;       // its place in the world's list of colliders
    std::uint64_t id = 0;        // registration order in the world; trigger pairs are sorted by it
    bool trigger = false;        // isTrigger as it was when the collider was placed
    RigidBody* body = nullptr;   // the body it belongs to (InBody, Follower, Waiting)
    btTransform local = btTransform::getIdentity();  // pose relative to the body (InBody, Follower)
    glm::vec3 builtHalfExtents{0.0f};                // world-size half extents `shape` was made with
    // A static one keeps its shape and object while it is out of the world (None), so placing it
    // again, as every recycled track piece does, makes neither anew; any other placement makes its own.
    std::unique_ptr<btBoxShape> shape;
    std::unique_ptr<btCollisionObject> object;  // Static and Follower only (and kept, see above)
};

struct RigidBody::Body {
    PhysicsLink link;
    PhysicsWorld::Impl* world = nullptr;  // set while the body is in the world
    std::unique_ptr<btCompoundShape> compound;
    std::unique_ptr<btRigidBody> rigid;
    // Every registered collider that belongs to this body, in the order they joined it.
    std::vector<Collider*> colliders;

    // Kept while the body is out of the world, and taken up when it enters.
    glm::vec3 velocity{0.0f};
    glm::vec3 angularVelocity{0.0f};
    // Continuous pushes gathered since the last step, world axes; the next step applies and clears them.
    glm::vec3 force{0.0f};
    glm::vec3 acceleration{0.0f};

    // The object's pose as the last write-back left it: anything else at the next step is a teleport.
    glm::vec3 writtenPosition{0.0f};
    glm::quat writtenRotation{1.0f, 0.0f, 0.0f, 0.0f};

    // What Bullet was last given, so the per-step refresh only touches what changed.
    float appliedMass = -1.0f;
    float appliedDrag = -1.0f;
    float appliedAngularDrag = -1.0f;
    float dampingStep = 0.0f;
    int appliedFreeze = -1;    // -1: not yet given
    bool shapeChanged = true;  // the compound gained or lost a part: inertia must be recomputed
};

struct PhysicsWorld::Impl {
    explicit Impl();
    ~Impl();
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    // --- colliders
    void addCollider(Collider& c);
    // Out of the world at once (destroyed).
    void removeCollider(Collider& c);
    // Out of the world for the game at once (disabled or deactivated): its overlaps end, rays, pairs
    // and counts skip it. A static box keeps its Bullet object (parked) for a few steps, and coming
    // back by then only moves it: a recycled track piece goes inactive and comes back over the next
    // frames, and taking its hundred boxes out of Bullet and building them anew was most of that work.
    void leaveCollider(Collider& c);
    void syncCollider(Collider& c);
    // --- bodies
    void addBody(RigidBody& rb);
    void removeBody(RigidBody& rb);
    // Frees the colliders that belonged to a body that goes away; with `rehome` they are placed again
    // (static, or parts of a body further up), else they stay out of Bullet until re-enabled.
    void releaseParts(RigidBody& rb, bool rehome);
    glm::vec3 gravityFor(const RigidBody& rb) const;
    static float massOf(const RigidBody& rb);

    void step(float dt);
    std::optional<RayHit> raycast(const glm::vec3& origin, const glm::vec3& direction, float maxDistance,
                                  LayerMask mask, bool hitTriggers) const;
    void shutdown();

    // The collider behind a Bullet object; `childIndex` picks the part of a body's compound.
    static Collider* colliderOf(const btCollisionObject* object, int childIndex);
    static bool inWorld(const Collider::State& s);
    // The collider's box in world space: its object's pose moved by `center` (scaled with the object).
    static btTransform worldPoseOf(const Collider& c);
    static glm::vec3 worldHalfExtentsOf(const Collider& c);
    struct RayQuery;

    // Pairs pass the broadphase when their filter groups allow it and they are not parts of one body.
    struct PairFilter : btOverlapFilterCallback {
        bool needBroadphaseCollision(btBroadphaseProxy* a, btBroadphaseProxy* b) const override;
    };

    // A trigger overlap between two colliders, keyed by their registration ids (lo < hi).
    struct Pair {
        std::uint64_t lo = 0, hi = 0;
        Collider* a = nullptr;  // the one with id lo
        Collider* b = nullptr;
        bool operator<(const Pair& o) const { return lo != o.lo ? lo < o.lo : hi < o.hi; }
        bool operator==(const Pair& o) const { return lo == o.lo && hi == o.hi; }
    };
    enum class Call { Enter, Stay, Exit };
    struct Event {
        Call call;
        Pair pair;
    };
    // A pair that ended because one side left the world; told at the next step if both still exist.
    struct LeftPair {
        Ref<Collider> a, b;
    };

private:
    // Bullet's default pools hold 4096 contact manifolds and 4096 pair algorithms, 3.6 MB cleared
    // when a scene's world is made (a fifth of the work of loading the menu scene). A run has a few
    // dozen pairs at a time; past the pools Bullet takes memory from the heap, as before.
    static btDefaultCollisionConstructionInfo poolSizes() {
        btDefaultCollisionConstructionInfo info;
        info.m_defaultMaxPersistentManifoldPoolSize = 256;
        info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
        return info;
    }

    void place(Collider& c);
    void unplace(Collider& c);
    void placeStatic(Collider& c);
    void makeShape(Collider& c);
    void attachToBody(Collider& c, RigidBody& rb);
    void refreshBody(RigidBody& rb, float dt);
    void carryFollowers(RigidBody& rb);
    void updateMass(RigidBody& rb);
    void dropPairsOf(Collider& c);
    void unregister(Collider& c);
    void collectOverlaps();
    void deliver();
    bool stillPaired(const Pair& p) const;
    void tell(Call call, Collider& self, Collider& other);
    void tellObject(GameObject& object, Call call, Collider& other);
    void releaseLongParked();
    // Static boxes live in the broadphase alone (see physics_world.cpp).
    void addStill(btCollisionObject& o);
    void removeStill(btCollisionObject& o);
    void moveStill(btCollisionObject& o);

public:
    // Declaration order is construction order: each Bullet part is built from the ones above it and
    // destroyed before them.
    btDefaultCollisionConfiguration config{poolSizes()};
    btCollisionDispatcher dispatcher;
    PairFilter filter;
    StillGridBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world;
    glm::vec3 gravity{0.0f, -9.81f, 0.0f};

    std::uint64_t nextId = 1;
    std::uint64_t stepCount = 0;
    std::vector<Collider*> colliders;  // registered (parked ones too), in no particular order
    std::vector<RigidBody*> bodies;    // in the world, in the order they entered

private:
    std::vector<Pair> current_;   // overlaps after the last step, sorted
    std::vector<Pair> found_;     // scratch for the step being finished
    std::vector<Event> events_;   // scratch
    std::vector<LeftPair> left_;  // pairs ended by a collider leaving, waiting for the next step
    std::vector<LeftPair> leftScratch_;
    std::vector<Component*> callScratch_;
    // Static boxes in the order they were parked; those still away after a few steps leave Bullet, a
    // few a step, so the broadphase does not fill with the track's unused boxes behind the runner.
    struct ParkedEntry {
        Ref<Collider> collider;
        std::uint64_t parking = 0;  // its parkings count when this entry was made
        std::uint64_t step = 0;
    };
    std::deque<ParkedEntry> parked_;
};

}  // namespace kv
