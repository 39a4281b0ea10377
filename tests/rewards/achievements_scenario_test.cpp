// Achievements as a player meets them: the real game, headless, its rows read back from the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "support/run_game.h"

namespace kv {
namespace {

test::GameRun play(const std::filesystem::path& data, const std::vector<std::string>& more,
                   const std::string& script) {
    std::vector<std::string> args = {"--headless",
                                     "--seed",
                                     "3",
                                     "--data-dir",
                                     data.string(),
                                     "--script",
                                     test::writeFile("s.txt", script).string()};
    args.insert(args.end(), more.begin(), more.end());
    test::GameRun run = test::runGame(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    return run;
}

// The menu's list as shown: task text to its progress label.
std::map<std::string, std::string> progressLabels(const std::filesystem::path& data) {
    const test::GameRun menu = play(data, {"--frames", "12"}, "at 5 click AchievementsButton\n");
    std::map<std::string, std::string> labels;
    for (const auto& row : menu.state["achievements"]) labels[row["task"]] = row["progress"];
    return labels;
}

int stored(const test::GameRun& run, const char* key) {
    const auto& s = run.state["settings"];
    return s.contains(key) ? s[key]["value"].get<int>() : -1;
}

TEST(AchievementsScenarioTest, ProgressLabelsShowPlainWholeNumbers) {
    const auto labels = progressLabels(test::freshDir("labels"));
    ASSERT_EQ(labels.size(), 10u);
    for (const auto& [task, progress] : labels) {
        // Digits, a slash, digits: no exponent, point or sign.
        const auto slash = progress.find('/');
        const auto digits = [](const std::string& t) {
            return !t.empty() &&
                   std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isdigit(c); });
        };
        EXPECT_TRUE(slash != std::string::npos && digits(progress.substr(0, slash)) &&
                    digits(progress.substr(slash + 1)))
            << task << ": " << progress;
    }
    EXPECT_EQ(labels.at("Drive 100000 m in all"), "0/100000");
    EXPECT_EQ(labels.at("Drive 20000 m in all"), "0/20000");
}

// A boost is a double tap that spends charge (Space boosts without spending, and does not count);
// staying alive is the game time of one life, from the start or a revive to the crash. Both are
// stored as they happen, so a later start reads them.
TEST(AchievementsScenarioTest, BoostsAndTheLongestLifeAreCountedAndSurviveARestart) {
    const auto data = test::freshDir("counted");
    // The tutorial is finished first: at full speed the idle run crashes within seconds.
    const std::string gotIt = "at 0 click TutorialCompleteButton\n";
    const test::GameRun boosted = play(data, {"--scene", "1", "--frames", "3000"},
                                       gotIt + "at 20 key space\nat 400 tap 0.5 0.5\nat 404 tap 0.5 0.5\n");
    ASSERT_EQ(boosted.state["run"]["deaths"], 1);
    EXPECT_EQ(stored(boosted, "dash"), 1) << "one double tap, and Space is no double tap";
    const int firstLife = stored(boosted, "duration");
    EXPECT_GE(firstLife, 5);

    // An idle run lasts longer (no boost carries it to the first hazard sooner): the longest life grows.
    const test::GameRun idle = play(data, {"--scene", "1", "--frames", "3000"}, gotIt);
    ASSERT_EQ(idle.state["run"]["deaths"], 1);
    const int secondLife = stored(idle, "duration");
    EXPECT_GT(secondLife, firstLife);
    EXPECT_EQ(stored(idle, "dash"), 1) << "the count carries over from the run before";

    // A shorter life later leaves the longest as it was; two more boosts add to the count.
    const test::GameRun shorter =
        play(data, {"--scene", "1", "--frames", "3000"},
             gotIt + "at 60 tap 0.5 0.5\nat 64 tap 0.5 0.5\nat 450 tap 0.5 0.5\nat 454 tap 0.5 0.5\n");
    EXPECT_EQ(stored(shorter, "duration"), secondLife);
    EXPECT_EQ(stored(shorter, "dash"), 3);

    const auto labels = progressLabels(data);
    EXPECT_EQ(labels.at("Stay alive for 5 minutes"), std::to_string(secondLife) + "/300");
    EXPECT_EQ(labels.at("Boost 50 times"), "3/50");
}

TEST(AchievementsScenarioTest, ARevivedVehicleStartsANewLife) {
    // Seed 3's idle vehicle crashes before frame 690 (the run scenario tests revive it at 700).
    const std::string gotIt = "at 0 click TutorialCompleteButton\n";
    const test::GameRun crashed =
        play(test::freshDir("one-life"), {"--scene", "1", "--frames", "690"}, gotIt);
    ASSERT_EQ(crashed.state["run"]["deaths"], 1);
    const int firstLife = stored(crashed, "duration");
    ASSERT_GE(firstLife, 9);
    // The same run revived for gems (a first start in the menu fills the wallet), 500 frames after the
    // revive: its second life (about 8 s so far) is shorter than the first, which stays the longest. Lives
    // added together would read about 18.
    const auto data = test::freshDir("revived");
    ASSERT_EQ(play(data, {"--frames", "3"}, "").exitCode, 0);
    const test::GameRun revived =
        play(data, {"--scene", "1", "--frames", "1200"}, gotIt + "at 700 click gemsButton\n");
    ASSERT_EQ(revived.state["run"]["alive"], true);
    ASSERT_EQ(revived.state["run"]["deaths"], 1);
    EXPECT_EQ(stored(revived, "duration"), firstLife);
}

}  // namespace
}  // namespace kv
