// The track's looks are files (assets/models/track/): one that is missing or unusable is one warning
// naming it, and a stand-in marks the thing; what the track does is its colliders' business, so the run
// plays exactly as with the shipped files. Played through the real binary.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_game.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Played {
    nlohmann::json state;
    std::string log;
};

// A run with a few lane changes and jumps, long enough to meet gems, hazards, ramps and gaps.
Played playRun(const fs::path& assets) {
    const fs::path data = test::freshDir("track-models");
    const std::string script =
        "at 5 click TutorialCompleteButton\nat 200 swipe left\nat 420 swipe up\nat 640 swipe right\n"
        "at 900 swipe right\nat 1100 swipe up\n";
    const test::GameRun run = test::runGame({"--headless", "--seed", "4", "--scene", "1", "--frames", "1500",
                                             "--data-dir", data.string(), "--assets", assets.string(),
                                             "--script", test::writeFile("track.txt", script).string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return {run.state, readText(data / "korvela.log")};
}

std::vector<std::string> linesWith(const std::string& log, const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (std::istringstream in(log); std::getline(in, line);)
        if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
}

TEST(TrackModelsTest, UnusableLooksAreOneWarningEachAndTheRunPlaysTheSame) {
    const fs::path shipped = fs::path(KORVELA_BINARY).parent_path() / "assets";
    const fs::path broken = test::freshDir("broken-track") / "assets";
    fs::copy(shipped, broken, fs::copy_options::recursive);
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(broken / "models/track"))
        files.push_back(entry.path().string());
    ASSERT_GE(files.size(), 10u) << "the platform, the gem, five hazards, two gap marks and the props";
    // Half the files are gone, the other half are not models.
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (i % 2)
            fs::remove(files[i]);
        else
            std::ofstream(files[i], std::ios::trunc) << "{\"asset\": {\"version\": \"2.0\"}, \"scenes\": []}";
    }

    const Played good = playRun(shipped);
    const Played bad = playRun(broken);
    EXPECT_TRUE(linesWith(good.log, "stand-in").empty()) << good.log;
    for (const std::string& file : files) {
        SCOPED_TRACE(file);
        const std::vector<std::string> lines = linesWith(bad.log, file + ": ");
        ASSERT_EQ(lines.size(), 1u) << bad.log;
        EXPECT_NE(lines[0].find("stand-in"), std::string::npos) << lines[0];
    }
    ASSERT_TRUE(good.state.contains("run"));
    EXPECT_GT(good.state["run"]["distanceCovered"].get<double>(), 10.0) << "the run went somewhere";
    EXPECT_EQ(bad.state["run"], good.state["run"]) << "the looks change nothing in play";
}

}  // namespace
}  // namespace kv
