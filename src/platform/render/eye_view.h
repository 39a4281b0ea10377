#pragma once
// The eye the window draws the scene from, worked out on the CPU: where the camera (or a shake's
// view of it) stands and looks, the view-projection for a viewport, and where the curved shaders put
// a world point. The GL backend draws with exactly these, so a tool or a test that asks where
// something lands on the screen gets the answer the player's eyes get.
#include <utility>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace kv {

class Camera;
class GameObject;
class Renderer;

struct EyeView {
    glm::vec3 position{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};
    glm::vec3 forward{0, 0, 1}, up{0, 1, 0}, right{1, 0, 0};
    glm::vec3 bendAxis{0, 0, 1};  // the view's forward made level: "ahead" for the bend
    float fieldOfView = 0;        // vertical, radians
    float aspect = 1;
    float nearClip = 0.3f, farClip = 600;
    glm::mat4 viewProjection{1.0f};

    // A world point where a curved shader with this bend draws it: dropped by bend x ahead^2, ahead
    // being its distance along bendAxis from the eye (a negative bend lifts). The vertex stage does
    // the same sum.
    glm::vec3 bent(glm::vec3 world, float bend) const;
    // The bent point in clip space.
    glm::vec4 clip(glm::vec3 world, float bend) const;
};

// Where the eye stands and looks: the camera's own place, or a shake's view of it when the shake
// moves the view rather than the camera.
std::pair<glm::vec3, glm::quat> viewFrom(const GameObject& eye);

// The camera's eye on a viewport of this many pixels (both above 0).
EyeView eyeView(const Camera& camera, glm::ivec2 viewport);

// The bend a renderer is drawn with: its first material's "_CurveValue" on a curved shader, else 0.
float rendererBend(const Renderer& renderer);

}  // namespace kv
