#pragma once
// Staging of the vehicle on show: a showcase the player turns with a finger that starts on it, a
// slight turn that follows the device's gyroscope, and the camera rig's "shift" move at each browse.
// Euler angles are degrees, each read in 0..360.
#include <glm/glm.hpp>

#include "platform/core/scene_object.h"

namespace kv {

class Animator;

// Turns its object about the vertical axis while a drag that began on it lasts. The object needs a
// collider of its own on the physics layer "Rotate".
class TouchRotate : public ComponentOf<TouchRotate> {
public:
    static constexpr const char* layerName = "Rotate";

    float rotationSpeed = 1;  // interpolation factor per second toward the finger's yaw
    float minRotation = 0;    // yaw limits, degrees
    float maxRotation = 30;

    bool IsTouchOnObject(glm::vec2 touchPosition) const;
    bool rotating() const { return isRotating; }
    void update() override;

private:
    bool isRotating = false;
    glm::vec3 touchStart{0.0f};  // the finger at the drag's previous step
};

// Turns its object within 0..10 degrees of yaw as the device turns; inactive for the whole scene
// where there is no gyroscope.
class GyroRotate : public ComponentOf<GyroRotate> {
public:
    float rotationSmoothness = 5;  // interpolation factor per second

    bool EnableGyro();
    bool gyroActive() const { return gyroEnabled; }
    void start() override { gyroEnabled = EnableGyro(); }
    void update() override;

private:
    bool gyroEnabled = false;
};

// On the camera rig (the main camera's parent). A browse press fires the animation's "shift"
// trigger; the rig's scripted move backs it off to `moveTo`'s depth and brings it back to depth 0.
class CameraAnimator : public ComponentOf<CameraAnimator> {
public:
    static constexpr const char* shiftTrigger = "shift";

    Ref<GameObject> moveTo;
    Ref<GameObject> startFrom;  // the rig itself, from start-up
    float moveSpeed = 2;        // world units per second back to depth 0; backing off is twice as fast
    bool allowed = false;       // a move was asked for and has not finished
    Ref<Animator> anim;

    void start() override { startFrom = gameObject(); }
    void MoveCamera();
    Routine MoveObject();
    // Bound to the end of the "shift" animation: runs the move unless one is under way.
    void PlayMove();

private:
    RoutineHandle move_;
};

}  // namespace kv
