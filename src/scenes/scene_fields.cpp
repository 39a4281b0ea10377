#include "scenes/scene_fields.h"

#include "garage/garage_fields.h"
#include "menus/menus_fields.h"
#include "online/online_fields.h"
#include "platform/ui/ui_fields.h"

namespace kv {

void registerSceneFields() {
    // The engine's components.
    registerUiFields();
    // The game's, area by area.
    registerMenusFields();
    registerGarageFields();
    registerOnlineFields();
}

}  // namespace kv
