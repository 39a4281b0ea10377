// Data assets as an attacker or a broken disk leaves them: whatever a file holds, the game starts,
// says in its log which file it could not use, and plays on the built-in data.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "support/run_game.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// The shipped assets, as the build copies them beside the game.
fs::path shippedAssets() {
    return fs::path(KORVELA_BINARY).parent_path() / "assets";
}

std::string nested(std::size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

TEST(HostileAssetsTest, EveryDataFileHoweverBadIsLoggedAndTheBuiltInDataIsUsed) {
    struct Bad {
        const char* name;
        std::string text;
    };
    const Bad bads[] = {
        // Beyond double range: the parser's out-of-range error, not a syntax error.
        {"a number beyond double range",
         R"({"vehicleStats": 1e400, "sections": 1e400, "speedUpgradeRate": 1e400,
                                             "achievementDefinitions": [1e400]})"},
        {"a hundred thousand nested lists", nested(100000)},
        // Deep, but within a sound file: the limit applies wherever the nesting is.
        {"lists nested 65 deep in a field", R"({"vehicleStats": )" + nested(65) + R"(, "sections": )" +
                                                nested(65) + R"(, "speedUpgradeRate": )" + nested(65) +
                                                R"(, "achievementDefinitions": )" + nested(65) + "}"},
        {"a quoted value of 100 KB", R"({"name": ")" + std::string(100000, 'x') + R"("})"},
        {"a file of 2 MB", R"({"pad": [)" + std::string(2 << 20, ' ') + "]}"},
        {"a broken UTF-8 byte", "{\"task\": \"\xff\"}"},
    };
    const char* const files[] = {"wheel.json", "vehicle_base_stats.json", "vehicle_upgrade_rates.json",
                                 "achievements.json"};
    for (const char* file : files) {
        for (const Bad& bad : bads) {
            SCOPED_TRACE(std::string(file) + " holding " + bad.name);
            const fs::path assets = test::freshDir("assets");
            fs::copy(shippedAssets(), assets, fs::copy_options::recursive);
            std::ofstream(assets / "data" / file, std::ios::binary | std::ios::trunc) << bad.text;
            const fs::path data = test::freshDir("data");
            const test::GameRun run = test::runGame(
                {"--headless", "--frames", "2", "--assets", assets.string(), "--data-dir", data.string()});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            EXPECT_TRUE(run.state.is_object()) << "no state dump: " << run.out.substr(0, 200);
            std::ifstream in(data / "korvela.log");
            const std::string log(std::istreambuf_iterator<char>(in), {});
            // One line names the file and says the built-in data stands in for it.
            const std::string prefix = (assets / "data" / file).string() + ": ";
            const std::size_t at = log.find(prefix);
            ASSERT_NE(at, std::string::npos) << log.substr(0, 2000);
            const std::string line = log.substr(at, log.find('\n', at) - at);
            EXPECT_NE(line.find("built-in"), std::string::npos) << line;
            // The line quotes little of the bad text, so a megabyte never reaches the log.
            EXPECT_LT(line.size(), 400u) << line.substr(0, 400);
        }
    }
}

}  // namespace
}  // namespace kv
