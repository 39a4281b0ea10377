#pragma once
#include "platform/core/scene_object.h"

namespace kv {

// Closes an overlay: bound to its closing control or to the end of its exit animation.
class DisableCanvas : public ComponentOf<DisableCanvas> {
public:
    void DisableObject() { gameObject().setActive(false); }
};

}  // namespace kv
