#pragma once
// Bends every curved material of the scene together from one control value.
#include <array>

#include "platform/core/scene_object.h"
#include "platform/render/render.h"

namespace kv {

class GlobalCurvedShaderController : public ComponentOf<GlobalCurvedShaderController> {
public:
    static constexpr std::array<float, 5> slotFactors = {0.5f, 1.0f, 1.0f, -2.0f, 0.5f};

    std::array<ShaderRef, 5> curvedShader;
    float rotationValue = 0;

    void update() override { SetCurveValueForMaterials(rotationValue); }
    void SetCurveValueForMaterials(float value);
};

}  // namespace kv
