#pragma once
// Paces the reward wheel: a free spin every 30 minutes, and a reminder when one is ready.
//
// DailySpinActivator counts down between free spins; while it counts, the spin control is disabled
// and the label shows the time left, then the control is enabled and the label reads "FREE SPIN!".
// The state lives in the store ("stopwatch", "EndTime"), so it survives restarts to the second.
// BasicNotification schedules the reminder, five hours ahead, each time it starts.
#include <string>

#include "platform/clock/clock.h"
#include "platform/core/scene_object.h"
#include "platform/store/setting.h"
#include "platform/ui/controls.h"

namespace kv {

class WheelManager;

// 1 (or absent, or anything but 0): a free spin is ready; 0: counting down.
inline constexpr IntSetting stopwatchSetting{"stopwatch", 1};
// When the countdown ends, in the clock's fixed text form (ISO 8601 UTC, whole seconds).
inline constexpr StringSetting endTimeSetting{"EndTime", ""};

class DailySpinActivator : public ComponentOf<DailySpinActivator> {
public:
    Ref<Button> objectToActivate;          // the wheel's spin control
    const float countdownDuration = 1800;  // seconds; fixed by construction
    UtcTime endTime = earliestTime();
    Ref<TextLabel> stopWatch;
    // The same text on the menu's wheel button, so the menu shows when the next spin comes.
    Ref<TextLabel> buttonStopWatch;
    bool stop = false;  // a free spin is ready; the countdown rests
    // The wheel the control spins (found in the scene when not set): while it turns or shows its
    // prize the control stays shut, even once the next free spin is ready.
    Ref<WheelManager> wheel;

    void start() override;
    void update() override;
    // The spin control's action, next to the wheel's SpinTheWheel: the free spin is used.
    void ResetStopWatch();
    void SaveEndTime();

private:
    bool wheelBusy() const;
    void completeCountdown();
    void show(const std::string& text);
    long long shownSeconds_ = -1;  // the whole seconds left the labels show; -1: they show other text
};

class BasicNotification : public ComponentOf<BasicNotification> {
public:
    static constexpr int hoursAhead = 5;
    void start() override;
};

}  // namespace kv
