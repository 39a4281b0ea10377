// What the garage shows is what the player gets, played through the real binary: the dash a run
// starts with, a vehicle won on the wheel while it is on show, the advertisement offer's count after
// a restart, prices that match the stats, and presses that cannot buy twice.
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/store/settings_store.h"
#include "support/run_game.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using StoredValue = std::variant<int, float, std::string>;

// A returning player (the first-start grant given, no tutorial) with these stored values on top.
fs::path returningPlayer(const std::string& hint,
                         std::initializer_list<std::pair<const char*, StoredValue>> stored) {
    const fs::path dir = test::freshDir(hint);
    auto store = SettingsStore::open(dir / "settings.db");
    store->setInt("FirstTime", 1);
    store->setInt("Run", 1);
    store->setString("Tollo Spark:", "Bought");
    for (const auto& [key, value] : stored) {
        if (const int* i = std::get_if<int>(&value)) store->setInt(key, *i);
        if (const float* f = std::get_if<float>(&value)) store->setFloat(key, *f);
        if (const std::string* s = std::get_if<std::string>(&value)) store->setString(key, *s);
    }
    return dir;
}

test::GameRun play(const fs::path& dir, const std::string& script, int frames,
                   std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"--headless",
                                  "--frames",
                                  std::to_string(frames),
                                  "--data-dir",
                                  dir.string(),
                                  "--script",
                                  test::writeFile("garage.txt", script).string()};
    args.insert(args.end(), extra.begin(), extra.end());
    test::GameRun run = test::runGame(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(run.state.is_discarded()) << run.out;
    return run;
}

double storedFloat(const json& state, const std::string& key) {
    return state["settings"][key]["value"].get<double>();
}

// ------------------------------------------------------------------------------------------------
// The dash amount: the boost charge a run starts with, whatever the garage sold.

