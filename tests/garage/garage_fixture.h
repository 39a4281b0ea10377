#pragma once
// The real menu scene in a test's own engine, with the garage's components at hand.
#include <string>

#include "app/session.h"
#include "garage/cash.h"
#include "garage/vehicle_data.h"
#include "garage/vehicle_shop.h"
#include "garage/vehicle_spawner.h"
#include "garage/vehicle_upgrade_ui.h"
#include "garage/vehicle_upgrades.h"
#include "platform/render/render.h"
#include "scenes/scenes.h"
#include "scenes/vehicle_models.h"
#include "support/engine_fixture.h"

namespace kv::test {

class GarageFixture : public EngineFixture {
protected:
    // Loads the menu and runs its first frame (every start-up step).
    void openGarage() {
        registerGameScenes(engine);
        engine.loadScene(menuSceneIndex);
        frame();
        Scene& s = engine.scene();
        spawner = s.findComponent<VehicleSpawner>();
        shop = s.findComponent<VehicleShop>();
        upgrades = s.findComponent<VehicleUpgrades>();
        cash = s.findComponent<Cash>();
        ASSERT_TRUE(spawner && shop && upgrades && cash);
    }
    // A returning player: the starting grant was given; these balances and owned vehicles.
    static void returningPlayer(int gems, int gears,
                                std::initializer_list<const char*> owned = {"Tollo Spark"}) {
        settings().setInt("FirstTime", 1);
        settings().setInt("gem", gems);
        settings().setInt("gear", gears);
        for (const char* name : owned) settings().setString(ownershipKey(name), boughtMarker);
    }
    void press(const std::string& button) { ASSERT_TRUE(clickButtonNamed(engine, button)) << button; }
    // Runs frames for `seconds` of game time at the current time scale.
    void wait(float seconds) { frames(static_cast<int>(seconds / frameTime + 0.5f)); }

    bool shown(const char* name) const {
        GameObject* o = engine.scene().findIncludingInactive(name);
        return o && o->activeInHierarchy();
    }
    Color tintOf(int vehicle) const {
        return spawner->vehicleTemplate(vehicle)
            ->child(0)
            ->getComponent<Renderer>()
            ->sharedMaterials[0]
            ->color();
    }
    std::string copyName() const { return spawner->spawnedVehicle() ? spawner->spawnedVehicle()->name : ""; }
    int copies() const {
        int n = 0;
        for (const auto& o : engine.scene().objects())
            if (!o->destroying() && o->activeInHierarchy() && o->parent() == spawner->instantiatePoint.get())
                ++n;
        return n;
    }
    static int priceOf(int vehicle) { return catalogueEntry(gameVehicleData().baseStats, vehicle).price; }
    static int indexOf(const std::string& name) {
        const auto& names = vehicleNames();
        return static_cast<int>(std::find(names.begin(), names.end(), name) - names.begin());
    }

    VehicleSpawner* spawner = nullptr;
    VehicleShop* shop = nullptr;
    VehicleUpgrades* upgrades = nullptr;
    Cash* cash = nullptr;
};

}  // namespace kv::test
