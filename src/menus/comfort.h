#pragma once
// Comfort choices, kept in the store and read where the motion is made: camera shake on or off, and
// reduced motion (no shake, no speed lines while boosting, no burst on a crash).
#include "platform/store/setting.h"

namespace kv {

inline constexpr IntSetting cameraShakeSetting{"cameraShake", 1};
inline constexpr IntSetting reducedMotionSetting{"reducedMotion", 0};

inline bool reducedMotion() {
    return reducedMotionSetting.get() != 0;
}
inline bool cameraShakeWanted() {
    return cameraShakeSetting.get() != 0 && !reducedMotion();
}

}  // namespace kv
