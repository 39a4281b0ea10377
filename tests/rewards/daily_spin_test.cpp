// The free-spin countdown and the reminder: state in the store, the clock as the player sets it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/clock/clock.h"
#include "platform/core/log.h"
#include "platform/notify/notify.h"
#include "platform/store/settings_store.h"
#include "rewards/daily_spin.h"
#include "support/engine_fixture.h"

namespace kv {
namespace {

// The end times expected below follow from this moment: a first countdown set at 21:40 ends at
// 22:10.
constexpr const char* startTime = "2026-12-23T21:40:00Z";

// Runs the timer on a clock that moves only when a test ticks, jumps or replaces it, so that the
// labels can be checked to the second. The settings outlive a scene, which lets start() stand for
// a restart of the game.
class DailySpinTest : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        installGameClock(GameClock::frameDriven(*parseUtc(startTime)));
    }
    void TearDown() override {
        // The fixture is torn down while the game clock is still installed; the clock goes last,
        // the reverse of SetUp.
        EngineFixture::TearDown();
        installGameClock(nullptr);
    }

    // Pointers into the loaded scene. start() unloads that scene first, so a Timer from an earlier
    // start must not be used afterwards.
    struct Timer {
        DailySpinActivator* activator = nullptr;
        Button* spin = nullptr;
        TextLabel* label = nullptr;
        TextLabel* buttonLabel = nullptr;
    };
    // Loads (or reloads, as a restart of the game would) the scene with the timer.
    Timer start() {
        Timer t;
        engine.unloadScene();
        load([&](Scene& s) {
            t.spin = &s.createObject("SpinButton").addComponent<Button>();
            t.label = &s.createObject("stopWatch").addComponent<TextLabel>();
            t.buttonLabel = &s.createObject("WheelButtonStopWatch").addComponent<TextLabel>();
            t.activator = &s.createObject("Timer").addComponent<DailySpinActivator>();
            // The references are set while the scene is being built, before the first frame needs
            // them.
            t.activator->objectToActivate = *t.spin;
            t.activator->stopWatch = *t.label;
            t.activator->buttonStopWatch = *t.buttonLabel;
        });
        tick();
        return t;
    }
    // One frame, with the clock moving by the frame as it does headless.
    void tick(int n = 1) {
        for (int i = 0; i < n; ++i) {
            frame();
            // The clock moves after the frame, so the first frame sees exactly the installed time.
            // That is why the end time saved on a fresh install is 22:10:00 to the second.
            gameClock().advanceFrame(frameTime);
        }
    }
};

TEST_F(DailySpinTest, AFreshInstallHasItsSpinReadyAtOnce) {
    LogCapture log;
    Timer t = start();
    EXPECT_EQ(t.label->text, "FREE SPIN!");
    EXPECT_EQ(t.buttonLabel->text, "FREE SPIN!");
    EXPECT_TRUE(t.spin->interactable);
    // 1 marks a spin that is ready, 0 a countdown that is running. The next end time is already
    // saved here, before the spin is used.
    EXPECT_EQ(settings().getInt("stopwatch", -1), 1);
    EXPECT_EQ(settings().getString("EndTime"), "2026-12-23T22:10:00Z");
    EXPECT_TRUE(log.contains("Countdown Complete!"));
}

TEST_F(DailySpinTest, TheNextSpinComesHalfAnHourAfterTheLastOneBecameReady) {
    Timer t = start();
    // One minute of the half hour is gone before the spin is used. The end stays at 22:10, so
    // 29:00 is left and not 30:00.
    installGameClock(GameClock::frameDriven(*parseUtc("2026-12-23T21:41:00Z")));
    t.activator->ResetStopWatch();
    EXPECT_FALSE(t.spin->interactable) << "shut at once: a second press in the frame finds it closed";
    tick();
    EXPECT_EQ(t.label->text, "29:00");
    EXPECT_EQ(t.buttonLabel->text, "29:00");
    EXPECT_EQ(settings().getInt("stopwatch", -1), 0);
    // The last of these frames sees the clock sixty frames on. Fractions of a second are dropped
    // from the label, so just under 29:00 already reads 28:59.
    tick(60);
    EXPECT_EQ(t.label->text, "28:59");

    // Restarting the game mid-countdown resumes from the saved end, to the second.
    installGameClock(GameClock::frameDriven(*parseUtc("2026-12-23T21:51:00Z")));
    // 22:10 less 21:51 leaves 19 minutes, taken from the saved end; the time the game was closed
    // counts.
    t = start();
    EXPECT_EQ(t.label->text, "19:00");
    EXPECT_FALSE(t.spin->interactable);

    // The time left reaches exactly 0 on a whole second: that frame completes the countdown.
    installGameClock(GameClock::frameDriven(*parseUtc("2026-12-23T22:10:00Z")));
    tick();
    EXPECT_EQ(t.label->text, "FREE SPIN!");
    EXPECT_TRUE(t.spin->interactable);
    // Completing sets the next end from the frame that completed it: 22:10 plus 30 minutes.
    EXPECT_EQ(settings().getString("EndTime"), "2026-12-23T22:40:00Z");
}

