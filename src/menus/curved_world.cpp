#include "menus/curved_world.h"

namespace kv {

void GlobalCurvedShaderController::SetCurveValueForMaterials(float value) {
    for (Renderer* r : scene().system<RenderWorld>().activeRenderers()) {
        for (const MaterialRef& m : r->materials()) {
            if (!m) continue;
            // Each slot on its own: a shader in two slots keeps the later slot's value.
            for (std::size_t slot = 0; slot < curvedShader.size(); ++slot)
                if (curvedShader[slot] && m->shader == curvedShader[slot])
                    m->setFloat("_CurveValue", value * slotFactors[slot]);
        }
    }
}

}  // namespace kv
