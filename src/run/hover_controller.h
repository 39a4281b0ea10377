#pragma once
// Lifts a rigid body above the ground by a force that falls from hoverForce at the ground to nothing
// at 5 units.
#include "platform/core/scene_object.h"
#include "platform/physics/physics.h"

namespace kv {

class HoverController : public ComponentOf<HoverController> {
public:
    float hoverForce = 10;
    LayerMask groundLayer = 0;
    Ref<RigidBody> rb;

    void start() override;
    void update() override { Hover(); }
    void Hover();
};

}  // namespace kv
