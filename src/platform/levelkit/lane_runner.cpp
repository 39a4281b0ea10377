#include "platform/levelkit/lane_runner.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/physics/physics.h"

namespace kv {

int LaneRunner::clampLane(int lane) const {
    return std::clamp(lane, 1, std::max(laneCount, 1));
}

int LaneRunner::lane() const {
    return clampLane(lane_ == 0 ? startLane : lane_);
}

void LaneRunner::setLane(int lane) {
    lane_ = clampLane(lane);
}

float LaneRunner::laneCenterX(int lane) const {
    const float middle = (static_cast<float>(std::max(laneCount, 1)) + 1.0f) * 0.5f;
    return (static_cast<float>(clampLane(lane)) - middle) * laneWidth;
}

void LaneRunner::beginMove(int toLane) {
    fromX_ = x_;
    movingTo_ = toLane;
    progress_ = x_ == laneCenterX(toLane) ? 1.0f : 0.0f;
}

void LaneRunner::awake() {
    // The runner starts in its lane: the scene's x for the object is only a placeholder.
    lane_ = lane();
    movingTo_ = lane_;
    progress_ = 1;
    GameObject& o = gameObject();
    glm::vec3 p = o.position();
    x_ = laneCenterX(lane_);
    z_ = p.z;
    p.x = x_;
    o.setPosition(p);
}

void LaneRunner::start() {
    // Placement done by others after awake (a spawner, the scene's own set-up) counts.
    syncFromTransform();
}

void LaneRunner::syncFromTransform() {
    const glm::vec3 p = gameObject().position();
    x_ = p.x;
    z_ = p.z;
    beginMove(lane());
}

void LaneRunner::resetToStart() {
    lane_ = clampLane(startLane);
    movingTo_ = lane_;
    progress_ = 1;
    x_ = laneCenterX(lane_);
    z_ = 0;
    gameObject().setPosition({x_, startHeight, 0.0f});
    // A vehicle restarted while falling would otherwise carry its fall into the first step.
    if (RigidBody* body = getComponent<RigidBody>()) {
        body->setVelocity(glm::vec3(0.0f));
        body->setAngularVelocity(glm::vec3(0.0f));
    }
}

void LaneRunner::update() {
    if (!follow) {
        wasFollowing_ = false;
        return;
    }
    if (!wasFollowing_) {
        // Whatever moved the object while the runner was paused (a revival, a restart) wins.
        wasFollowing_ = true;
        syncFromTransform();
    }
    const float dt = deltaTime();
    const int target = lane();
    if (target != movingTo_) beginMove(target);  // a new move starts from wherever x is now

    const float toX = laneCenterX(movingTo_);
    if (progress_ < 1.0f && laneSwitchSpeed > 0.0f) {
        progress_ += dt * laneSwitchSpeed;
        // Summing frame times leaves a rounding error; a move a millionth short of its end is done.
        if (progress_ > 1.0f - 1e-5f) progress_ = 1.0f;
    }
    if (progress_ >= 1.0f)
        x_ = toX;
    else
        x_ = fromX_ + (toX - fromX_) * laneCurve.evaluate(progress_);
    z_ += followSpeed * dt;

    GameObject& o = gameObject();
    glm::vec3 p = o.position();
    p.x = x_;
    p.z = z_;
    o.setPosition(p);
}

}  // namespace kv
