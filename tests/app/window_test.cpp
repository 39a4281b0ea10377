// The game in a real window (under the test run's virtual display): a scripted run from the menu's
// start control is drawn, and a recorded window session replays headless to the same state.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "support/png.h"
#include "support/run_game.h"
#include "support/silent_port.h"

namespace kv {
namespace {

class WindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display: the test command runs this under Xvfb";
    }
};

// A loopback web server that answers each request only after `delay`, so a request the game sends at
// its start is still on its way when the game pauses.
class SlowServer {
public:
    explicit SlowServer(std::chrono::milliseconds delay) {
        thread_ = std::thread([this, delay] { serve(delay); });
    }
    ~SlowServer() {
        stop_ = true;
        thread_.join();
    }
    SlowServer(const SlowServer&) = delete;
    SlowServer& operator=(const SlowServer&) = delete;

    int port() const { return listener_.port; }
    std::atomic<int> answered{0};

private:
    void serve(std::chrono::milliseconds delay) {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            std::string head;
            char buf[4096];
            for (int tries = 0; tries < 20 && head.find("\r\n\r\n") == std::string::npos; ++tries) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 50) <= 0) continue;
                const ssize_t n = read(c, buf, sizeof buf);
                if (n <= 0) break;
                head.append(buf, static_cast<std::size_t>(n));
            }
            std::this_thread::sleep_for(delay);
            const std::string reply =
                "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n"
                "Connection: close\r\n\r\n{}";
            if (send(c, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size()))
                ++answered;
            close(c);
        }
    }
    test::SilentPort listener_;  // takes the connections in; serve() answers them
    const int fd_ = listener_.fd;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The game's web requests run on real time whatever the game's own time does: paused at once, the
// run still takes in the answer to the request it sent as it started (the back-end probe).
TEST_F(WindowTest, APausedGameStillTakesInItsWebAnswers) {
    SlowServer server(std::chrono::milliseconds(500));
    const auto run = test::runGame(
        {"--scene", "1", "--frames", "120", "--data-dir", test::freshDir("paused").string(), "--server",
         "http://127.0.0.1:" + std::to_string(server.port()), "--script",
         test::writeFile("pause.txt", "at 0 click TutorialCompleteButton\nat 1 key escape\n").string()});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ASSERT_EQ(run.state["paused"], true) << "the run was to stay paused to its last frame";
    EXPECT_GE(server.answered, 1) << "no request reached the server";
    EXPECT_EQ(run.state["online"]["pendingRequests"], 0) << "the answer came in while the game was paused";
}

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

// The stored choice opens the window full screen (the whole virtual display) or at its own size;
// --windowed wins over a stored full screen and is stored in turn.
TEST_F(WindowTest, TheWindowOpensFullScreenWhenThePlayerLastChoseIt) {
    const auto dir = test::freshDir("fullscreen-window");
    test::Image fullShot;
    auto shotSize = [&](std::vector<std::string> args) {
        const auto shot = dir / "shot.png";
        args.insert(args.end(), {"--frames", "30", "--window", "640x400", "--data-dir", dir.string(),
                                 "--screenshot", shot.string()});
        const auto run = test::runGame(args);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::string error;
        const test::Image img = test::readPng(shot, error);
        EXPECT_TRUE(error.empty()) << error;
        fullShot = img;
        return std::make_pair(img.width, img.height);
    };
    EXPECT_EQ(shotSize({}), std::make_pair(640, 400));
    const auto full = shotSize({"--fullscreen"});
    EXPECT_GT(full.first, 640) << "full screen fills the display";
    // The window itself grew, not only the frame: this display has no window manager, and a
    // full-screen request left to one drew a display-sized frame into the small window, whose
    // screenshot is blank (never drawn) past the window's own 640x400 corner.
    int blank = 0, far = 0;
    for (int y = 0; y < fullShot.height - 400; ++y)
        for (int x = 640; x < fullShot.width; ++x, ++far) {
            const std::uint32_t p = fullShot.pixel(x, y);
            blank += (p & 0xFFu) == 0 || (p >> 8) == 0;  // unwritten, or black
        }
    EXPECT_LT(blank, far / 10) << blank << " of " << far << " pixels past the small window are blank";
    EXPECT_EQ(shotSize({}), full) << "the next start remembers full screen";
    EXPECT_EQ(shotSize({"--windowed"}), std::make_pair(640, 400));
    EXPECT_EQ(shotSize({}), std::make_pair(640, 400));
}

