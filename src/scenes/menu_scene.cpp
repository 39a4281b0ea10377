#include "scenes/menu_scene.h"

#include <initializer_list>
#include <string>

#include "garage/cash.h"
#include "garage/vehicle_shop.h"
#include "garage/vehicle_upgrades.h"
#include "menus/ambient_colour.h"
#include "menus/disable_canvas.h"
#include "menus/info_popup.h"
#include "menus/menu_controller.h"
#include "menus/portrait_layout.h"
#include "menus/tutorial.h"
#include "platform/core/engine.h"
#include "platform/render/render.h"
#include "platform/ui/ui_navigation.h"
#include "scenes/achievements_screen.h"
#include "scenes/added_screens.h"
#include "scenes/ads_screens.h"
#include "scenes/garage_screens.h"
#include "scenes/look.h"
#include "scenes/menu_settings.h"
#include "scenes/online_screens.h"
#include "scenes/reminder_question.h"
#include "scenes/screen_files.h"
#include "scenes/ui_builders.h"
#include "scenes/wheel_screen.h"

namespace kv {
namespace {

// The wallet's two counters, each with its currency's picture, and the general message popup, closed
// until a message is shown: as the game built them before they were data, what is used when the scene
// file is missing or has a problem.
void buildWalletAndPopupInCode(Scene& s) {
    GameObject& canvas = s.createObject("WalletCanvas");
    PortraitLayout& tall = canvas.addComponent<PortraitLayout>();
    tall.group = canvas.addComponent<CanvasGroup>();
    tall.portraitScale = 0.84f;
    auto counter = [&](const char* name, const char* picture, glm::vec4 color, float y) {
        addImage(s, &canvas, std::string(name) + "Icon", {0.0f, 1.0f}, {24.0f, y}, {32.0f, 36.0f}, picture,
                 color);
        TextLabel& label = addLabel(s, &canvas, name, {0.0f, 1.0f}, {68.0f, y + 4.0f}, "0");
        label.fontSize = 32.0f;
        label.bold = true;
        label.rect.size = {220.0f, 44.0f};
    };
    counter("gemText", "gem", gemColor, -22.0f);
    counter("gearText", "gear", {0.95f, 0.75f, 0.3f, 1.0f}, -70.0f);

    GameObject& popup = s.createObject("InfoPopup");
    PortraitLayout& popupTall = popup.addComponent<PortraitLayout>();
    popupTall.group = popup.addComponent<CanvasGroup>();
    popupTall.portraitScale = 0.79f;
    GameObject& window = addOverlayWindow(s, popup, "InfoWindow", {620.0f, 260.0f});
    TextLabel& message = addLabel(s, &window, "infoMessage", {0.5f, 0.5f}, {0.0f, 40.0f});
    message.rect.size = {560.0f, 120.0f};
    message.fontSize = 26.0f;
    popup.addComponent<InfoPopup>().infoMessage = message;
    Button& ok = addButton(s, &window, "InfoPopupCloseButton", {0.5f, 0.0f}, {0.0f, 28.0f}, "OK");
    ok.rect.size = {200.0f, 60.0f};
    ok.back = true;  // Esc or B closes the popup too
    popupTall.group->modal = true;
    popup.addComponent<DisableCanvas>();
    popup.setActive(false);
}

// The wallet's counters and the message popup (assets/scenes/menu.json), wired to the wallet.
void buildWalletAndPopup(Scene& s, Cash& cash) {
    const LoadedScene screens =
        loadScreens(s, "menu", "the wallet's counters and the message popup are built in",
                    {{"WalletCanvas/gemText", "TextLabel"},
                     {"WalletCanvas/gearText", "TextLabel"},
                     {"InfoPopup", "DisableCanvas"},
                     {"InfoPopup/InfoWindow/InfoPopupCloseButton", "Button"}},
                    buildWalletAndPopupInCode);
    cash.gemText = screens.get<TextLabel>("WalletCanvas/gemText");
    cash.gearText = screens.get<TextLabel>("WalletCanvas/gearText");
    screens.get<Button>("InfoPopup/InfoWindow/InfoPopupCloseButton")
        .onClick.add(screens.get<DisableCanvas>("InfoPopup"), &DisableCanvas::DisableObject);
}

// Screens draw in the order they were built, and a builder that comes early (the garage, the wheel)
// would show its screen under every control built after it. Moved under a holder built last, in the
// order given, they cover the whole menu; a holder keeps the size its old canvas gave on a tall screen.
void bringToFront(Scene& s, std::initializer_list<const char*> names) {
    for (const char* name : names) {
        GameObject* screen = s.findIncludingInactive(name);
        if (!screen) continue;
        GameObject& holder = s.createObject(std::string(name) + "Front");
        if (GameObject* canvas = screen->parent())
            if (const PortraitLayout* old = canvas->getComponent<PortraitLayout>(); old && old->group) {
                PortraitLayout& tall = holder.addComponent<PortraitLayout>();
                tall.group = holder.addComponent<CanvasGroup>();
                tall.portraitScale = old->portraitScale;
            }
        screen->setParent(&holder, false);
    }
}

}  // namespace

void buildMenuScene(Scene& scene) {
    // A showroom under a warm sky.
    RenderWorld& world = scene.system<RenderWorld>();
    world.skyMaterial = look::skyMaterial({0.95f, 0.7f, 0.55f, 1.0f}, {0.25f, 0.35f, 0.75f, 1.0f});
    world.fogColor = {0.25f, 0.35f, 0.75f, 1.0f};
    GameObject& sun = scene.createObject("Sun");
    sun.setLocalEulerAngles({45.0f, -40.0f, 0.0f});
    Light& light = sun.addComponent<Light>();
    light.intensity = 1.2f;
    world.ambientLight = {0.48f, 0.48f, 0.55f, 1.0f};
    GameObject& ambient = scene.createObject("AmbientColour");
    BackgroundColorLerp& colours = ambient.addComponent<BackgroundColorLerp>();
    colours.skyboxMaterial = world.skyMaterial;
    colours.light = light;
    colours.lerpSpeed = 0.1f;
    colours.newColor = {0.25f, 0.35f, 0.75f, 1.0f};
    colours.targetColors = {{0.55f, 0.3f, 0.75f, 1.0f}, {0.25f, 0.35f, 0.75f, 1.0f}};

    // The wallet first: its labels show the balances before anything spends from them.
    GameObject& wallet = scene.createObject("Cash");
    Cash& cash = wallet.addComponent<Cash>();
    const Garage garage = buildGarage(scene, cash);

    // The controller after the garage: the first-start grant buys the vehicle the spawner put on show.
    GameObject& controller = scene.createObject("MenuController");
    MenuController& menu = controller.addComponent<MenuController>();
    menu.cash = cash;
    menu.vehicleShop = garage.shop;
    garage.shop->OnMessage.add(menu, &MenuController::InfoPopUpMessage);
    if (VehicleUpgrades* upgrades = scene.findComponent<VehicleUpgrades>())
        upgrades->OnMessage.add(menu, &MenuController::InfoPopUpMessage);
    if (GameObject* start = garage.canvas->findChild("StartButton"))
        if (Button* b = start->getComponent<Button>()) b->onClick.add(menu, &MenuController::StartGame);

    buildWalletAndPopup(scene, cash);
    buildWheelScreen(scene);
    buildReminderQuestion(scene);
    addBackendLogin(scene);
    addMenuOnlineScreens(scene);
    addMenuAds(scene, cash, menu, garage);
    addAchievementsScreen(scene, cash);
    buildMenuSettings(scene, *garage.canvas);
    // The wallet's counters stay over the upgrade panel and the wheel, which spend and pay them.
    bringToFront(scene, {"UpgradePanel", "WheelScreen", "WalletCanvas", "LeaderboardScreen", "NamePanel",
                         "AchievementsScreen", "SettingsCanvas", "ControlsCanvas", "ComfortCanvas",
                         "ReminderCanvas", "QuitCanvas", "InfoPopup"});
    // Screens added with files alone go over all of the menu's own, and click and take the keys too.
    addScreensFromFiles(scene, "Menu");
    bindClicks(scene, addSound(scene, 1));
    // The keyboard and pad move between all of the main screen's controls, whichever canvas holds
    // them. None of those canvases is modal: a modal one would take every press, by mouse, key or
    // pad, from the controls of the others (the wheel's, the online, advertising and achievements).
    setMenuNavigation(scene);
}

void addMenuState(Scene& scene, nlohmann::json& dump) {
    addGarageState(scene, dump);
    nlohmann::json& g = dump["garage"];
    InfoPopup* popup = scene.findComponent<InfoPopup>();
    if (popup && popup->gameObject().activeInHierarchy() && popup->infoMessage)
        g["popup"] = popup->infoMessage->text;
    else
        g["popup"] = nullptr;
    Tutorial* tutorial = scene.findComponent<Tutorial>();
    g["tutorialShown"] = tutorial && tutorial->shown();
    g["timeScale"] = scene.engine().time().timeScale;
}

}  // namespace kv
