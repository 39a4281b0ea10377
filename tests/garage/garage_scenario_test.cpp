// The garage played through the real binary: a purchase, upgrades, the run they lead to, and a
// restart that finds it all kept.
#include <gtest/gtest.h>

#include "platform/store/settings_store.h"
#include "support/run_game.h"

namespace kv {
namespace {

// Starts the binary once, headless, for the given number of frames, with the clicks read from a
// script file. What the game stores lives in dir, so a second call with the same dir is a restart
// on kept data. A script line "at 40 click BuyButton" acts on frame 40 and needs a frame count
// beyond it.
test::GameRun play(const std::filesystem::path& dir, const std::string& script, int frames) {
    const test::GameRun run =
        test::runGame({"--headless", "--frames", std::to_string(frames), "--data-dir", dir.string(),
                       "--script", test::writeFile("garage.txt", script).string()});
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and does not
    // compile in a function that returns one.
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(run.state.is_discarded()) << run.out;
    return run;
}

// Has to run before the first play on dir, which reads what is stored here. "Run" is left unset,
// so the tutorial still comes up when such a player starts a run.
void returningPlayer(const std::filesystem::path& dir, int gems, int gears) {
    auto store = SettingsStore::open(dir / "settings.db");
    store->setInt("FirstTime", 1);
    store->setInt("gem", gems);
    store->setInt("gear", gears);
    store->setString("Tollo Spark:", "Bought");
}

// Browsing onto a vehicle not owned hides the stats panel while its bars glide; BUY shows it again
// with the bought vehicle's stats, not the last vehicle's.
TEST(GarageScenarioTest, AfterBuyTheStatsPanelReadsTheBoughtVehicle) {
    const auto dir = test::freshDir("garage-buy-stats");
    returningPlayer(dir, 1500, 0);
    const auto garage = play(dir, "at 5 click rightButton\nat 40 click BuyButton\n", 50).state["garage"];
    // Stops the test if the purchase failed, as the stats below would then say nothing about a
    // bought vehicle.
    ASSERT_EQ(garage["owned"], true);
    EXPECT_EQ(garage["statsShown"], nlohmann::json({"75.0", "5.0", "3.0", "3.0"})) << garage.dump();
}

TEST(GarageScenarioTest, BuyUpgradeRaceAndRestart) {
    const auto dir = test::freshDir("garage");
    // The gems match the price exactly. The gears cover the four upgrades in the script, 3 + 6 + 3
    // + 3 = 15, with 5 to spare.
    returningPlayer(dir, 1500, 20);
    const std::string shop =
        "at 5 click rightButton\n"
        "at 40 click BuyButton\n"
        "at 45 click UpgradePanelButton\n"
        "at 50 click Upgrade_maxSpeed\n"
        "at 55 click Upgrade_maxSpeed\n"
        "at 60 click Upgrade_laneShiftSpeed\n"
        "at 65 click Upgrade_dashAmount\n";
    const auto garage = play(dir, shop, 80).state["garage"];
    EXPECT_EQ(garage["vehicleName"], "Orrin Dart");
    EXPECT_EQ(garage["owned"], true);
    EXPECT_EQ(garage["selectedVehicle"], 1);
    // Levels start at 1, so two clicks on speed give 3, one each on lane shift and dash gives 2,
    // and hover stays at 1. The next cost is three gears times the level: x9, x6, x6, x3.
    EXPECT_EQ(garage["levels"], nlohmann::json({3, 2, 2, 1}));
    EXPECT_EQ(garage["costs"], nlohmann::json({"x9", "x6", "x6", "x3"}));
    EXPECT_EQ(garage["upgradePanelOpen"], true);
    // White leaves the vehicle's colours as they are; one not owned is tinted black, as the
    // refused purchase in the next test shows.
    EXPECT_EQ(garage["tint"], nlohmann::json({1.0, 1.0, 1.0, 1.0}));
    EXPECT_EQ(garage["vehicleCopies"], 1);
    EXPECT_EQ(garage["shown"]["StartButton"], true);
    EXPECT_EQ(garage["shown"]["BuyButton"], false);
    EXPECT_TRUE(garage["popup"].is_null());
    EXPECT_EQ(garage["tutorialShown"], false);
    EXPECT_NEAR(garage["timeScale"].get<double>(), 1.0, 1e-6);

    // The restart finds everything kept; the run drives the new vehicle with its new stats.
    const auto again = play(dir, "at 5 click StartButton\nat 6 click TutorialCompleteButton\n", 8).state;
    EXPECT_EQ(again["settings"]["gem"]["value"], 0) << "exactly the price was taken";
    // Speed was bought twice, for 3 at level 1 and 6 at level 2, then lane shift and dash for 3
    // each, which leaves 5.
    EXPECT_EQ(again["settings"]["gear"]["value"], 20 - 3 - 6 - 3 - 3);
    const auto& run = again["run"];
    EXPECT_EQ(run["vehicle"], "Orrin Dart");
    // Two speed levels multiply twice: 75 * 1.05 = 78.75, then 82.6875.
    EXPECT_NEAR(run["topSpeed"].get<double>(), 75 * 1.05 * 1.05, 1e-3);
    // The run's own growth of the lane-switch speed has only just begun.
    EXPECT_NEAR(run["laneSwitchSpeed"].get<double>(), 5 * 1.05, 0.02);
    // Dash grows by adding 0.5 to 3, unlike the multiplied stats above.
    EXPECT_NEAR(run["boostCharge"].get<double>(), 3.5, 0.01);
    EXPECT_EQ(run["tutorialShown"], false);
    EXPECT_NEAR(run["timeScale"].get<double>(), 1.0, 1e-6);
}

TEST(GarageScenarioTest, OneGemShortBuysNothingAndQuickPressesLeaveOneCopy) {
    const auto dir = test::freshDir("garage-short");
    returningPlayer(dir, 1499, 0);
    const auto refused = play(dir, "at 5 click rightButton\nat 40 click BuyButton\n", 60);
    const auto& g = refused.state["garage"];
    EXPECT_EQ(g["owned"], false);
    EXPECT_EQ(g["price"], "1500");
    EXPECT_EQ(g["shown"]["BuyButton"], true);
    EXPECT_EQ(g["shown"]["lockImage"], true);
    EXPECT_EQ(g["tint"], nlohmann::json({0.0, 0.0, 0.0, 1.0}));
    EXPECT_EQ(refused.state["settings"]["gem"]["value"], 1499);
    // Ownership is stored under the vehicle's name plus a colon, so a missing key means that
    // nothing was bought.
    EXPECT_FALSE(refused.state["settings"].contains("Orrin Dart:"));
    EXPECT_EQ(g["popup"], "Not enough gems.\nIt costs 1500 gems: 1 more than you have.")
        << "the popup says how far short the player is";

    // An upgrade the gears do not cover says so too (it only went to the log before).
    const auto upgrade = play(dir, "at 5 click UpgradePanelButton\nat 15 click Upgrade_maxSpeed\n", 30);
    EXPECT_EQ(upgrade.state["garage"]["popup"], "Not enough gears.\nIt costs 3 gears: 3 more than you have.");
    EXPECT_EQ(upgrade.state["garage"]["levels"][0], 1);

    // Presses one frame apart ask for the next vehicle while the last one is still changing. Four
    // of them lead from vehicle 0 to vehicle 4, and one copy must be left in the scene.
    const auto quick = play(
        dir,
        "at 5 click rightButton\nat 6 click rightButton\nat 7 click rightButton\nat 8 click rightButton\n",
        40);
    EXPECT_EQ(quick.state["garage"]["currentVehicle"], 4) << "the last vehicle";
    EXPECT_EQ(quick.state["garage"]["vehicleCopies"], 1);
    EXPECT_EQ(quick.state["garage"]["shown"]["rightEnabled"], false);
    EXPECT_EQ(quick.state["garage"]["selectedVehicle"], 0) << "none of them is owned";
}

TEST(GarageScenarioTest, TheFirstRunExplainsTheControlsAtAFifthOfTheSpeedUntilGotIt) {
    const auto dir = test::freshDir("tutorial");
    const auto first = play(dir, "at 5 click StartButton\n", 30).state["run"];
    EXPECT_EQ(first["tutorialShown"], true);
    EXPECT_NEAR(first["timeScale"].get<double>(), 0.2, 1e-6);
    // The run before did not press the button, so the tutorial is due again here. The press is
    // what stores "Run" as 1, which the third start relies on.
    const auto done = play(dir, "at 5 click StartButton\nat 10 click TutorialCompleteButton\n", 30).state;
    EXPECT_EQ(done["run"]["tutorialShown"], false);
    EXPECT_EQ(done["settings"]["Run"]["value"], 1);
    const auto later = play(dir, "at 5 click StartButton\n", 30).state["run"];
    EXPECT_EQ(later["tutorialShown"], false) << "finished once, never shown again";
    EXPECT_NEAR(later["timeScale"].get<double>(), 1.0, 1e-6);
}

}  // namespace
}  // namespace kv
