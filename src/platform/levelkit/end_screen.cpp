/*
 * Every instance shares one event, created on first use.
 */
#include "platform/levelkit/end_screen.h"

namespace kv {

Event<>& EndScreen::restartEvent() {
    static Event<> event;
    return event;
}

void EndScreen::Restart() {
    restartEvent().invoke();
}

}  // namespace kv
