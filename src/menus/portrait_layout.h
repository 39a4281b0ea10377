#pragma once
// Fits a screen laid out for a wide screen to a tall one: while the screen is taller than wide, the
// screen's controls draw larger (the canvas group's scale) and the listed controls take their places
// for a tall screen; back on a wide screen they return to their own.
#include <functional>
#include <vector>

#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"

namespace kv {

class PortraitLayout : public ComponentOf<PortraitLayout> {
public:
    struct Place {
        Ref<UiElement> element;
        UiRect landscape;
        UiRect portrait;
    };
    Ref<CanvasGroup> group;
    float portraitScale = 1.0f;
    std::vector<Place> places;
    // Anything else a change of shape must redo (a list's row spacing), told whether it is now tall.
    std::function<void(bool portrait)> reshape;

    // The control's place on a tall screen; its place now is its place on a wide one.
    void addPlace(UiElement& element, const UiRect& portrait) {
        places.push_back({element, element.rect, portrait});
    }
    static bool portraitScreen();
    void update() override;

private:
    int applied_ = -1;  // 1 portrait, 0 landscape, -1 not yet
};

}  // namespace kv
