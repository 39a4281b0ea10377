// The game in a real window (under the test run's virtual display): a scripted run from the menu's
// start control is drawn, and a recorded window session replays headless to the same state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "support/png.h"
#include "support/run_game.h"

namespace kv {
namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: the test command runs this under Xvfb";
    }
};

TEST_F(WindowTest, AScriptedRunFromTheMenuIsDrawnWithItsHeadsUpDisplay) {
    const auto dir = test::freshDir("window");
    const auto shot = dir / "run.png";
    const std::string script =
        "at 20 click StartButton\nat 25 click TutorialCompleteButton\nat 200 swipe left\n";
    const auto run =
        test::runGame({"--frames", "420", "--seed", "2", "--data-dir", dir.string(), "--script",
                       test::writeFile("start.txt", script).string(), "--screenshot", shot.string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.state["scene"]["name"], "Run") << "the start control led into the run";
    std::string error;
    const test::Image img = test::readPng(shot, error);
    ASSERT_TRUE(error.empty()) << error;
    ASSERT_GT(img.width, 0);
    std::set<std::uint32_t> colours;
    for (int y = 0; y < img.height; y += 2)
        for (int x = 0; x < img.width; x += 2) colours.insert(img.pixel(x, y));
    EXPECT_GT(colours.size(), 300u) << "a drawn, lit, fogged scene has hundreds of colours";
    // The distance counter sits at the top centre: light text over the scene.
    int bright = 0, total = 0;
    for (int y = 0; y < img.height / 10; ++y)
        for (int x = img.width * 45 / 100; x < img.width * 55 / 100; ++x) {
            const std::uint32_t p = img.pixel(x, y);
            const int r = p >> 24, g = (p >> 16) & 255, b = (p >> 8) & 255;
            bright += r > 225 && g > 225 && b > 225;
            ++total;
        }
    EXPECT_GT(bright, total / 200) << "the distance label's text is there";
}

TEST_F(WindowTest, ARecordedWindowSessionReplaysHeadlessToTheSameState) {
    const auto dir = test::freshDir("record");
    const auto recording = dir / "session.txt";
    const std::string script =
        "at 15 click StartButton\nat 120 swipe right\nat 180 tap 0.5 0.4\nat 186 tap 0.5 0.4\n"
        "at 240 key down space\nat 250 key up space\nat 300 swipe up\n";
    // One clock for both: the timers' stored times come from it, and a session and its replay need
    // not start within the same second of real time (a loaded machine, a sanitized build).
    const std::string clock = "2026-12-24T08:00:00Z";
    const auto played =
        test::runGame({"--frames", "600", "--clock", clock, "--data-dir", (dir / "a").string(), "--script",
                       test::writeFile("play.txt", script).string(), "--record", recording.string()});
    ASSERT_EQ(played.exitCode, 0) << played.err;
    const auto replayed = test::runGame({"--headless", "--frames", "600", "--clock", clock, "--data-dir",
                                         (dir / "b").string(), "--script", recording.string()});
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    EXPECT_EQ(played.state.dump(2), replayed.state.dump(2));
    EXPECT_EQ(replayed.state["scene"]["name"], "Run");
    std::ifstream in(recording);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("click StartButton"), std::string::npos);
    // However fast the display, the window plays at most 60 frames a second: the recorded frame
    // times of 600 frames add up to ten seconds or more (load only makes them longer).
    double seconds = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto at = line.find(" frametime ");
        if (at != std::string::npos) seconds += std::stod(line.substr(at + 11));
    }
    EXPECT_GE(seconds, 599.0 / 60 - 1e-3);
}

// On the software rasterizer a frame the size of the test display costs the least CPU drawn by the
// main thread alone, so the game asks for that unless the player chose a thread count themselves.
TEST_F(WindowTest, TheSoftwareRasterizerDrawsOnTheMainThreadUnlessThePlayerChoseOtherwise) {
    const auto first = test::runGame({"--frames", "2", "--data-dir", test::freshDir("threads").string()},
                                     false, {{"LP_NUM_THREADS"}, {}});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    if (first.err.find("llvmpipe") == std::string::npos) GTEST_SKIP() << "not the software rasterizer";
    EXPECT_NE(first.err.find("draws with the main thread alone (LP_NUM_THREADS=0"), std::string::npos)
        << first.err;
    const auto chosen = test::runGame({"--frames", "2", "--data-dir", test::freshDir("threads").string()},
                                      false, {{}, {{"LP_NUM_THREADS", "3"}}});
    ASSERT_EQ(chosen.exitCode, 0) << chosen.err;
    EXPECT_NE(chosen.err.find("uses LP_NUM_THREADS=3 as set"), std::string::npos) << chosen.err;
}

// Without a display the window does not open on an invisible stand-in and run unseen: it says so
// and how to play headless. The off-screen driver runs only when asked for by name.
TEST(NoDisplayTest, TheWindowSaysThereIsNoDisplayUnlessOffScreenIsAskedFor) {
    struct Case {
        const char* what;
        test::GameEnv env;
        int exitCode;
        const char* says;
    };
    const std::vector<std::string> displays = {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
    const Case cases[] = {
        {"no DISPLAY", {displays, {}}, 1, "there is no display"},
        {"a DISPLAY nobody serves", {displays, {{"DISPLAY", ":4242"}}}, 1, "':4242' does not answer"},
        {"off-screen asked for", {displays, {{"SDL_VIDEODRIVER", "offscreen"}}}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto run =
            test::runGame({"--frames", "5", "--data-dir", test::freshDir("nodisplay").string()}, true, c.env);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        if (c.exitCode != 0) {
            EXPECT_NE(run.err.find("--headless"), std::string::npos) << "says how to play without a window";
        } else {
            EXPECT_EQ(run.state["scene"]["name"], "Menu");
        }
    }
}

}  // namespace
}  // namespace kv
