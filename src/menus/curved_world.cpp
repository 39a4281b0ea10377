#include "menus/curved_world.h"

#include <bit>

namespace kv {

namespace {
const PropertyId curveValue = propertyId("_CurveValue");
}

GlobalCurvedShaderController::Slots GlobalCurvedShaderController::slots() const {
    Slots s{};
    for (std::size_t slot = 0; slot < s.size(); ++slot) s[slot] = curvedShader[slot].get();
    return s;
}

void GlobalCurvedShaderController::apply(Renderer& r, const Slots& slots, float value) const {
    for (const MaterialRef& m : r.materials()) {
        if (!m || !m->shader) continue;
        // Each slot on its own: a shader in two slots keeps the later slot's value.
        const Shader* shader = m->shader.get();
        int last = -1;
        for (int slot = 0; slot < 5; ++slot)
            if (slots[static_cast<std::size_t>(slot)] == shader) last = slot;
        if (last >= 0) m->setFloat(curveValue, value * slotFactors[static_cast<std::size_t>(last)]);
    }
}

void GlobalCurvedShaderController::SetCurveValueForMaterials(float value) {
    const RenderWorld& world = scene().system<RenderWorld>();
    const Slots s = slots();
    for (Renderer* r : world.activeRenderers()) apply(*r, s, value);
    applied_ = true;
    appliedValue_ = value;
    appliedSlots_ = s;
    appliedActivations_ = world.activations();
}

void GlobalCurvedShaderController::update() {
    const RenderWorld& world = scene().system<RenderWorld>();
    const Slots s = slots();
    // Compared bit for bit, so a NaN that stays NaN is no change either.
    if (!applied_ ||
        std::bit_cast<std::uint32_t>(rotationValue) != std::bit_cast<std::uint32_t>(appliedValue_) ||
        s != appliedSlots_) {
        SetCurveValueForMaterials(rotationValue);
        return;
    }
    if (world.activations() == appliedActivations_) return;
    // Those that became active since are at the end of the list, in the order they did.
    const std::vector<Renderer*>& active = world.activeRenderers();
    for (auto it = active.rbegin(); it != active.rend() && (*it)->activation() > appliedActivations_; ++it)
        apply(**it, s, rotationValue);
    appliedActivations_ = world.activations();
}

}  // namespace kv
