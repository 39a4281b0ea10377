// The physics components' tables in the field registry.
#include "platform/core/component_fields.h"
#include "platform/physics/physics.h"

namespace kv {

// Binds field names to members of RigidBody and BoxCollider, giving the numeric ones bounds.
void registerPhysicsFields() {
    // useGravity_ is private, so it goes through its getter and setter, not a member pointer.
    fieldsOf<RigidBody>("RigidBody")
        .field("mass", &RigidBody::mass, {0.001, 100000})
        .field("drag", &RigidBody::drag, {0, 1000})
        .field("angularDrag", &RigidBody::angularDrag, {0, 1000})
        .field("freezeRotation", &RigidBody::freezeRotation)
        .property<bool>(
            "useGravity", [](const RigidBody& b) { return b.useGravity(); },
            [](RigidBody& b, const bool& on) { b.setUseGravity(on); });
    // These write plain members, so a placed collider keeps its old box until syncTransform().
    // Size 0 is allowed: makeShape raises the half extent to 1e-4.
    fieldsOf<BoxCollider>("BoxCollider")
        .field("isTrigger", &BoxCollider::isTrigger)
        .field("center", &BoxCollider::center)
        .field("size", &BoxCollider::size, {0, 100000});
}

}  // namespace kv
