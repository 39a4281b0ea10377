// The comfort screen played through the real binary: camera shake off leaves the run's camera
// still, a crash included; reduced motion also leaves out the speed lines and the crash burst.
#include <gtest/gtest.h>

#include "platform/store/settings_store.h"
#include "support/run_game.h"

namespace kv {
namespace {

test::GameRun play(const std::filesystem::path& dir, const std::string& script, int frames) {
    const test::GameRun run =
        test::runGame({"--headless", "--frames", std::to_string(frames), "--data-dir", dir.string(),
                       "--script", test::writeFile("comfort.txt", script).string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(run.state.is_discarded()) << run.out;
    return run;
}

// A run left to itself: a boost at 2 s, the camera's shake a second in, a crash some ten seconds in
// (the track's first stretch is clear and nobody steers). The run's state at 3 s and after the crash.
std::pair<nlohmann::json, nlohmann::json> runStates(const std::filesystem::path& dir) {
    const test::GameRun run = play(dir,
                                   "at 5 click StartButton\nat 6 click TutorialCompleteButton\n"
                                   "at 130 key space\nat 190 dump\nat 1500 dump\n",
                                   1510);
    nlohmann::json early, late;
    for (const auto& s : run.state.at("snapshots")) (s.at("frame") == 190 ? early : late) = s.at("run");
    return {early, late};
}

TEST(ComfortTest, ShakeOffKeepsTheCameraStillAndReducedMotionLeavesOutSpeedLinesAndTheCrashBurst) {
    const auto dir = test::freshDir("comfort");
    {
        auto store = SettingsStore::open(dir / "settings.db");
        store->setInt("FirstTime", 1);
        store->setString("Tollo Spark:", "Bought");
    }
    auto [early, late] = runStates(dir);
    ASSERT_GT(late.at("deaths").get<int>(), 0) << "the run crashed by itself";
    EXPECT_GT(early.at("shakeOffset").get<double>(), 0.0) << "the shake is on by default";
    EXPECT_GT(late.at("shakeOffset").get<double>(), 0.0);
    EXPECT_TRUE(early.at("speedLines").get<bool>()) << "the boost streams speed lines";
    EXPECT_TRUE(late.at("crashBurst").get<bool>()) << "the crash bursts";

    const auto toggled = play(dir,
                              "at 5 press SettingsButton\nat 20 press ComfortButton\n"
                              "at 35 press ShakeToggleButton\nat 45 dump\n",
                              50);
    EXPECT_EQ(toggled.state.at("snapshots")[0].at("comfort").at("cameraShake"), false);
    std::tie(early, late) = runStates(dir);
    ASSERT_GT(late.at("deaths").get<int>(), 0);
    EXPECT_EQ(early.at("shakeOffset").get<double>(), 0.0) << "shake off";
    EXPECT_EQ(late.at("shakeOffset").get<double>(), 0.0) << "still on a crash";
    EXPECT_TRUE(early.at("speedLines").get<bool>()) << "shake off alone keeps the speed lines";

    play(dir,
         "at 5 press SettingsButton\nat 20 press ComfortButton\nat 35 press ShakeToggleButton\n"
         "at 45 press ReducedMotionToggleButton\n",
         50);
    std::tie(early, late) = runStates(dir);
    EXPECT_EQ(early.at("shakeOffset").get<double>(), 0.0) << "reduced motion holds the shake off";
    EXPECT_FALSE(early.at("speedLines").get<bool>());
    EXPECT_FALSE(late.at("crashBurst").get<bool>());
}

}  // namespace
}  // namespace kv
