/*
 * Passes a collider's life-cycle events on to the physics world. Enabling registers it through the
 * scene; every later call goes through state_->world and does nothing while that is null, so a
 * collider may outlive its world or never enter one.
 */
#include "platform/physics/bullet_world.h"

namespace kv {

Collider::Collider() : link_(std::make_unique<PhysicsLink>()), state_(std::make_unique<State>()) {
    // The link points back at its own collider, so each constructor makes a fresh one.
    link_->collider = this;
}

// A copy is a new collider: it shares nothing in Bullet with the original.
Collider::Collider(const Collider& other)
    : Component(other),
      isTrigger(other.isTrigger),
      center(other.center),
      link_(std::make_unique<PhysicsLink>()),
      state_(std::make_unique<State>()) {
    link_->collider = this;
}

Collider::~Collider() {
    if (state_->world) state_->world->removeCollider(*this);
}

RigidBody* Collider::attachedRigidBody() const {
    // Starts at the collider's own object and climbs, so the nearest body wins.
    for (const GameObject* o = &gameObject(); o; o = o->parent())
        if (RigidBody* rb = o->getComponent<RigidBody>()) return rb;
    return nullptr;
}

void Collider::syncTransform() {
    if (state_->world) state_->world->syncCollider(*this);
}

void Collider::onEnable() {
    scene().system<PhysicsWorld>().impl_->addCollider(*this);
}

void Collider::onDisable() {
    if (state_->world) state_->world->leaveCollider(*this);
}

void Collider::onDestroy() {
    if (state_->world) state_->world->removeCollider(*this);
}

}  // namespace kv
