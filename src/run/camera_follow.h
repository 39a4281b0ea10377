#pragma once
// The run camera: trails the vehicle from behind and above, easing into place and turning toward it.
#include <glm/glm.hpp>

#include "platform/core/scene_object.h"

namespace kv {

class BackgroundColorLerp;
class Camera;

class CameraFollow : public ComponentOf<CameraFollow> {
public:
    Ref<GameObject> player;
    float followDistance = 5;
    float smoothSpeed = 0.125f;
    float rotationSpeed = 0.125f;
    glm::vec3 offset{0.0f, 2.0f, -5.0f};
    glm::vec3 rotationOffset{0.0f};
    Ref<BackgroundColorLerp> colorChange;
    Ref<Camera> camera;
    bool startCamera = false;
    // Game seconds before following begins. At 0 the camera starts in its place behind the vehicle
    // (already settled and turned toward it) and follows from the first step.
    float startDelay = 1;

    void start() override;
    void fixedUpdate() override;
    void startCameraNow() { startCamera = true; }
    void FollowPlayer();
    // Puts the camera where following settles: at the desired point, looking along the look vector.
    void SnapToPlayer();
};

}  // namespace kv
