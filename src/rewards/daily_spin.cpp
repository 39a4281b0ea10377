#include "rewards/daily_spin.h"

#include <cstdio>

#include "platform/core/log.h"
#include "platform/core/scene.h"
#include "platform/notify/notify.h"
#include "platform/store/settings_store.h"
#include "rewards/wheel_manager.h"

namespace kv {

bool DailySpinActivator::wheelBusy() const {
    return wheel && wheel->busy();
}

void DailySpinActivator::start() {
    if (!wheel) wheel = scene().findComponent<WheelManager>();
    if (stopwatchSetting.get() != 0) {
        completeCountdown();
        return;
    }
    const std::string saved = endTimeSetting.get();
    if (saved.empty()) {
        endTime = gameClock().utcNow() + std::chrono::seconds(static_cast<long long>(countdownDuration));
        SaveEndTime();
    } else if (const std::optional<UtcTime> parsed = parseUtc(saved)) {
        endTime = *parsed;
    } else {
        // The earliest date stays: the next frame completes the countdown and writes a fresh end.
        log::warning("\"EndTime\" holds '" + saved + "', which is no time; the countdown ends now");
    }
}

void DailySpinActivator::update() {
    if (stop) {
        // A free spin is ready, but the control opens only once the wheel is free: a spin still
        // turning, or its prize still on show, is the spin that was used.
        if (objectToActivate) objectToActivate->interactable = !wheelBusy();
        return;
    }
    const auto remaining = endTime - gameClock().utcNow();
    if (remaining <= decltype(remaining)::zero()) {
        completeCountdown();
        return;
    }
    if (objectToActivate) objectToActivate->interactable = false;
    // Minutes and seconds components only: hours are not shown, fractions are dropped.
    const long long whole = std::chrono::duration_cast<std::chrono::seconds>(remaining).count();
    // The text changes once a second: it is written then, not every frame.
    if (whole == shownSeconds_) return;
    char text[16];
    std::snprintf(text, sizeof text, "%02lld:%02lld", whole / 60 % 60, whole % 60);
    show(text);
    shownSeconds_ = whole;
}

void DailySpinActivator::completeCountdown() {
    log::info("Countdown Complete!");
    if (objectToActivate) objectToActivate->interactable = !wheelBusy();
    endTime = gameClock().utcNow() + std::chrono::seconds(static_cast<long long>(countdownDuration));
    SaveEndTime();
    show("FREE SPIN!");
    stopwatchSetting.set(1);
    stop = true;
}

void DailySpinActivator::ResetStopWatch() {
    stop = false;
    stopwatchSetting.set(0);
    // At once, not at the next frame: a second press in this frame must find the control shut.
    if (objectToActivate) objectToActivate->interactable = false;
}

void DailySpinActivator::SaveEndTime() {
    endTimeSetting.set(formatUtc(endTime));
    settings().flush();
}

void DailySpinActivator::show(const std::string& text) {
    shownSeconds_ = -1;
    for (const Ref<TextLabel>& label : {stopWatch, buttonStopWatch})
        if (label && label->text != text) label->text = text;
}

void BasicNotification::start() {
    notifier().registerChannel(
        {"channel_id", "Default Channel", "Generic notifications", NotificationImportance::High});
    const int wanted = spinReminderSetting.get();
    if (wanted == 1) scheduleReminder();
    if (wanted == 0 && Notifier::pending()) notifier().cancel();
}

void BasicNotification::scheduleReminder() {
    // Five hours on the device's wall clock, as the player reads it.
    LocalTime fire = gameClock().localNow();
    fire.hour += hoursAhead;
    notifier().schedule({"KORVELA", "Your Daily Reward - Spin Wheel is ready! Claim Now!", "icon", "logo",
                         fromLocal(fire), "channel_id"});
}

void BasicNotification::setWanted(bool wanted) {
    spinReminderSetting.set(wanted ? 1 : 0);
    if (wanted)
        scheduleReminder();
    else
        notifier().cancel();
}

void ReminderQuestion::update() {
    if (spinReminderSetting.get() != -1 || !wheel) return;
    // Asked once the first spin has come to rest and its prize has been collected.
    if (wheel->busy()) {
        sawSpin_ = true;
        return;
    }
    if (sawSpin_ && panel && !panel->activeSelf()) panel->setActive(true);
}

void ReminderQuestion::Yes() {
    BasicNotification::setWanted(true);
    if (panel) panel->setActive(false);
}

void ReminderQuestion::No() {
    BasicNotification::setWanted(false);
    if (panel) panel->setActive(false);
}

}  // namespace kv
