#include "menus/curved_world.h"

namespace kv {

namespace {
const PropertyId curveValue = propertyId("_CurveValue");
}

void GlobalCurvedShaderController::SetCurveValueForMaterials(float value) {
    const Shader* slots[5];
    float values[5];
    for (std::size_t slot = 0; slot < 5; ++slot) {
        slots[slot] = curvedShader[slot].get();
        values[slot] = value * slotFactors[slot];
    }
    for (Renderer* r : scene().system<RenderWorld>().activeRenderers()) {
        for (const MaterialRef& m : r->materials()) {
            if (!m || !m->shader) continue;
            // Each slot on its own: a shader in two slots keeps the later slot's value.
            const Shader* shader = m->shader.get();
            int last = -1;
            for (int slot = 0; slot < 5; ++slot)
                if (slots[slot] == shader) last = slot;
            if (last >= 0) m->setFloat(curveValue, values[last]);
        }
    }
}

}  // namespace kv
