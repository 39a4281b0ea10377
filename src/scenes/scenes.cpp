/*
 * Registers the menu and the run with the engine under their build indices, each with the function
 * that builds it, and adds to a state dump the sections that go with the given scene.
 */
#include "scenes/scenes.h"

#include "garage/cash.h"
#include "garage/garage_presentation.h"
#include "platform/physics/physics.h"
#include "scenes/achievements_screen.h"
#include "scenes/ads_screens.h"
#include "scenes/menu_scene.h"
#include "scenes/online_screens.h"
#include "scenes/run_scene.h"
#include "scenes/scene_fields.h"
#include "scenes/wheel_screen.h"

namespace kv {

void registerGameScenes(Engine& engine) {
    registerSceneFields();
    nameLayer(groundLayer, "Ground");
    nameLayer(rotateLayer, TouchRotate::layerName);
    engine.registerScene(menuSceneIndex, "Menu", buildMenuScene);
    engine.registerScene(runSceneIndex, "Run", buildRunScene);
}

void addSceneState(Scene& scene, nlohmann::json& dump) {
    if (scene.buildIndex() == runSceneIndex) addRunState(scene, dump);
    if (scene.buildIndex() == menuSceneIndex) {
        addMenuState(scene, dump);
        addWheelState(scene, dump);
    }
    // These three are called whichever scene is dumped; the sections above are chosen by build
    // index.
    addOnlineState(scene, dump);
    addAdsState(scene, dump);
    addAchievementsState(scene, dump);
}

}  // namespace kv
