#pragma once
// Starts the run camera's one sustained shake a second into the run, as rough as the run is fast.
#include "platform/core/scene_object.h"

namespace kv {

class CameraShaker;
class LevelSpeed;
class ShakeInstance;

class CameraEffects : public ComponentOf<CameraEffects> {
public:
    ShakeInstance* shake = nullptr;  // the shaker owns it; it is never discarded (see StartShake)
    Ref<LevelSpeed> levelSpeed;
    Ref<CameraShaker> shaker;  // the camera's shaker
    float magn = 1;
    float fadeIn = 0.1f;

    void start() override;
    void StartShake();
};

}  // namespace kv
