// The vehicle data assets as the game finds and reads them: beside the binary, in an installed layout,
// in a folder given with --assets; and what the run applies from them.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/run_game.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

const char* const SHIPPED_RATES = R"({"speedUpgradeRate": 1.05, "shiftUpgradeRate": 1.05,
                                      "dashUpgradeRate": 0.5, "hoverUpgradeRate": 1.1})";

// An assets folder holding the two data files (a missing text leaves its file out).
fs::path assetFolder(const fs::path& dir, const char* baseStats, const char* rates = SHIPPED_RATES) {
    fs::create_directories(dir / "data");
    if (baseStats) std::ofstream(dir / "data/vehicle_base_stats.json") << baseStats;
    if (rates) std::ofstream(dir / "data/vehicle_upgrade_rates.json") << rates;
    return dir;
}

struct Applied {
    double topSpeed, laneSwitchSpeed, boostCharge, hoverStrength;
};

// One frame of the run: what the vehicle's stats set before the run moves.
struct RunStart {
    Applied applied{};
    std::string log;
    int exitCode = -1;
};

RunStart startRun(const fs::path& binary, std::vector<std::string> args = {}) {
    const fs::path data = test::freshDir("assets-data");
    for (const char* a : {"--headless", "--scene", "1", "--frames", "1", "--data-dir"}) args.emplace_back(a);
    args.push_back(data.string());
    const test::GameRun run = test::runGameBinary(binary, args);
    RunStart r;
    r.exitCode = run.exitCode;
    EXPECT_EQ(run.exitCode, 0) << run.err;
    if (run.state.is_discarded() || !run.state.contains("run")) {
        ADD_FAILURE() << "no run in the dump: " << run.out;
        return r;
    }
    const auto& s = run.state["run"];
    for (const char* key : {"topSpeed", "laneSwitchSpeed", "boostCharge", "hoverStrength"})
        if (!s.contains(key)) ADD_FAILURE() << "the dump's run has no " << key;
    r.applied = {s.value("topSpeed", -1.0), s.value("laneSwitchSpeed", -1.0), s.value("boostCharge", -1.0),
                 s.value("hoverStrength", -1.0)};
    std::ifstream log(data / "korvela.log");
    r.log.assign(std::istreambuf_iterator<char>(log), {});
    return r;
}

// The first vehicle of the shipped catalogue: top speed 60, lane shift 4, dash 2, hover 2.
constexpr Applied SHIPPED{60, 4, 2, 2};

void expectApplied(const Applied& got, const Applied& want) {
    // The lane-switch speed grows with the run from its first physics step; one frame adds little.
    EXPECT_NEAR(got.topSpeed, want.topSpeed, 1e-4);
    EXPECT_NEAR(got.laneSwitchSpeed, want.laneSwitchSpeed, 0.02);
    EXPECT_NEAR(got.boostCharge, want.boostCharge, 1e-4);
    EXPECT_NEAR(got.hoverStrength, want.hoverStrength, 1e-4);
}

const char* const CHANGED_CATALOGUE =
    R"({"vehicleStats": [{"price": 500, "maxSpeed": 90, "laneShiftSpeed": 7, "dashAmount": 5, "hoverStrength": 3}]})";
constexpr Applied CHANGED{90, 7, 5, 3};

TEST(VehicleAssetsTest, TheShippedVehicleStatsReachTheRun) {
    const RunStart r = startRun(KORVELA_BINARY);
    expectApplied(r.applied, SHIPPED);
    EXPECT_EQ(r.log.find("vehicle_base_stats.json:"), std::string::npos) << "the shipped files are sound";
}

TEST(VehicleAssetsTest, AChangedAssetInTheAssetsFolderChangesWhatTheRunApplies) {
    const fs::path folder = assetFolder(test::freshDir("changed"), CHANGED_CATALOGUE);
    const RunStart r = startRun(KORVELA_BINARY, {"--assets", folder.string()});
    expectApplied(r.applied, CHANGED);
    EXPECT_NE(r.log.find("vehicle data from " + folder.string()), std::string::npos) << r.log;
}

TEST(VehicleAssetsTest, AnInstalledGameFindsItsAssetsFromItsBinary) {
    // <prefix>/bin/korvela and <prefix>/share/korvela/assets, far from the build tree.
    const fs::path prefix = test::freshDir("installed");
    fs::create_directories(prefix / "bin");
    fs::copy_file(KORVELA_BINARY, prefix / "bin/korvela");
    assetFolder(prefix / "share/korvela/assets", CHANGED_CATALOGUE);
    expectApplied(startRun(prefix / "bin/korvela").applied, CHANGED);

    // Without them the game still runs, on its built-in data, and says which file it missed.
    fs::remove_all(prefix / "share");
    const RunStart bare = startRun(prefix / "bin/korvela");
    expectApplied(bare.applied, SHIPPED);
    EXPECT_NE(bare.log.find((prefix / "bin/assets/data/vehicle_base_stats.json").string() +
                            ": the file is missing"),
              std::string::npos)
        << bare.log;
}

TEST(VehicleAssetsTest, BadFilesAreLoggedWithFileAndFieldAndTheBuiltInDataIsUsed) {
    struct Case {
        const char* name;
        const char* baseStats;  // nullptr: the file is missing
        const char* says;       // in the log line after the file's name
        Applied applied;
    };
    const Case cases[] = {
        {"missing", nullptr, "the file is missing", SHIPPED},
        {"malformed", R"({"vehicleStats": [)", "malformed JSON", SHIPPED},
        {"no list", R"({"vehicles": []})", "field \"vehicleStats\" is missing", SHIPPED},
        // A bad field is that field's default; the rest of the file still counts.
        {"bad field",
         R"({"vehicleStats": [{"price": 500, "maxSpeed": 90, "laneShiftSpeed": "fast", "dashAmount": 5,
                               "hoverStrength": 3}]})",
         "field \"vehicleStats[0].laneShiftSpeed\" must be a non-negative integer", Applied{90, 1, 5, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = assetFolder(test::freshDir("bad"), c.baseStats);
        const RunStart r = startRun(KORVELA_BINARY, {"--assets", folder.string()});
        expectApplied(r.applied, c.applied);
        const std::string line = (folder / "data/vehicle_base_stats.json").string() + ": " + c.says;
        EXPECT_NE(r.log.find(line), std::string::npos) << r.log;
    }
}

}  // namespace
}  // namespace kv