TEST_F(DailySpinTest, ASpinUsedFortyMinutesLateMakesAnotherReadyAtOnce) {
    Timer t = start();
    // The clock is now at 22:20, ten minutes past the saved end of 22:10, so the countdown that
    // the reset starts is already over on the next frame.
    gameClock().jump(40 * 60);
    t.activator->ResetStopWatch();
    tick();
    EXPECT_EQ(t.label->text, "FREE SPIN!");
    EXPECT_EQ(settings().getInt("stopwatch", -1), 1);
    EXPECT_EQ(settings().getString("EndTime"), "2026-12-23T22:50:00Z") << "a full 30 minutes from that frame";
    t.activator->ResetStopWatch();
    tick();
    // The new end is 22:50 and one frame has passed since it was set, hence just under 30:00.
    EXPECT_EQ(t.label->text, "29:59");
}

TEST_F(DailySpinTest, AClockSetBackKeepsTheSpinShutUntilTheEndTime) {
    Timer t = start();
    t.activator->ResetStopWatch();
    tick();
    // Back to about 19:40 with the end still at 22:10. The saved end is not moved to suit the
    // clock.
    gameClock().jump(-2 * 3600);
    tick();
    // Two hours and about thirty minutes left: only the minutes and seconds components show.
    EXPECT_EQ(t.label->text, "29:59");
    EXPECT_FALSE(t.spin->interactable);
    // Brings the clock to about 22:09, a minute short of the end; the 60 seconds after that take
    // it just past.
    gameClock().jump(2 * 3600 + 29 * 60);
    tick();
    EXPECT_FALSE(t.spin->interactable);
    gameClock().jump(60);
    tick();
    EXPECT_TRUE(t.spin->interactable);
}

TEST_F(DailySpinTest, StoredStateThatDoesNotReadStartsAFreshCountdown) {
    struct Case {
        const char* endTime;
        const char* label;  // after the first frame
    };
    // An empty end starts a new countdown; a text that is no time completes the countdown at once.
    const Case cases[] = {{"", "30:00"}, {"12/23/2026 10:10:00 PM", "FREE SPIN!"}, {"soon", "FREE SPIN!"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.endTime);
        // 0 says that a countdown is running, so the start has to read the end time instead of
        // offering a ready spin.
        settings().setInt("stopwatch", 0);
        settings().setString("EndTime", c.endTime);
        Timer t = start();
        EXPECT_EQ(t.label->text, c.label);
        // Only that it parses is checked: the clock moves a frame with each case, so the exact
        // time differs.
        EXPECT_TRUE(parseUtc(settings().getString("EndTime"))) << "a fresh end time is written";
    }
}

TEST_F(DailySpinTest, TheReminderIsScheduledFiveHoursAheadEachStart) {
    const char* saved = std::getenv("TZ");
    const std::string before = saved ? saved : "";
    setenv("TZ", "UTC", 1);
    tzset();
    LogCapture log;
    spinReminderSetting.set(1);  // the player said yes to the reminder
    const char* fireTimes[] = {"2026-12-24T02:40:00Z", "2026-12-24T03:40:00Z"};
    for (const char* fireTime : fireTimes) {
        engine.unloadScene();
        load([](Scene& s) { s.createObject("Reminder").addComponent<BasicNotification>(); });
        frame();
        const auto pending = Notifier::pending();
        ASSERT_TRUE(pending);
        EXPECT_EQ(pending->notification.title, "KORVELA");
        EXPECT_EQ(pending->notification.text, "Your Daily Reward - Spin Wheel is ready! Claim Now!");
        EXPECT_EQ(pending->notification.smallIcon, "icon");
        EXPECT_EQ(pending->notification.largeIcon, "logo");
        EXPECT_EQ(pending->notification.channelId, "channel_id");
        EXPECT_EQ(formatUtc(pending->notification.fireTime), fireTime);
        gameClock().jump(3600);
    }
    EXPECT_EQ(log.count("kept in the store"), 2) << "the way taken is logged";
    if (saved)
        setenv("TZ", before.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

}  // namespace
}  // namespace kv
