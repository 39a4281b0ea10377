// The window's frame pacing on simulated displays: a clock the test moves and a swap that waits
// for the display's next refresh, as vsync does.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/window/frame_pacer.h"

namespace kv {
namespace {

using Clock = FramePacer::Clock;
using std::chrono::microseconds;
using std::chrono::milliseconds;

// The pacer's time source: now() and sleepUntil() move `t`, and the test moves it directly for
// work and swaps. No real clock is involved, so ten simulated seconds cost very little.
struct SimulatedDisplay final : FramePacer::TimeSource {
    Clock::duration refresh{};    // zero: no vsync, a swap returns at once
    Clock::duration oversleep{};  // how late a sleep wakes
    Clock::time_point t{};
    int nowCalls = 0;
    int sleeps = 0;

    Clock::time_point now() override {
        ++nowCalls;
        t += microseconds(1);  // reading the clock takes a little time, so spinning on it ends
        return t;
    }
    void sleepUntil(Clock::time_point when) override {
        ++sleeps;
        // The max keeps time from running backwards: a sleep until a moment already well past
        // leaves `t` where it is.
        t = std::max(t, when + oversleep);
    }
    void swap() {
        if (refresh == Clock::duration::zero()) return;
        // Integer division finds the last refresh and the + 1 goes on to the next. With a 10 ms
        // refresh, 23 ms becomes 30 ms, and a swap at exactly 30 ms waits until 40 ms.
        t = Clock::time_point((t.time_since_epoch() / refresh + 1) * refresh);
    }
};

Clock::duration hertz(int rate) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rate));
}

TEST(FramePacerTest, AtMostSixtyFramesASecondOnAnyDisplayWithoutSpinning) {
    struct Case {
        const char* display;
        int refreshRate;  // 0: no vsync
        microseconds oversleep;
    };
    const Case cases[] = {
        {"144 Hz", 144, microseconds(0)}, {"144 Hz, late wake-ups", 144, microseconds(300)},
        {"240 Hz", 240, microseconds(0)}, {"120 Hz", 120, microseconds(0)},
        {"75 Hz", 75, microseconds(0)},   {"60 Hz", 60, microseconds(0)},
        {"no vsync", 0, microseconds(0)}, {"no vsync, late wake-ups", 0, microseconds(900)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.display);
        SimulatedDisplay display;
        // Zero must not reach hertz(), which divides by the rate.
        display.refresh = c.refreshRate ? hertz(c.refreshRate) : Clock::duration::zero();
        display.oversleep = c.oversleep;
        FramePacer pacer(60, display);
        int frames = 0;
        const Clock::time_point end = Clock::time_point(std::chrono::seconds(10));
        while (pacer.waitForNextFrame() < end) {
            ++frames;
            display.t += milliseconds(2);  // the frame's work
            display.swap();
        }
        EXPECT_LE(frames, 601) << "ten seconds hold at most 600 frames and the first";
        EXPECT_GE(frames, 595) << "and the pacer does not fall behind either";
        EXPECT_LE(display.sleeps, frames) << "one sleep a frame";
        // `frames` leaves out the last wait, the one that ends the loop, so these bounds have to
        // cover that call's sleep and clock reads as well.
        EXPECT_LE(display.nowCalls, 2 * frames + 1) << "the clock is read twice a frame, not spun on";
    }
}

TEST(FramePacerTest, AfterAStallFramesDoNotRunBackToBackToCatchUp) {
    SimulatedDisplay display;
    FramePacer pacer(60, display);
    std::vector<Clock::time_point> starts;
    for (int frame = 0; frame < 6; ++frame) {
        starts.push_back(pacer.waitForNextFrame());
        // Frame 2 works for 100 ms, about six periods at 60 frames a second. A pacer that held on
        // to its old schedule would start several frames without waiting. Nothing swaps here, so
        // the gaps come from the pacer alone.
        display.t += frame == 2 ? milliseconds(100) : milliseconds(1);
    }
    // The stall itself takes 100 ms, which leaves the pacer less than 1 ms of its own, clock
    // readings included.
    EXPECT_LT(starts[3] - starts[2], milliseconds(101)) << "the late frame starts at once";
    EXPECT_GE(starts[4] - starts[3], pacer.period()) << "the next one waits its whole period";
    EXPECT_GE(starts[5] - starts[4], pacer.period());
}

}  // namespace
}  // namespace kv
