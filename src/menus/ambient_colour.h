#pragma once
// The scene's ambient colour: it drifts through a list of colours, driving the sky and a light, and
// objects that follow it take it as their material colour.
#include <vector>

#include "platform/core/scene_object.h"
#include "platform/render/render.h"

namespace kv {

class BackgroundColorLerp : public ComponentOf<BackgroundColorLerp> {
public:
    MaterialRef skyboxMaterial;
    std::vector<Color> targetColors;
    float lerpSpeed = 1;
    Ref<Light> light;
    Color newColor{0.0f, 0.0f, 0.0f, 1.0f};  // the authored value is the starting colour

    void start() override;
    void update() override;
    int currentTargetIndex() const { return currentIndex; }
    const Color& currentTarget() const { return targetColor; }

private:
    int currentIndex = 0;
    Color targetColor{0.0f};
};

class ColorChangeObjects : public ComponentOf<ColorChangeObjects> {
public:
    Ref<BackgroundColorLerp> colorChange;
    Ref<Renderer> renderer;
    std::vector<MaterialRef> material;

    void start() override;
    void update() override;
};

}  // namespace kv
