// The controls screen played through the real binary: a key bound by pressing its slot and then
// the key, a refused key, and the binding driving a run after a restart.
#include <gtest/gtest.h>

#include "platform/store/settings_store.h"
#include "support/run_game.h"

namespace kv {
namespace {

// Each play() runs the game to its end on the given data folder, driven by a script of "at FRAME
// command" lines, and hands back the state it dumped. laneAfter() builds on it to show by the
// run's lane whether one key steers. Nothing but the folder carries over from one play to the
// next, so the test's order matters: probe the defaults, bind, probe, reset, probe again.
test::GameRun play(const std::filesystem::path& dir, const std::string& script, int frames) {
    const test::GameRun run =
        test::runGame({"--headless", "--frames", std::to_string(frames), "--data-dir", dir.string(),
                       "--script", test::writeFile("controls.txt", script).string()});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(run.state.is_discarded()) << run.out;
    return run;
}

// The result points into run, so run must outlive it. A frame without a dump fails the test and
// gives a static empty object, on which a later at() throws.
const nlohmann::json& snapshot(const test::GameRun& run, int frame) {
    for (const auto& s : run.state.at("snapshots"))
        if (s.at("frame") == frame) return s;
    static const nlohmann::json none = nlohmann::json::object();
    ADD_FAILURE() << "no snapshot at " << frame;
    return none;
}

// The key goes down at frame 60 and the lane is read at 100, before the run ends at 110.
int laneAfter(const std::filesystem::path& dir, const std::string& key) {
    const test::GameRun run = play(dir,
                                   "at 5 click StartButton\nat 6 click TutorialCompleteButton\n"
                                   "at 60 scancode " +
                                       key + "\nat 100 dump\n",
                                   110);
    return snapshot(run, 100).at("run").at("lane").get<int>();
}

TEST(ControlsTest, AKeyBoundOnTheControlsScreenSteersTheRunAfterARestartAndResetBringsTheDefaultsBack) {
    const auto dir = test::freshDir("controls");
    {
        // The store closes with this block, before the first game process opens the same folder.
        auto store = SettingsStore::open(dir / "settings.db");
        store->setInt("FirstTime", 1);
        store->setString("Tollo Spark:", "Bought");
    }
    // The lane of an unsteered run is the baseline: one less means the key steered left, the same
    // means it did nothing.
    const int straight = laneAfter(dir, "F1");  // a key that plays nothing
    ASSERT_EQ(laneAfter(dir, "A"), straight - 1) << "A steers left by default";

    const test::GameRun bind = play(dir,
                                    "at 5 press SettingsButton\nat 20 press ControlsButton\n"
                                    "at 35 press ControlsKey_laneLeft_1\nat 45 scancode K\nat 50 dump\n"
                                    "at 60 press ControlsKey_boost_0\nat 70 scancode Left\nat 75 dump\n"
                                    "at 80 scancode Escape\nat 90 press ControlsBackButton\nat 100 dump\n",
                                    110);
    const auto& bound = snapshot(bind, 50).at("controls");
    // Slot 1 is the second key, so K takes A's place and Left stays.
    EXPECT_EQ(bound.at("bindings").at("laneLeft").at("keys"), nlohmann::json({"Left", "K"}));
    const auto& refused = snapshot(bind, 75).at("controls");
    EXPECT_NE(refused.at("message").get<std::string>().find("Left already plays LANE LEFT"),
              std::string::npos)
        << refused.dump();
    EXPECT_EQ(refused.at("bindings").at("boost").at("keys"), nlohmann::json({"Space", "-"}));
    EXPECT_TRUE(refused.at("waiting").is_object()) << "still waiting for another key";
    const auto& closed = snapshot(bind, 100);
    EXPECT_FALSE(closed.at("controls").at("open").get<bool>());
    EXPECT_EQ(closed.at("ui").at("modal"), "SettingsCanvas") << "back to the settings screen";

    EXPECT_EQ(laneAfter(dir, "K"), straight - 1) << "K, bound and stored, steers left";
    EXPECT_EQ(laneAfter(dir, "A"), straight) << "A, which K replaced, plays nothing";

    // The reset has its own process, so the probes below see only what it stored.
    play(dir, "at 5 press SettingsButton\nat 20 press ControlsButton\nat 35 press ControlsResetButton\n", 45);
    EXPECT_EQ(laneAfter(dir, "A"), straight - 1) << "the defaults are back";
    EXPECT_EQ(laneAfter(dir, "K"), straight);
}

}  // namespace
}  // namespace kv
