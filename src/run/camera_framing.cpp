/*
 * Turns the screen's shape into a blend factor on each update and overwrites the follow
 * component's two offsets and the camera's fitAspect with the result, so values set there by hand
 * do not last.
 */
#include "run/camera_framing.h"

#include <algorithm>
#include <cmath>

#include "platform/input/input.h"
#include "platform/render/render.h"
#include "run/camera_follow.h"

namespace kv {

float CameraFraming::tallness(float aspect) const {
    if (!(wideAspect > tallAspect)) return aspect < wideAspect ? 1.0f : 0.0f;
    // With the defaults, an aspect of 0.95 gives 0.35 / 0.7 = 0.5, halfway between the framings.
    return std::clamp((wideAspect - aspect) / (wideAspect - tallAspect), 0.0f, 1.0f);
}

void CameraFraming::apply() {
    const glm::vec2 screen = Input::current().screenSize();
    if (screen.x <= 0 || screen.y <= 0) return;
    const float t = tallness(screen.x / screen.y);
    if (follow) {
        follow->offset = glm::mix(wideOffset, tallOffset, t);
        follow->rotationOffset = glm::mix(wideRotationOffset, tallRotationOffset, t);
    }
    if (camera) {
        // The camera keeps the view across of this aspect on any narrower screen.
        const float across = wideHorizontalFov + (tallHorizontalFov - wideHorizontalFov) * t;
        const float up = std::tan(glm::radians(std::clamp(camera->fieldOfView, 1.0f, 179.0f)) * 0.5f);
        // An aspect is the ratio of the half-angle tangents, across over up.
        camera->fitAspect = std::tan(glm::radians(std::clamp(across, 1.0f, 179.0f)) * 0.5f) / up;
    }
}

}  // namespace kv
