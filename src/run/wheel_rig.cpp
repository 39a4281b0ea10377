#include "run/wheel_rig.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "run/main_player.h"

namespace kv {

void WheelController::RotateWheels() {
    const float step = deltaTime() * 300;
    for (auto& wheel : hoverWheels) {
        if (!wheel) continue;
        GameObject* spinner = wheel->child(0);
        if (!spinner) continue;
        // Turning the yaw of its angles, without the round trip through them (two arc tangents and an
        // arc sine per wheel per frame): yaw comes last in their order, so it is a turn about up.
        spinner->setLocalRotation(glm::angleAxis(glm::radians(step), glm::vec3(0, 1, 0)) *
                                  spinner->localRotation());
    }
}

void WheelController::TiltWheel(std::string_view animatorParameter, float value) {
    const bool roll = animatorParameter == VariableNames::horizontalParameter;
    const bool pitch = animatorParameter == VariableNames::verticalParameter;
    if (!roll && !pitch) return;
    for (auto& wheel : hoverWheels) {
        if (!wheel) continue;
        glm::vec3 e = wheel->localEulerAngles();
        (roll ? e.z : e.x) = -value;
        wheel->setLocalEulerAngles(e);
    }
}

void WheelController::TiltWheelBoost(float value) {
    for (auto& wheel : hoverWheels) {
        if (!wheel) continue;
        glm::vec3 e = wheel->localEulerAngles();
        e.x = value;
        wheel->setLocalEulerAngles(e);
    }
}

void HoverWheel::SetTiltLeft(bool v) {
    tiltLeft = v;
    if (v) tiltRight = false;
}

void HoverWheel::SetTiltRight(bool v) {
    tiltRight = v;
    if (v) tiltLeft = false;
}

void HoverWheel::update() {
    const float dt = deltaTime();
    if (tiltLeft)
        tiltAngle = std::clamp(tiltAngle - tiltSpeed * dt, -45.0f, 45.0f);
    else if (tiltRight)
        tiltAngle = std::clamp(tiltAngle + tiltSpeed * dt, -45.0f, 45.0f);
    else
        tiltAngle = 0;
    gameObject().setLocalEulerAngles({0, 0, tiltAngle});
}

}  // namespace kv
