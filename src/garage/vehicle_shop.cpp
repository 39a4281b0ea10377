#include "garage/vehicle_shop.h"

#include "garage/cash.h"
#include "garage/vehicle_data.h"
#include "garage/vehicle_spawner.h"
#include "platform/core/log.h"
#include "platform/render/render.h"
#include "platform/store/settings_store.h"

namespace kv {
namespace {
void show(const Ref<GameObject>& o, bool visible) {
    if (GameObject* g = o.get()) g->setActive(visible);
}
}  // namespace

void grantVehicle(std::string_view vehicleName) {
    settings().setString(ownershipKey(vehicleName), boughtMarker);
    VehicleShop::OnVehicleGranted.invoke(std::string(vehicleName));
}

void VehicleShop::awake() {
    OnVehicleGranted.add(*this, &VehicleShop::vehicleGranted);
}

void VehicleShop::vehicleGranted(const std::string& vehicleName) {
    if (!vehicleSpawner) return;
    const int ID = vehicleSpawner->currentVehicle;
    if (vehicleSpawner->vehicleName(ID) != vehicleName) return;  // shown owned when browsed to
    // The vehicle on show is now owned: like browsing onto an owned vehicle, it becomes the driven
    // one, so RACE starts the vehicle the garage shows.
    vehicleSpawner->setSelectedVehicle(ID);
    CheckVehicleBought(vehicleName, ID);
}

bool VehicleShop::VehicleBought(std::string_view vehicleName) {
    return settings().getString(ownershipKey(vehicleName)) == boughtMarker;
}

int VehicleShop::priceOf(int ID) const {
    return vehicleBaseStats ? catalogueEntry(*vehicleBaseStats, ID).price : VehicleStats{}.price;
}

void VehicleShop::Buy() {
    if (!vehicleSpawner) return;
    const int ID = vehicleSpawner->currentVehicle;
    BuyVehicle(vehicleSpawner->vehicleName(ID), ID);
}

void VehicleShop::BuyVehicle(const std::string& vehicleName, int ID) {
    if (VehicleBought(vehicleName)) {
        log::info("What? Already bought mate");
        return;
    }
    const int price = priceOf(ID);
    if (!gem || gem->gem() < price) {
        log::info("Not Enough Cash");
        const int have = gem ? gem->gem() : 0;
        OnMessage.invoke("Not enough gems.\nIt costs " + std::to_string(price) +
                         " gems: " + std::to_string(price - have) + " more than you have.");
        return;
    }
    // The marker first, then the gems, in the same step: no frame shows one without the other.
    settings().setString(ownershipKey(vehicleName), boughtMarker);
    if (vehicleSpawner) vehicleSpawner->setSelectedVehicle(ID);
    CheckVehicleBought(vehicleName, ID);
    LockColor();
    gem->setGem(gem->gem() - price);
    log::info("Vehicle Bought");
}

void VehicleShop::CheckVehicleBought(const std::string& vehicleName, int ID) {
    VehicleSpawnedUI* ui = vehicleSpawnedUI.get();
    if (VehicleBought(vehicleName)) {
        if (ui) show(ui->lockImage, false);
        show(StartButton, true);
        show(AdButton, false);
        show(Bar, true);
        show(BuyButton, false);
    } else {
        const bool adOffer = vehicleName == adOfferVehicleName;
        show(AdButton, adOffer);
        show(BuyButton, !adOffer);
        show(StartButton, false);
        show(Bar, false);
        if (ui) {
            show(ui->lockImage, true);
            ui->setPrice(std::to_string(priceOf(ID)));
        }
    }
    // The tint goes on the template's shared material now, so the copy placed after a browse press
    // arrives already in it (a locked vehicle never flashes its colours before going dark), and again
    // once that copy is in place.
    LockColor();
    invoke([this] { LockColor(); }, lockColorDelay);
}

void VehicleShop::LockColor() {
    if (!vehicleSpawner) return;
    const int ID = vehicleSpawner->currentVehicle;
    const bool owned = VehicleBought(vehicleSpawner->vehicleName(ID));
    GameObject* original = vehicleSpawner->vehicleTemplate(ID);
    GameObject* first = original ? original->child(0) : nullptr;
    Renderer* renderer = first ? first->getComponent<Renderer>() : nullptr;
    if (!renderer || renderer->sharedMaterials.empty() || !renderer->sharedMaterials.front()) {
        log::warning("VehicleShop: vehicle " + std::to_string(ID) +
                     " has no tintable material on its first child");
        return;
    }
    renderer->sharedMaterials.front()->setColor(Material::mainColor,
                                                owned ? Color(1, 1, 1, 1) : Color(0, 0, 0, 1));
}

}  // namespace kv
