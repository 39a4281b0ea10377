/*
 * Turns a camera and a viewport into the eye a frame is drawn with. The pose from viewFrom comes
 * first, since eyeView derives the axes, the matrix and the bend axis from it; bent and clip then
 * place world points using that result.
 */
#include "platform/render/eye_view.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include <glm/gtc/matrix_transform.hpp>

#include "platform/render/render.h"
#include "platform/shake/camera_shaker.h"

namespace kv {

namespace {
const PropertyId curveValueId = propertyId("_CurveValue");
}

glm::vec3 EyeView::bent(glm::vec3 world, float bend) const {
    // The axis is level, so a point's height does not count. Squared, the distance bends alike
    // before and behind: bend 0.01 at 20 units drops the point by 4.
    const float ahead = glm::dot(world - position, bendAxis);
    world.y -= bend * ahead * ahead;
    return world;
}

glm::vec4 EyeView::clip(glm::vec3 world, float bend) const {
    return viewProjection * glm::vec4(bent(world, bend), 1.0f);
}

std::pair<glm::vec3, glm::quat> viewFrom(const GameObject& eye) {
    // A shaker with applyToTransform set is passed over: the object's own pose is used.
    if (const CameraShaker* shaker = eye.getComponent<CameraShaker>();
        shaker && shaker->isActiveAndEnabled() && !shaker->applyToTransform)
        return {shaker->viewPosition(), shaker->viewRotation()};
    return {eye.position(), eye.rotation()};
}

EyeView eyeView(const Camera& camera, glm::ivec2 viewport) {
    EyeView e;
    std::tie(e.position, e.rotation) = viewFrom(camera.gameObject());
    e.forward = e.rotation * glm::vec3(0, 0, 1);
    e.up = e.rotation * glm::vec3(0, 1, 0);
    e.right = e.rotation * glm::vec3(1, 0, 0);
    // A height of 0 counts as 1, which avoids dividing by zero.
    e.aspect = static_cast<float>(viewport.x) / static_cast<float>(std::max(viewport.y, 1));
    e.fieldOfView = glm::radians(camera.verticalFieldOfView(e.aspect));
    e.nearClip = std::max(camera.nearClip, 1e-3f);
    // Keeps far beyond near, whose difference the projection divides by: near 0.3 with far 0.1
    // gives 0.6.
    e.farClip = std::max(camera.farClip, e.nearClip * 2);
    // View space keeps the world's axes (x right, y up, z forward), and the left-handed projection
    // maps +z into the screen, so nothing is mirrored.
    const glm::mat4 view =
        glm::mat4_cast(glm::conjugate(e.rotation)) * glm::translate(glm::mat4(1.0f), -e.position);
    e.viewProjection = glm::perspectiveLH_NO(e.fieldOfView, e.aspect, e.nearClip, e.farClip) * view;
    const glm::vec3 level(e.forward.x, 0.0f, e.forward.z);
    // Looking straight up or down leaves nothing to normalize, so world +z stands in.
    e.bendAxis = glm::length(level) > 1e-3f ? glm::normalize(level) : glm::vec3(0, 0, 1);
    return e;
}

float rendererBend(const Renderer& renderer) {
    if (renderer.sharedMaterials.empty() || !renderer.sharedMaterials.front()) return 0;
    const Material& m = *renderer.sharedMaterials.front();
    return m.shader && m.shader->curved ? m.getFloat(curveValueId) : 0.0f;
}

}  // namespace kv
