#include "scenes/run_scene.h"

#include "garage/cash.h"
#include "scenes/ui_builders.h"

namespace kv {

void buildRunScene(Scene& scene) {
    GameObject& hud = scene.createObject("HUD");
    TextLabel& gems = addLabel(scene, &hud, "gemText", {1.0f, 1.0f}, {-24.0f, -20.0f}, "0");

    GameObject& wallet = scene.createObject("Cash");
    Cash& cash = wallet.addComponent<Cash>();
    cash.gemText = gems;
}

void addRunState(Scene& scene, nlohmann::json& dump) {}

}  // namespace kv
