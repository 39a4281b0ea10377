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

// Whether the player wants the free-spin reminder: asked once, after their first spin of the wheel
// (-1 until then, when no reminder is scheduled); 1 yes, 0 no. The comfort screen changes it.
inline constexpr IntSetting spinReminderSetting{"spinReminder", -1};

class BasicNotification : public ComponentOf<BasicNotification> {
public:
    static constexpr int hoursAhead = 5;
    // At each menu start: the reminder five hours ahead when the player wants it; none, and any
    // pending one taken away, when they said no.
    void start() override;
    // The player's answer or choice: stored, and the reminder scheduled or taken away at once.
    static void setWanted(bool wanted);
    static void scheduleReminder();
};

// The question after the first spin: remind the player when the free spin is back?
class ReminderQuestion : public ComponentOf<ReminderQuestion> {
public:
    Ref<GameObject> panel;  // inactive until asked
    Ref<WheelManager> wheel;
    void update() override;
    void Yes();
    void No();

private:
    bool sawSpin_ = false;
};

}  // namespace kv
