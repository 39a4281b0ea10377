#include "run/camera_effects.h"

#include "menus/comfort.h"
#include "platform/core/log.h"
#include "platform/shake/camera_shaker.h"
#include "run/level_speed.h"

namespace kv {

void CameraEffects::start() {
    invokeRepeating([this] { StartShake(); }, 1.0f, 10.0f);
}

void CameraEffects::StartShake() {
    log::debug("Shaker");  // every 10 s of every run: noise in a bug report
    if (shake || !shaker) return;
    if (!cameraShakeWanted()) return;  // the player turned it off
    const float roughness = levelSpeed ? levelSpeed->runnerCurrentSpeed / 15 : 0.0f;
    shake = &shaker->StartShake(magn, roughness, fadeIn);
    // Kept for the whole run: the instance must outlive any fade.
    shake->DeleteOnInactive = false;
}

}  // namespace kv
