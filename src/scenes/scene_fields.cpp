#include "scenes/scene_fields.h"

#include "ads/ads_fields.h"
#include "garage/garage_fields.h"
#include "menus/menus_fields.h"
#include "online/online_fields.h"
#include "platform/anim/animator.h"
#include "platform/levelkit/level_generator.h"
#include "platform/physics/physics.h"
#include "platform/render/render.h"
#include "platform/shake/camera_shaker.h"
#include "platform/ui/ui_fields.h"
#include "rewards/rewards_fields.h"
#include "run/run_fields.h"
#include "scenes/run_scene.h"

namespace kv {

void registerSceneFields() {
    // The engine's components.
    registerUiFields();
    registerPhysicsFields();
    registerRenderFields();
    registerLevelKitFields();
    registerShakeFields();
    registerAnimFields();
    // The game's, area by area.
    registerGarageFields();
    registerMenusFields();
    registerAdsFields();
    registerRewardsFields();
    registerRunFields();
    registerOnlineFields();
}

std::map<std::string, std::vector<SceneFileNeed>> sceneFileNeeds() {
    return {{"run", runSceneNeeds()}};
}

}  // namespace kv
