// The driven vehicle's stats reach the run at start-up, whatever the catalogue holds.
#include <gtest/gtest.h>

#include "garage/vehicle_data.h"
#include "platform/core/log.h"
#include "run/driven_vehicle_stats.h"
#include "support/run_fixture.h"

namespace kv {
namespace {

// Finds the stats component in the run scene and compares what it handed out with a given set of
// stats.
class DrivenVehicleStatsTest : public test::RunFixture {
protected:
    void SetUp() override {
        // Must come first, since the search below needs the scene it sets up.
        RunFixture::SetUp();
        driven = engine.scene().findComponent<DrivenVehicleStats>();
        // A fatal failure in SetUp keeps the test body from running, so tests may use the pointer
        // unchecked.
        ASSERT_NE(driven, nullptr);
    }
    // After one frame: the lane-switch speed has grown by at most a physics step's worth.
    void expectApplied(const VehicleStats& v) {
        EXPECT_FLOAT_EQ(levelSpeed->runnerMaxSpeed, static_cast<float>(v.maxSpeed));
        EXPECT_NEAR(runner->laneSwitchSpeed, static_cast<float>(v.laneShiftSpeed), 0.01f);
        EXPECT_FLOAT_EQ(charge(), static_cast<float>(v.dashAmount));
        EXPECT_FLOAT_EQ(player->hoverStrength, static_cast<float>(v.hoverStrength));
    }

    DrivenVehicleStats* driven = nullptr;
};

TEST_F(DrivenVehicleStatsTest, AllFourStatsOfTheChosenVehicleLandBeforeTheFirstFrame) {
    VehicleBaseStats catalogue;
    // The two rows differ in every stat, so values taken from the wrong vehicle would fail the
    // comparison.
    catalogue.vehicleStats = {{100, 50, 3, 1, 2}, {900, 95, 8, 4, 5}};
    // The component is given the catalogue's address, so the catalogue must live until the stats
    // are read in the frame below.
    driven->vehicleBaseStats = &catalogue;
    driven->vehicle = 1;
    frame();
    expectApplied(catalogue.vehicleStats[1]);
}

TEST_F(DrivenVehicleStatsTest, AVehicleMissingFromTheCatalogueDrivesWithBuiltInOrNewStats) {
    struct Case {
        int vehicle;
        VehicleStats want;
    };
    const VehicleBaseStats empty;
    // Vehicle 0 falls back to the built-in stats; 99 gets a default-constructed set.
    for (const Case& c : {Case{0, builtInVehicleBaseStats().vehicleStats[0]}, Case{99, VehicleStats{}}}) {
        SCOPED_TRACE(c.vehicle);
        LogCapture capture;
        driven->vehicleBaseStats = &empty;
        driven->vehicle = c.vehicle;
        // Called directly and without a frame, so the values are checked just as start() left
        // them.
        driven->start();
        expectApplied(c.want);
        EXPECT_TRUE(capture.contains("the vehicle catalogue has no vehicle " + std::to_string(c.vehicle)));
    }
}

}  // namespace
}  // namespace kv
