#include "garage/vehicle_spawner.h"

#include <algorithm>

#include "garage/garage_presentation.h"
#include "garage/vehicle_shop.h"
#include "garage/vehicle_upgrades.h"
#include "platform/core/log.h"
#include "platform/render/render.h"

namespace kv {

std::string VehicleSpawner::vehicleName(int index) const {
    const GameObject* t = vehicleTemplate(index);
    return t ? t->name : std::string();
}

GameObject* VehicleSpawner::vehicleTemplate(int index) const {
    if (index < 0 || index >= vehicleCount()) return nullptr;
    return vehicles[static_cast<std::size_t>(index)].get();
}

void VehicleSpawner::start() {
    camera_ = scene().findComponent<Camera>(false);
    if (vehicles.empty()) {
        log::error("VehicleSpawner: no vehicles to show");
        return;
    }
    currentVehicle = selectedVehicle();
    if (currentVehicle < 0 || currentVehicle >= vehicleCount()) {
        // A store from a build with more vehicles, or edited by hand: show the first one rather than
        // index past the list. The stored choice is left for a build that has that vehicle.
        log::warning("VehicleSpawner: stored vehicle " + std::to_string(currentVehicle) +
                     " is not in the garage; showing vehicle 0");
        currentVehicle = 0;
    }
    InstantiateVehicle(currentVehicle);
    if (!vehicleSpawnedUI) return;  // the run: only the driven vehicle is placed
    ButtonCheck();
    const std::string name = vehicleName(currentVehicle);
    if (vehicleShop) {
        vehicleShop->CheckVehicleBought(name, currentVehicle);
        vehicleShop->LockColor();
    }
    vehicleSpawnedUI->setVehicleName(name);
}

void VehicleSpawner::InstantiateVehicle(int ID) {
    GameObject* original = vehicleTemplate(ID);
    if (!original) return;
    GameObject& copy = scene().instantiate(*original, instantiatePoint.get());
    // The template waits under an inactive parent; its copy is on show.
    copy.setActive(true);
    spawnedVehicle_ = copy;
    OnVehicleSpawned.invoke(copy);
}

void VehicleSpawner::ButtonCheck() {
    if (!vehicleSpawnedUI) return;
    if (Button* right = vehicleSpawnedUI->rightButton.get())
        right->interactable = currentVehicle < vehicleCount() - 1;
    if (Button* left = vehicleSpawnedUI->leftButton.get()) left->interactable = currentVehicle > 0;
}

void VehicleSpawner::NextVehicle() {
    browse(+1);
}

void VehicleSpawner::PreviousVehicle() {
    browse(-1);
}

void VehicleSpawner::browse(int step) {
    // The end buttons are made non-interactable at the ends; a call from elsewhere past an end would
    // index outside the list, so it is refused here as well.
    const int next = currentVehicle + step;
    if (next < 0 || next >= vehicleCount()) return;
    currentVehicle = next;
    ButtonCheck();
    startRoutine(SpawnVehicle(currentVehicle));
    if (vehicleUpgrades) vehicleUpgrades->ApplyUpgrades();
    const std::string name = vehicleName(currentVehicle);
    if (vehicleShop) vehicleShop->CheckVehicleBought(name, currentVehicle);
    if (vehicleSpawnedUI) vehicleSpawnedUI->setVehicleName(name);
    if (VehicleShop::VehicleBought(name)) setSelectedVehicle(currentVehicle);
}

Routine VehicleSpawner::SpawnVehicle(int ID) {
    if (Camera* camera = camera_.get()) {
        if (GameObject* rig = camera->gameObject().parent())
            if (CameraAnimator* animator = rig->getComponent<CameraAnimator>()) animator->MoveCamera();
    }
    co_await waitRealSeconds(swapDelay);
    // Whatever copy is current now goes, so quick presses in a row still leave exactly one.
    if (GameObject* old = spawnedVehicle_.get()) scene().destroy(*old);
    spawnedVehicle_.reset();
    InstantiateVehicle(ID);
}

}  // namespace kv
