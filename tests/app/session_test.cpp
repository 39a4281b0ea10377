// Sessions through the real binary: keys among taps, recordings that cannot be written, and the
// edges of input scripts and options.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/run_game.h"

namespace kv {
namespace {

// Plays short headless sessions and checks the exit code, the error text and the dumped end state.
// play() adds a data folder to the caller's arguments, writes a non-empty script text to a file
// and passes that as --script; a test with a script file of its own leaves the text empty.
// Behaviour is mostly shown by comparison: a run with input against an idle one, or a recorded run
// against its replay. The last test is a table of extreme values in scripts and options.
test::GameRun play(std::vector<std::string> args, const std::string& script = "") {
    args.insert(args.end(), {"--headless", "--data-dir", test::freshDir("session").string()});
    if (!script.empty())
        args.insert(args.end(), {"--script", test::writeFile("script.txt", script).string()});
    return test::runGame(args);
}

// The key's swipe is a touch at the screen's centre, where the tap was: it must still not be
// counted as the tap's second and spend the charge on a boost.
TEST(SessionTest, AnArrowKeyJustAfterATapIsNotADoubleTap) {
    // All three runs share scene, seed and length, so they differ only in their scripted input.
    const std::vector<std::string> run = {"--scene", "1", "--seed", "3", "--frames", "160"};
    const auto tapThenKey = play(run, "at 150 tap 0.5 0.5\nat 153 key left\n");
    // The untouched run gives the charge to expect when nothing was spent.
    const auto idle = play(run);
    ASSERT_EQ(tapThenKey.exitCode, 0) << tapThenKey.err;
    ASSERT_EQ(idle.exitCode, 0) << idle.err;
    EXPECT_EQ(tapThenKey.state["run"]["canBoost"], true);
    EXPECT_EQ(tapThenKey.state["run"]["lane"], 1) << "the key still changed lane";
    EXPECT_EQ(tapThenKey.state["run"]["boostCharge"], idle.state["run"]["boostCharge"]);
    // The counter-check: a second tap at the same place and the same three frames later does
    // boost, so the key's result above is not just a gap too long for a double tap.
    const auto doubleTap = play(run, "at 150 tap 0.5 0.5\nat 153 tap 0.5 0.5\n");
    EXPECT_EQ(doubleTap.state["run"]["canBoost"], false) << "two taps there do boost";
}

TEST(SessionTest, ARecordingThatCannotBeWrittenFailsTheRunAndLeavesNoFile) {
    const auto dir = test::freshDir("unwritable");
    const auto aFile = test::writeFile("plain.txt", "not a folder\n");
    // Three ways to fail: a device that opens but refuses written data as if full, a folder that
    // does not exist, and a path that goes through a plain file.
    const std::filesystem::path targets[] = {"/dev/full", dir / "missing" / "session.txt",
                                             aFile / "session.txt"};
    for (const auto& target : targets) {
        SCOPED_TRACE(target.string());
        const auto run = play({"--frames", "300", "--record", target.string()}, "at 10 tap 0.5 0.5\n");
        // Code 1, not the 2 of a bad option or script: the command line is valid and the output
        // fails.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_NE(run.err.find("cannot write the recording to " + target.string()), std::string::npos)
            << run.err;
        // The device exists before the run, so only the other two targets can be expected to be
        // absent.
        if (target != "/dev/full") {
            EXPECT_FALSE(std::filesystem::exists(target));
        }
    }
    // An empty folder also shows that the game did not create "missing" to make room for the
    // recording.
    EXPECT_TRUE(std::filesystem::is_empty(dir)) << "no temporary file left behind";
}

TEST(SessionTest, SeedsOfTheWholeRangeAreRecordedAndReplayed) {
    const auto recording = test::freshDir("seed") / "session.txt";
    // The seed is 2^64 - 1, which no signed 64-bit number can hold.
    const auto played = play(
        {"--scene", "1", "--frames", "120", "--seed", "18446744073709551615", "--record", recording.string()},
        "at 60 swipe right\n");
    ASSERT_EQ(played.exitCode, 0) << played.err;
    // Scene, seed and frame count are not given again, so the replay has to take them from the
    // recording.
    const auto replayed = play({"--script", recording.string()});
    ASSERT_EQ(replayed.exitCode, 0) << replayed.err;
    EXPECT_EQ(played.state.dump(), replayed.state.dump());
}

TEST(SessionTest, ScriptAndOptionEdgesGetAShortClearErrorOrWork) {
    const std::string megabyte(1 << 20, 'x');
    // Linux limits one argument to 128 KiB, 131,072 bytes, so this one still fits.
    const std::string longArgument(100'000, 'x');  // a single argument of a megabyte cannot be passed
    const auto dir = test::freshDir("edges");
    const auto huge = dir / "huge.txt";
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before it is resized.
    std::ofstream(huge) << "at 0 key space\n";
    // One byte over the limit: 64 * 1,048,576 + 1 = 67,108,865.
    std::filesystem::resize_file(huge, (64u << 20) + 1);  // sparse: costs no disk
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string script;  // written to a file and given as --script, when not empty
        int exitCode;
        const char* says;
    };
    // The numbers sit at the edges of their types. 9223372036854775807 is 2^63 - 1, and a swipe
    // starting one frame earlier has no room left to finish. 4294967297 is 2^32 + 1, which cut to
    // 32 bits would become 1, a real scene. 18446744073709551616 is one more than the largest
    // seed. /dev/zero has neither a line end nor a file end, so the reader has to stop by size.
    const Case cases[] = {
        {"frame at the end of int64", {}, "at 9223372036854775807 tap 0.5 0.5\n", 2, "is not a frame number"},
        {"swipe running past int64", {}, "at 9223372036854775806 swipe up\n", 2, "is not a frame number"},
        {"frames near int64", {}, "frames 9223372036854775807\n", 2, "frames needs"},
        {"screen nan", {}, "screen nan nan\n", 2, "screen needs"},
        {"screen inf", {}, "screen inf 720\n", 2, "screen needs"},
        {"screen 1e38", {}, "screen 1e38 1e38\n", 2, "screen needs"},
        {"scene past int", {}, "scene 4294967297\n", 2, "scene needs a build index"},
        {"scene that is no scene", {}, "scene 7\n", 2, "scene 7 is not a scene"},
        {"seed past uint64", {}, "seed 18446744073709551616\n", 2, "seed needs"},
        {"largest seed", {}, "seed 18446744073709551615\n", 0, ""},
        {"--seed past uint64", {"--seed", "18446744073709551616"}, "", 2, "--seed"},
        {"a folder as script", {"--script", dir.string()}, "", 2, "it is a folder"},
        {"a script over the limit", {"--script", huge.string()}, "", 2, "larger than 64 MB"},
        {"an endless line", {"--script", "/dev/zero"}, "", 2, "larger than 64 MB"},
        {"megabyte line", {}, "at 1 key " + megabyte + "\n", 2, "(\"at 1 key xxxx"},
        {"control bytes", {}, "at 1 \x1b[31mred\x07 0.5\n", 2, "unknown event '\\x1b[31mred\\x07'"},
        {"long option", {"--" + longArgument}, "", 2, "unknown option '--xxxx"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        // Keeps the accepted case, the largest seed, down to two frames.
        args.insert(args.end(), {"--frames", "2"});
        const auto run = play(args, c.script);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err.substr(0, 300);
        // An empty text is found in any string, so the accepted case passes here whatever the game
        // prints. The shortened output keeps a failure readable.
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err.substr(0, 300);
        if (c.exitCode != 0) {
            // The bad text can be 100,000 characters or a megabyte long, so a message that quoted
            // it whole would break this limit.
            EXPECT_LT(run.err.size(), 2000u) << "quotes a short piece of the bad text";
            EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << "no raw control bytes";
        }
    }
}

}  // namespace
}  // namespace kv

namespace kv {
namespace {

// The main screen's controls on canvases beside the garage's answer a press at their place headless
// too, where no window is drawn (the same hit testing and modal screens decide), and the keys reach
// them: each opens what it opens.
TEST(SessionTest, TheMenusControlsBesideTheGarageAnswerAPressAtTheirPlaceAndTheKeys) {
    const struct {
        const char* control;
        const char* opened;  // the screen on top after the press, or a section of the dump for +25 GEARS
    } cases[] = {{"WheelButton", "WheelScreen"},
                 {"AchievementsButton", "AchievementsScreen"},
                 {"LeaderboardButton", "LeaderboardScreen"},
                 {"NameButton", "NamePanel"},
                 {"RewardAdButton", "gears"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.control);
        const auto r = play({"--frames", "40"}, std::string("at 10 press ") + c.control + "\nat 30 dump\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto& kept = r.state["snapshots"][0];
        if (std::string(c.opened) == "gears")
            EXPECT_EQ(kept["ads"]["gearAmount"], 25) << "the advertisement's reward is set for its end";
        else
            EXPECT_EQ(kept["ui"]["modal"], c.opened);
    }
    // The keys: the first Down focuses the first control that answers (>, the first vehicle having
    // none before it), the next goes down the right side to LUCKY WHEEL, and Enter presses it.
    const std::string keys = "at 10 key down\nat 14 key down\nat 18 dump\nat 20 key enter\nat 40 dump\n";
    const auto r = play({"--frames", "50"}, keys);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.state["snapshots"][0]["ui"]["focused"], "WheelButton");
    EXPECT_EQ(r.state["snapshots"][1]["ui"]["modal"], "WheelScreen");
}

}  // namespace
}  // namespace kv
