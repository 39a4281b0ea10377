/*
 * Hands out shared shaders and builds materials on them. Each shader is made on first use and kept
 * in a function's static, so later calls return the same object, while each call for a material
 * makes a new one that can be changed on its own.
 */
#include "scenes/look.h"

namespace kv::look {

const std::array<ShaderRef, 5>& curvedShaders() {
    // The position is the slot: curved() indexes with CurvedSlot, so this order must match the
    // enum, with Scenery, 3, in fourth place.
    static const std::array<ShaderRef, 5> shaders = {
        std::make_shared<const Shader>(Shader{"Curved/Track", true, false}),
        std::make_shared<const Shader>(Shader{"Curved/Vehicle", true, false}),
        std::make_shared<const Shader>(Shader{"Curved/Pickup", true, false}),
        std::make_shared<const Shader>(Shader{"Curved/Scenery", true, false}),
        std::make_shared<const Shader>(Shader{"Curved/Glow", true, true}),
    };
    return shaders;
}

ShaderRef sky() {
    static const ShaderRef shader = std::make_shared<const Shader>(Shader{"Sky/Gradient", false, true});
    return shader;
}

ShaderRef ui() {
    static const ShaderRef shader = std::make_shared<const Shader>(Shader{"UI/Flat", false, true});
    return shader;
}

MaterialRef curved(CurvedSlot slot, const std::string& name, Color color) {
    auto m = std::make_shared<Material>(name, curvedShaders()[slot], color);
    m->setFloat("_CurveValue", 0.0f);
    return m;
}

MaterialRef skyMaterial(Color horizon, Color zenith) {
    auto m = std::make_shared<Material>("Sky", sky(), horizon);
    m->setColor("_ColorB", zenith);
    return m;
}

}  // namespace kv::look
