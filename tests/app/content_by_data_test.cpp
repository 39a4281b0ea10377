// Content added with data files alone, in a copy of the assets and with no change to the program: a
// vehicle (a model file, its stats and price) is in the garage and drives the run, and a hazard variant (a
// recoloured, taller copy of the laser gate) stands on the track where the gates stood and ends a run as
// they do. Played through the real binary.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/store/settings_store.h"
#include "support/run_game.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

json readJson(const fs::path& file) {
    return json::parse(readText(file));
}

void writeJson(const fs::path& file, const json& j) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << j.dump(2);
}

fs::path shippedAssets() {
    return fs::path(KORVELA_BINARY).parent_path() / "assets";
}

// The designer's work: files only. The vehicle's model is a copy of a shipped one (as the model tool
// writes them); the variant copies the laser gate and takes every gate's place (the laser's share is 0),
// so the rows stay where they were.
fs::path assetsWithNewContent() {
    const fs::path assets = test::freshDir("content") / "assets";
    fs::copy(shippedAssets(), assets, fs::copy_options::recursive);
    fs::copy_file(assets / "models/maru_velse.glb", assets / "models/sel_varo.glb");
    json catalogue = readJson(assets / "data/vehicle_base_stats.json");
    catalogue["vehicleStats"].push_back({{"name", "Sel Varo"},
                                         {"model", "models/sel_varo.glb"},
                                         {"price", 27000},
                                         {"maxSpeed", 133},
                                         {"laneShiftSpeed", 8},
                                         {"dashAmount", 7},
                                         {"hoverStrength", 8}});
    writeJson(assets / "data/vehicle_base_stats.json", catalogue);
    json hazards = readJson(assets / "data/hazards.json");
    for (json& kind : hazards["kinds"])
        if (kind["name"] == "laser") kind["share"] = 0;
    hazards["kinds"].push_back({{"name", "redGate"},
                                {"base", "laser"},
                                {"template", "RedGate"},
                                {"colour", {1.0, 0.25, 0.2, 1.0}},
                                {"scale", {1.0, 1.3, 1.0}},
                                {"share", 1}});
    writeJson(assets / "data/hazards.json", hazards);
    return assets;
}

fs::path returningPlayer(const std::string& hint, const std::vector<std::string>& owned, int selected) {
    const fs::path dir = test::freshDir(hint);
    auto store = SettingsStore::open(dir / "settings.db");
    store->setInt("FirstTime", 1);
    store->setInt("Run", 1);
    store->setString("Tollo Spark:", "Bought");
    for (const std::string& name : owned) store->setString(name + ":", "Bought");
    store->setInt("selectedVehicle", selected);
    return dir;
}

struct Played {
    json state;
    std::string log;
};

Played play(const fs::path& data, const fs::path& assets, std::vector<std::string> args,
            const std::string& script) {
    for (const std::string& a :
         {std::string("--headless"), std::string("--seed"), std::string("3"), std::string("--data-dir"),
          data.string(), std::string("--assets"), assets.string(), std::string("--script"),
          test::writeFile("content.txt", script).string()})
        args.push_back(a);
    const test::GameRun run = test::runGame(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(run.state.is_discarded()) << run.out;
    return {run.state, readText(data / "korvela.log")};
}

// Warnings about the files a designer touched: none, if the data is sound.
void expectNoWarningsAbout(const Played& p) {
    for (const char* file : {"hazards.json:", "vehicle_base_stats.json:", "sel_varo.glb:", "track.json:"})
        EXPECT_EQ(p.log.find(file), std::string::npos) << p.log;
}

TEST(ContentByDataTest, AVehicleAddedByDataIsInTheGarageAndDrivesTheRun) {
    const fs::path assets = assetsWithNewContent();
    const int added =
        static_cast<int>(readJson(assets / "data/vehicle_base_stats.json")["vehicleStats"].size()) - 1;
    std::string presses;
    for (int i = 0; i < added; ++i) presses += "at " + std::to_string(5 + 10 * i) + " click rightButton\n";
    const Played garage = play(returningPlayer("garage", {}, 0), assets, {"--frames", "80"}, presses);
    expectNoWarningsAbout(garage);
    const json& shown = garage.state["garage"];
    EXPECT_EQ(shown["currentVehicle"], added);
    EXPECT_EQ(shown["vehicleName"], "Sel Varo");
    EXPECT_EQ(shown["price"], "27000");
    EXPECT_EQ(shown["stats"], json({133.0, 8.0, 7.0, 8.0}));
    EXPECT_EQ(shown["vehicleCopies"], 1);

    const Played run = play(returningPlayer("drive", {"Sel Varo"}, added), assets,
                            {"--scene", "1", "--frames", "30"}, "at 0 click TutorialCompleteButton\n");
    expectNoWarningsAbout(run);
    EXPECT_EQ(run.state["run"]["vehicle"], "Sel Varo");
    EXPECT_EQ(run.state["run"]["topSpeed"], 133.0);
}

// The shipped track ends an idle run at its first row, a gate across the start lane.
TEST(ContentByDataTest, AHazardVariantAddedByDataStandsOnTheTrackAndActsAsItsBase) {
    const std::vector<std::string> idle = {"--scene", "1", "--frames", "1500"};
    const std::string gotIt = "at 0 click TutorialCompleteButton\n";
    const Played shipped = play(returningPlayer("shipped", {}, 0), shippedAssets(), idle, gotIt);
    const Played varied = play(returningPlayer("varied", {}, 0), assetsWithNewContent(), idle, gotIt);
    expectNoWarningsAbout(varied);
    const json& kinds = varied.state["track"]["kinds"];
    ASSERT_TRUE(kinds.contains("redGate")) << kinds.dump();
    EXPECT_EQ(kinds["redGate"]["template"], "RedGate");
    EXPECT_GT(kinds["redGate"]["onTrack"].get<int>(), 0) << "the gates are the variant's clones";
    EXPECT_EQ(kinds["laser"]["onTrack"], 0) << "the laser's share went to the variant";
    EXPECT_EQ(kinds["redGate"]["onTrack"], shipped.state["track"]["kinds"]["laser"]["onTrack"])
        << "in the same places";
    ASSERT_TRUE(shipped.state.contains("run"));
    EXPECT_EQ(shipped.state["run"]["alive"], false);
    EXPECT_EQ(varied.state["run"], shipped.state["run"])
        << "the variant's gate ends the run where the laser did";
}

}  // namespace
}  // namespace kv
