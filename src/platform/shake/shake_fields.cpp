// The camera shaker's table in the field registry.
#include "platform/core/component_fields.h"
#include "platform/shake/camera_shaker.h"

namespace kv {

void registerShakeFields() {
    fieldsOf<CameraShaker>("CameraShaker")
        .field("useRealTime", &CameraShaker::useRealTime)
        .field("applyToTransform", &CameraShaker::applyToTransform)
        .field("target", &CameraShaker::target);
}

}  // namespace kv
