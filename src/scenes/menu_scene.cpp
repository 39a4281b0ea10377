#include "scenes/menu_scene.h"

#include "garage/cash.h"
#include "scenes/ui_builders.h"

namespace kv {

void buildMenuScene(Scene& scene) {
    GameObject& canvas = scene.createObject("MenuCanvas");
    TextLabel& gems = addLabel(scene, &canvas, "gemText", {0.0f, 1.0f}, {24.0f, -20.0f}, "0");
    TextLabel& gears = addLabel(scene, &canvas, "gearText", {0.0f, 1.0f}, {24.0f, -64.0f}, "0");

    GameObject& wallet = scene.createObject("Cash");
    Cash& cash = wallet.addComponent<Cash>();
    cash.gemText = gems;
    cash.gearText = gears;
}

}  // namespace kv
