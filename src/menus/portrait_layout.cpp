/*
 * Polls the screen's shape at each update and, when it differs from the one last applied, rewrites
 * scale and rects before calling `reshape`.
 */
#include "menus/portrait_layout.h"

#include "platform/input/input.h"

namespace kv {

bool PortraitLayout::portraitScreen() {
    const glm::vec2 screen = Input::current().screenSize();
    // A square screen counts as wide: 1000 by 1000 gives false.
    return screen.y > screen.x;
}

void PortraitLayout::update() {
    const int portrait = portraitScreen() ? 1 : 0;
    if (portrait == applied_) return;  // only a change of the screen's shape moves anything
    applied_ = portrait;
    if (CanvasGroup* g = group.get()) g->scale = portrait ? portraitScale : 1.0f;
    for (const Place& p : places)
        if (UiElement* e = p.element.get()) e->rect = portrait ? p.portrait : p.landscape;
    if (reshape) reshape(portrait != 0);
}

}  // namespace kv
