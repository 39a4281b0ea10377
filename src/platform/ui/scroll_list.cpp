/*
 * Update adds wheel and drag movement to the scroll, clamps it to what the rows need beyond the
 * window, and lays the rows out again. Inactive rows still count, so scrolling can bring them
 * back.
 */
#include "platform/ui/scroll_list.h"

#include <algorithm>

#include "platform/input/input.h"
#include "platform/ui/ui_renderer.h"

namespace kv {
namespace {

bool isRow(const GameObject& o, const GameObject* excluded) {
    return &o != excluded && !o.destroying();
}

}  // namespace

float ScrollList::maxScroll() const {
    std::size_t rows = 0;
    for (const GameObject* c : gameObject().children()) rows += isRow(*c, excluded.get());
    return std::max(0.0f, static_cast<float>(rows) * rowSpacing - rect.size.y);
}

void ScrollList::setScroll(float value) {
    scroll_ = std::clamp(value, 0.0f, maxScroll());
    layout();
}

void ScrollList::update() {
    const Input& in = Input::current();
    const glm::ivec2 screen(in.screenSize());
    const float scale = uiScale(screen);
    float moved = -in.scrollDelta() * rowSpacing;
    if (scale > 0) {
        const glm::vec4 r = uiRectPixels(*this, screen);
        // A drag that began inside the window moves the list until it ends, wherever it goes.
        for (int i = 0; i < in.touchCount(); ++i) {
            const Touch& t = in.touch(i);
            if (t.phase == TouchPhase::Began && t.position.x >= r.x && t.position.x < r.x + r.z &&
                t.position.y >= r.y && t.position.y < r.y + r.w)
                dragFinger_ = t.fingerId;
            if (t.fingerId != dragFinger_) continue;
            // Touches move in screen pixels, the scroll in reference pixels.
            if (t.phase == TouchPhase::Moved) moved += t.deltaPosition.y / scale;
            if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Cancelled) dragFinger_ = -1;
        }
    }
    // Runs without movement too, so added or removed rows are placed and the scroll is clamped
    // again.
    setScroll(scroll_ + moved);
}

void ScrollList::layout() {
    int index = 0;
    for (GameObject* c : gameObject().children()) {
        if (!isRow(*c, excluded.get())) continue;
        const float top = -static_cast<float>(index) * rowSpacing + scroll_;
        ++index;
        // Half a unit of slack absorbs float rounding at the edges. With spacing 80, height 200
        // and three rows, scroll 0 hides the third (its bottom is -240); at the maximum, 40, the
        // first is hidden and the third ends exactly at -200.
        const bool inside = top <= 0.5f && top - rowSpacing >= -rect.size.y - 0.5f;
        if (c->activeSelf() != inside) c->setActive(inside);
        for (const auto& component : c->components())
            if (auto* e = dynamic_cast<UiElement*>(component.get())) {
                e->rect.anchor = e->rect.pivot = {0.5f, 1.0f};
                e->rect.offset = {0.0f, top};
                // Only the row's first UiElement is placed; others on the same object keep their
                // rectangles.
                break;
            }
    }
}

}  // namespace kv