TEST(GaragePromisesTest, EveryDashLevelTheGarageSellsIsTheChargeTheRunStartsWith) {
    struct Case {
        const char* what;
        int vehicle;
        const char* name;
        float storedDash;  // 0: the catalogue's
        int dashUpgrades;  // bought in the garage before the race
        double charge;     // the garage's figure and the run's starting charge
    };
    const Case cases[] = {
        // The dearest vehicle starts at the heads-up display's old top: its first level must count.
        {"one level on the dearest vehicle", 3, "Kharvel Titan", 0, 1, 6.5},
        {"a stored dash of 8", 0, "Tollo Spark", 8.0f, 0, 8.0},
        {"a dash past the garage's bar", 0, "Tollo Spark", 12.5f, 1, 13.0},
        {"a dash below the display's top", 0, "Tollo Spark", 3.0f, 0, 3.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string owned = std::string(c.name) + ":";
        const fs::path dir = returningPlayer(
            "dash", {{"selectedVehicle", c.vehicle}, {"gear", 1000}, {owned.c_str(), std::string("Bought")}});
        if (c.storedDash > 0)
            SettingsStore::open(dir / "settings.db")
                ->setFloat(std::string(c.name) + ":dashAmount", c.storedDash);
        std::string shop = "at 5 click UpgradePanelButton\n";
        for (int i = 0; i < c.dashUpgrades; ++i)
            shop += "at " + std::to_string(10 + i) + " click Upgrade_dashAmount\n";
        const json garage = play(dir, shop, 20).state;
        EXPECT_NEAR(garage["garage"]["stats"][2].get<double>(), c.charge, 1e-4);

        const json run = play(dir, "at 5 click StartButton\n", 10).state;
        EXPECT_EQ(run["run"]["vehicle"], c.name);
        EXPECT_NEAR(run["run"]["boostCharge"].get<double>(), c.charge, 1e-4);
        EXPECT_NEAR(storedFloat(run, std::string(c.name) + ":dashAmount"), c.charge, 1e-4);
    }
}

TEST(GaragePromisesTest, AChargeAboveTheDisplaysOldTopRefillsUpToTheVehiclesDash) {
    const fs::path dir =
        returningPlayer("dash-refill", {{"Tollo Spark:dashAmount", 8.0f}, {"selectedVehicle", 0}});
    // A double tap spends 2 of the 8; four seconds of refill then bring it past 6 again.
    const json run =
        play(dir, "at 5 click StartButton\nat 20 tap 0.5 0.5\nat 24 tap 0.5 0.5\n", 20 + 4 * 60 + 30)
            .state["run"];
    ASSERT_EQ(run["canBoost"], false) << "the double tap did not boost";
    const double charge = run["boostCharge"].get<double>();
    EXPECT_GT(charge, 6.2);
    EXPECT_LE(charge, 8.0);
}

// ------------------------------------------------------------------------------------------------
// A vehicle won on the wheel while it is on show.

// The game's assets with every section of the wheel a vehicle prize, so any spin wins it.
fs::path assetsWhereTheWheelAlwaysPaysTheVehicle() {
    const fs::path shipped = fs::path(KORVELA_BINARY).parent_path() / "assets";
    const fs::path dir = test::freshDir("assets");
    fs::copy(shipped, dir, fs::copy_options::recursive);
    json wheel = json::parse(std::ifstream(shipped / "data" / "wheel.json"));
    for (json& section : wheel["sections"]) section["type"] = "Vehicle";
    std::ofstream(dir / "data" / "wheel.json") << wheel.dump(2);
    return dir;
}

TEST(GaragePromisesTest, AVehicleWonOnTheWheelWhileOnShowIsShownOwnedAndRacesAtOnce) {
    const fs::path assets = assetsWhereTheWheelAlwaysPaysTheVehicle();
    // Browse to the vehicle offered through advertisements, then spin, collect and close the wheel.
    const std::string win =
        "at 5 click rightButton\nat 25 click rightButton\nat 45 click WheelButton\nat 55 click SpinButton\n"
        "at 380 click CollectButton\nat 390 click CloseWheelButton\n";
    const fs::path dir = returningPlayer("wheel-vehicle", {});
    const json state = play(dir, win, 420, {"--assets", assets.string()}).state;
    ASSERT_NE(state["wheel"]["winningItem"], nullptr) << "the wheel did not spin";
    const json& g = state["garage"];
    ASSERT_EQ(g["vehicleName"], "Vedo roz Uvevi");
    EXPECT_EQ(g["owned"], true);
    EXPECT_EQ(g["shown"]["StartButton"], true);
    EXPECT_EQ(g["shown"]["AdButton"], false);
    EXPECT_EQ(g["shown"]["BuyButton"], false);
    EXPECT_EQ(g["shown"]["lockImage"], false);
    EXPECT_EQ(g["shown"]["Bar"], true);
    EXPECT_EQ(g["tint"], json({1.0, 1.0, 1.0, 1.0})) << "still a black silhouette";
    EXPECT_EQ(g["selectedVehicle"], 2) << "RACE would start another vehicle than the one on show";

    // RACE, pressed at once, drives the vehicle won.
    const json run = play(returningPlayer("wheel-vehicle-race", {}), win + "at 400 click StartButton\n", 410,
                          {"--assets", assets.string()})
                         .state;
    ASSERT_EQ(run["scene"]["index"], 1) << "RACE did not start a run";
    EXPECT_EQ(run["run"]["vehicle"], "Vedo roz Uvevi");
}

// ------------------------------------------------------------------------------------------------
// The advertisement offer's count, as stored.

TEST(GaragePromisesTest, TheOffersLabelShowsTheStoredCountAfterARestart) {
    const std::pair<int, std::string> cases[] = {{0, "Watch 3 Ads"}, {1, "1/3Ads"}, {2, "2/3Ads"}};
    for (const auto& [watched, label] : cases) {
        SCOPED_TRACE(watched);
        const fs::path dir = returningPlayer("offer", {{"blueRickshawAds", watched}, {"selectedVehicle", 2}});
        const json state = play(dir, "", 3).state;
        EXPECT_EQ(state["garage"]["shown"]["AdButton"], true);
        EXPECT_EQ(state["ads"]["_blueRickshawAds"], label);
    }
}

// ------------------------------------------------------------------------------------------------
// The shipped catalogue, as the garage shows it: a dearer vehicle is never weaker.

TEST(GaragePromisesTest, EveryStatOfTheShippedCatalogueClimbsWithThePrice) {
    struct Shown {
        std::string name;
        int price;
        std::vector<double> stats;
    };
    std::vector<Shown> garage;
    for (int vehicle = 0;; ++vehicle) {
        // Nothing owned, so every vehicle shows its price.
        const fs::path dir = test::freshDir("catalogue");
        auto store = SettingsStore::open(dir / "settings.db");
        store->setInt("FirstTime", 1);
        store->setInt("selectedVehicle", vehicle);
        store.reset();
        const json g = play(dir, "", 2).state["garage"];
        if (g["currentVehicle"] != vehicle) break;  // past the list: the garage shows vehicle 0
        garage.push_back({g["vehicleName"], std::stoi(g["price"].get<std::string>()),
                          g["stats"].get<std::vector<double>>()});
    }
    ASSERT_EQ(garage.size(), 4u);
    for (const Shown& cheaper : garage)
        for (const Shown& dearer : garage) {
            if (dearer.price <= cheaper.price) continue;
            SCOPED_TRACE(dearer.name + " (" + std::to_string(dearer.price) + ") against " + cheaper.name +
                         " (" + std::to_string(cheaper.price) + ")");
            bool better = false;
            for (std::size_t stat = 0; stat < 4; ++stat) {
                EXPECT_GE(dearer.stats[stat], cheaper.stats[stat]) << "stat " << stat;
                better = better || dearer.stats[stat] > cheaper.stats[stat];
            }
            EXPECT_TRUE(better) << "a dearer vehicle that is no better in any stat";
        }
    // The advertisement offer's third advertisement pays 2000 gems and buys the vehicle with them.
    EXPECT_EQ(garage[2].name, "Vedo roz Uvevi");
    EXPECT_LE(garage[2].price, 2000);
}

// ------------------------------------------------------------------------------------------------
// Presses in quick succession buy once each.

TEST(GaragePromisesTest, PressesInQuickSuccessionBuyOneVehicleAndOneLevelPerPaidPress) {
    // Gems for two of the vehicle, gears for one level: BUY pressed twice in a frame and on the next
    // frame, the upgrade pressed three times in one frame.
    const fs::path dir = returningPlayer("quick", {{"gem", 3000}, {"gear", 3}});
    const json state = play(dir,
                            "at 5 click rightButton\nat 10 click BuyButton\nat 10 click BuyButton\n"
                            "at 11 click BuyButton\nat 15 click UpgradePanelButton\n"
                            "at 20 click Upgrade_maxSpeed\nat 20 click Upgrade_maxSpeed\n"
                            "at 20 click Upgrade_maxSpeed\n",
                            30)
                           .state;
    const int price = std::stoi(state["garage"]["price"].get<std::string>());
    EXPECT_EQ(state["garage"]["owned"], true);
    EXPECT_EQ(state["settings"]["gem"]["value"], 3000 - price);
    EXPECT_EQ(state["settings"]["gear"]["value"], 0);
    EXPECT_EQ(state["garage"]["levels"], json({2, 1, 1, 1}));
}

}  // namespace
}  // namespace kv
