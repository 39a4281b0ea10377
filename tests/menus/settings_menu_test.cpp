// The menu's settings screen and quit question, played through the real binary with input scripts.
#include <gtest/gtest.h>

#include "support/run_game.h"

namespace kv {
namespace {

// Each test writes a script of timed clicks and keys, runs the game without a window on the menu
// scene, and judges it by exit code, error output and the state it reports. Every run asks for a
// fresh data directory, so volumes start from their defaults. Script times must stay below the
// frame count, or the later steps would not be played.
test::GameRun playMenu(const std::string& script, int frames) {
    return test::runGame({"--headless", "--scene", "0", "--frames", std::to_string(frames), "--data-dir",
                          test::freshDir("settings").string(), "--script",
                          test::writeFile("menu.txt", script).string()});
}

TEST(SettingsMenuTest, VolumesMoveInTenthsWithinSilenceAndFullAndAreKept) {
    std::string script = "at 5 click SettingsButton\n";
    // Three steps down from full volume: 1.0, 0.9, 0.8, 0.7.
    for (int i = 0; i < 3; ++i) script += "at " + std::to_string(6 + i) + " click MusicDownButton\n";
    // Down to 0.9, up to 1.0, then one more press that must change nothing.
    script += "at 10 click SoundDownButton\nat 11 click SoundUpButton\nat 12 click SoundUpButton\n";
    const auto run = playMenu(script, 20);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NEAR(run.state["settings"]["musicVolume"]["value"].get<double>(), 0.7, 1e-6);
    EXPECT_NEAR(run.state["settings"]["soundVolume"]["value"].get<double>(), 1.0, 1e-6) << "never above full";

    std::string down = "at 5 click SettingsButton\n";
    // Twelve presses are two more than the ten that reach silence, so the lower limit is tested.
    for (int i = 0; i < 12; ++i) down += "at " + std::to_string(6 + i) + " click MusicDownButton\n";
    EXPECT_NEAR(playMenu(down, 30).state["settings"]["musicVolume"]["value"].get<double>(), 0.0, 1e-6);
}

// Esc in the menu asks whether to quit; Esc again (or STAY) keeps playing, QUIT ends the game.
TEST(SettingsMenuTest, EscAsksWhetherToQuitAndQuitEndsTheGame) {
    const auto stayed = playMenu("at 5 key escape\nat 8 key escape\nat 10 click StartButton\n", 20);
    ASSERT_EQ(stayed.exitCode, 0) << stayed.err;
    EXPECT_EQ(stayed.state["scene"]["index"], 1) << "the menu still answers after staying";

    // The 600 frames are only an upper bound; the log line shows that the button ended the run.
    const auto quit = playMenu("at 5 key escape\nat 8 click QuitConfirmButton\n", 600);
    ASSERT_EQ(quit.exitCode, 0) << quit.err;
    EXPECT_NE(quit.err.find("quit from the menu"), std::string::npos) << quit.err;
    EXPECT_EQ(quit.state["scene"]["index"], 0);

    const auto fromSettings = playMenu("at 5 click SettingsButton\nat 7 click QuitButton\n", 600);
    EXPECT_NE(fromSettings.err.find("quit from the menu"), std::string::npos);
}

}  // namespace
}  // namespace kv
