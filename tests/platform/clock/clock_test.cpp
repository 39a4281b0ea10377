/*
 * Checks how moments are read from and written as text, and how the game clock moves under its
 * different drivers. The text tests come first because the clock tests state their start times and
 * expected results through parseUtc and formatUtc. A frame-driven clock advances by the frame
 * lengths it is given, while one made by startingAt follows real time. Two tests touch
 * process-wide state, the TZ variable and the installed game clock, and each puts that state back
 * at its end.
 */
#include "platform/clock/clock.h"

#include <cstdlib>

#include <gtest/gtest.h>

#include "platform/input/input_script.h"

namespace kv {
namespace {

using namespace std::chrono;

TEST(ClockTextTest, ReadsBackToTheSameSecond) {
    struct Case {
        const char* text;
        const char* utc;  // the moment, written back in UTC
    };
    // Text without a suffix counts as UTC, and an offset is subtracted to reach UTC: 01:10:05 at
    // +03:30 becomes 21:40:05 on the day before, while 23:59:59 at -01:00 runs over into the next
    // day.
    const Case cases[] = {
        {"2026-12-23T21:40:05Z", "2026-12-23T21:40:05Z"},
        {"2026-12-23T21:40:05", "2026-12-23T21:40:05Z"},
        {"2026-12-24T01:10:05+03:30", "2026-12-23T21:40:05Z"},
        {"2026-12-23T23:59:59-01:00", "2026-12-24T00:59:59Z"},
        {"2028-02-29T00:00:00Z", "2028-02-29T00:00:00Z"},
        {"0001-01-01T00:00:00Z", "0001-01-01T00:00:00Z"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto t = parseUtc(c.text);
        ASSERT_TRUE(t);
        EXPECT_EQ(formatUtc(*t), c.utc);
    }
    EXPECT_EQ(formatUtc(earliestTime()), "0001-01-01T00:00:00Z");
    // Fractions are dropped toward the past, also before 1970.
    EXPECT_EQ(formatUtc(*parseUtc("1969-12-31T23:59:59Z") + milliseconds(999)), "1969-12-31T23:59:59Z");
}

TEST(ClockTextTest, RefusesWhatIsNoTime) {
    // Several entries have the right shape but name no real moment, such as 29 February in 2027,
    // which is no leap year, so checking digits and separators is not enough.
    const char* bad[] = {"",
                         "2026-12-23",
                         "2026-12-23 21:40:05",
                         "2026-13-01T00:00:00Z",
                         "2027-02-29T00:00:00Z",
                         "2026-12-23T24:00:00Z",
                         "2026-12-23T21:60:00Z",
                         "2026-12-23T21:40:05ZZ",
                         "2026-12-23T21:40:05+3:00",
                         "0000-01-01T00:00:00Z",
                         "12/23/2026 9:40:05 PM",
                         "2026-12-23T21:40:0aZ"};
    for (const char* text : bad) EXPECT_FALSE(parseUtc(text)) << text;
}

TEST(ClockTest, FrameDrivenClockMovesOnlyWithFramesAndJumps) {
    const UtcTime start = *parseUtc("2026-12-23T21:40:00Z");
    auto clock = GameClock::frameDriven(start);
    EXPECT_EQ(clock->utcNow(), start);
    // Cutting every frame to whole microseconds would give 60 × 16666 = 999960, short of a second,
    // so the exact comparison fails if fractions of a frame are lost.
    for (int i = 0; i < 60; ++i) clock->advanceFrame(1.0 / 60.0);
    EXPECT_EQ(clock->utcNow(), start + seconds(1)) << "sixty frames of 1/60 s are one second, exactly";
    clock->jump(-7200);
    EXPECT_EQ(formatUtc(clock->utcNow()), "2026-12-23T19:40:01Z");
}

TEST(ClockTest, WindowClockStartsAtItsTimeAndRuns) {
    const UtcTime start = *parseUtc("2030-01-01T00:00:00Z");
    auto clock = GameClock::startingAt(start);
    const auto since = clock->utcNow() - start;
    // The real time between creation and reading is unknown, so only bounds are checked; five
    // seconds leaves room for a slow machine.
    EXPECT_GE(since, microseconds(0));
    EXPECT_LT(since, seconds(5));
    clock->advanceFrame(100.0);  // real time drives it, not frames
    EXPECT_LT(clock->utcNow() - start, seconds(5));
}

TEST(ClockTest, LocalReadingFollowsTheZone) {
    const char* saved = std::getenv("TZ");
    // Copied before setenv, which may invalidate the pointer that getenv returned.
    const std::string before = saved ? saved : "";
    setenv("TZ", "Europe/Berlin", 1);
    // Makes the C library read the changed TZ.
    tzset();
    const UtcTime winter = *parseUtc("2026-12-23T21:40:05Z");
    const LocalTime l = toLocal(winter);
    EXPECT_EQ(formatLocal(l), "2026-12-23T22:40:05");
    EXPECT_EQ(fromLocal(l), winter);
    // Five wall-clock hours over the spring change are four real hours.
    LocalTime night = toLocal(*parseUtc("2026-03-28T23:30:00Z"));  // 00:30 local
    // 00:30 plus five hours is 05:30 on the wall clock. By then Berlin is two hours ahead of UTC
    // instead of one, which gives 03:30Z.
    night.hour += 5;
    EXPECT_EQ(formatUtc(fromLocal(night)), "2026-03-29T03:30:00Z");
    // A variable that was not set is removed again, since an empty TZ is not the same as none.
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(ClockTest, ScriptJumpsTheInstalledClock) {
    installGameClock(GameClock::frameDriven(*parseUtc("2026-12-23T21:40:00Z")));
    auto parsed = parseInputScript("clock 2026-12-23T21:40:00Z\nat 0 clock +90\nat 1 clock -7200.5\n");
    ASSERT_TRUE(parsed.error.empty()) << parsed.error;
    EXPECT_EQ(parsed.clock, std::optional<std::string>("2026-12-23T21:40:00Z")) << "a recording's start";
    InputScript& script = parsed.script;
    Input input;
    script.apply(0, input, nullptr);
    EXPECT_EQ(formatUtc(gameClock().utcNow()), "2026-12-23T21:41:30Z");
    // 21:41:30 minus 7200.5 seconds is 19:41:29.5, and the half second is dropped in the text.
    script.apply(1, input, nullptr);
    EXPECT_EQ(formatUtc(gameClock().utcNow()), "2026-12-23T19:41:29Z");
    installGameClock(nullptr);
}

}  // namespace
}  // namespace kv
