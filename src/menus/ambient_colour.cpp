/*
 * Drifts the sky's colour through a looping list and copies it to a light and to the materials of
 * following objects. BackgroundColorLerp publishes each frame's colour in newColor, which
 * ColorChangeObjects reads.
 */
#include "menus/ambient_colour.h"

#include <algorithm>

#include "platform/core/engine.h"
#include "platform/core/log.h"

namespace kv {

void BackgroundColorLerp::start() {
    if (!skyboxMaterial) {
        log::error("Skybox Material not assigned!");
        // update uses the material unchecked, so it must not run without one.
        setEnabled(false);
        return;
    }
    if (targetColors.size() > 1) {
        targetColor = targetColors[static_cast<std::size_t>(currentIndex)];
    } else {
        log::error("At least two colors are required!");
        setEnabled(false);
    }
}

void BackgroundColorLerp::update() {
    // A share of the remaining distance, so the drift slows near its target; the clamp stops a
    // long frame from overshooting.
    const float t = std::clamp(lerpSpeed * deltaTime(), 0.0f, 1.0f);
    const Color c = newColor + (targetColor - newColor) * t;
    skyboxMaterial->setColor("_ColorB", c);
    newColor = skyboxMaterial->getColor("_ColorB");
    if (light) light->color = newColor;
    if (glm::distance(skyboxMaterial->getColor("_ColorB"), targetColor) < 0.01f) {
        // Wraps round: with three colours, index 2 is followed by 0.
        currentIndex = (currentIndex + 1) % static_cast<int>(targetColors.size());
        targetColor = targetColors[static_cast<std::size_t>(currentIndex)];
    }
}

void ColorChangeObjects::start() {
    colorChange = scene().findComponent<BackgroundColorLerp>();
    renderer = getComponent<Renderer>();
    if (renderer) material = renderer->materials();
}

void ColorChangeObjects::update() {
    if (!colorChange) return;
    for (MaterialRef& m : material)
        if (m) m->setMainColor(colorChange->newColor);
}

}  // namespace kv
