#pragma once
// A button that opens or closes a screen, set up in a scene file alone: the component goes on the
// button's object and names the screen's object. A screen a designer adds to a scene needs no code
// for its controls to show and hide it.
#include "platform/ui/controls.h"

namespace kv {

class ScreenSwitch : public ComponentOf<ScreenSwitch> {
public:
    Ref<GameObject> screen;  // shown or hidden by a press of the button on this object
    bool show = true;        // a press shows the screen (false: hides it)

    // The button is found on the object when the object first wakes.
    void awake() override;
    void switchScreen();
};

}  // namespace kv
