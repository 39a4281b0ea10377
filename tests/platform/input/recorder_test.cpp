// Recording a session writes an input script that feeds the same events back.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "support/run_game.h"

namespace kv {
namespace {

TEST(InputRecorderTest, ARecordingParsesBackIntoTheSameEventsAndFrameTimes) {
    const auto file = test::freshDir("rec") / "session.txt";
    Input live;
    live.setScreenSize({1000, 500});
    {
        InputRecorder rec;
        ASSERT_TRUE(rec.start(file, live, 77, 1));
        rec.beginFrame(0, 0.016f);
        live.beginFrame(0);
        live.touchDown(0, {500, 250});
        rec.beginFrame(1, 0.017f);
        live.beginFrame(0.016);
        live.touchMove(0, {600, 250});
        live.keyPress(Key::Space);
        live.touchDown(5, {10, 10});  // a second finger is not kept
        rec.beginFrame(2, 0.018f);
        live.beginFrame(0.033);
        live.touchUp(0);
        live.keyRelease(Key::Space);
        rec.click("StartButton");
        live.typeText("Ünal #1 ");
    }
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const ScriptParseResult r = parseInputScript(text);
    ASSERT_TRUE(r.error.empty()) << r.error << "\n" << text;
    EXPECT_EQ(r.seed, 77u);
    EXPECT_EQ(r.scene, 1);
    ASSERT_TRUE(r.screen.has_value());
    EXPECT_EQ(*r.screen, glm::vec2(1000, 500));
    EXPECT_EQ(r.script.frameTime(1), 0.017f);

    // Replayed into a fresh input model, the touches and keys come back frame by frame.
    InputScript script = r.script;
    Input replay;
    replay.setScreenSize(*r.screen);
    std::vector<std::string> clicks;
    auto step = [&](std::int64_t f) {
        replay.beginFrame(static_cast<double>(f) / 60);
        script.apply(f, replay, [&](const std::string& n) {
            clicks.push_back(n);
            return true;
        });
    };
    step(0);
    ASSERT_EQ(replay.touchCount(), 1);
    EXPECT_EQ(replay.touch(0).phase, TouchPhase::Began);
    step(1);
    EXPECT_EQ(replay.touch(0).phase, TouchPhase::Moved);
    EXPECT_NEAR(replay.touch(0).position.x, 600, 1e-2);
    EXPECT_TRUE(replay.keyDown(Key::Space));
    EXPECT_EQ(replay.touchCount(), 1);
    step(2);
    EXPECT_EQ(replay.touch(0).phase, TouchPhase::Ended);
    EXPECT_FALSE(replay.keyHeld(Key::Space));
    EXPECT_EQ(clicks, std::vector<std::string>{"StartButton"});
    EXPECT_EQ(replay.typedText(), "Ünal #1 ");
}

TEST(KeySwipesTest, AnArrowKeyMakesTheSameTouchAScriptedSwipeMakes) {
    Input input;
    input.setScreenSize({1000, 500});
    KeySwipes swipes;
    std::vector<glm::vec2> positions;
    for (int f = 0; f < 7; ++f) {
        input.beginFrame(f / 60.0);
        if (f == 1) input.keyPress(Key::Left);
        if (f == 2) input.keyRelease(Key::Left);
        swipes.update(input);
        if (input.touchCount()) positions.push_back(input.touch(0).position);
    }
    ASSERT_EQ(positions.size(), 5u);
    EXPECT_EQ(positions.front(), glm::vec2(500, 250));
    EXPECT_NEAR(positions.back().x, 400, 1e-3) << "a tenth of the width to the left";
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// A press that landed on a button is taken from the game: it neither stays a touch nor counts
// toward a double tap, and a recording replays it the same way.
TEST(InputRecorderTest, AForgottenTouchIsGoneForTheGameAndForTapCounting) {
    const auto file = test::freshDir("forget") / "session.txt";
    Input live;
    live.setScreenSize({1000, 500});
    InputRecorder rec;
    ASSERT_TRUE(rec.start(file, live, 1, 0));
    rec.beginFrame(0, 1.0f / 60);
    live.beginFrame(0);
    live.touchDown(0, {500, 250});
    live.forget(0);
    EXPECT_EQ(live.touchCount(), 0);
    rec.beginFrame(1, 1.0f / 60);
    live.beginFrame(1.0 / 60);
    live.touchUp(0);  // the release that follows is ignored
    rec.beginFrame(2, 1.0f / 60);
    live.beginFrame(2.0 / 60);
    live.touchDown(0, {500, 250});
    EXPECT_EQ(live.touch(0).tapCount, 1) << "the forgotten press is not the first of a double tap";
    rec.stop();

    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    const ScriptParseResult r = parseInputScript(text);
    ASSERT_TRUE(r.error.empty()) << r.error;
    EXPECT_NE(text.find("at 0 touch cancel"), std::string::npos);
    InputScript script = r.script;
    Input replay;
    replay.setScreenSize({1000, 500});
    replay.beginFrame(0);
    script.apply(0, replay, nullptr);
    EXPECT_EQ(replay.touchCount(), 0);
}

}  // namespace
}  // namespace kv

#include <sys/resource.h>

#include <csignal>

namespace kv {
namespace {

// A disk that fills up during the session: the file size limit makes every write past it fail as a
// full disk would. What was there before under the recording's name stays; nothing half-written
// is left beside it.
TEST(InputRecorderTest, AWriteThatFailsMidwayKeepsTheOlderRecordingAndLeavesNoTemporaryFile) {
    const auto dir = test::freshDir("full");
    const auto file = dir / "session.txt";
    std::ofstream(file) << "seed 4\n";
    Input live;
    InputRecorder rec;
    ASSERT_TRUE(rec.start(file, live, 1, 0));

    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    small.rlim_cur = 16 * 1024;
    auto* const oldHandler = std::signal(SIGXFSZ, SIG_IGN);  // a failed write, not a killed process
    setrlimit(RLIMIT_FSIZE, &small);
    for (int frame = 0; frame < 2000; ++frame) rec.beginFrame(frame, 1.0f / 60);
    const bool stopped = rec.stop();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(stopped);
    EXPECT_NE(rec.error().find("cannot write the recording to " + file.string()), std::string::npos)
        << rec.error();
    std::ifstream in(file);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), {}), "seed 4\n");
    int files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir)) ++files;
    EXPECT_EQ(files, 1);
}

}  // namespace
}  // namespace kv
