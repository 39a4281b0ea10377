/*
 * Keeps a body's motion usable in and out of the simulation: while a Bullet body exists,
 * velocities are read from and written to it, otherwise they live in plain fields. Enabling adds
 * the body to the scene's physics world; disabling or destroying it takes it out. Forces either
 * build up in the body's totals or change the velocity at once.
 */
#include "platform/physics/bullet_world.h"

namespace kv {

RigidBody::RigidBody() : body_(std::make_unique<Body>()) {}

// A copy is a new body at rest; it takes the original's settings, not its motion.
RigidBody::RigidBody(const RigidBody& other)
    : ComponentOf(other),
      mass(other.mass),
      drag(other.drag),
      angularDrag(other.angularDrag),
      freezeRotation(other.freezeRotation),
      body_(std::make_unique<Body>()),
      useGravity_(other.useGravity_) {}

RigidBody::~RigidBody() {
    if (body_->world) body_->world->removeBody(*this);
    // body_->world may be null here, so the physics world is reached through the first attached
    // collider instead.
    if (!body_->colliders.empty()) body_->colliders.front()->state_->world->releaseParts(*this, false);
}

void RigidBody::setUseGravity(bool on) {
    useGravity_ = on;
    // The world is dereferenced only when a Bullet body exists; without one, just the flag is
    // kept.
    if (body_->rigid) body_->rigid->setGravity(toBt(body_->world->gravityFor(*this)));
}

glm::vec3 RigidBody::velocity() const {
    return body_->rigid ? toGlm(body_->rigid->getLinearVelocity()) : body_->velocity;
}

void RigidBody::setVelocity(const glm::vec3& v) {
    if (body_->rigid)
        body_->rigid->setLinearVelocity(toBt(v));
    else
        body_->velocity = v;
}

glm::vec3 RigidBody::angularVelocity() const {
    return body_->rigid ? toGlm(body_->rigid->getAngularVelocity()) : body_->angularVelocity;
}

void RigidBody::setAngularVelocity(const glm::vec3& w) {
    if (body_->rigid)
        body_->rigid->setAngularVelocity(toBt(w));
    else
        body_->angularVelocity = w;
}

void RigidBody::addForce(const glm::vec3& force, ForceMode mode) {
    switch (mode) {
        case ForceMode::Force:
            // Summed only, so repeated calls add up and velocity() does not change here.
            body_->force += force;
            break;
        case ForceMode::Acceleration:
            body_->acceleration += force;
            break;
        case ForceMode::Impulse:
            // Immediate: where massOf gives 2, an impulse of 10 adds 5 to the velocity.
            setVelocity(velocity() + force / PhysicsWorld::Impl::massOf(*this));
            break;
        case ForceMode::VelocityChange:
            setVelocity(velocity() + force);
            break;
    }
}

void RigidBody::addRelativeForce(const glm::vec3& localForce, ForceMode mode) {
    // A simulated body turns the force by Bullet's rotation, not the game object's.
    const glm::quat r =
        body_->rigid ? toGlm(body_->rigid->getWorldTransform().getRotation()) : gameObject().rotation();
    addForce(r * localForce, mode);
}

void RigidBody::onEnable() {
    scene().system<PhysicsWorld>().impl_->addBody(*this);
}

void RigidBody::onDisable() {
    if (body_->world) body_->world->removeBody(*this);
}

void RigidBody::onDestroy() {
    if (body_->world) body_->world->removeBody(*this);
    // Its colliders stay in the scene: they become static, or parts of a body further up.
    if (!body_->colliders.empty()) body_->colliders.front()->state_->world->releaseParts(*this, true);
}

}  // namespace kv
