// Input scripts and the platform's tap counting they rely on.
#include <gtest/gtest.h>

#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "support/run_game.h"

namespace kv {
namespace {

// Plays a script against a real Input one frame at a time. A test calls step and then looks at
// input, which shows the state of the frame just played, while clicks gathers the names of the
// controls clicked so far.
struct Player {
    Input input;
    InputScript script;
    std::vector<std::string> clicks;
    std::int64_t frame = 0;
    double now = 0;
    // Keeps the script and drops the parser's error. A bad line gives an empty script, so a
    // mistake in a test's text shows up as input that never arrives.
    explicit Player(const std::string& text) : script(parseInputScript(text).script) {
        // Width and height differ on purpose: a distance taken from the wrong side gives another
        // number of pixels.
        input.setScreenSize({1000, 500});
    }
    void step() {
        // The frame is begun before the script is applied, so what the script feeds in belongs to
        // this frame. The counters move last, which makes the first step play frame 0 at time 0.
        input.beginFrame(now);
        script.apply(frame, input, [&](const std::string& n) {
            clicks.push_back(n);
            return true;
        });
        ++frame;
        now += 1.0 / 60;
    }
};

TEST(InputScriptTest, TwoQuickTapsCountAsADoubleTapAThirdAsThree) {
    // At 60 frames a second the first three taps are 0.1 s apart, and the third lands 10 px to the
    // side (0.01 of 1000), which still counts as the same spot. The fourth comes 48 frames, or 0.8
    // s, later and starts again at 1.
    Player p("at 0 tap 0.5 0.5\nat 6 tap 0.5 0.5\nat 12 tap 0.51 0.5\nat 60 tap 0.5 0.5\n");
    std::vector<int> began;
    for (int f = 0; f <= 61; ++f) {
        p.step();
        // A touch is present in more than one frame; taking only Began records each tap once.
        if (p.input.touchCount() && p.input.touch(0).phase == TouchPhase::Began)
            began.push_back(p.input.touch(0).tapCount);
    }
    EXPECT_EQ(began, (std::vector<int>{1, 2, 3, 1}));
}

TEST(InputScriptTest, SwipeStartsAtTheCentreAndMovesATenthOfTheWidth) {
    Player p("at 2 swipe up\n");
    std::vector<TouchPhase> phases;
    // Overwritten in each frame that has a touch, so it ends as the position at which the swipe
    // was released.
    glm::vec2 last{0.0f};
    for (int f = 0; f < 8; ++f) {
        p.step();
        if (p.input.touchCount()) {
            phases.push_back(p.input.touch(0).phase);
            last = p.input.touch(0).position;
        }
    }
    const std::vector<TouchPhase> expected = {TouchPhase::Began, TouchPhase::Moved, TouchPhase::Moved,
                                              TouchPhase::Moved, TouchPhase::Ended};
    EXPECT_EQ(phases, expected);
    EXPECT_NEAR(last.x, 500, 1e-3);
    // The swipe starts at half the height, 250, and up adds to y: 0.1 of the width is 100 px,
    // where the height would have given 50.
    EXPECT_NEAR(last.y, 250 + 100, 1e-3) << "a tenth of the width (1000 px), not of the height";
}

TEST(InputScriptTest, KeysAndClicks) {
    Player p("at 1 key space\nat 2 click StartButton\n");
    // The first step plays frame 0, before any line is due; the next two play the key at frame 1
    // and the click at frame 2.
    p.step();
    EXPECT_FALSE(p.input.keyDown(Key::Space));
    p.step();
    EXPECT_TRUE(p.input.keyDown(Key::Space));
    p.step();
    EXPECT_FALSE(p.input.keyDown(Key::Space)) << "went-down lasts one frame";
    EXPECT_EQ(p.clicks, (std::vector<std::string>{"StartButton"}));
}

TEST(InputScriptTest, TextIsTheRestOfTheLineAsItIs) {
    // One space after "text" separates it from its argument, so the second space belongs to the
    // typed text. The space before the line's end is kept too, the carriage return is not, and #
    // starts no comment here.
    Player p("at 1 text  Zoë # not a comment \r\nat 2 key backspace\n");
    p.step();
    EXPECT_TRUE(p.input.typedText().empty());
    p.step();
    EXPECT_EQ(p.input.typedText(), " Zoë # not a comment ");
    p.step();
    EXPECT_TRUE(p.input.typedText().empty()) << "typed text lasts one frame";
    EXPECT_TRUE(p.input.keyDown(Key::Backspace));
}

TEST(InputScriptTest, BadLinesAreReportedWithTheirNumber) {
    const char* bad[] = {"at 1 tap 0.5",
                         "at -1 key space",
                         "at 1 swipe sideways",
                         "at 2 touch down 1.5 0.2",
                         "tap 0.5 0.5",
                         "at 1 key f13",
                         "at 1 click",
                         "at 1 touch up now",
                         "at 1 clock 60",
                         "at 1 clock +",
                         "at 1 clock +1e999",
                         "at 1 clock +60s",
                         "clock soon",
                         "clock +60",
                         "at 1 text",
                         "at x text hello",
                         "at 1 scancode",
                         "at 1 scancode Nope",
                         "at 1 scancode Left Right"};
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        // The header and the blank line count as lines, so the bad one is the fourth. The third
        // line is valid, yet the script must come back empty: one bad line discards the whole
        // text.
        const auto r = parseInputScript(std::string("# header\n\nat 0 key space\n") + line + "\n");
        EXPECT_EQ(r.errorLine, 4);
        EXPECT_NE(r.error.find("line 4"), std::string::npos);
        EXPECT_TRUE(r.script.empty());
    }
}

// A press goes down at its frame and up at the next, at a point or at a control named; the frames
// whose state is kept are the ones the dump lines name.
TEST(InputScriptTest, PressesGoDownAndUpAndDumpsNameTheirFrames) {
    // The lines are out of frame order for both the presses and the dumps, so the results below
    // also show that the order in the text doesn't matter.
    const auto r = parseInputScript("at 3 press WheelButton\nat 1 press 0.25 0.5\nat 5 dump\nat 2 dump\n");
    ASSERT_EQ(r.error, "");
    InputScript script = r.script;
    Input input;
    std::vector<std::string> seen;
    // The click handler may be null here because this script has no click line.
    for (std::int64_t f = 0; f < 6; ++f)
        script.apply(f, input, nullptr, [&](const ScriptPress& p) {
            // A press carries either a control's name or a point. The cuts shorten to_string's six
            // decimals: 0.250000 becomes "0.25" and 0.500000 becomes "0.5".
            seen.push_back(std::to_string(f) + (p.down ? " down " : " up ") +
                           (p.control ? *p.control
                                      : std::to_string(p.point.x).substr(0, 4) + "," +
                                            std::to_string(p.point.y).substr(0, 3)));
        });
    EXPECT_EQ(seen, (std::vector<std::string>{"1 down 0.25,0.5", "2 up 0.25,0.5", "3 down WheelButton",
                                              "4 up WheelButton"}));
    for (std::int64_t f = 0; f < 7; ++f) EXPECT_EQ(script.dumpsAt(f), f == 2 || f == 5) << f;

    for (const char* line :
         {"at 1 press", "at 1 press 0.5", "at 1 press 1.5 0.2", "at 1 press a b c", "at 1 dump now"}) {
        SCOPED_TRACE(line);
        EXPECT_EQ(parseInputScript(std::string("at 0 key space\n") + line + "\n").errorLine, 2);
    }
}

TEST(InputScriptTest, LinesOutOfFrameOrderPlayAsInOrder) {
    // Records each touch in each frame with its tap count, so two scripts compare equal only if
    // their whole course over 20 frames is the same.
    auto phases = [](const std::string& text) {
        Player p(text);
        std::vector<std::pair<TouchPhase, int>> seen;
        for (int f = 0; f < 20; ++f) {
            p.step();
            for (int i = 0; i < p.input.touchCount(); ++i)
                seen.emplace_back(p.input.touch(i).phase, p.input.touch(i).tapCount);
        }
        return seen;
    };
    // Left alone, a swipe is seen in five frames. This one begins at frame 4 and the touch up at
    // frame 5 ends it, leaving two entries; with two for each tap, that makes six.
    const auto inOrder = phases("at 1 tap 0.5 0.5\nat 4 swipe up\nat 5 touch up\nat 12 tap 0.5 0.5\n");
    EXPECT_EQ(phases("at 12 tap 0.5 0.5\nat 4 swipe up\nat 1 tap 0.5 0.5\nat 5 touch up\n"), inOrder);
    EXPECT_EQ(inOrder.size(), 6u) << "tap, swipe cut short by the up, tap: began and ended each";
}

// A file is read in blocks: lines cut by a block's end must come out whole.
TEST(InputScriptTest, AFileReadsLikeTheSameText) {
    std::string text;
    // The line length grows from 26 to 30 bytes with the frame number, so the ends of blocks fall
    // at different places within lines.
    for (int f = 0; f < 20000; ++f) text += "at " + std::to_string(f) + " touch move 0.25 0.75\n";
    text += "at 3 nonsense";  // no newline at the end either
    const auto file = test::writeFile("long.txt", text);
    const ScriptParseResult fromFile = readInputScript(file);
    // The only bad line is the last, number 20001. A line broken in two would be reported earlier,
    // and a lost one would lower the number.
    EXPECT_EQ(fromFile.errorLine, 20001) << fromFile.error;
    EXPECT_EQ(fromFile.error, parseInputScript(text).error);
}

}  // namespace
}  // namespace kv
