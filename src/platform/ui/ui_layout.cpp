// Layout and pointer handling of the UI: plain arithmetic over the scene, no GL.
#include "platform/core/scene.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_renderer.h"
#include "platform/ui/ui_walk.h"

namespace kv {

namespace {

// A group is passed over, so an object that holds only a group yields null and the search for a
// parent rectangle goes on to the object above it.
UiElement* firstElement(const GameObject& o) {
    for (const auto& c : o.components())
        if (const auto k = ui::classify(*c); k != ui::ControlKind::None && k != ui::ControlKind::Group)
            return static_cast<UiElement*>(c.get());
    return nullptr;
}

// Recurses with uiRectPixels: the nearest ancestor that has a control is resolved against its own
// nearest such ancestor, until none is left and the whole viewport serves as the parent.
glm::vec4 parentRectPixels(const GameObject& o, glm::ivec2 viewport) {
    for (GameObject* p = o.parent(); p; p = p->parent())
        if (UiElement* e = firstElement(*p)) return uiRectPixels(*e, viewport);
    return {0.0f, 0.0f, static_cast<float>(viewport.x), static_cast<float>(viewport.y)};
}

template <class Fn>
void forEachButton(Scene& scene, Fn&& fn) {
    for (const auto& o : scene.objects())
        for (const auto& c : o->components())
            if (ui::classify(*c) == ui::ControlKind::Button) fn(static_cast<Button&>(*c));
}

}  // namespace

float uiScale(glm::ivec2 viewport) {
    return ui::screenScale(viewport);
}

// Group scales multiply along the whole parent chain, the element's own object included: a screen
// scale of 2 under two enabled groups of 0.5 gives 0.5. A negative group scale counts as 0, and a
// disabled group changes nothing.
glm::vec4 uiRectPixels(const UiElement& element, glm::ivec2 viewport) {
    float scale = ui::screenScale(viewport);
    for (const GameObject* o = &element.gameObject(); o; o = o->parent())
        for (const auto& c : o->components())
            if (ui::classify(*c) == ui::ControlKind::Group && c->enabled())
                scale *= std::max(static_cast<const CanvasGroup&>(*c).scale, 0.0f);
    return ui::place(element.rect, parentRectPixels(element.gameObject(), viewport), scale);
}

Button* UiRenderer::buttonAt(Scene& scene, glm::vec2 point, glm::ivec2 viewport) {
    Button* top = nullptr;
    // Under a modal screen only its own buttons answer.
    const GameObject* modal = ui::topModal(scene);
    ui::walk(scene, viewport,
             [&](UiElement& e, ui::ControlKind kind, const glm::vec4& rect, float, float,
                 const ui::Transform2D& xf) {
                 // The rectangle is the untransformed one, so the point is carried back through
                 // the inverse transform before the test. There is no canClick test: a disabled
                 // button on top still takes the hit from those below it.
                 if (kind == ui::ControlKind::Button && ui::contains(rect, xf.inverse(point)) &&
                     (!modal || ui::under(e.gameObject(), modal)))
                     top = static_cast<Button*>(&e);
             });
    return top;
}

// The centre is taken in the untransformed rectangle and then transformed: {100, 50, 200, 40}
// gives (200, 70) before xf. Modal screens are not considered, and if several buttons share the
// name, the last one walked wins.
std::optional<glm::vec2> UiRenderer::drawnCentre(Scene& scene, std::string_view name, glm::ivec2 viewport) {
    std::optional<glm::vec2> centre;
    ui::walk(scene, viewport,
             [&](UiElement& e, ui::ControlKind kind, const glm::vec4& rect, float, float,
                 const ui::Transform2D& xf) {
                 if (kind == ui::ControlKind::Button && e.gameObject().name == name)
                     centre = xf.apply({rect.x + rect.z * 0.5f, rect.y + rect.w * 0.5f});
             });
    return centre;
}

bool UiRenderer::pointer(Scene& scene, bool down, glm::vec2 point, glm::ivec2 viewport) {
    Button* hit = buttonAt(scene, point, viewport);
    if (down) {
        // Only a button that can click is marked, yet the result is true for one that cannot, so
        // the caller still learns that the press landed on a button.
        if (hit && hit->canClick()) hit->pressed = true;
        return hit != nullptr;
    }
    // Read before the marks are cleared, or no release would ever click. Releasing over a button
    // that was not marked clicks nothing but still drops every mark.
    const bool clicks = hit && hit->pressed;
    // Cleared before the click runs: its actions may deactivate or replace these buttons.
    forEachButton(scene, [](Button& b) { b.pressed = false; });
    if (clicks) hit->click();
    return hit != nullptr;
}

void UiRenderer::hover(Scene& scene, glm::vec2 point, glm::ivec2 viewport) {
    Button* hit = buttonAt(scene, point, viewport);
    // Every button is written, so the one left behind loses its highlight; with no hit, all of
    // them do.
    forEachButton(scene, [hit](Button& b) { b.hovered = &b == hit; });
}

}  // namespace kv
