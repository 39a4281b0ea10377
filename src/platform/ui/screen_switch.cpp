/*
 * Wires a button's click, at wake, to set another object's active state.
 */
#include "platform/ui/screen_switch.h"

#include "platform/core/log.h"

namespace kv {

void ScreenSwitch::awake() {
    if (Button* button = gameObject().getComponent<Button>())
        button->onClick.add(*this, &ScreenSwitch::switchScreen);
    else
        log::warning("the screen switch on \"" + gameObject().name + "\" has no button to answer");
}

// Sets the state rather than toggling it; with no screen, does nothing.
void ScreenSwitch::switchScreen() {
    if (screen) screen->setActive(show);
}

}  // namespace kv
