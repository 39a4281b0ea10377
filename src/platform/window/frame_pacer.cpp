/*
 * Holds frames to a schedule of due times carried from one call to the next, reading and sleeping
 * through a replaceable clock.
 */
#include "platform/window/frame_pacer.h"

#include <thread>

namespace kv {
namespace {

struct SystemTime final : FramePacer::TimeSource {
    FramePacer::Clock::time_point now() override { return FramePacer::Clock::now(); }
    void sleepUntil(FramePacer::Clock::time_point when) override { std::this_thread::sleep_until(when); }
};

}  // namespace

FramePacer::TimeSource& FramePacer::systemTime() {
    static SystemTime time;
    return time;
}

// The rate must be above zero, since the period is its inverse.
FramePacer::FramePacer(double framesPerSecond, TimeSource& time)
    : time_(time),
      period_(
          std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / framesPerSecond))) {
}

FramePacer::Clock::time_point FramePacer::waitForNextFrame() {
    Clock::time_point now = time_.now();
    if (!started_) {
        started_ = true;
        due_ = now + period_;
        return now;
    }
    // A sleep may end early (a signal); sleep again rather than start early or spin.
    while (now < due_) {
        time_.sleepUntil(due_);
        now = time_.now();
    }
    // With a 16 ms period and a frame due at 100, arriving at 110 keeps the grid (next due 116),
    // while arriving at 120 restarts it (next due 136).
    if (now - due_ > period_) due_ = now;
    due_ += period_;
    return now;
}

}  // namespace kv
