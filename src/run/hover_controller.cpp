/*
 * Casts a ray straight down on each update and pushes the body up according to the distance to the
 * ground layer.
 */
#include "run/hover_controller.h"

#include <algorithm>

#include "platform/core/log.h"

namespace kv {

void HoverController::start() {
    rb = getComponent<RigidBody>();
    if (!rb) log::error("HoverController: RigidBody component not found on the player's object");
}

void HoverController::Hover() {
    if (!rb) return;
    auto hit = scene().system<PhysicsWorld>().raycast(gameObject().position(), {0, -1, 0},
                                                      PhysicsWorld::infinity, groundLayer);
    if (!hit) return;
    const float ratio = hit->distance / 5;
    // At 2 units the ratio is 0.4, leaving 60 percent of hoverForce.
    const float factor = ratio < 0 ? 1.0f : 1.0f - std::min(ratio, 1.0f);
    rb->addForce({0, hoverForce * factor, 0}, ForceMode::Force);
}

}  // namespace kv
