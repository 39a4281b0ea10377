// The animator's table in the field registry: its states and curves are made by code, so a file
// places the animator and code gives it its states.
#include "platform/anim/animator.h"
#include "platform/core/component_fields.h"

namespace kv {

void registerAnimFields() {
    fieldsOf<Animator>("Animator");
}

}  // namespace kv
