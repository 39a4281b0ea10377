#pragma once
// A vertical list in a window of its own: its child objects (but the one it is told to leave
// alone, a row template) stacked from the top, moved by a drag inside the window or by the mouse
// wheel where the list is longer than the window. Rows that do not fit wholly inside the window
// are not shown, so nothing spills over the panel around it.
#include "platform/ui/controls.h"

namespace kv {

class ScrollList : public ComponentOf<ScrollList, UiElement> {
public:
    float rowSpacing = 80.0f;  // reference pixels from one row's top to the next
    Ref<GameObject> excluded;  // never placed or shown (the template rows are cloned from)

    float scroll() const { return scroll_; }
    // The furthest the list can move: 0 when it fits.
    float maxScroll() const;
    void setScroll(float value);
    void update() override;
    // Places the rows for the current scroll; the frame does it too.
    void layout();

private:
    float scroll_ = 0;
    int dragFinger_ = -1;  // the touch that moves the list, if any
};

}  // namespace kv
