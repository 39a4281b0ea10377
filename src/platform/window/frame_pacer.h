#pragma once
// Frame pacing of the window: at most a fixed number of game frames a second, whatever the
// display's refresh rate. The run's distance grows per frame, so a 144 Hz monitor must not play
// faster than a 60 Hz one (or a phone). The pacer sleeps until a frame is due; it never spins.
#include <chrono>

namespace kv {

class FramePacer {
public:
    using Clock = std::chrono::steady_clock;
    // The clock the pacer reads and sleeps on; tests give it a simulated one.
    struct TimeSource {
        virtual ~TimeSource() = default;
        virtual Clock::time_point now() = 0;
        virtual void sleepUntil(Clock::time_point when) = 0;
    };
    static TimeSource& systemTime();

    static constexpr double defaultFramesPerSecond = 60;

    explicit FramePacer(double framesPerSecond = defaultFramesPerSecond, TimeSource& time = systemTime());

    // Waits until the next frame may start and returns its start time. The first frame starts at
    // once. A frame that comes more than a whole period late starts the schedule afresh rather
    // than let frames run back to back to catch up.
    Clock::time_point waitForNextFrame();

    Clock::duration period() const { return period_; }

private:
    TimeSource& time_;
    Clock::duration period_;
    Clock::time_point due_{};
    bool started_ = false;
};

}  // namespace kv
