// Vehicles as content: a vehicle added to a copy of the assets, a catalogue entry and a model file and
// nothing else, is in the garage, priced and for sale; a vehicle whose model is missing or unusable is
// one warning naming the file and a stand-in, and the game goes on. Played through the real binary.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "platform/model/model.h"
#include "platform/render/meshes.h"
#include "platform/store/settings_store.h"
#include "support/run_game.h"

namespace kv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Reads the bytes unchanged. A file that cannot be opened gives an empty string, not an error.
std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A copy of the assets the game ships, to change as a designer would.
fs::path assetsCopy(const std::string& hint) {
    // The game's own assets lie beside the binary and serve other tests too, so changes are made
    // in this copy.
    const fs::path dir = test::freshDir(hint) / "assets";
    fs::copy(fs::path(KORVELA_BINARY).parent_path() / "assets", dir, fs::copy_options::recursive);
    return dir;
}

// Reads the whole catalogue, appends the entry and writes the file anew. Since the entry goes
// last, its index is the number of vehicles there were before.
void addCatalogueEntry(const fs::path& assets, const json& entry) {
    const fs::path file = assets / "data/vehicle_base_stats.json";
    json catalogue = json::parse(readText(file));
    catalogue["vehicleStats"].push_back(entry);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << catalogue.dump(2);
}

// A model as any tool might write it: a hull and two pads.
void writeModel(const fs::path& file) {
    model::Model m;
    meshes::MeshBuilder hull("Pell Orvane");
    hull.box({0.0f, 0.0f, 0.0f}, {1.0f, 0.3f, 3.0f}, {0.6f, 0.2f, 0.9f});
    // The hull node is filled in completely before the loop adds more nodes, so this reference is
    // not used after the list has grown.
    model::ModelNode& body = m.nodes.emplace_back();
    body.name = "Body";
    body.mesh = hull.build();
    for (float z : {1.0f, -1.0f}) {
        model::ModelNode& wheel = m.nodes.emplace_back();
        // The hull already takes the first place, so the size less one numbers the pads from 1:
        // "HoverWheel 1" in front at z 1, "HoverWheel 2" behind at z -1.
        wheel.name = "HoverWheel " + std::to_string(m.nodes.size() - 1);
        wheel.translation = {0.0f, -0.3f, z};
        // The mesh hangs on a child node, not on the wheel node, which carries only the name and
        // the position.
        model::ModelNode& spinner = wheel.children.emplace_back();
        spinner.name = "Spinner";
        spinner.mesh = meshes::cylinder(12);
    }
    std::string error;
    ASSERT_TRUE(model::saveModel(m, file, error)) << error;
}

// Seeds a fresh data folder and returns it for play. The caller must name a selected vehicle in
// owned as well, as nothing here checks that the two agree.
fs::path returningPlayer(const std::string& hint, int gems, const std::vector<std::string>& owned = {},
                         int selected = 0) {
    const fs::path dir = test::freshDir(hint);
    auto store = SettingsStore::open(dir / "settings.db");
    store->setInt("FirstTime", 1);
    // Marks the tutorial as finished, so a run started by a script is not held up waiting for its
    // button.
    store->setInt("Run", 1);
    store->setString("Tollo Spark:", "Bought");
    for (const std::string& name : owned) store->setString(name + ":", "Bought");
    store->setInt("gem", gems);
    store->setInt("selectedVehicle", selected);
    return dir;
}

// What one run leaves behind: the state it printed, as JSON, and the text of its log file.
struct Played {
    json state;
    std::string log;
};

Played play(const fs::path& data, const fs::path& assets, const std::string& script, int frames) {
    const test::GameRun run = test::runGame({"--headless", "--frames", std::to_string(frames), "--data-dir",
                                             data.string(), "--assets", assets.string(), "--script",
                                             test::writeFile("content.txt", script).string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(run.state.is_discarded()) << run.out;
    // The log is read from the data folder once the process has ended, so it holds the lines of
    // the whole run.
    return {run.state, readText(data / "korvela.log")};
}

// Collects whole lines, so a line in which the text occurs twice still counts once.
std::vector<std::string> linesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::istringstream in(log); std::getline(in, line);)
        if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
}

// Spaces the presses ten frames apart from frame 5 on: a count of 3 presses at frames 5, 15 and
// 25.
std::string rightPresses(int count) {
    std::string script;
    for (int i = 0; i < count; ++i) script += "at " + std::to_string(5 + 10 * i) + " click rightButton\n";
    return script;
}

