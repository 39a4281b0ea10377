#include "garage/garage_presentation.h"

#include <algorithm>

#include "platform/anim/animator.h"
#include "platform/core/engine.h"
#include "platform/input/input.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"

namespace kv {

bool TouchRotate::IsTouchOnObject(glm::vec2 touchPosition) const {
    Camera* camera = scene().findComponent<Camera>(false);
    PhysicsWorld* physics = scene().findSystem<PhysicsWorld>();
    const LayerMask mask = layerMaskNamed(layerName);
    if (!camera || !physics || mask == 0) return false;
    const Ray ray = camera->screenPointToRay(touchPosition, Input::current().screenSize());
    const auto hit = physics->raycast(ray.origin, ray.direction, PhysicsWorld::infinity, mask);
    // The very object, not a child of it: a child's collider belongs to something else on show.
    return hit && hit->object == &gameObject();
}

void TouchRotate::update() {
    const Input& input = Input::current();
    if (input.touchCount() == 0) return;
    const Touch& touch = input.touch(0);
    switch (touch.phase) {
        case TouchPhase::Began:
            if (IsTouchOnObject(touch.position)) {
                isRotating = true;
                touchStart = glm::vec3(touch.position, 0.0f);
            }
            break;
        case TouchPhase::Moved:
        case TouchPhase::Stationary: {
            if (!isRotating) break;
            GameObject& o = gameObject();
            const float delta = touch.position.x - touchStart.x;  // one pixel asks for one degree
            const glm::vec3 euler = o.eulerAngles();
            const float yaw = std::clamp(euler.y + delta, minRotation, maxRotation);
            const glm::quat from = o.rotation();
            glm::quat target = quatFromEuler({euler.x, yaw, euler.z});
            if (glm::dot(from, target) < 0.0f) target = -target;  // the short way round
            const float t = std::clamp(deltaTime() * rotationSpeed, 0.0f, 1.0f);
            o.setRotation(glm::normalize(from * (1.0f - t) + target * t));
            touchStart = glm::vec3(touch.position, 0.0f);
            break;
        }
        case TouchPhase::Ended:
            isRotating = false;
            break;
        case TouchPhase::Cancelled:
            break;  // a drag in progress stays in progress
    }
}

bool GyroRotate::EnableGyro() {
    return Input::current().gyroRotationRate().has_value();
}

void GyroRotate::update() {
    if (!gyroEnabled) return;
    const std::optional<glm::vec3> rate = Input::current().gyroRotationRate();
    if (!rate) return;  // the gyroscope went away: hold still
    GameObject& o = gameObject();
    const glm::vec3 euler = o.eulerAngles();
    const float dt = deltaTime();
    // The input model counts in degrees per second already; the object turns against the device.
    const float target = std::clamp(euler.y - rate->y * dt, 0.0f, 10.0f);
    const float t = std::clamp(rotationSmoothness * dt, 0.0f, 1.0f);
    o.setEulerAngles({euler.x, euler.y + (target - euler.y) * t, euler.z});
}

void CameraAnimator::MoveCamera() {
    allowed = true;
    if (anim) anim->setTrigger(shiftTrigger);
}

void CameraAnimator::PlayMove() {
    if (!move_.running()) move_ = startRoutine(MoveObject());
}

Routine CameraAnimator::MoveObject() {
    if (!allowed) co_return;
    GameObject& rig = gameObject();
    if (moveSpeed <= 0.0f) {
        // A rig that cannot move would never get back: it goes back to depth 0 at once.
        allowed = false;
        rig.setPosition({rig.position().x, rig.position().y, 0.0f});
        co_return;
    }
    while (moveTo && rig.position().z > moveTo->position().z) {
        rig.translate({0.0f, 0.0f, -2.0f * moveSpeed * deltaTime()});
        co_await nextFrame();
    }
    while (rig.position().z < 0.0f) {
        rig.translate({0.0f, 0.0f, moveSpeed * deltaTime()});
        co_await nextFrame();
    }
    allowed = false;
    const glm::vec3 from = startFrom ? startFrom->position() : rig.position();
    rig.setPosition({from.x, from.y, 0.0f});
}

}  // namespace kv
