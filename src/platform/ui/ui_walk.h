#pragma once
// Private to the UI module: the walk over a scene's controls in drawing order, shared by drawing
// and hit testing so that what is hit is exactly what is seen on top.
#include <algorithm>
#include <array>
#include <cstdint>
#include <typeinfo>

#include "platform/core/scene.h"
#include "platform/ui/controls.h"

namespace kv::ui {

inline constexpr glm::vec2 referenceSize{1280.0f, 720.0f};

inline float screenScale(glm::ivec2 viewport) {
    if (viewport.x <= 0 || viewport.y <= 0) return 0.0f;
    return std::min(static_cast<float>(viewport.x) / referenceSize.x,
                    static_cast<float>(viewport.y) / referenceSize.y);
}

// A UiRect placed in its parent's pixel rectangle (x, y, width, height).
inline glm::vec4 place(const UiRect& r, const glm::vec4& parent, float scale) {
    const glm::vec2 size = r.size * scale;
    const glm::vec2 anchorPoint = glm::vec2(parent.x, parent.y) + r.anchor * glm::vec2(parent.z, parent.w);
    const glm::vec2 corner = anchorPoint + r.offset * scale - r.pivot * size;
    return {corner.x, corner.y, size.x, size.y};
}

inline bool contains(const glm::vec4& rect, glm::vec2 p) {
    return p.x >= rect.x && p.x < rect.x + rect.z && p.y >= rect.y && p.y < rect.y + rect.w;
}

// What a component is to the UI. Classifying by dynamic_cast for every component of every object
// each frame costs tens of microseconds in a scene of a thousand objects; the answer depends only on
// the component's type, so it is worked out once per type and looked up by its type_info.
enum class ControlKind : std::uint8_t { None, Group, Label, Button, Slider, Image, Element };

class KindCache {
public:
    ControlKind classify(const Component& c) {
        const std::type_info* type = &typeid(c);
        const std::size_t start = (reinterpret_cast<std::uintptr_t>(type) >> 4) % slots;
        for (std::size_t probe = 0; probe < slots; ++probe) {
            const std::size_t i = (start + probe) % slots;
            if (types_[i] == type) return kinds_[i];
            if (!types_[i]) {
                types_[i] = type;
                return kinds_[i] = slowClassify(c);
            }
        }
        return slowClassify(c);  // more component types than slots: still right, only slower
    }

private:
    static ControlKind slowClassify(const Component& c) {
        if (dynamic_cast<const CanvasGroup*>(&c)) return ControlKind::Group;
        if (dynamic_cast<const TextLabel*>(&c)) return ControlKind::Label;
        if (dynamic_cast<const Button*>(&c)) return ControlKind::Button;
        if (dynamic_cast<const Slider*>(&c)) return ControlKind::Slider;
        if (dynamic_cast<const Image*>(&c)) return ControlKind::Image;
        if (dynamic_cast<const UiElement*>(&c)) return ControlKind::Element;
        return ControlKind::None;
    }
    static constexpr std::size_t slots = 256;
    std::array<const std::type_info*, slots> types_{};
    std::array<ControlKind, slots> kinds_{};
};

inline ControlKind classify(const Component& c) {
    thread_local KindCache cache;
    return cache.classify(c);
}

template <class Visit>
void walkObject(GameObject& o, const glm::vec4& parentRect, float scale, float alpha, Visit& visit) {
    if (!o.activeInHierarchy() || o.destroying()) return;
    const auto& components = o.components();
    UiElement* first = nullptr;
    for (const auto& c : components) {
        const ControlKind kind = classify(*c);
        if (kind == ControlKind::Group) {
            if (c->enabled()) {
                const auto& group = static_cast<const CanvasGroup&>(*c);
                alpha *= std::clamp(group.alpha, 0.0f, 1.0f);
                scale *= std::max(group.scale, 0.0f);
            }
        } else if (kind != ControlKind::None && !first) {
            first = static_cast<UiElement*>(c.get());
        }
    }
    // The object's rectangle, the one its children anchor in, is that of its first control.
    glm::vec4 own = parentRect;
    if (first) {
        own = place(first->rect, parentRect, scale);
        for (const auto& c : components) {
            const ControlKind kind = classify(*c);
            if (kind == ControlKind::None || kind == ControlKind::Group || !c->isActiveAndEnabled()) continue;
            auto& e = static_cast<UiElement&>(*c);
            visit(e, kind, &e == first ? own : place(e.rect, parentRect, scale), alpha, scale);
        }
    }
    for (GameObject* child : o.children()) walkObject(*child, own, scale, alpha, visit);
}

// Calls visit(UiElement&, ControlKind, glm::vec4 pixelRect, float alpha, float scale) for every active
// and enabled control, parents before children, roots in creation order and children in sibling order.
// `alpha` is the product of the canvas groups' opacities on the control's object and its ancestors;
// `scale` the screen's scale times their scales.
template <class Visit>
void walk(Scene& scene, glm::ivec2 viewport, Visit&& visit) {
    const float scale = screenScale(viewport);
    if (scale <= 0.0f) return;
    const glm::vec4 screen{0.0f, 0.0f, static_cast<float>(viewport.x), static_cast<float>(viewport.y)};
    for (const auto& o : scene.objects())
        if (!o->parent()) walkObject(*o, screen, scale, 1.0f, visit);
}

}  // namespace kv::ui
