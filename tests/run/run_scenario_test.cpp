// The run scene played through the real binary with input scripts, read back from --dump-state.
#include <gtest/gtest.h>

#include "platform/store/settings_store.h"
#include "support/run_game.h"

namespace kv {
namespace {

// `gems`, when given, are in the wallet before the game starts.
nlohmann::json playRun(const std::string& script, int frames, int seed = 3, int gems = -1,
                       const std::filesystem::path& dataDir = test::freshDir("run"),
                       const std::vector<std::string>& moreArgs = {}) {
    if (gems >= 0) SettingsStore::open(dataDir / "settings.db")->setInt("gem", gems);
    std::vector<std::string> args = {"--headless", "--scene", "1", "--seed", std::to_string(seed), "--frames",
                                     std::to_string(frames), "--data-dir", dataDir.string(),
                                     // One clock for every run: the run's start time is part of its state
                                     // (a recording posted with it), and two runs must not straddle a second.
                                     "--clock", "2027-01-04T12:00:00Z"};
    args.insert(args.end(), moreArgs.begin(), moreArgs.end());
    // The run's tutorial is finished before its first frame, so the run plays at normal speed.
    args.push_back("--script");
    args.push_back(test::writeFile("script.txt", "at 0 click TutorialCompleteButton\n" + script).string());
    const test::GameRun run = test::runGame(args);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(run.state.is_discarded()) << run.out;
    return run.state;
}

TEST(RunScenarioTest, SwipesChangeLaneAndStopAtTheOuterLanes) {
    const std::string script =
        "at 150 swipe right\n"
        "at 200 swipe right\n"
        "at 250 swipe left\nat 290 swipe left\nat 330 swipe left\n";
    EXPECT_EQ(playRun(script, 190)["run"]["lane"], 3);
    EXPECT_EQ(playRun(script, 240)["run"]["lane"], 3);
    const auto end = playRun(script, 400)["run"];
    EXPECT_EQ(end["lane"], 1);
    EXPECT_EQ(end["alive"], true) << "the first stretch of track is safe";
}

TEST(RunScenarioTest, DoubleTapSpendsTwoOfTheChargeAndBoosts) {
    const auto idle = playRun("", 157)["run"];
    const auto boosted = playRun("at 150 tap 0.5 0.5\nat 156 tap 0.5 0.5\n", 157)["run"];
    EXPECT_EQ(idle["canBoost"], true);
    EXPECT_EQ(boosted["canBoost"], false);
    EXPECT_NEAR(idle["boostCharge"].get<double>() - boosted["boostCharge"].get<double>(), 2.0, 1e-5);
    EXPECT_NEAR(boosted["followSpeed"].get<double>(), boosted["speed"].get<double>() * 2, 1e-3);
}

TEST(RunScenarioTest, GemsGoToTheWalletAndTheCharge) {
    const auto state = playRun("", 300);
    const int gems = state["settings"]["gem"]["value"];
    EXPECT_GT(gems, 0) << "the first pieces carry gems in the start lane";
    const double charge = state["run"]["boostCharge"];
    // The run starts with the vehicle's dash amount (2), gains a tenth each second and a fifth a gem.
    const double expected = std::min(6.0, 2.0 + 0.5 + 0.2 * gems);
    EXPECT_NEAR(charge, expected, 0.1 + 1e-4);
}

TEST(RunScenarioTest, RunWithoutInputEndsInADeathWithSlowMotion) {
    const auto run = playRun("", 3000)["run"];
    EXPECT_EQ(run["alive"], false);
    EXPECT_EQ(run["deaths"], 1);
    EXPECT_EQ(run["gravityActive"], false);
    EXPECT_NEAR(run["timeScale"].get<double>(), 0.6, 1e-6);
}

TEST(RunScenarioTest, SameSeedAndScriptGiveTheSameStateAfter20000Frames) {
    const std::string script =
        "at 100 swipe left\nat 160 tap 0.3 0.3\nat 166 tap 0.3 0.3\nat 300 swipe up\n"
        "at 420 key space\nat 500 swipe right\nat 520 swipe right\nat 900 swipe down\n";
    const auto a = playRun(script, 20000, 9);
    const auto b = playRun(script, 20000, 9);
    EXPECT_EQ(a.dump(), b.dump());
    EXPECT_GT(a["run"]["distanceCovered"].get<double>(), 1.0);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// A whole run with its two crashes: the first revived for gems, the second left to its countdown,
// then back to the menu. The frames are where this seed's track makes the idle vehicle crash.
TEST(RunScenarioTest, CrashReviveCrashCountdownEndPanelAndBackToTheMenu) {
    const std::string script = "at 700 click gemsButton\nat 2400 click MainMenuButton\n";
    auto at = [&](int frames) { return playRun(script, frames, 3, 200); };

    const auto firstCrash = at(690);
    EXPECT_EQ(firstCrash["run"]["alive"], false);
    EXPECT_EQ(firstCrash["run"]["reviveOffered"], true);
    EXPECT_EQ(firstCrash["run"]["requiredGemsForRevive"], 50);
    const int gemsAtCrash = firstCrash["settings"]["gem"]["value"];
    ASSERT_GE(gemsAtCrash, 50);

    const auto revived = at(705);
    EXPECT_EQ(revived["run"]["alive"], true);
    EXPECT_EQ(revived["run"]["deaths"], 1);
    EXPECT_NEAR(revived["run"]["timeScale"].get<double>(), 1.0, 1e-6);
    EXPECT_EQ(revived["settings"]["gem"]["value"].get<int>(), gemsAtCrash - 50);
    EXPECT_EQ(at(800)["run"]["reviveOffered"], false) << "the exit animation closes the screen";
    EXPECT_NEAR(at(900)["run"]["height"].get<double>(), 0.5, 0.1) << "back on the track within 3 s";

    const auto secondCrash = at(1850);
    EXPECT_EQ(secondCrash["run"]["deaths"], 2);
    EXPECT_EQ(secondCrash["run"]["reviveOffered"], true);
    EXPECT_EQ(secondCrash["run"]["requiredGemsForRevive"], 100);

    // Five seconds of game time at 0.6 are about 500 frames of 1/60 s.
    EXPECT_EQ(at(2300)["run"]["leaderboardShown"], false);
    const auto ended = at(2345);
    EXPECT_EQ(ended["run"]["leaderboardShown"], true);
    EXPECT_EQ(ended["run"]["reviveOffered"], false);
    EXPECT_EQ(ended["settings"]["InGameInterstatial"]["value"], 1);
    EXPECT_GT(ended["settings"]["distance"]["value"].get<int>(), 0)
        << "the run's distance joins the lifetime total";

    // The menu control waits a second of game time (100 frames at 0.6) before the menu loads.
    EXPECT_EQ(at(2495)["scene"]["index"], 1);
    const auto menu = at(2505);
    EXPECT_EQ(menu["scene"]["index"], 0);
    EXPECT_EQ(menu["scene"]["name"], "Menu");
}

// The same seed crashes near frame 650 without input; its countdown ends about 500 frames later.
TEST(RunScenarioTest, RestartFromTheEndPanelStartsAFreshRunAtNormalSpeed) {
    const auto panel = playRun("", 1200)["run"];
    ASSERT_EQ(panel["leaderboardShown"], true);
    ASSERT_NEAR(panel["timeScale"].get<double>(), 0.6, 1e-6);

    const auto restarted = playRun("at 1210 click RestartButton\n", 1320);
    EXPECT_EQ(restarted["scene"]["index"], 1);
    EXPECT_EQ(restarted["run"]["alive"], true);
    EXPECT_EQ(restarted["run"]["deaths"], 0) << "a new run, not the old one going on";
    EXPECT_NEAR(restarted["run"]["timeScale"].get<double>(), 1.0, 1e-6);
}

TEST(RunScenarioTest, ASecondPressOnTheGemReviveWhileTheScreenClosesCostsNothing) {
    // One press, then a second while the exit animation (a quarter second) still shows the button.
    const std::string once = "at 700 click gemsButton\n";
    const std::string twice = once + "at 703 click gemsButton\n";
    const auto crash = playRun("", 699, 3, 200);
    ASSERT_EQ(crash["run"]["reviveOffered"], true);
    const int gemsAtCrash = crash["settings"]["gem"]["value"];
    ASSERT_GE(gemsAtCrash, 50);

    const auto a = playRun(once, 710, 3, 200);
    const auto b = playRun(twice, 710, 3, 200);
    ASSERT_EQ(b["run"]["alive"], true);
    EXPECT_EQ(b["settings"]["gem"]["value"].get<int>(), gemsAtCrash - 50);
    EXPECT_NEAR(b["run"]["speed"].get<double>(), a["run"]["speed"].get<double>(), 1e-4)
        << "revived once: a fifth slower, not two fifths";
    EXPECT_NEAR(b["run"]["height"].get<double>(), a["run"]["height"].get<double>(), 1e-3)
        << "lifted 100 units once";
}

TEST(RunScenarioTest, AFullWalletStaysFullWhenGemsArePickedUp) {
    const auto dir = test::freshDir("full-wallet");
    SettingsStore::open(dir / "settings.db")->setInt("gem", 2147483647);
    const auto state = playRun("", 300, 3, -1, dir);
    EXPECT_EQ(state["settings"]["gem"]["value"].get<std::int64_t>(), 2147483647);
    // Gems were picked up all the same: each adds a fifth to the charge (2, plus a tenth a second).
    EXPECT_GT(state["run"]["boostCharge"].get<double>(), 2.5 + 0.1);
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// Esc stops the game where it is: a run paused for 60 frames is, once resumed, in exactly the state
// of the same run that never paused.
TEST(RunScenarioTest, PauseAndResumeGoOnFromTheExactState) {
    const auto straight = playRun("at 100 swipe left\n", 300);
    auto pausedRun =
        playRun("at 100 swipe left\nat 200 key escape\nat 230 swipe right\nat 260 key escape\n", 230);
    EXPECT_EQ(pausedRun["paused"], true);
    auto resumed =
        playRun("at 100 swipe left\nat 200 key escape\nat 230 swipe right\nat 260 key escape\n", 360);
    EXPECT_EQ(resumed["paused"], false);
    EXPECT_EQ(resumed["run"].dump(), straight["run"].dump()) << "a swipe while paused went to the game";
}

TEST(RunScenarioTest, PauseMenuRestartAndHome) {
    const auto restarted = playRun("at 300 click PauseButton\nat 310 click PauseRestartButton\n", 320);
    EXPECT_EQ(restarted["paused"], false);
    EXPECT_LT(restarted["run"]["distanceCovered"].get<double>(), 1.0) << "a new run";
    const auto home = playRun("at 300 click PauseButton\nat 310 click HomeButton\n", 320);
    EXPECT_EQ(home["scene"]["index"], 0);
    EXPECT_EQ(home["paused"], false);
}

// The tutorial's GOT IT answers Enter and the pad's A; the press does nothing else (A also boosts).
TEST(RunScenarioTest, EnterOrPadAClosesTheTutorialAndDoesNothingElse) {
    for (const std::string key : {"", "enter", "pad-a"}) {
        const auto dir = test::freshDir("tutorial-key");
        const std::string script = key.empty() ? "" : "at 30 key " + key + "\n";
        const test::GameRun run =
            test::runGame({"--headless", "--scene", "1", "--seed", "3", "--frames", "40", "--data-dir",
                           dir.string(), "--script", test::writeFile("script.txt", script).string()});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto state = run.state["run"];
        EXPECT_EQ(state["tutorialShown"], key.empty()) << key;
        EXPECT_NEAR(state["timeScale"].get<double>(), key.empty() ? 0.2 : 1.0, 1e-6) << key;
        EXPECT_EQ(state["canBoost"], true) << key << " also started a boost";
    }
}

// A first run with the tutorial left up: the slowed run never ends behind it, whatever the player
// tries meanwhile, so no revive offer and no first-crash advertisement come up under "HOW TO DRIVE".
// After GOT IT the run goes on at full speed and its track's hazards come back.
TEST(RunScenarioTest, NothingEndsTheRunWhileTheTutorialIsUp) {
    std::string tries;  // every move of the tutorial's list, over and over
    const char* moves[] = {"swipe left",  "swipe up",   "swipe right",
                           "swipe right", "swipe down", "swipe left"};
    for (int f = 200, i = 0; f < 6000; f += 150, ++i)
        tries += "at " + std::to_string(f) + " " + moves[i % 6] + "\n";
    for (int f = 400; f < 6000; f += 900)
        tries += "at " + std::to_string(f) + " tap 0.5 0.5\nat " + std::to_string(f + 4) + " tap 0.5 0.5\n";
    for (const int seed : {3, 9, 13})
        for (const std::string& script : {std::string(), tries}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (script.empty() ? ", no input" : ", moves"));
            const auto data = test::freshDir("tutorial-up");
            auto play = [&](const std::string& more, int frames) {
                const test::GameRun run =
                    test::runGame({"--headless", "--scene", "1", "--seed", std::to_string(seed), "--frames",
                                   std::to_string(frames), "--data-dir", data.string(), "--script",
                                   test::writeFile("script.txt", script + more).string()});
                EXPECT_EQ(run.exitCode, 0) << run.err;
                return run.state;
            };
            // 6000 frames of the slowed run are 20 s of game time, twice what an idle first run lasted.
            const auto up = play("", 6000);
            EXPECT_EQ(up["run"]["tutorialShown"], true);
            EXPECT_EQ(up["run"]["alive"], true);
            EXPECT_EQ(up["run"]["deaths"], 0);
            EXPECT_EQ(up["run"]["reviveOffered"], false);
            EXPECT_NEAR(up["run"]["timeScale"].get<double>(), 0.2, 1e-6);
            EXPECT_TRUE(up["ads"]["showing"].is_null());
            EXPECT_FALSE(up["settings"].contains("InGameInterstatial"))
                << "the first-crash advertisement came";
            EXPECT_GT(up["run"]["distanceCovered"].get<double>(), 100.0) << "the run stood still";
            EXPECT_FALSE(up["settings"].contains("duration")) << "a life on the open track counted as a feat";

            // GOT IT, and the run at full speed: the hazards past the tutorial's open stretch end it.
            const auto after = play("at 6000 click TutorialCompleteButton\n", 9000);
            EXPECT_EQ(after["run"]["tutorialShown"], false);
            EXPECT_GE(after["run"]["deaths"].get<int>(), 1) << "the track stayed open after the tutorial";
        }
}

// "NO THANKS" ends the offer at once; the end panel keeps the best and shows this run's gems.
TEST(RunScenarioTest, NoThanksEndsTheOfferAndTheEndPanelKeepsTheBest) {
    const auto ended = playRun("at 670 click SkipReviveButton\n", 672, 3, 200);
    EXPECT_EQ(ended["run"]["reviveOffered"], false);
    EXPECT_EQ(ended["run"]["leaderboardShown"], true);
    const int best = ended["bestDistance"];
    EXPECT_EQ(best, std::lround(ended["run"]["distanceCovered"].get<double>()));
    EXPECT_EQ(ended["settings"]["bestDistance"]["value"], best);
    EXPECT_EQ(ended["run"]["runGems"].get<int>(), ended["settings"]["gem"]["value"].get<int>() - 200);
    EXPECT_GT(ended["run"]["runGems"].get<int>(), 0);
}

}  // namespace
}  // namespace kv
