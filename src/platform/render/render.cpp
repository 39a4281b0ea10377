/*
 * Holds the working parts of the render model: interned property names, material values, camera
 * projection, mesh bounds and the list of active renderers. Materials store values under the small
 * ids that propertyId() hands out. Renderers enter and leave their scene's RenderWorld as they are
 * enabled and disabled, and activeRenderers() tidies that list when it is read.
 */
#include "platform/render/render.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <unordered_map>

#include <glm/glm.hpp>

namespace kv {

const std::vector<std::string>& propertyNames();

Material::Material(std::string materialName, ShaderRef materialShader, Color color)
    : name(std::move(materialName)), shader(std::move(materialShader)) {
    setMainColor(color);
}

// A new name's id is its index in the name list, so names are only ever appended: the first gets
// 0, the next 1. The map finds the id again by text.
PropertyId propertyId(std::string_view name) {
    static std::unordered_map<std::string, PropertyId> ids;
    auto it = ids.find(std::string(name));
    if (it != ids.end()) return it->second;
    auto& names = const_cast<std::vector<std::string>&>(propertyNames());
    const auto id = static_cast<PropertyId>(names.size());
    names.emplace_back(name);
    ids.emplace(std::string(name), id);
    return id;
}

const std::vector<std::string>& propertyNames() {
    static std::vector<std::string> names;
    return names;
}

// An id that was never handed out throws. The reference may dangle once another name is interned,
// since the list can then move its strings.
const std::string& propertyName(PropertyId id) {
    return propertyNames().at(id);
}

namespace {
// A linear scan. The pointer leads into the vector, so it holds only until a property is added;
// its constness follows that of the list.
template <class List>
auto* findProperty(List& list, PropertyId id) {
    for (auto& p : list)
        if (p.id == id) return &p;
    return static_cast<decltype(&list[0])>(nullptr);
}
const PropertyId mainColorId = propertyId(Material::mainColor);
}  // namespace

Color Material::color() const {
    return getColor(mainColorId);
}
void Material::setMainColor(const Color& c) {
    setColor(mainColorId, c);
}

void Material::setColor(PropertyId property, const Color& c) {
    if (auto* p = findProperty(colors_, property))
        p->value = c;
    else
        colors_.push_back({property, c});
}

Color Material::getColor(PropertyId property) const {
    const auto* p = findProperty(colors_, property);
    return p ? p->value : Color(0.0f);
}

bool Material::hasColor(PropertyId property) const {
    return findProperty(colors_, property) != nullptr;
}

void Material::setFloat(PropertyId property, float v) {
    if (auto* p = findProperty(floats_, property))
        p->value = v;
    else
        floats_.push_back({property, v});
}

float Material::getFloat(PropertyId property) const {
    const auto* p = findProperty(floats_, property);
    return p ? p->value : 0.0f;
}

bool Material::hasFloat(PropertyId property) const {
    return findProperty(floats_, property) != nullptr;
}

float Camera::verticalFieldOfView(float aspect) const {
    const float fov = std::clamp(fieldOfView, 1.0f, 179.0f);
    if (fitAspect <= 0 || aspect <= 0 || aspect >= fitAspect) return fov;
    // Keeps the width seen at fitAspect: with 60 degrees, fitAspect 1 and aspect 0.5, tanX is
    // 0.577, and 0.577 / 0.5 gives a vertical view of about 98 degrees, which is still 60 across.
    const float tanX = std::tan(glm::radians(fov) * 0.5f) * fitAspect;
    return std::clamp(glm::degrees(2.0f * std::atan(tanX / aspect)), 1.0f, 179.0f);
}

Ray Camera::screenPointToRay(glm::vec2 point, glm::vec2 screenSize) const {
    const GameObject& eye = gameObject();
    const glm::quat rotation = eye.rotation();
    const float aspect = screenSize.y > 0 ? screenSize.x / screenSize.y : 1.0f;
    const float tanY = std::tan(glm::radians(verticalFieldOfView(aspect)) * 0.5f);
    // Maps pixels to -1..1: on an 800 by 600 screen, (400, 300) becomes (0, 0), straight ahead. A
    // screen with no area also looks straight ahead instead of dividing by zero.
    const glm::vec2 ndc =
        screenSize.x > 0 && screenSize.y > 0 ? point / screenSize * 2.0f - 1.0f : glm::vec2(0.0f);
    const glm::vec3 local(ndc.x * tanY * aspect, ndc.y * tanY, 1.0f);
    return {eye.position(), glm::normalize(rotation * local)};
}

void Mesh::computeBounds() {
    if (vertices.empty()) {
        boundsMin = boundsMax = glm::vec3(0.0f);
        return;
    }
    // Starts from a real vertex, as starting from zero would stretch the box to the origin.
    boundsMin = boundsMax = vertices.front().position;
    for (const Vertex& v : vertices) {
        boundsMin = glm::min(boundsMin, v.position);
        boundsMax = glm::max(boundsMax, v.position);
    }
}

// A copy starts from whatever the original draws with, and takes copies of its own when asked.
Renderer::Renderer(const Renderer& other)
    : ComponentOf<Renderer>(other),
      mesh(other.mesh),
      sharedMaterials(other.sharedMaterials),
      castShadows(other.castShadows) {}

// The copies replace the pointers in sharedMaterials itself, so later reads of that list see them
// too. Null entries stay null, and a material put in the list after the first call is not copied.
const std::vector<MaterialRef>& Renderer::materials() {
    if (!ownMaterials_) {
        for (MaterialRef& m : sharedMaterials)
            if (m) m = std::make_shared<Material>(*m);
        ownMaterials_ = true;
    }
    return sharedMaterials;
}

void Renderer::onEnable() {
    scene().system<RenderWorld>().add(*this);
}

void Renderer::onDisable() {
    scene().system<RenderWorld>().remove(*this);
}

void RenderWorld::add(Renderer& r) {
    // Counting starts at 1, so 0 means never active. Appending keeps the list sorted by
    // activation.
    r.activation_ = ++activations_;
    r.slot_ = renderers_.size();
    renderers_.push_back(&r);
}

void RenderWorld::remove(Renderer& r) {
    assert(r.slot_ < renderers_.size() && renderers_[r.slot_] == &r);
    // The slot is blanked rather than erased, so the slots of the other renderers stay valid.
    renderers_[r.slot_] = nullptr;
    ++gaps_;
}

const std::vector<Renderer*>& RenderWorld::activeRenderers() const {
    if (gaps_ > 0) {
        std::size_t kept = 0;
        for (Renderer* r : renderers_)
            if (r) {
                // Slots must follow the move, or a later remove() would blank the wrong entry: [A,
                // null, C] becomes [A, C], and C's slot goes from 2 to 1.
                r->slot_ = kept;
                renderers_[kept++] = r;
            }
        renderers_.resize(kept);
        gaps_ = 0;
    }
    return renderers_;
}

}  // namespace kv
