#include "scenes/menu_scene.h"

#include "garage/cash.h"
#include "menus/ambient_colour.h"
#include "menus/menu_controller.h"
#include "platform/render/meshes.h"
#include "platform/render/render.h"
#include "scenes/achievements_screen.h"
#include "scenes/ads_screens.h"
#include "scenes/look.h"
#include "scenes/online_screens.h"
#include "scenes/ui_builders.h"

namespace kv {

void buildMenuScene(Scene& scene) {
    // A showroom: the sky, a light, a turntable with the vehicle on show.
    RenderWorld& world = scene.system<RenderWorld>();
    world.skyMaterial = look::skyMaterial({0.95f, 0.7f, 0.55f, 1.0f}, {0.25f, 0.35f, 0.75f, 1.0f});
    world.fogColor = {0.25f, 0.35f, 0.75f, 1.0f};
    GameObject& sun = scene.createObject("Sun");
    sun.setLocalEulerAngles({45.0f, -40.0f, 0.0f});
    Light& light = sun.addComponent<Light>();
    GameObject& cameraObject = scene.createObject("Main Camera");
    cameraObject.setLocalPosition({0.0f, 3.2f, -8.5f});
    cameraObject.setLocalEulerAngles({14.0f, 0.0f, 0.0f});
    cameraObject.addComponent<Camera>().fieldOfView = 50.0f;

    GameObject& stage = scene.createObject("Turntable");
    GameObject& floor = scene.createObject("Floor", &stage);
    floor.setLocalScale({7.0f, 0.3f, 7.0f});
    floor.setLocalPosition({0.0f, -0.15f, 0.0f});
    Renderer& floorLook = floor.addComponent<Renderer>();
    floorLook.mesh = meshes::cylinder(32);
    floorLook.sharedMaterials = {look::curved(look::Scenery, "Turntable", {0.3f, 0.32f, 0.4f, 1.0f})};
    GameObject& body = scene.createObject("ShowVehicle", &stage);
    body.setLocalPosition({0.0f, 0.6f, 0.0f});
    body.setLocalEulerAngles({0.0f, 210.0f, 0.0f});
    GameObject& hull = scene.createObject("Body", &body);
    hull.setLocalScale({1.6f, 0.6f, 3.0f});
    Renderer& hullLook = hull.addComponent<Renderer>();
    hullLook.mesh = meshes::box();
    hullLook.sharedMaterials = {look::curved(look::Vehicle, "VehicleBody", {0.95f, 0.35f, 0.2f, 1.0f})};
    GameObject& cockpit = scene.createObject("Cockpit", &body);
    cockpit.setLocalPosition({0.0f, 0.45f, -0.2f});
    cockpit.setLocalScale({1.0f, 0.4f, 1.2f});
    Renderer& cockpitLook = cockpit.addComponent<Renderer>();
    cockpitLook.mesh = meshes::box();
    cockpitLook.sharedMaterials = {look::curved(look::Vehicle, "Cockpit", {0.2f, 0.6f, 0.95f, 1.0f})};

    GameObject& ambient = scene.createObject("AmbientColour");
    BackgroundColorLerp& colours = ambient.addComponent<BackgroundColorLerp>();
    colours.skyboxMaterial = world.skyMaterial;
    colours.light = light;
    colours.lerpSpeed = 0.1f;
    colours.newColor = {0.25f, 0.35f, 0.75f, 1.0f};
    colours.targetColors = {{0.55f, 0.3f, 0.75f, 1.0f}, {0.25f, 0.35f, 0.75f, 1.0f}};

    // The screen: title, the wallet's two counters, the start control.
    GameObject& canvas = scene.createObject("MenuCanvas");
    TextLabel& title = addLabel(scene, &canvas, "title", {0.5f, 1.0f}, {0.0f, -40.0f}, "KORVELA");
    title.fontSize = 72.0f;
    title.bold = true;
    addLabel(scene, &canvas, "gemCaption", {0.0f, 1.0f}, {24.0f, -20.0f}, "GEMS").fontSize = 18.0f;
    TextLabel& gems = addLabel(scene, &canvas, "gemText", {0.0f, 1.0f}, {24.0f, -44.0f}, "0");
    addLabel(scene, &canvas, "gearCaption", {0.0f, 1.0f}, {24.0f, -92.0f}, "GEARS").fontSize = 18.0f;
    TextLabel& gears = addLabel(scene, &canvas, "gearText", {0.0f, 1.0f}, {24.0f, -116.0f}, "0");

    GameObject& wallet = scene.createObject("Cash");
    Cash& cash = wallet.addComponent<Cash>();
    cash.gemText = gems;
    cash.gearText = gears;

    GameObject& controller = scene.createObject("MenuController");
    MenuController& menu = controller.addComponent<MenuController>();
    menu.cash = cash;
    Button& start = addButton(scene, &canvas, "StartButton", {0.5f, 0.0f}, {0.0f, 90.0f}, "PLAY");
    start.rect.size = {280.0f, 80.0f};
    start.onClick.add(menu, &MenuController::StartGame);
    addLabel(scene, &canvas, "hint", {0.5f, 0.0f}, {0.0f, 30.0f},
             "Swipe or arrow keys to steer and jump - double tap or Space to boost")
        .fontSize = 18.0f;
    addBackendLogin(scene);
    addMenuOnlineScreens(scene, canvas);
    addMenuAds(scene, canvas, cash, menu);
    addAchievementsScreen(scene, canvas, cash);
    bindClicks(scene, addSound(scene, 1));
}

}  // namespace kv
