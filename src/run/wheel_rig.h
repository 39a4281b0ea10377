#pragma once
// The vehicle's hover wheels: they spin all the time and tilt with lane changes, jumps, drops and
// boosts.
#include <string_view>
#include <vector>

#include "platform/core/scene_object.h"

namespace kv {

class WheelController : public ComponentOf<WheelController> {
public:
    std::vector<Ref<GameObject>> hoverWheels;  // each with at least one child, the spinning part

    void RotateWheels();
    void TiltWheel(std::string_view animatorParameter, float value);
    void TiltWheelBoost(float value);
    void update() override { RotateWheels(); }
};

class HoverWheel : public ComponentOf<HoverWheel> {
public:
    float tiltSpeed = 10;  // degrees per second
    float tiltAngle = 0;   // within -45..45
    bool tiltLeft = false;
    bool tiltRight = false;

    void SetTiltLeft(bool v);
    void SetTiltRight(bool v);
    void update() override;
};

}  // namespace kv
