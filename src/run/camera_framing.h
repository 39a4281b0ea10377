#pragma once
// Frames the run for the screen's shape: on a wide screen the camera follows close behind the
// vehicle; on a tall one (a phone held upright) it follows from further back and higher up with a
// narrower view across, so all three lanes fill the width and the picture is not stretched from top
// to bottom. Shapes in between blend the two.
#include <glm/glm.hpp>

#include "platform/core/scene_object.h"

namespace kv {

class Camera;
class CameraFollow;

class CameraFraming : public ComponentOf<CameraFraming> {
public:
    Ref<CameraFollow> follow;
    Ref<Camera> camera;
    float wideAspect = 1.3f;  // width / height from which the wide framing holds
    float tallAspect = 0.6f;  // and up to which the tall one does
    glm::vec3 wideOffset{0.0f, 4.4f, -5.0f};
    glm::vec3 tallOffset{0.0f, 7.5f, -10.0f};
    // The tall framing looks further down: the screen's height shows track, not sky.
    glm::vec3 wideRotationOffset{0.0f, -0.75f, 0.0f};
    glm::vec3 tallRotationOffset{0.0f, -1.8f, 0.0f};
    // Degrees across that the camera never shows less of, however narrow the screen.
    float wideHorizontalFov = 72;
    float tallHorizontalFov = 50;

    // Before the camera takes its place, and whenever the window changes shape.
    void awake() override { apply(); }
    void update() override { apply(); }
    // 0 for a wide screen, 1 for a tall one.
    float tallness(float aspect) const;

private:
    void apply();
};

}  // namespace kv