TEST(VehicleContentTest, AVehicleAddedByDataAloneIsBrowsedToPricedAndBought) {
    const fs::path assets = assetsCopy("sixth");
    // Counted before the entry is added, so it is both the index of the new vehicle and the number
    // of presses that lead to it from vehicle 0. Vehicles added to the shipped catalogue later
    // leave the test valid.
    const int shipped = static_cast<int>(
        json::parse(readText(assets / "data/vehicle_base_stats.json"))["vehicleStats"].size());
    writeModel(assets / "models/pell_orvane.gltf");
    addCatalogueEntry(assets, {{"name", "Pell Orvane"},
                               {"model", "models/pell_orvane.gltf"},
                               {"price", 31000},
                               {"maxSpeed", 140},
                               {"laneShiftSpeed", 9},
                               {"dashAmount", 8},
                               {"hoverStrength", 8}});

    // With five shipped vehicles the presses fall on frames 5 to 45, which leaves the last change
    // time to finish before frame 80.
    const Played browsed = play(returningPlayer("browse", 40000), assets, rightPresses(shipped), 80);
    const json& shown = browsed.state["garage"];
    EXPECT_EQ(shown["currentVehicle"], shipped);
    EXPECT_EQ(shown["vehicleName"], "Pell Orvane");
    EXPECT_EQ(shown["price"], "31000");
    EXPECT_EQ(shown["stats"], json({140.0, 9.0, 8.0, 8.0}));
    EXPECT_EQ(shown["shown"]["lockImage"], true);
    EXPECT_EQ(shown["shown"]["BuyButton"], true);
    EXPECT_EQ(shown["shown"]["rightEnabled"], false) << "the added vehicle ends the list";
    EXPECT_EQ(shown["vehicleCopies"], 1);
    EXPECT_EQ(shown["selectedVehicle"], 0) << "a vehicle not owned is shown, not driven";
    EXPECT_TRUE(linesWith(browsed.log, "stand-in").empty()) << "its own model was read";

    // Starts from a data folder of its own, then browses the same way and buys at frame 70, after
    // the last press.
    const Played bought =
        play(returningPlayer("buy", 40000), assets, rightPresses(shipped) + "at 70 click BuyButton\n", 90);
    EXPECT_EQ(bought.state["garage"]["owned"], true);
    EXPECT_EQ(bought.state["garage"]["selectedVehicle"], shipped);
    // 9000 gems are left, so the price taken is the one in the added entry.
    EXPECT_EQ(bought.state["settings"]["gem"]["value"], 40000 - 31000);
    const json& stored = bought.state["settings"];
    ASSERT_TRUE(stored.contains("Pell Orvane:"));
    EXPECT_EQ(stored["Pell Orvane:"]["value"], "Bought");
}

// ---------------------------------------------------------------------------------------------------------
// A vehicle's model that cannot be used: the garage and the run go on with a stand-in, and the log
// says once which file to fix, however often the scenes are built.

struct BadModelCase {
    const char* name;
    const char* content;  // nullptr: the file is removed
    // A fragment the single warning must contain, the reason the model was refused.
    const char* says;
};

class BadVehicleModel : public ::testing::TestWithParam<BadModelCase> {};

TEST_P(BadVehicleModel, IsOneWarningNamingTheFileAndTheGameGoesOn) {
    const fs::path assets = assetsCopy("bad-model");
    const fs::path file = assets / "models/orrin_dart.glb";
    // A null content stands for a missing file; anything else overwrites the shipped model and
    // keeps its name, so the catalogue entry still points to it.
    if (GetParam().content)
        std::ofstream(file, std::ios::binary | std::ios::trunc) << GetParam().content;
    else
        fs::remove(file);

    // Browse away and back in the garage, then drive it: the templates are built for both scenes.
    const Played p = play(returningPlayer("bad-model", 0, {"Orrin Dart"}, 1), assets,
                          "at 5 click leftButton\nat 30 click rightButton\nat 60 click StartButton\n", 120);
    EXPECT_EQ(p.state["scene"]["index"], 1) << "the run started";
    EXPECT_EQ(p.state["run"]["vehicle"], "Orrin Dart");
    const std::vector<std::string> lines = linesWith(p.log, "orrin_dart.glb");
    // Both scenes need the model, yet one line is allowed. ASSERT also guards lines[0] below.
    ASSERT_EQ(lines.size(), 1u) << p.log;
    // The full path followed by a colon must be there, so that the line leads to this file and not
    // just to one of the same name.
    EXPECT_NE(lines[0].find(file.string() + ": "), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(GetParam().says), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find("stand-in"), std::string::npos) << lines[0];
    EXPECT_EQ(linesWith(p.log, "stand-in").size(), 1u) << "the other vehicles' models are sound";
}

// The three cases fail at successive stages: the file cannot be opened, its content is not glTF,
// and it is valid glTF whose "Body" node has no mesh. The case names become part of the test
// names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    VehicleContentTest, BadVehicleModel,
    ::testing::Values(BadModelCase{"Missing", nullptr, "cannot be read"},
                      BadModelCase{"NotAModel", "<html>not found</html>", "not a glTF"},
                      BadModelCase{"NoHull", R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}],
                                                  "nodes": [{"name": "Body"}]})",
                                   "no hull"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kv
