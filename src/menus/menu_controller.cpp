#include "menus/menu_controller.h"

#include "garage/cash.h"
#include "garage/vehicle_shop.h"
#include "menus/info_popup.h"
#include "platform/core/engine.h"

namespace kv {

void MenuController::start() {
    FirstTimePlay();
    // The run slows time on a crash; the menu always runs at normal speed.
    setTimeScale(1.0f);
}

void MenuController::FirstTimePlay() {
    if (firstTimeSetting.get() == 1) return;
    if (Cash* wallet = cash.get()) {
        wallet->Addgem(startingGems);
        wallet->Addgear(startingGears);
    }
    if (VehicleShop* shop = vehicleShop.get()) shop->Buy();
    firstTimeSetting.set(1);
}

void MenuController::StartGame() {
    Engine::current().loadScene(1);
}

void MenuController::InfoPopUpMessage(const std::string& msg) {
    InfoPopup* popup = scene().findComponent<InfoPopup>(true);
    if (!popup) return;  // a scene without a popup shows nothing
    infoPopupObject = popup->gameObject();
    popup->gameObject().setActive(true);
    popup->setMessage(msg);
}

}  // namespace kv
