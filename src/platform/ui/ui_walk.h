#pragma once
// Private to the UI module: the walk over a scene's controls in drawing order, shared by drawing
// and hit testing so that what is hit is exactly what is seen on top.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <typeinfo>

#include "platform/core/scene.h"
#include "platform/ui/controls.h"

namespace kv::ui {

inline constexpr glm::vec2 referenceSize{1280.0f, 720.0f};

// Text and controls are sized from the window's short side (720 reference pixels), so a phone held
// upright gets the same finger-sized controls as one held sideways; only where the long side is
// shorter than 1280 reference pixels would allow (a 4:3 window) does it set the size, so a layout
// made for a wide screen still fits across.
inline float screenScale(glm::ivec2 viewport) {
    if (viewport.x <= 0 || viewport.y <= 0) return 0.0f;
    const float shortSide = static_cast<float>(std::min(viewport.x, viewport.y));
    const float longSide = static_cast<float>(std::max(viewport.x, viewport.y));
    return std::min(shortSide / referenceSize.y, longSide / referenceSize.x);
}

// A UiRect placed in its parent's pixel rectangle (x, y, width, height).
inline glm::vec4 place(const UiRect& r, const glm::vec4& parent, float scale) {
    const glm::vec2 size = r.size * scale;
    const glm::vec2 anchorPoint = glm::vec2(parent.x, parent.y) + r.anchor * glm::vec2(parent.z, parent.w);
    const glm::vec2 corner = anchorPoint + r.offset * scale - r.pivot * size;
    return {corner.x, corner.y, size.x, size.y};
}

// A control's own transform on screen: its object's local position (reference pixels), rotation
// about Z (counter-clockwise, degrees as the object reports them) and scale, about the centre of its
// rectangle, composed with its ancestors'. Layout happens untransformed; drawing and hit testing
// apply this. Objects with an untouched transform cost nothing.
struct Transform2D {
    glm::mat2 linear{1.0f};
    glm::vec2 offset{0.0f};
    bool identity = true;

    glm::vec2 apply(glm::vec2 p) const { return identity ? p : linear * p + offset; }
    glm::vec2 inverse(glm::vec2 p) const { return identity ? p : glm::inverse(linear) * (p - offset); }
    // The object's own transform (its rectangle is `rect`, in pixels), then this one.
    Transform2D then(const GameObject& o, const glm::vec4& rect, float scale) const {
        const glm::quat& q = o.localRotation();
        const glm::vec3& s = o.localScale();
        const glm::vec3& t = o.localPosition();
        if (q.w == 1.0f && s.x == 1.0f && s.y == 1.0f && t.x == 0.0f && t.y == 0.0f) return *this;
        // UI objects turn about Z only; for such a quaternion this is its angle.
        const float angle = 2.0f * std::atan2(q.z, q.w);
        const float c = std::cos(angle), sn = std::sin(angle);
        const glm::mat2 local = glm::mat2(c, sn, -sn, c) * glm::mat2(s.x, 0.0f, 0.0f, s.y);
        const glm::vec2 centre{rect.x + rect.z * 0.5f, rect.y + rect.w * 0.5f};
        // p -> centre + t + local (p - centre), then this transform.
        Transform2D out;
        out.identity = false;
        out.linear = linear * local;
        out.offset = apply(centre + glm::vec2(t) * scale - local * centre);
        return out;
    }
};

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
void walkObject(GameObject& o, const glm::vec4& parentRect, float scale, float alpha,
                const Transform2D& parentXf, Visit& visit) {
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
    Transform2D xf = parentXf;
    if (first) {
        own = place(first->rect, parentRect, scale);
        xf = parentXf.then(o, own, scale);
        for (const auto& c : components) {
            const ControlKind kind = classify(*c);
            if (kind == ControlKind::None || kind == ControlKind::Group || !c->isActiveAndEnabled()) continue;
            auto& e = static_cast<UiElement&>(*c);
            visit(e, kind, &e == first ? own : place(e.rect, parentRect, scale), alpha, scale, xf);
        }
    }
    for (GameObject* child : o.children()) walkObject(*child, own, scale, alpha, xf, visit);
}

// Whether a root object is drawn under the rest of the interface (CanvasGroup::underlay).
inline bool underlay(const GameObject& root) {
    const CanvasGroup* g = root.getComponent<CanvasGroup>();
    return g && g->underlay;
}

// Calls visit(UiElement&, ControlKind, glm::vec4 pixelRect, float alpha, float scale,
// const Transform2D&) for every active and enabled control, parents before children, roots in creation
// order (underlays first) and children in sibling order. `alpha` is the product of the canvas groups'
// opacities on the control's object and its ancestors; `scale` the screen's scale times their scales; the
// transform takes the untransformed rectangle to the screen.
template <class Visit>
void walk(Scene& scene, glm::ivec2 viewport, Visit&& visit) {
    const float scale = screenScale(viewport);
    if (scale <= 0.0f) return;
    const glm::vec4 screen{0.0f, 0.0f, static_cast<float>(viewport.x), static_cast<float>(viewport.y)};
    for (const bool under : {true, false})
        for (const auto& o : scene.objects())
            if (!o->parent() && underlay(*o) == under)
                walkObject(*o, screen, scale, 1.0f, Transform2D{}, visit);
}

// The modal screen shown on top (the last drawn active object with an enabled modal canvas group),
// or null when none is shown.
inline GameObject* topModal(Scene& scene) {
    GameObject* top = nullptr;
    auto visit = [&](auto& self, GameObject& o) -> void {
        if (!o.activeInHierarchy() || o.destroying()) return;
        for (const auto& c : o.components())
            if (classify(*c) == ControlKind::Group && c->enabled() &&
                static_cast<const CanvasGroup&>(*c).modal)
                top = &o;
        for (GameObject* child : o.children()) self(self, *child);
    };
    for (const bool under : {true, false})
        for (const auto& o : scene.objects())
            if (!o->parent() && underlay(*o) == under) visit(visit, *o);
    return top;
}

// Whether `o` is `ancestor` or lies under it.
inline bool under(const GameObject& o, const GameObject* ancestor) {
    for (const GameObject* p = &o; p; p = p->parent())
        if (p == ancestor) return true;
    return false;
}

}  // namespace kv::ui
