#pragma once
// The vehicle on show and the vehicle driven. In the garage the spawner browses the vehicle list with
// two buttons and keeps one copy of the vehicle on show; in the run it places the driven vehicle and
// hands its wheel rig to the player's controller.
//
// Browsing onto an owned vehicle makes it the driven one at once; there is no separate select step.
#include <string>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/scene_object.h"
#include "platform/store/setting.h"
#include "platform/ui/controls.h"

namespace kv {

class Camera;
class VehicleShop;
class VehicleUpgrades;

inline constexpr IntSetting selectedVehicleSetting{"selectedVehicle", 0};

// The garage's browsing controls, grouped for the spawner and the shop.
class VehicleSpawnedUI : public ComponentOf<VehicleSpawnedUI> {
public:
    Ref<Button> leftButton;
    Ref<Button> rightButton;
    Ref<GameObject> lockImage;
    Ref<TextLabel> _price;
    Ref<TextLabel> _vehicleName;

    std::string price() const { return _price ? _price->text : std::string(); }
    void setPrice(std::string text) {
        if (_price) _price->text = std::move(text);
    }
    std::string vehicleName() const { return _vehicleName ? _vehicleName->text : std::string(); }
    void setVehicleName(std::string text) {
        if (_vehicleName) _vehicleName->text = std::move(text);
    }
};

class VehicleSpawner : public ComponentOf<VehicleSpawner> {
public:
    // How long the old copy stays after a browse press, in real seconds: the camera's move covers
    // the swap.
    static constexpr float swapDelay = 0.25f;

    // The templates in catalogue order. Each template's object name is the vehicle's display name
    // and the prefix of all its stored keys.
    std::vector<Ref<GameObject>> vehicles;
    Ref<GameObject> instantiatePoint;
    Ref<VehicleSpawnedUI> vehicleSpawnedUI;  // the garage only
    Ref<VehicleUpgrades> vehicleUpgrades;
    Ref<VehicleShop> vehicleShop;
    int currentVehicle = 0;  // the vehicle on show: 0 <= currentVehicle < vehicles.size()
    // Each copy as it goes on show. The run's controller listens and takes the copy's wheel rig: the
    // garage only places vehicles and knows nothing of who drives them.
    Event<GameObject&> OnVehicleSpawned;

    // The driven vehicle, straight from the store.
    int selectedVehicle() const { return selectedVehicleSetting.get(); }
    void setSelectedVehicle(int index) const { selectedVehicleSetting.set(index); }

    int vehicleCount() const { return static_cast<int>(vehicles.size()); }
    // The template's object name; empty for an index outside the list.
    std::string vehicleName(int index) const;
    GameObject* vehicleTemplate(int index) const;
    // The copy now in the scene, or null.
    GameObject* spawnedVehicle() const { return spawnedVehicle_.get(); }

    void start() override;
    void InstantiateVehicle(int ID);
    void ButtonCheck();
    void NextVehicle();
    void PreviousVehicle();
    Routine SpawnVehicle(int ID);

private:
    void browse(int step);
    Ref<GameObject> spawnedVehicle_;
    Ref<Camera> camera_;
};

}  // namespace kv
