#include "platform/render/render.h"

#include <algorithm>

namespace kv {

Material::Material(std::string materialName, ShaderRef materialShader, Color color)
    : name(std::move(materialName)), shader(std::move(materialShader)) {
    setMainColor(color);
}

void Material::setColor(std::string_view property, const Color& c) {
    for (auto& p : colors_)
        if (p.name == property) {
            p.value = c;
            return;
        }
    colors_.push_back({std::string(property), c});
}

Color Material::getColor(std::string_view property) const {
    for (auto& p : colors_)
        if (p.name == property) return p.value;
    return Color(0.0f);
}

bool Material::hasColor(std::string_view property) const {
    return std::any_of(colors_.begin(), colors_.end(), [&](auto& p) { return p.name == property; });
}

void Material::setFloat(std::string_view property, float v) {
    for (auto& p : floats_)
        if (p.name == property) {
            p.value = v;
            return;
        }
    floats_.push_back({std::string(property), v});
}

float Material::getFloat(std::string_view property) const {
    for (auto& p : floats_)
        if (p.name == property) return p.value;
    return 0.0f;
}

bool Material::hasFloat(std::string_view property) const {
    return std::any_of(floats_.begin(), floats_.end(), [&](auto& p) { return p.name == property; });
}

void Mesh::computeBounds() {
    if (vertices.empty()) {
        boundsMin = boundsMax = glm::vec3(0.0f);
        return;
    }
    boundsMin = boundsMax = vertices.front().position;
    for (const Vertex& v : vertices) {
        boundsMin = glm::min(boundsMin, v.position);
        boundsMax = glm::max(boundsMax, v.position);
    }
}

// A copy starts from whatever the original draws with, and takes copies of its own when asked.
Renderer::Renderer(const Renderer& other)
    : ComponentOf<Renderer>(other), mesh(other.mesh), sharedMaterials(other.sharedMaterials),
      castShadows(other.castShadows) {}

const std::vector<MaterialRef>& Renderer::materials() {
    if (!ownMaterials_) {
        for (MaterialRef& m : sharedMaterials)
            if (m) m = std::make_shared<Material>(*m);
        ownMaterials_ = true;
    }
    return sharedMaterials;
}

void Renderer::onEnable() { scene().system<RenderWorld>().renderers_.push_back(this); }

void Renderer::onDisable() { std::erase(scene().system<RenderWorld>().renderers_, this); }

}  // namespace kv
