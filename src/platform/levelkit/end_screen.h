#pragma once
// The kit's end screen: its restart button raises a class-wide event that outlives scene loads.
//
// Listeners register with an owner (restartEvent().add(component, &T::method), or add(owner, fn)), so a
// registration left behind by a run scene that was reloaded is skipped, never called.
#include "platform/core/event.h"
#include "platform/core/scene_object.h"

namespace kv {

class EndScreen : public ComponentOf<EndScreen> {
public:
    static Event<>& restartEvent();
    // The restart button's action.
    void Restart();
};

}  // namespace kv
