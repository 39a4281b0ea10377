/*
 * Moves the run camera in fixed steps toward a point behind the player and turns it along a look
 * vector. With a startDelay the camera stays where it is until the delay has passed; otherwise
 * start snaps it into place first. Once following, each step also gives the background and the fog
 * the same colour.
 */
#include "run/camera_follow.h"

#include <algorithm>

#include <glm/gtc/quaternion.hpp>

#include "menus/ambient_colour.h"
#include "platform/core/engine.h"
#include "platform/render/render.h"

namespace kv {

void CameraFollow::start() {
    startCamera = false;
    if (startDelay > 0) {
        invoke([this] { startCameraNow(); }, startDelay);
        return;
    }
    SnapToPlayer();
    startCameraNow();
}

void CameraFollow::SnapToPlayer() {
    if (!player) return;
    GameObject& cam = gameObject();
    const glm::vec3 target = player->position() + offset;
    // The offset is in world axes, while followDistance runs along the player's forward. With the
    // defaults and a player facing +z, the camera sits 10 units behind and 2 above.
    const glm::vec3 desired = target - player->forward() * followDistance;
    cam.setPosition(desired);
    const glm::vec3 look = rotationOffset + (target - desired) * 0.5f;
    if (glm::length(look) >= 1e-6f)
        cam.setRotation(glm::quatLookAtLH(glm::normalize(look), glm::vec3(0, 1, 0)));
}

void CameraFollow::fixedUpdate() {
    if (!startCamera || !player) return;
    FollowPlayer();
    if (colorChange) {
        if (camera) camera->backgroundColor = colorChange->newColor;
        scene().system<RenderWorld>().fogColor = colorChange->newColor;
    }
}

void CameraFollow::FollowPlayer() {
    const float dt = deltaTime();
    GameObject& cam = gameObject();
    const glm::vec3 target = player->position() + offset;
    const glm::vec3 desired = target - player->forward() * followDistance;
    const glm::vec3 now = cam.position();
    // The factor is the share of the remaining gap closed in this step: smoothSpeed 8 and a 0.02 s
    // step close 16 percent. The clamp prevents overshooting.
    const glm::vec3 moved = glm::mix(now, desired, std::clamp(smoothSpeed * dt, 0.0f, 1.0f));
    cam.setPosition(moved);
    const glm::vec3 look = rotationOffset + (target - moved) * 0.5f;
    // A vector this short has no usable direction to normalize, so the old rotation stays.
    if (glm::length(look) < 1e-6f) return;
    // Forward is +z: the rotation that looks along `look` with world up.
    const glm::quat wanted = glm::quatLookAtLH(glm::normalize(look), glm::vec3(0, 1, 0));
    cam.setRotation(glm::slerp(cam.rotation(), wanted, std::clamp(rotationSpeed * dt, 0.0f, 1.0f)));
}

}  // namespace kv