// The settings' FULL SCREEN (F11's twin) is remembered as --fullscreen is.
TEST_F(WindowTest, TheSettingsFullScreenToggleIsRememberedForTheNextStart) {
    const auto dir = test::freshDir("fullscreen-toggle");
    const auto shot = dir / "shot.png";
    const std::vector<std::string> common = {"--window",   "640x400",      "--data-dir",
                                             dir.string(), "--screenshot", shot.string()};
    std::vector<std::string> toggle = {"--frames", "40", "--script",
                                       test::writeFile("toggle.txt",
                                                       "at 5 click SettingsButton\n"
                                                       "at 15 click FullScreenButton\n")
                                           .string()};
    toggle.insert(toggle.end(), common.begin(), common.end());
    const auto toggled = test::runGame(toggle);
    ASSERT_EQ(toggled.exitCode, 0) << toggled.err;
    EXPECT_EQ(toggled.state["settings"]["fullscreen"]["value"], 1) << toggled.state["settings"].dump();

    std::vector<std::string> next = {"--frames", "30"};
    next.insert(next.end(), common.begin(), common.end());
    ASSERT_EQ(test::runGame(next).exitCode, 0);
    std::string error;
    const test::Image img = test::readPng(shot, error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_GT(img.width, 640) << "the next start opened full screen";
}

// The window's icon is the game's own, from its assets: without the file the log says so.
TEST_F(WindowTest, TheWindowTakesItsIconFromTheAssets) {
    const auto shipped =
        test::runGame({"--frames", "2", "--data-dir", test::freshDir("icon").string()}, false);
    ASSERT_EQ(shipped.exitCode, 0) << shipped.err;
    EXPECT_EQ(shipped.err.find("window: no icon"), std::string::npos) << shipped.err;

    const auto bare = test::freshDir("bare-assets");
    const auto run = test::runGame(
        {"--frames", "2", "--assets", bare.string(), "--data-dir", test::freshDir("icon-missing").string()},
        false);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("window: no icon from " + (bare / "icons/korvela.png").string()),
              std::string::npos)
        << run.err;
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

// A slow start in a bug report shows in the log: once, when the first frame is on screen, the time
// since the game started, which is within the time the whole run took.
TEST_F(WindowTest, TheLogSaysOnceHowLongTheFirstFrameTookToShow) {
    const auto before = std::chrono::steady_clock::now();
    const auto run = test::runGame({"--frames", "3", "--data-dir", test::freshDir("first").string()}, false);
    const auto wholeRun =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - before);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string line = "window: first frame on screen ";
    const auto at = run.err.find(line);
    ASSERT_NE(at, std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(line, at + 1), std::string::npos) << "said more than once:\n" << run.err;
    std::istringstream rest(run.err.substr(at + line.size()));
    long ms = -1;
    std::string unit, after;
    rest >> ms >> unit >> after;
    EXPECT_EQ(unit + " " + after, "ms after") << run.err;
    EXPECT_GT(ms, 0);
    EXPECT_LE(ms, wholeRun.count());
}

// A window run's exit, with the leak check of the sanitized build, once crashed by the length of
// the data folder's path alone: the path shifts the heap, and with it where the GL driver's thread
// storage lands. Every length around those that test folders and players' folders have ends clean.
class DataFolderLengthTest : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(DataFolderLengthTest, AWindowRunEndsCleanly) {
    const std::size_t length = static_cast<std::size_t>(GetParam());
    // A short base under /tmp whatever TMPDIR is, so every length can be reached exactly.
    std::string base = "/tmp/kvl-XXXXXX";
    ASSERT_NE(mkdtemp(base.data()), nullptr);
    struct Remove {
        std::string dir;
        ~Remove() {
            std::error_code ec;
            std::filesystem::remove_all(dir, ec);
        }
    } remove{base};
    ASSERT_LT(base.size() + 1, length);
    const std::string dataDir = base + "/" + std::string(length - base.size() - 1, 'd');
    ASSERT_EQ(dataDir.size(), length);
    std::filesystem::create_directories(dataDir);

    const auto run = test::runGame({"--frames", "2", "--data-dir", dataDir}, false, {{"LP_NUM_THREADS"}, {}});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(Lengths, DataFolderLengthTest, ::testing::Range(20, 49));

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

// SDL and SDL_ttf bring some fifty libraries with them: a headless run, which draws and plays
// nothing, never loads them; a window does, when it opens. The loader's own report says which ran.
TEST(LibraryLoadTest, OnlyAWindowLoadsTheWindowSoundAndFontLibraries) {
    const test::GameEnv report{{"SDL_VIDEODRIVER"}, {{"LD_DEBUG", "files"}}};
    const auto headless = test::runGame(
        {"--headless", "--frames", "30", "--data-dir", test::freshDir("libs").string()}, true, report);
    ASSERT_EQ(headless.exitCode, 0) << headless.err;
    EXPECT_NE(headless.err.find("libsqlite3"), std::string::npos) << "the loader reports what it opens";
    EXPECT_EQ(headless.err.find("libSDL2"), std::string::npos) << headless.err;

    test::GameEnv offscreen = report;
    offscreen.set.emplace_back("SDL_VIDEODRIVER", "offscreen");
    const auto window =
        test::runGame({"--frames", "5", "--data-dir", test::freshDir("libs").string()}, true, offscreen);
    ASSERT_EQ(window.exitCode, 0) << window.err;
    EXPECT_NE(window.err.find("libSDL2-2.0.so.0"), std::string::npos);
    EXPECT_NE(window.err.find("libSDL2_ttf-2.0.so.0"), std::string::npos);
    EXPECT_EQ(window.state["scene"]["name"], "Menu");
}

}  // namespace
}  // namespace kv
