#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <string>

#include "platform/core/log.h"
#include "platform/physics/bullet_world.h"

namespace kv {

namespace {

// Rays asked to reach infinity stop here, far beyond any stretch of track. Hit distances are worked
// out in each box's own frame, so a long ray costs no precision.
constexpr float longestRay = 1.0e6f;
// A box thinner than this is thickened to it: Bullet needs a volume to collide with.
constexpr float thinnestHalfExtent = 1.0e-4f;
// A body never weighs less than this; Bullet reads mass 0 as "static".
constexpr float lightestMass = 1.0e-7f;

btTransform poseOf(const GameObject& o) {
    return btTransform(toBt(o.rotation()), toBt(o.position()));
}

// An object about to go: itself or a parent is being destroyed.
bool goingAway(const GameObject& o) {
    for (const GameObject* p = &o; p; p = p->parent())
        if (p->destroying()) return true;
    return false;
}

// Bullet damps as v *= (1 - d)^dt. Drag here means v *= 1 / (1 + drag * dt) per step, which for small
// values is the same thing and for large ones still slows the body instead of stopping it dead.
float dampingFor(float drag, float dt) {
    if (!(drag > 0) || !(dt > 0)) return 0.0f;
    return std::clamp(1.0f - std::pow(1.0f + drag * dt, -1.0f / dt), 0.0f, 1.0f);
}

}  // namespace

// ---------------------------------------------------------------- set-up

PhysicsWorld::Impl::Impl() : dispatcher(&config), world(&dispatcher, &broadphase, &solver, &config) {
    // Static boxes keep their bounding boxes until they are moved through syncTransform(); bodies are
    // always active (they never sleep), so Bullet refreshes theirs every step anyway.
    world.setForceUpdateAllAabbs(false);
    world.getPairCache()->setOverlapFilterCallback(&filter);
    world.setGravity(toBt(gravity));
}

PhysicsWorld::Impl::~Impl() {
    shutdown();
}

void PhysicsWorld::Impl::shutdown() {
    // Normally empty: the scene destroys its objects before its systems. Whatever is left is taken
    // out of Bullet here, and its components forget the world, so their own teardown touches nothing.
    const std::vector<Collider*> cs = colliders;
    for (Collider* c : cs) removeCollider(*c);
    parked_.clear();
    const std::vector<RigidBody*> bs = bodies;
    for (RigidBody* rb : bs) removeBody(*rb);
    left_.clear();
    current_.clear();
}

bool PhysicsWorld::Impl::PairFilter::needBroadphaseCollision(btBroadphaseProxy* a,
                                                             btBroadphaseProxy* b) const {
    // The group test keeps static boxes from ever being paired with each other: touching track
    // tiles would otherwise be collided with their neighbours every step.
    if (!(a->m_collisionFilterGroup & b->m_collisionFilterMask)) return false;
    if (!(b->m_collisionFilterGroup & a->m_collisionFilterMask)) return false;
    const PhysicsLink* la = linkOf(static_cast<const btCollisionObject*>(a->m_clientObject));
    const PhysicsLink* lb = linkOf(static_cast<const btCollisionObject*>(b->m_clientObject));
    // A parked box (disabled, kept in Bullet) meets nothing until it comes back.
    const auto parked = [](const PhysicsLink* l) { return l->collider && l->collider->state_->parked; };
    if (parked(la) || parked(lb)) return false;
    return !(la->body && la->body == lb->body);  // a body's triggers ride along; they never meet it
}

bool PhysicsWorld::Impl::inWorld(const Collider::State& s) {
    return !s.parked && (s.placement == Placement::Static || s.placement == Placement::InBody ||
                         s.placement == Placement::Follower);
}

Collider* PhysicsWorld::Impl::colliderOf(const btCollisionObject* object, int childIndex) {
    const PhysicsLink* link = linkOf(object);
    if (!link) return nullptr;
    if (link->collider) return link->collider;
    const btCollisionShape* shape = object->getCollisionShape();
    if (!shape->isCompound()) return nullptr;
    const auto* compound = static_cast<const btCompoundShape*>(shape);
    if (childIndex < 0 || childIndex >= compound->getNumChildShapes()) return nullptr;
    const PhysicsLink* part = linkOf(compound->getChildShape(childIndex));
    return part ? part->collider : nullptr;
}

btTransform PhysicsWorld::Impl::worldPoseOf(const Collider& c) {
    const GameObject& o = c.gameObject();
    const glm::quat r = o.rotation();
    return btTransform(toBt(r), toBt(o.position() + r * (c.center * o.lossyScale())));
}

glm::vec3 PhysicsWorld::Impl::worldHalfExtentsOf(const Collider& c) {
    return glm::max(glm::abs(c.halfExtents() * c.gameObject().lossyScale()), glm::vec3(thinnestHalfExtent));
}

void PhysicsWorld::Impl::makeShape(Collider& c) {
    Collider::State& s = *c.state_;
    s.builtHalfExtents = worldHalfExtentsOf(c);
    // btBoxShape keeps its collision margin inside the given extents, so the box is exactly this size.
    s.shape = std::make_unique<btBoxShape>(toBt(s.builtHalfExtents));
    s.shape->setUserPointer(c.link_.get());
}

// ---------------------------------------------------------------- colliders

void PhysicsWorld::Impl::addCollider(Collider& c) {
    Collider::State& s = *c.state_;
    if (s.world == this && s.parked) {
        // Back before the next step: it only takes its pose (and size and kind) as it is now. It
        // counts as registered anew, as if it had left Bullet, so its pairs sort as they always did.
        s.parked = false;
        s.id = nextId++;
        syncCollider(c);
        return;
    }
    if (s.world) return;
    s.world = this;
    s.id = nextId++;
    s.index = colliders.size();
    colliders.push_back(&c);
    place(c);
}

void PhysicsWorld::Impl::removeCollider(Collider& c) {
    Collider::State& s = *c.state_;
    if (s.world != this) return;
    if (!s.parked) dropPairsOf(c);  // a parked one's overlaps ended when it left
    unregister(c);
}

// A static collider that leaves stays in Bullet for a few steps, parked where it was (no pair and no ray
// sees it), so coming back costs a move of its box, not a new one: recycled track pieces come back a
// few frames after they left. What stays away longer leaves Bullet (releaseLongParked).
void PhysicsWorld::Impl::leaveCollider(Collider& c) {
    Collider::State& s = *c.state_;
    if (s.world != this || s.parked) return;
    if (s.placement != Placement::Static) {
        removeCollider(c);
        return;
    }
    dropPairsOf(c);
    s.parked = true;
    parked_.push_back({Ref<Collider>(c), ++s.parkings, stepCount});
}

void PhysicsWorld::Impl::releaseLongParked() {
    // A recycled piece comes back within a few frames; what stays away longer (slots the new layout
    // does not use, collected gems) is taken out, at most this many a step, so no step pays for a
    // whole piece.
    constexpr std::uint64_t parkedSteps = 12;
    constexpr int perStep = 8;
    int released = 0;
    while (!parked_.empty() && released < perStep && parked_.front().step + parkedSteps <= stepCount) {
        const ParkedEntry e = parked_.front();
        parked_.pop_front();
        Collider* c = e.collider.get();
        if (!c || c->state_->world != this || !c->state_->parked || c->state_->parkings != e.parking)
            continue;
        unregister(*c);
        ++released;
    }
}

// Takes a collider out of Bullet and off the world's list; its overlaps are already dealt with.
void PhysicsWorld::Impl::unregister(Collider& c) {
    Collider::State& s = *c.state_;
    s.parked = false;
    unplace(c);
    Collider* last = colliders.back();
    colliders[s.index] = last;
    last->state_->index = s.index;
    colliders.pop_back();
    s.world = nullptr;
}

void PhysicsWorld::Impl::place(Collider& c) {
    Collider::State& s = *c.state_;
    s.trigger = c.isTrigger;
    RigidBody* rb = c.attachedRigidBody();
    if (!rb) {
        placeStatic(c);
        return;
    }
    s.body = rb;
    c.link_->body = rb;
    rb->body_->colliders.push_back(&c);
    if (rb->body_->world == this)
        attachToBody(c, *rb);
    else
        s.placement = Placement::Waiting;
}

void PhysicsWorld::Impl::placeStatic(Collider& c) {
    Collider::State& s = *c.state_;
    s.body = nullptr;
    c.link_->body = nullptr;
    // What the last static placement left is used again: the same box, or a new shape for a new size.
    if (!s.shape || worldHalfExtentsOf(c) != s.builtHalfExtents) makeShape(c);
    if (!s.object) s.object = std::make_unique<btCollisionObject>();
    btCollisionObject& o = *s.object;
    o.setCollisionShape(s.shape.get());
    o.setWorldTransform(worldPoseOf(c));
    int flags = btCollisionObject::CF_STATIC_OBJECT;
    if (s.trigger) flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    o.setCollisionFlags(flags);
    o.setUserPointer(c.link_.get());
    // Asleep, as a static object that no island wakes; only the game moves it (moveStill).
    o.forceActivationState(ISLAND_SLEEPING);
    addStill(o);
    s.placement = Placement::Static;
}

void PhysicsWorld::Impl::attachToBody(Collider& c, RigidBody& rb) {
    Collider::State& s = *c.state_;
    RigidBody::Body& b = *rb.body_;
    const GameObject& o = c.gameObject();
    if (&o == &rb.gameObject())
        s.local = btTransform(btQuaternion::getIdentity(), toBt(c.center * o.lossyScale()));
    else  // on a child of the body's object: fixed to the body where it is now
        s.local = poseOf(rb.gameObject()).inverse() * worldPoseOf(c);
    makeShape(c);
    if (!s.trigger) {
        b.compound->addChildShape(s.local, s.shape.get());
        b.shapeChanged = true;
        s.placement = Placement::InBody;
        return;
    }
    // A trigger cannot be part of the compound (contact response is per collision object), so it is
    // an object of its own that the step carries to the body's pose.
    s.object = std::make_unique<btCollisionObject>();
    btCollisionObject& f = *s.object;
    f.setCollisionShape(s.shape.get());
    f.setWorldTransform(b.rigid->getWorldTransform() * s.local);
    f.setCollisionFlags(btCollisionObject::CF_KINEMATIC_OBJECT | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    f.setUserPointer(c.link_.get());
    f.forceActivationState(DISABLE_DEACTIVATION);
    world.addCollisionObject(&f, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    s.placement = Placement::Follower;
}

// Takes the collider out of Bullet and off its body's list; it stays registered.
void PhysicsWorld::Impl::unplace(Collider& c) {
    Collider::State& s = *c.state_;
    switch (s.placement) {
        case Placement::Static:
            removeStill(*s.object);
            break;
        case Placement::Follower:
            world.removeCollisionObject(s.object.get());
            break;
        case Placement::InBody: {
            RigidBody::Body& b = *s.body->body_;
            b.compound->removeChildShape(s.shape.get());
            b.shapeChanged = true;
            break;
        }
        case Placement::Waiting:
        case Placement::None:
            break;
    }
    if (s.placement != Placement::Static) {
        s.object.reset();
        s.shape.reset();
    }
    if (s.body) std::erase(s.body->body_->colliders, &c);
    s.body = nullptr;
    c.link_->body = nullptr;
    s.placement = Placement::None;
}

void PhysicsWorld::Impl::syncCollider(Collider& c) {
    Collider::State& s = *c.state_;
    if (s.world != this || s.parked) return;  // a parked one takes its pose when it comes back
    const bool staysStatic =
        s.placement == Placement::Static && c.isTrigger == s.trigger && !c.attachedRigidBody();
    if (!staysStatic) {
        // A part of a body, or a collider that changed kind: place it afresh (pairs are kept).
        unplace(c);
        place(c);
        return;
    }
    // The recycled track piece case: move the box where it is, in place, and refresh its bounding box.
    btCollisionObject& o = *s.object;
    if (worldHalfExtentsOf(c) != s.builtHalfExtents) {
        std::unique_ptr<btBoxShape> old = std::move(s.shape);
        makeShape(c);
        o.setCollisionShape(s.shape.get());
        // Cached contact algorithms were made for the old shape.
        broadphase.getOverlappingPairCache()->cleanProxyFromPairs(o.getBroadphaseHandle(), &dispatcher);
    }
    o.setWorldTransform(worldPoseOf(c));
    moveStill(o);
}

// A static box goes into the broadphase only, as Bullet's own addCollisionObject puts it there, and not
// onto Bullet's list of collision objects: every step walks that list four times over (bounding
// boxes, kinematic state, sleeping, islands), and the track's boxes, which never move between
// recycles and join no island (a static object's island tag stays -1), were most of it. Those walks
// touched every box's memory each step, which a frame after the cache was emptied paid for in full.
// Rays, pairs and contacts reach a box through its broadphase proxy; the static filter group is what
// makes the broadphase keep it among its still boxes.
void PhysicsWorld::Impl::addStill(btCollisionObject& o) {
    btVector3 lo, hi;
    o.getCollisionShape()->getAabb(o.getWorldTransform(), lo, hi);
    o.setBroadphaseHandle(broadphase.createProxy(
        lo, hi, o.getCollisionShape()->getShapeType(), &o, btBroadphaseProxy::StaticFilter,
        btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter, &dispatcher));
}

void PhysicsWorld::Impl::removeStill(btCollisionObject& o) {
    btBroadphaseProxy* proxy = o.getBroadphaseHandle();
    if (!proxy) return;
    broadphase.getOverlappingPairCache()->cleanProxyFromPairs(proxy, &dispatcher);
    broadphase.destroyProxy(proxy, &dispatcher);
    o.setBroadphaseHandle(nullptr);
}

// The bounding box as Bullet's own update makes it for any object: the shape's, widened by the
// contact threshold. Pairs with the moved box are found at the next step.
void PhysicsWorld::Impl::moveStill(btCollisionObject& o) {
    if (o.getBroadphaseHandle()) world.updateSingleAabb(&o);
}

// ---------------------------------------------------------------- bodies

glm::vec3 PhysicsWorld::Impl::gravityFor(const RigidBody& rb) const {
    return rb.useGravity() ? gravity : glm::vec3(0.0f);
}

void PhysicsWorld::Impl::addBody(RigidBody& rb) {
    RigidBody::Body& b = *rb.body_;
    if (b.world) return;
    b.world = this;
    b.link = PhysicsLink{nullptr, &rb};
    b.compound = std::make_unique<btCompoundShape>();
    // Mass and inertia are set by the first refresh, once the parts are in.
    btRigidBody::btRigidBodyConstructionInfo info(1.0f, nullptr, b.compound.get(), btVector3(1, 1, 1));
    b.rigid = std::make_unique<btRigidBody>(info);
    btRigidBody& r = *b.rigid;
    r.setUserPointer(&b.link);
    // Gravity is per body (useGravity), so the world's gravity never overwrites it.
    r.setFlags(r.getFlags() | BT_DISABLE_WORLD_GRAVITY);
    // Never asleep: a vehicle resting on the track must keep reacting to what the game does to it.
    r.forceActivationState(DISABLE_DEACTIVATION);
    const GameObject& o = rb.gameObject();
    r.setCenterOfMassTransform(poseOf(o));
    r.setLinearVelocity(toBt(b.velocity));
    r.setAngularVelocity(toBt(b.angularVelocity));
    b.writtenPosition = o.position();
    b.writtenRotation = o.rotation();
    b.appliedMass = b.appliedDrag = b.appliedAngularDrag = -1.0f;
    b.appliedFreeze = -1;
    b.shapeChanged = true;
    world.addRigidBody(&r, btBroadphaseProxy::DefaultFilter, btBroadphaseProxy::AllFilter);
    bodies.push_back(&rb);

    // Take in the colliders that belong to it: those that waited for it and those that were static
    // until it came.
    for (Collider* c : rb.gameObject().getComponentsInChildren<Collider>(false)) {
        // A parked one (disabled) is placed when it comes back.
        if (c->state_->world != this || c->state_->parked || c->attachedRigidBody() != &rb) continue;
        if (c->state_->body == &rb && c->state_->placement != Placement::Waiting) continue;
        unplace(*c);
        place(*c);
    }
    refreshBody(rb, 0.0f);
}

void PhysicsWorld::Impl::removeBody(RigidBody& rb) {
    RigidBody::Body& b = *rb.body_;
    if (b.world != this) return;
    btRigidBody& r = *b.rigid;
    b.velocity = toGlm(r.getLinearVelocity());
    b.angularVelocity = toGlm(r.getAngularVelocity());
    // Its parts wait for it to come back; their overlaps end.
    for (Collider* c : b.colliders) {
        Collider::State& s = *c->state_;
        dropPairsOf(*c);
        if (s.placement == Placement::Follower) world.removeCollisionObject(s.object.get());
        if (s.placement == Placement::InBody) b.compound->removeChildShape(s.shape.get());
        s.object.reset();
        s.shape.reset();
        s.placement = Placement::Waiting;
    }
    world.removeRigidBody(&r);
    std::erase(bodies, &rb);
    b.rigid.reset();
    b.compound.reset();
    b.world = nullptr;
}

void PhysicsWorld::Impl::releaseParts(RigidBody& rb, bool rehome) {
    const std::vector<Collider*> parts = rb.body_->colliders;
    for (Collider* c : parts) {
        unplace(*c);
        // Without the body they are static, or parts of a body further up; unless they go too.
        if (rehome && !goingAway(c->gameObject())) place(*c);
    }
}

void PhysicsWorld::Impl::updateMass(RigidBody& rb) {
    RigidBody::Body& b = *rb.body_;
    float mass = rb.mass;
    if (!(mass >= lightestMass)) {
        log::warning("RigidBody on '" + rb.gameObject().name + "' has mass " + std::to_string(rb.mass) +
                     "; using " + std::to_string(lightestMass));
        mass = lightestMass;
    }
    btVector3 inertia(0, 0, 0);
    if (b.compound->getNumChildShapes() > 0)
        b.compound->calculateLocalInertia(mass, inertia);
    else
        inertia = btVector3(1, 1, 1) * (mass / 6.0f);  // a unit cube's, so a bare body still turns sanely
    b.rigid->setMassProps(mass, inertia);
    b.rigid->updateInertiaTensor();
    b.appliedMass = rb.mass;
    b.shapeChanged = false;
}

float PhysicsWorld::Impl::massOf(const RigidBody& rb) {
    return rb.mass >= lightestMass ? rb.mass : lightestMass;
}

// Scene code may change a body's fields at any time; Bullet hears of it before the next step.
void PhysicsWorld::Impl::refreshBody(RigidBody& rb, float dt) {
    RigidBody::Body& b = *rb.body_;
    btRigidBody& r = *b.rigid;
    if (rb.mass != b.appliedMass || b.shapeChanged) updateMass(rb);
    if (dt > 0 &&
        (rb.drag != b.appliedDrag || rb.angularDrag != b.appliedAngularDrag || dt != b.dampingStep)) {
        r.setDamping(dampingFor(rb.drag, dt), dampingFor(rb.angularDrag, dt));
        b.appliedDrag = rb.drag;
        b.appliedAngularDrag = rb.angularDrag;
        b.dampingStep = dt;
    }
    if (int(rb.freezeRotation) != b.appliedFreeze) {
        r.setAngularFactor(rb.freezeRotation ? 0.0f : 1.0f);
        b.appliedFreeze = int(rb.freezeRotation);
    }
    r.setGravity(toBt(gravityFor(rb)));
}

// ---------------------------------------------------------------- the step

void PhysicsWorld::Impl::step(float dt) {
    ++stepCount;
    releaseLongParked();
    if (!(dt > 0)) return;
    for (RigidBody* rb : bodies) {
        RigidBody::Body& b = *rb->body_;
        btRigidBody& r = *b.rigid;
        refreshBody(*rb, dt);
        // Moved by other code since the last write-back (the lane runner, a respawn): the body jumps
        // there and keeps its velocity.
        const GameObject& o = rb->gameObject();
        const glm::vec3 p = o.position();
        const glm::quat q = o.rotation();
        if (p != b.writtenPosition || q != b.writtenRotation) {
            r.setCenterOfMassTransform(btTransform(toBt(q), toBt(p)));
            b.writtenPosition = p;
            b.writtenRotation = q;
        }
        if (b.force != glm::vec3(0.0f) || b.acceleration != glm::vec3(0.0f)) {
            r.applyCentralForce(toBt(b.force + b.acceleration * massOf(*rb)));
            b.force = b.acceleration = glm::vec3(0.0f);
        }
        carryFollowers(*rb);
    }

    // One call, one step of dt: no sub-stepping, no interpolation (maxSubSteps 0).
    world.stepSimulation(dt, 0, dt);

    for (RigidBody* rb : bodies) {
        RigidBody::Body& b = *rb->body_;
        const btTransform& t = b.rigid->getWorldTransform();
        GameObject& o = rb->gameObject();
        o.setPosition(toGlm(t.getOrigin()));
        o.setRotation(toGlm(t.getRotation()));
        // Read back rather than keep what was written: under a parent the transform's own round trip
        // may differ in the last bit, and that must not look like a teleport.
        b.writtenPosition = o.position();
        b.writtenRotation = o.rotation();
        // Bullet sizes a body's bounding box before it moves it, from the start pose and the pose the
        // velocity predicted; contacts can end the step elsewhere (a bounce). Ray casts until the next
        // step must find the body where its object now is.
        world.updateSingleAabb(b.rigid.get());
        carryFollowers(*rb);
    }

    collectOverlaps();
    deliver();
}

// Puts a body's trigger parts where the body is.
void PhysicsWorld::Impl::carryFollowers(RigidBody& rb) {
    const btTransform& pose = rb.body_->rigid->getWorldTransform();
    for (Collider* c : rb.body_->colliders) {
        Collider::State& s = *c->state_;
        if (s.placement != Placement::Follower) continue;
        s.object->setWorldTransform(pose * s.local);
        world.updateSingleAabb(s.object.get());
    }
}

// Trigger overlaps as the step's collision pass found them (for the poses the step started from).
void PhysicsWorld::Impl::collectOverlaps() {
    found_.clear();
    const int manifolds = dispatcher.getNumManifolds();
    for (int i = 0; i < manifolds; ++i) {
        const btPersistentManifold* m = dispatcher.getManifoldByIndexInternal(i);
        const btCollisionObject* o0 = m->getBody0();
        const btCollisionObject* o1 = m->getBody1();
        if (!((o0->getCollisionFlags() | o1->getCollisionFlags()) &
              btCollisionObject::CF_NO_CONTACT_RESPONSE))
            continue;
        for (int j = 0; j < m->getNumContacts(); ++j) {
            const btManifoldPoint& pt = m->getContactPoint(j);
            if (pt.getDistance() >= 0) continue;
            // Point indices name the part of a compound; index0 belongs to the manifold's body0.
            Collider* a = colliderOf(o0, pt.m_index0);
            Collider* b = colliderOf(o1, pt.m_index1);
            // A pair made before one side was parked lives on in Bullet; for the game it ended.
            if (a && b && a != b && !a->state_->parked && !b->state_->parked) {
                Pair p;
                const std::uint64_t ia = a->state_->id, ib = b->state_->id;
                if (ia < ib)
                    p = Pair{ia, ib, a, b};
                else
                    p = Pair{ib, ia, b, a};
                found_.push_back(p);
            }
            break;
        }
    }
    // Sorted by registration ids, not by the order Bullet happens to keep: the calls come in an order
    // that depends only on what the game did.
    std::sort(found_.begin(), found_.end());
    found_.erase(std::unique(found_.begin(), found_.end()), found_.end());
}

void PhysicsWorld::Impl::dropPairsOf(Collider& c) {
    std::erase_if(current_, [&](const Pair& p) {
        if (p.a != &c && p.b != &c) return false;
        left_.push_back(LeftPair{Ref<Collider>(p.a), Ref<Collider>(p.b)});
        return true;
    });
}

bool PhysicsWorld::Impl::stillPaired(const Pair& p) const {
    const Collider::State& a = *p.a->state_;
    const Collider::State& b = *p.b->state_;
    return a.world == this && b.world == this && a.id == p.lo && b.id == p.hi && inWorld(a) && inWorld(b);
}

// Calls follow the usual engine convention: onTriggerEnter on the first step of an overlap,
// onTriggerStay on every later step while it lasts (not on the first), onTriggerExit on the first
// step without it. A collider that leaves the world (disabled, deactivated, taken off its body) ends
// its overlaps: both sides hear onTriggerExit at the next step if both colliders still exist; a pair
// whose collider was destroyed in between ends without a call, as there is nothing left to name.
void PhysicsWorld::Impl::deliver() {
    events_.clear();
    std::size_t i = 0, j = 0;
    while (i < current_.size() || j < found_.size()) {
        if (j == found_.size() || (i < current_.size() && current_[i] < found_[j])) {
            events_.push_back(Event{Call::Exit, current_[i++]});
        } else if (i == current_.size() || found_[j] < current_[i]) {
            events_.push_back(Event{Call::Enter, found_[j++]});
        } else {
            events_.push_back(Event{Call::Stay, found_[j]});
            ++i, ++j;
        }
    }
    current_.swap(found_);

    // Handlers may deactivate, destroy or add anything: every list below is a copy or is indexed,
    // and each pair is checked again just before it is told.
    leftScratch_.clear();
    std::swap(left_, leftScratch_);
    for (const LeftPair& l : leftScratch_) {
        Collider* a = l.a.get();
        Collider* b = l.b.get();
        if (!a || !b) continue;
        tell(Call::Exit, *a, *b);
        tell(Call::Exit, *b, *a);
    }
    leftScratch_.clear();

    for (std::size_t k = 0; k < events_.size(); ++k) {
        const Event e = events_[k];
        if (e.call != Call::Exit && !stillPaired(e.pair)) continue;
        tell(e.call, *e.pair.a, *e.pair.b);
        tell(e.call, *e.pair.b, *e.pair.a);
    }
}

void PhysicsWorld::Impl::tell(Call call, Collider& self, Collider& other) {
    GameObject& o = self.gameObject();
    tellObject(o, call, other);
    // A part of a body on a child object: the body's object hears of it as well.
    if (RigidBody* rb = self.state_->body; rb && &rb->gameObject() != &o)
        tellObject(rb->gameObject(), call, other);
}

void PhysicsWorld::Impl::tellObject(GameObject& object, Call call, Collider& other) {
    // Indexed, not iterated: a handler may add components (growing the object's list) or even run
    // physics calls that use this scratch list further up.
    const std::size_t start = callScratch_.size();
    for (const auto& c : object.components()) callScratch_.push_back(c.get());
    const std::size_t end = callScratch_.size();
    for (std::size_t k = start; k < end; ++k) {
        Component* c = callScratch_[k];
        if (!c->isActiveAndEnabled()) continue;
        switch (call) {
            case Call::Enter:
                c->onTriggerEnter(other);
                break;
            case Call::Stay:
                c->onTriggerStay(other);
                break;
            case Call::Exit:
                c->onTriggerExit(other);
                break;
        }
    }
    callScratch_.resize(start);
}

// ---------------------------------------------------------------- ray casts

// Bullet's own ray test sees boxes through its collision margin, as boxes with rounded edges: hits
// near an edge come back deeper than the face, and a ray straight down the seam between two touching
// track tiles misses both. Every collider here is a box, so the broadphase finds the candidates and
// each box is cut exactly (slab test in the box's own frame).
struct PhysicsWorld::Impl::RayQuery : btBroadphaseRayCallback {
    RayQuery(const btVector3& from, const btVector3& dir, float length, LayerMask mask, bool hitTriggers)
        : from(from), dir(dir), length(length), best(length), mask(mask), hitTriggers(hitTriggers) {
        for (int k = 0; k < 3; ++k) {
            m_rayDirectionInverse[k] = dir[k] == 0 ? BT_LARGE_FLOAT : 1.0f / dir[k];
            m_signs[k] = m_rayDirectionInverse[k] < 0.0f;
        }
        m_lambda_max = length;
    }

    bool accepts(const Collider& c) const {
        const int layer = c.gameObject().layer;
        if (layer < 0 || layer > 31 || !(layerBit(layer) & mask)) return false;
        return !c.state_->parked && (hitTriggers || !c.state_->trigger);
    }

    bool process(const btBroadphaseProxy* proxy) override {
        return processObject(static_cast<const btCollisionObject*>(proxy->m_clientObject));
    }

    bool processObject(const btCollisionObject* object) {
        const PhysicsLink* link = linkOf(object);
        if (!link) return true;
        if (link->collider) {
            tryBox(*link->collider, object->getWorldTransform());
            return true;
        }
        const auto* compound = static_cast<const btCompoundShape*>(object->getCollisionShape());
        for (int i = 0; i < compound->getNumChildShapes(); ++i)
            if (const PhysicsLink* part = linkOf(compound->getChildShape(i)); part && part->collider)
                tryBox(*part->collider, object->getWorldTransform() * compound->getChildTransform(i));
        return true;
    }

    void tryBox(Collider& c, const btTransform& pose) {
        if (!accepts(c)) return;
        const btMatrix3x3& basis = pose.getBasis();
        const btVector3 o = (from - pose.getOrigin()) * basis;  // v * M is the transpose times v
        const btVector3 d = dir * basis;
        const glm::vec3& h = c.state_->builtHalfExtents;
        float tNear = -BT_LARGE_FLOAT, tFar = BT_LARGE_FLOAT;
        int axis = -1;
        for (int k = 0; k < 3; ++k) {
            if (d[k] == 0) {
                if (o[k] < -h[k] || o[k] > h[k]) return;  // parallel to this slab and outside it
                continue;
            }
            float t1 = (-h[k] - o[k]) / d[k], t2 = (h[k] - o[k]) / d[k];
            if (t1 > t2) std::swap(t1, t2);
            if (t1 > tNear) tNear = t1, axis = k;
            tFar = std::min(tFar, t2);
            if (tNear > tFar) return;
        }
        // A ray that starts inside a box does not hit it (the vehicle's probes start inside its own
        // box); one that starts on the surface and goes in hits it at distance 0.
        if (axis < 0 || tNear < 0 || tNear > best) return;
        if (tNear == best && collider && c.state_->id > collider->state_->id) return;  // ties: the older one
        best = tNear;
        collider = &c;
        btVector3 n(0, 0, 0);
        n[axis] = d[axis] > 0 ? -1.0f : 1.0f;
        normal = basis * n;
    }

    btVector3 from, dir;
    float length, best;
    LayerMask mask;
    bool hitTriggers;
    Collider* collider = nullptr;
    btVector3 normal{0, 0, 0};
};

std::optional<RayHit> PhysicsWorld::Impl::raycast(const glm::vec3& origin, const glm::vec3& direction,
                                                  float maxDistance, LayerMask mask, bool hitTriggers) const {
    const float length2 = glm::dot(direction, direction);
    if (!(length2 > 0) || !std::isfinite(length2) || !(maxDistance > 0) || mask == 0) return std::nullopt;
    const glm::vec3 dir = direction / std::sqrt(length2);
    const float length = std::min(maxDistance, longestRay);
    RayQuery query(toBt(origin), toBt(dir), length, mask, hitTriggers);
    // The candidate search is widened a little, so a ray along a box's face reaches the exact test
    // instead of being dropped by the bounding box test's rounding.
    const btVector3 slack(1e-3f, 1e-3f, 1e-3f);
    const btVector3 from = toBt(origin), to = toBt(origin + dir * length);
    // The broadphase's walk changes nothing in the world.
    const_cast<StillGridBroadphase&>(broadphase).rayTest(from, to, query, -slack, slack);
    if (!query.collider) return std::nullopt;
    RayHit hit;
    hit.collider = query.collider;
    hit.object = &query.collider->gameObject();
    hit.distance = query.best;
    hit.point = origin + dir * hit.distance;
    hit.normal = toGlm(query.normal);
    return hit;
}

// ---------------------------------------------------------------- PhysicsWorld

PhysicsWorld::PhysicsWorld(Scene& scene) : scene_(scene), impl_(std::make_unique<Impl>()) {}

PhysicsWorld::~PhysicsWorld() {
    impl_->shutdown();
}

void PhysicsWorld::setGravity(const glm::vec3& g) {
    impl_->gravity = g;
    impl_->world.setGravity(toBt(g));
    for (RigidBody* rb : impl_->bodies) rb->body_->rigid->setGravity(toBt(impl_->gravityFor(*rb)));
}

glm::vec3 PhysicsWorld::gravity() const {
    return impl_->gravity;
}

std::optional<RayHit> PhysicsWorld::raycast(const glm::vec3& origin, const glm::vec3& direction,
                                            float maxDistance, LayerMask mask, bool hitTriggers) const {
    return impl_->raycast(origin, direction, maxDistance, mask, hitTriggers);
}

void PhysicsWorld::fixedStep(float dt) {
    impl_->step(dt);
}

std::size_t PhysicsWorld::colliderCount() const {
    return static_cast<std::size_t>(
        std::count_if(impl_->colliders.begin(), impl_->colliders.end(),
                      [](const Collider* c) { return Impl::inWorld(*c->state_); }));
}

std::size_t PhysicsWorld::bodyCount() const {
    return impl_->bodies.size();
}

namespace {
std::array<std::string, 32>& layerNames() {
    static std::array<std::string, 32> names;
    return names;
}
}  // namespace

void nameLayer(int layer, std::string_view name) {
    assert(layer >= 0 && layer < 32);
    layerNames()[static_cast<std::size_t>(layer)] = std::string(name);
}

int layerNamed(std::string_view name) {
    if (name.empty()) return -1;
    const auto& names = layerNames();
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == name) return static_cast<int>(i);
    return -1;
}

LayerMask layerMaskNamed(std::string_view name) {
    const int layer = layerNamed(name);
    return layer < 0 ? 0 : layerBit(layer);
}

}  // namespace kv
