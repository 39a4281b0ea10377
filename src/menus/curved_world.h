#pragma once
// Bends every curved material of the scene together from one control value.
//
// Every frame the control value reaches every curved material of every active renderer. The work
// is done where something changed, not every frame: when the value or the shader slots change, every
// active renderer's materials are written; otherwise only the renderers that became active since the
// last frame are (a recycled track piece, an object shown again), so they bend from their first frame
// on. A material swapped into a renderer that stays active takes the value at its next change; a
// renderer whose materials are replaced can be disabled and enabled again to take it at once.
#include <array>
#include <cstdint>

#include "platform/core/scene_object.h"
#include "platform/render/render.h"

namespace kv {

class GlobalCurvedShaderController : public ComponentOf<GlobalCurvedShaderController> {
public:
    static constexpr std::array<float, 5> slotFactors = {0.5f, 1.0f, 1.0f, -2.0f, 0.5f};

    std::array<ShaderRef, 5> curvedShader;
    float rotationValue = 0;

    void update() override;
    // Writes the value into every curved material of the active renderers now.
    void SetCurveValueForMaterials(float value);

private:
    using Slots = std::array<const Shader*, 5>;
    Slots slots() const;
    void apply(Renderer& r, const Slots& slots, float value) const;

    // What the materials hold since the last pass.
    bool applied_ = false;
    float appliedValue_ = 0;
    Slots appliedSlots_{};
    std::uint64_t appliedActivations_ = 0;  // the world's count of activations at that pass
};

}  // namespace kv
