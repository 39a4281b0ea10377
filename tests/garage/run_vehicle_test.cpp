// The driven vehicle in the run scene: its copy, its wheel rig and its stored stats.
#include <gtest/gtest.h>

#include "garage/vehicle_spawner.h"
#include "garage/vehicle_upgrades.h"
#include "platform/core/log.h"
#include "platform/levelkit/lane_runner.h"
#include "run/boost_ui.h"
#include "run/level_speed.h"
#include "run/main_player.h"
#include "run/wheel_rig.h"
#include "scenes/scenes.h"
#include "scenes/vehicle_models.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// Loads the run scene over stored settings and checks which vehicle is placed and which stats
// reach the player's parts. Settings have to be written before the scene's first frame, because
// start-up reads them then. The stored index picks the vehicle, and its name picks the keys of its
// stats. A stat without a key comes from the catalogue, and a vehicle the catalogue lacks from the
// built-in values.
class RunVehicleTest : public test::EngineFixture {
protected:
    // Gives back the player after the first frame, when its vehicle is placed and its stats are
    // set. A test that must change something between load and start-up does these steps itself.
    MainPlayer& startRun() {
        settings().setInt("Run", 1);  // no tutorial
        registerGameScenes(engine);
        engine.loadScene(runSceneIndex);
        frame();
        MainPlayer* player = engine.scene().findComponent<MainPlayer>();
        EXPECT_NE(player, nullptr);
        return *player;
    }
};

TEST_F(RunVehicleTest, TheDrivenVehicleIsPlacedWithItsWheelRigAndItsStoredStats) {
    settings().setInt("selectedVehicle", 1);
    // Keys are the vehicle's name, a colon and the stat, so index 1 leads to those of Orrin Dart.
    // The four values have exact binary forms and come back from the store without rounding.
    settings().setFloat("Orrin Dart:maxSpeed", 90.5f);
    settings().setFloat("Orrin Dart:laneShiftSpeed", 7.25f);
    settings().setFloat("Orrin Dart:dashAmount", 4.5f);
    settings().setFloat("Orrin Dart:hoverStrength", 3.0f);
    MainPlayer& player = startRun();
    VehicleSpawner* spawner = engine.scene().findComponent<VehicleSpawner>();
    ASSERT_NE(spawner->spawnedVehicle(), nullptr);
    EXPECT_EQ(spawner->spawnedVehicle()->name, "Orrin Dart");
    EXPECT_TRUE(spawner->spawnedVehicle()->isChildOf(player.gameObject()));
    EXPECT_TRUE(spawner->spawnedVehicle()->activeInHierarchy());
    // The player must hold the wheels of the copy placed in this scene, not those of the template
    // it was made from.
    EXPECT_EQ(player.wheelController.get(), spawner->spawnedVehicle()->getComponent<WheelController>());
    EXPECT_FLOAT_EQ(player.levelSpeed->runnerMaxSpeed, 90.5f);
    EXPECT_FLOAT_EQ(player.runner->laneSwitchSpeed, 7.25f);
    // The dash amount has no field of its own on the player to check. It shows as the charge on
    // the boost slider.
    EXPECT_FLOAT_EQ(player.boostUI->boostSliderValue(), 4.5f);
    EXPECT_FLOAT_EQ(player.hoverStrength, 3.0f);
}

TEST_F(RunVehicleTest, AVehicleNeverUpgradedDrivesWithItsCatalogueStats) {
    MainPlayer& player = startRun();
    const VehicleStats& starter = catalogueEntry(gameVehicleData().baseStats, 0);
    EXPECT_FLOAT_EQ(player.levelSpeed->runnerMaxSpeed, static_cast<float>(starter.maxSpeed));
    EXPECT_FLOAT_EQ(player.runner->laneSwitchSpeed, static_cast<float>(starter.laneShiftSpeed));
    EXPECT_FLOAT_EQ(player.hoverStrength, static_cast<float>(starter.hoverStrength));
    EXPECT_FALSE(settings().hasKey("Tollo Spark:maxSpeed")) << "reading a stat does not write it";
}

TEST_F(RunVehicleTest, ACatalogueCutShortDrivesWithTheBuiltInOrANewVehiclesStats) {
    LogCapture log;
    const VehicleBaseStats empty;
    settings().setInt("Run", 1);
    registerGameScenes(engine);
    engine.loadScene(runSceneIndex);
    // Has to come after the load, which creates the component, and before the first frame, which
    // reads the stats. That is why startRun is not used here.
    engine.scene().findComponent<VehicleUpgrades>()->vehicleBaseStats = &empty;
    frame();
    MainPlayer& player = *engine.scene().findComponent<MainPlayer>();
    const VehicleStats& builtIn = builtInVehicleBaseStats().vehicleStats[0];
    EXPECT_FLOAT_EQ(player.levelSpeed->runnerMaxSpeed, static_cast<float>(builtIn.maxSpeed));
    EXPECT_FLOAT_EQ(player.hoverStrength, static_cast<float>(builtIn.hoverStrength));
    EXPECT_TRUE(log.contains("the vehicle catalogue has no vehicle 0; using the built-in values"));
    // Vehicle 0 above is missing from this catalogue but has built-in values. Vehicle 99 is in
    // neither, so the last resort is a default VehicleStats.
    EXPECT_EQ(catalogueEntry(empty, 99), VehicleStats{});
    EXPECT_TRUE(log.contains("has no vehicle 99; using a new vehicle's values"));
}

}  // namespace
}  // namespace kv
