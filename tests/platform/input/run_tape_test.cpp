// A run's tape: what is taped comes back exactly, a ten-minute run fits in a post, and bytes that
// are not a whole tape, or unpack past their bounds, are refused.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/input/input.h"
#include "platform/input/input_script.h"
#include "platform/input/run_tape.h"

namespace kv {
namespace {

// The server's bound on a post's recording (base64 characters) and the game's on a run's frames.
constexpr std::size_t postedChars = 60'000;
// At 60 frames a second this is 900 seconds of play; the ten-minute run below uses 36,000 of them.
constexpr std::size_t maxFrames = 54'000;

TEST(RunTape, FramesAndEventsComeBackExactlyAndReplayAsAScript) {
    Input input;
    RunTape tape;
    tape.start(input);
    const float times[] = {1.0f / 60, 0.0167f, 0.0166f, 0.1f, 1.0f / 30, 0.0004f, 1.0f, 1.0f / 60};
    // The times pass through tapedFrameTime before they are taped, so the comparison below must
    // use the same rounded values, not the raw ones.
    for (float t : times) tape.beginFrame(tapedFrameTime(t));
    // All eight frames have begun by now, so what follows belongs to the last of them, frame 7.
    input.keyPress(Key::Space);
    tape.click("TutorialCompleteButton");
    // No screen size is set here. The expected 0.500000 0.500000 therefore rests on Input starting
    // out at 1280 by 720.
    input.touchDown(0, {640, 360});
    input.touchDown(3, {10, 10});  // a second finger is not kept, as a session's recording keeps none
    tape.stop();
    input.keyPress(Key::Left);  // after the tape: not on it
    std::string error;
    // The last bound limits the unpacked event text, here to 1 MiB; the frame count has its own.
    const auto back = decodeRunTape(tape.encode(), maxFrames, 1 << 20, error);
    ASSERT_TRUE(back) << error;
    ASSERT_EQ(back->frameTimes.size(), std::size(times));
    for (std::size_t i = 0; i < std::size(times); ++i)
        EXPECT_EQ(back->frameTimes[i], tapedFrameTime(times[i])) << i;
    EXPECT_EQ(back->events,
              "at 7 key down space\nat 7 click TutorialCompleteButton\nat 7 touch down 0.500000 0.500000\n");
    const std::string script = back->script();
    // 0.0167f printed with nine significant digits, which is enough to get the same float back
    // when the script is parsed.
    EXPECT_NE(script.find("at 1 frametime 0.0166999996\n"), std::string::npos) << script;
    EXPECT_EQ(script.find("at 0 frametime"), std::string::npos) << "1/60 s is every frame's default";
    EXPECT_NE(script.find("frames 8\n"), std::string::npos);
}

// Times are rounded to steps of 0.0001 s and held between 0.0001 and 1. 0.01666 is 166.6 steps and
// becomes 167, or 0.0167. 1/60 is no whole number of steps, yet it must stay as it is because it
// is the script's default.
TEST(RunTape, FrameTimesAreKeptWithinWhatAScriptFrameMayLast) {
    EXPECT_EQ(tapedFrameTime(0.0f), 0.0001f);
    EXPECT_EQ(tapedFrameTime(5.0f), 1.0f) << "a stall past a second counts as one";
    EXPECT_EQ(tapedFrameTime(0.01666f), 0.0167f);
    EXPECT_EQ(tapedFrameTime(1.0f / 60), 1.0f / 60);
    // The shortest and the longest time a tape can get this way must both be accepted by the
    // script parser.
    DecodedRunTape run{{tapedFrameTime(0.0f), tapedFrameTime(5.0f), tapedFrameTime(0.03333f)}, ""};
    EXPECT_TRUE(parseInputScript(run.script()).error.empty()) << run.script();
}

TEST(RunTape, WhatTheGameDidAfterTheInputIsTapedForTheNextFrame) {
    Input input;
    RunTape tape;
    tape.start(input);
    tape.beginFrame(1.0f / 60);
    tape.note("advertisement start Rewarded_Android");  // from a click: this frame
    // Notes made after this call count for frame 1 already. The next beginFrame then starts that
    // same frame 1 and does not move the count on a second time.
    tape.enterFrame();
    tape.note("advertisement start Interstitial_Android");  // from the engine's frame: the next
    tape.beginFrame(1.0f / 60);
    tape.note("advertisement complete Interstitial_Android completed");
    std::string error;
    const auto back = decodeRunTape(tape.encode(), maxFrames, 1 << 20, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->events,
              "at 0 advertisement start Rewarded_Android\nat 1 advertisement start Interstitial_Android\n"
              "at 1 advertisement complete Interstitial_Android completed\n");
    const ScriptParseResult parsed = parseInputScript(back->script());
    EXPECT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_TRUE(parseInputScript("at 4 pause").error.empty());
    // A pause takes no argument, a start exactly one name, and a complete a name followed by a
    // result the parser knows: "completed" passed above, "watched" does not.
    for (const char* bad : {"at 1 pause now", "at 1 advertisement", "at 1 advertisement start",
                            "at 1 advertisement begin X", "at 1 advertisement complete X",
                            "at 1 advertisement complete X watched", "at 1 advertisement start X Y"})
        EXPECT_FALSE(parseInputScript(bad).error.empty()) << bad;
}

TEST(RunTape, AFrameTimeNoStepGivesExactlyIsKeptBitForBit) {
    // These times skip tapedFrameTime. 1e-7 lies below its lowest value, so the encoder must
    // neither round nor clamp what it is given.
    const DecodedRunTape odd{{0.0123456789f, 1e-7f, 1.0f / 60, 0.02f}, ""};
    std::string error;
    const auto back = decodeRunTape(encodeRunTape(odd), maxFrames, 1024, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->frameTimes, odd.frameTimes);
}

TEST(RunTape, ATenMinuteRunOfAJitteryWindowFitsInAPost) {
    DecodedRunTape run;
    // A fixed seed and unsigned wrap-around give the same jitter in each run, so the encoded size
    // measured below is repeatable.
    std::uint32_t noise = 12345;
    for (int f = 0; f < 36'000; ++f) {
        noise = noise * 1103515245u + 12345u;
        // Frames of 16.2 to 17.2 ms, as a paced window measures them, and a stall now and then.
        const float t = f % 997 == 0 ? 0.0734f : 0.0162f + static_cast<float>((noise >> 16) % 11) * 0.0001f;
        run.frameTimes.push_back(tapedFrameTime(t));
        // 900 touches of three lines each, with varying digits so that the text does not pack down
        // to a single repeated line.
        if (f % 40 == 0)
            run.events += "at " + std::to_string(f) + " touch down 0.5" + std::to_string(f % 7) +
                          "0000 0.431000\n" + "at " + std::to_string(f + 2) + " touch move 0.612000 0.43" +
                          std::to_string(f % 9) + "000\n" + "at " + std::to_string(f + 3) + " touch up\n";
    }
    // Base64 turns 3 bytes into 4 characters, so 60,000 characters hold 45,000 bytes: 1.25 bytes
    // for each of the 36,000 frames, events included.
    const std::string encoded = base64Encode(encodeRunTape(run));
    EXPECT_LT(encoded.size(), postedChars) << "a ten-minute run must fit in one post";
    // Puts the size into the test report, where its growth can be followed before the limit is
    // reached.
    RecordProperty("tenMinuteRunChars", static_cast<int>(encoded.size()));
    std::string error;
    const auto back = decodeRunTape(*base64Decode(encoded), maxFrames, 4u << 20, error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->frameTimes, run.frameTimes);
    EXPECT_EQ(back->events, run.events);
}

TEST(RunTape, BytesThatAreNotAWholeTapeWithinItsBoundsAreRefused) {
    DecodedRunTape run{std::vector<float>(1000, 1.0f / 60), "at 3 key down space\n"};
    const std::string good = encodeRunTape(run);
    DecodedRunTape big{std::vector<float>(10, 1.0f / 60), std::string(3u << 20, 'a')};
    const std::string bomb = encodeRunTape(big);  // a few KB that unpack to megabytes
    std::string flipped = good;
    // One changed bit in the middle, with the length kept, so the length alone cannot give it
    // away.
    flipped[flipped.size() / 2] ^= 0x20;
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t maxFrames;
    } cases[] = {
        {"empty", "", maxFrames},
        {"not deflated", "KVT1 plain text", maxFrames},
        {"cut short", good.substr(0, good.size() - 3), maxFrames},
        {"a byte changed", flipped, maxFrames},
        {"more frames than allowed", good, 999},
        {"events beyond their bound", bomb, maxFrames},
    };
    // A refusal must also fill in the error, and the string is new for each case so that no
    // earlier message can stand in for a missing one.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(decodeRunTape(c.bytes, c.maxFrames, 1 << 20, error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
    }
    std::string error;
    // The untouched bytes pass under the ordinary bounds, so the refusals above come from the
    // damage or from the tighter limit of 999 for 1000 frames.
    EXPECT_TRUE(decodeRunTape(good, maxFrames, 1 << 20, error)) << error;
}

TEST(RunTape, Base64RoundTripsAndRefusesWhatIsNotBase64) {
    // Lengths 0 to 4 cover both kinds of padding and none. The last string gives its length
    // because it starts with a zero byte, which would otherwise end it at once.
    for (const std::string& bytes : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                     std::string("\0\xff\x10\x80", 4)})
        EXPECT_EQ(base64Decode(base64Encode(bytes)), bytes);
    EXPECT_EQ(base64Encode("abc"), "YWJj");
    EXPECT_EQ(base64Encode("ab"), "YWI=");
    // In turn: a length that is no multiple of four, a letter after padding, a character outside
    // the alphabet, a second group after padding, and padding at the front.
    for (const char* bad : {"YWJ", "YW=j", "Y!Jj", "YQ==YWJj", "=AAA"})
        EXPECT_FALSE(base64Decode(bad)) << bad;
}

}  // namespace
}  // namespace kv
