// Notifications over a real D-Bus session bus: a private dbus-daemon started by the test, with a small
// notification server on it that records every Notify call.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "platform/clock/clock.h"
#include "platform/core/assets.h"
#include "platform/core/log.h"
#include "platform/notify/notify.h"
#include "platform/store/settings_store.h"
#include "rewards/daily_spin.h"
#include "support/engine_fixture.h"
#include "support/run_game.h"

// Tests the notifier end to end without touching the desktop of whoever runs them. PrivateBus
// starts a daemon and learns its address, NotificationServer claims the notification name there on
// a thread of its own, and the tests read the recorded calls back under a lock. The bus has to be
// up before the server, and the server ready before anything is posted. Fire times lie hours ahead
// and are reached by jumping the game clock, and the slow systemd is a pair of shell scripts put
// first on PATH.
extern char** environ;

namespace kv {
namespace {

using namespace std::chrono_literals;

// One Notify request as it arrived. `urgency` stays -1 when the hint is missing, which keeps that
// apart from a real 0.
struct NotifyCall {
    std::string appName, appIcon, summary, body, imagePath;
    int urgency = -1;
    int expire = 0;
};

// A session bus of the test's own: started here, stopped with the object.
class PrivateBus {
public:
    // Reports failure by leaving the address empty, which the tests assert on, since a constructor
    // cannot use ASSERT itself.
    PrivateBus() {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The daemon's standard output becomes the write end of the pipe, which is where
        // --print-address writes.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        // With --nofork the daemon stays our direct child, so `pid_` is the process to stop and
        // wait for.
        const char* argv[] = {"dbus-daemon", "--session", "--print-address", "--nofork", nullptr};
        if (posix_spawnp(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        // Without closing our own write end, read() would never report the end of the stream if
        // the daemon died early.
        close(fds[1]);
        // The daemon prints its address once it listens; a daemon that says nothing in 5 s is no bus.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (pid_ > 0 && address_.find('\n') == std::string::npos &&
               std::chrono::steady_clock::now() < deadline) {
            // Waits in slices of 100 ms so that the deadline is looked at again; a bare read()
            // could block for good.
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[256];
            const ssize_t n = read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            address_.append(buf, static_cast<std::size_t>(n));
        }
        close(fds[0]);
        // Only a whole line counts. An address cut short by the deadline or by the daemon's exit
        // is thrown away.
        if (const auto nl = address_.find('\n'); nl != std::string::npos)
            address_.resize(nl);
        else
            address_.clear();
    }
    // The guard matters: kill() with -1 would signal every process the user may signal. waitpid()
    // reaps the child so that no zombie is left.
    ~PrivateBus() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // A copy would stop and wait for the same process twice.
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// Owns org.freedesktop.Notifications on the bus and records what it is asked to show.
class NotificationServer {
public:
    // Returns once the name is claimed, setup has failed or 5 s have passed, so callers have to
    // check ready().
    explicit NotificationServer(const std::string& address) {
        // Started in the body, when the members declared after `thread_` exist, as the thread uses
        // them at once. The address is captured by value because the thread outlives the argument.
        thread_ = std::thread([this, address] { serve(address); });
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!ready_ && !failed_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
    }
    // The loop notices the flag after one wait of 20 ms at most. The join has to come before the
    // mutex and the list are destroyed.
    ~NotificationServer() {
        stop_ = true;
        thread_.join();
    }
    NotificationServer(const NotificationServer&) = delete;
    NotificationServer& operator=(const NotificationServer&) = delete;

    bool ready() const { return ready_; }
    // Returns a copy, so a test can look through it while the bus thread goes on adding.
    std::vector<NotifyCall> calls() {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }
    // Waits (bounded) until `n` calls have come in.
    std::vector<NotifyCall> waitFor(std::size_t n) {
        // On a timeout it returns what there is, so callers check the size, which also shows a
        // call too many.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (calls().size() < n && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        return calls();
    }

private:
    // Runs on the server's thread, from inside sd_bus_process(). A message is read front to back,
    // so each argument of the signature has to be read or skipped in its order, even those the
    // tests ignore.
    static int onNotify(sd_bus_message* m, void* self, sd_bus_error*) {
        NotifyCall call;
        const char *app, *icon, *summary, *body;
        std::uint32_t replaces;
        // The strings point into the message and go with it, hence the copies below. A negative
        // return is answered with an error reply.
        if (sd_bus_message_read(m, "susss", &app, &replaces, &icon, &summary, &body) < 0) return -EINVAL;
        call.appName = app;
        call.appIcon = icon;
        call.summary = summary;
        call.body = body;
        // The list of actions is not recorded, but the hints cannot be reached without passing it.
        sd_bus_message_skip(m, "as");
        sd_bus_message_enter_container(m, 'a', "{sv}");
        // Each hint is a pair of name and variant; 0 marks the end of the array and a negative
        // value an error, and both end the loop.
        while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
            const char* key;
            sd_bus_message_read(m, "s", &key);
            if (std::string(key) == "urgency") {
                std::uint8_t u;
                sd_bus_message_read(m, "v", "y", &u);
                call.urgency = u;
            } else if (std::string(key) == "image-path") {
                const char* path;
                sd_bus_message_read(m, "v", "s", &path);
                call.imagePath = path;
            } else {
                // An entry can be left only when it has been read to its end, so an unknown hint
                // has to be skipped too.
                sd_bus_message_skip(m, "v");
            }
            sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
        sd_bus_message_read(m, "i", &call.expire);
        // The pointer that serve() handed over with the vtable.
        auto* server = static_cast<NotificationServer*>(self);
        {
            std::lock_guard<std::mutex> lock(server->mutex_);
            server->calls_.push_back(call);
        }
        // The count serves as the notification id, so the first call gets 1. It is read without
        // the lock because only this thread changes the list.
        return sd_bus_reply_method_return(m, "u", static_cast<std::uint32_t>(server->calls_.size()));
    }

    // The connection is opened, used and closed on this one thread, as an sd-bus connection is not
    // meant to be shared between threads.
    void serve(const std::string& address) {
        static const sd_bus_vtable vtable[] = {
            SD_BUS_VTABLE_START(0),
            SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", onNotify, SD_BUS_VTABLE_UNPRIVILEGED),
            SD_BUS_VTABLE_END};
        sd_bus* bus = nullptr;
        sd_bus_slot* slot = nullptr;
        // Stops at the first step that fails. The object is added before the name is requested, so
        // whoever finds the name finds Notify behind it.
        bool ok = sd_bus_new(&bus) >= 0 && sd_bus_set_address(bus, address.c_str()) >= 0 &&
                  sd_bus_set_bus_client(bus, 1) >= 0 && sd_bus_start(bus) >= 0 &&
                  sd_bus_add_object_vtable(bus, &slot, "/org/freedesktop/Notifications",
                                           "org.freedesktop.Notifications", vtable, this) >= 0 &&
                  sd_bus_request_name(bus, "org.freedesktop.Notifications", 0) >= 0;
        if (!ok) failed_ = true;
        ready_ = ok;
        // Bounded: ends when the test is done with it, or after a minute in any case.
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (ok && !stop_ && std::chrono::steady_clock::now() < deadline) {
            // A positive result means that more may be queued, so the queue is worked off before
            // waiting.
            if (sd_bus_process(bus, nullptr) > 0) continue;
            // In microseconds: 20 ms, which bounds how late `stop_` is seen.
            sd_bus_wait(bus, 20000);
        }
        sd_bus_slot_unref(slot);
        // Flushes first, so that a reply still queued goes out.
        if (bus) sd_bus_flush_close_unref(bus);
    }

    std::thread thread_;
    std::atomic<bool> stop_{false}, ready_{false}, failed_{false};
    std::mutex mutex_;
    std::vector<NotifyCall> calls_;
};

class NotifyTest : public test::EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        // A fixed start makes fire times predictable: 21:40 plus five hours is 02:40 the next day.
        installGameClock(GameClock::frameDriven(*parseUtc("2026-12-23T21:40:00Z")));
    }
    // The base goes first, while notifier and clock are still installed. Both are global, so
    // leaving them would hand them to the next test.
    void TearDown() override {
        EngineFixture::TearDown();
        installNotifier(nullptr);
        installGameClock(nullptr);
    }
    // With timers off a reminder is kept in the store and posted by a later start. The address
    // given here keeps posts away from the user's own bus.
    static NotifierConfig desktop(const std::string& address) {
        NotifierConfig c;
        c.desktop = true;
        c.busAddress = address;
        c.systemdTimers = false;
        c.picturesDir = assetPath("pictures");
        c.timeout = 2000ms;
        return c;
    }
};

TEST_F(NotifyTest, AReminderKeptInTheStoreIsPostedOverTheBusAtTheNextStart) {
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    NotificationServer server(bus.address());
    ASSERT_TRUE(server.ready());
    installNotifier(std::make_unique<Notifier>(desktop(bus.address())));

    spinReminderSetting.set(1);  // the player said yes to the reminder
    // Plays a start of the game: a new scene with a new component, while the settings and the
    // installed notifier carry over.
    auto startReminder = [&] {
        engine.unloadScene();
        load([](Scene& s) { s.createObject("Reminder").addComponent<BasicNotification>(); });
        frame();
    };
    LogCapture log;
    startReminder();
    EXPECT_TRUE(log.contains("no systemd user manager to schedule with"));
    EXPECT_TRUE(server.calls().empty()) << "nothing is due yet";
    // The first start set 02:40. This one comes at 01:40, an hour early, and moves the reminder to
    // 06:40.
    gameClock().jump(4 * 3600);
    startReminder();
    EXPECT_TRUE(server.calls().empty()) << "a start before the time replaces the reminder unposted";
    // Now it is 07:40 and the reminder of 06:40 is overdue, so this start posts it and sets the
    // next for 12:40.
    gameClock().jump(6 * 3600);
    startReminder();
    const std::vector<NotifyCall> calls = server.waitFor(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, "KORVELA");
    EXPECT_EQ(calls[0].body, "Your Daily Reward - Spin Wheel is ready! Claim Now!");
    EXPECT_EQ(calls[0].appName, "korvela");
    EXPECT_NE(calls[0].appIcon.find("/pictures/icon.png"), std::string::npos) << calls[0].appIcon;
    EXPECT_NE(calls[0].imagePath.find("/pictures/logo.png"), std::string::npos) << calls[0].imagePath;
    EXPECT_EQ(calls[0].urgency, 1);
    // In the notification protocol -1 leaves the time on screen to the server.
    EXPECT_EQ(calls[0].expire, -1);
    const auto pending = Notifier::pending();
    ASSERT_TRUE(pending);
    EXPECT_EQ(formatUtc(pending->notification.fireTime), formatUtc(gameClock().utcNow() + 5h))
        << "the start replaced the posted one with the next";
    EXPECT_EQ(pending->way, ReminderWay::Stored);
}

TEST_F(NotifyTest, TheCommandATimerRunsPostsTheReminder) {
    // What systemd runs at the fire time, run here against the private bus instead of the user's.
    PrivateBus bus;
    ASSERT_FALSE(bus.address().empty()) << "dbus-daemon did not start";
    NotificationServer server(bus.address());
    ASSERT_TRUE(server.ready());
    // Not installed as the global notifier: it is only asked to build a command.
    Notifier n(desktop(bus.address()));
    n.registerChannel(
        {"channel_id", "Default Channel", "Generic notifications", NotificationImportance::High});
    const auto cmd = n.timerCommand({"KORVELA", "Your Daily Reward - Spin Wheel is ready! Claim Now!", "icon",
                                     "logo", gameClock().utcNow() + 5h, "channel_id"});
    // What precedes the "--" is for systemd-run itself; what follows is the program it would start
    // at the fire time.
    auto fired = std::vector<std::string>(std::find(cmd.begin(), cmd.end(), "--") + 1, cmd.end());
    // The second word picks the bus. It is checked because the next line overwrites it with the
    // private one.
    ASSERT_EQ(fired.at(1), "--user");
    fired[1] = "--address=" + bus.address();
    EXPECT_EQ(runCommand(fired, 5000ms), std::optional<int>(0));
    const std::vector<NotifyCall> calls = server.waitFor(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].summary, "KORVELA");
    EXPECT_EQ(calls[0].body, "Your Daily Reward - Spin Wheel is ready! Claim Now!");
    EXPECT_NE(calls[0].appIcon.find("/pictures/icon.png"), std::string::npos);
    EXPECT_NE(calls[0].imagePath.find("/pictures/logo.png"), std::string::npos);
    EXPECT_EQ(calls[0].urgency, 1);
}

TEST_F(NotifyTest, NoBusIsALogLineNotAFailure) {
    installNotifier(std::make_unique<Notifier>(desktop("unix:path=/nonexistent/korvela-bus")));
    LogCapture log;
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(notifier().post({"KORVELA", "text", "icon", "logo", gameClock().utcNow(), "channel_id"}));
    // The configured timeout is 2 s; the third second is slack for a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 3s);
    EXPECT_TRUE(log.contains("notify: no session bus"));
}

// A user manager as slow to answer as one can be on a desktop (here a third of a second a command):
// the frame that schedules does not wait for it, and the store has the reminder as a systemd timer
// once the commands have run; a schedule still running when the game ends is finished first.
TEST_F(NotifyTest, ASlowSystemdDoesNotHoldTheFrameThatSchedules) {
    const std::filesystem::path bin = test::freshDir("slow-systemd");
    // Writes an executable script that sleeps before it does its work. The temporary stream is
    // closed at the end of its statement, so the file is complete before it is run.
    const auto script = [&](const char* name, const std::string& body) {
        const std::filesystem::path file = bin / name;
        std::ofstream(file) << "#!/bin/sh\nsleep 0.3\n" << body << "\n";
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    };
    // The commands begin with --user, so the verb is the second argument. Answering "running"
    // makes the notifier take the user manager as available.
    script("systemctl", "echo \"$@\" >> '" + (bin / "systemctl").string() +
                            ".calls'\n[ \"$2\" = is-system-running ] && echo running\nexit 0");
    script("systemd-run", "echo \"$@\" >> '" + (bin / "timers").string() + "'\nexit 0");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // In front of the old value, not instead of it: the scripts still need the real sleep.
    setenv("PATH", (bin.string() + ":" + path).c_str(), 1);
    // A destructor, because a failing ASSERT leaves the test early and later tests would then find
    // these scripts.
    struct RestorePath {
        std::string path;
        ~RestorePath() { setenv("PATH", path.c_str(), 1); }
    } restore{path};
    NotifierConfig config = desktop("unix:path=/nonexistent/korvela-bus");
    config.systemdTimers = true;
    installNotifier(std::make_unique<Notifier>(config));
    LogCapture log;

    spinReminderSetting.set(1);  // the player said yes to the reminder
    auto startReminder = [&] {
        engine.unloadScene();
        load([](Scene& s) { s.createObject("Reminder").addComponent<BasicNotification>(); });
        frame();
    };
    startReminder();
    // Only poll() or finish() records, on this thread: had the frame waited, it would be there.
    EXPECT_FALSE(Notifier::pending()) << "the frame waited for systemd";
    // At most 500 rounds of 20 ms, ten seconds in all.
    for (int i = 0; i < 500 && !Notifier::pending(); ++i) {
        std::this_thread::sleep_for(20ms);
        notifier().poll();
    }
    auto pending = Notifier::pending();
    ASSERT_TRUE(pending) << "the commands never ended";
    EXPECT_EQ(pending->way, ReminderWay::SystemdTimer);
    EXPECT_TRUE(log.contains("as the systemd user timer korvela-reminder.timer"));

    // An hour on, a second start has to replace the pending reminder, moving it from 02:40 to
    // 03:40.
    gameClock().jump(3600);
    startReminder();
    notifier().finish();  // as the game does before it closes the store
    pending = Notifier::pending();
    ASSERT_TRUE(pending);
    EXPECT_EQ(formatUtc(pending->notification.fireTime), formatUtc(gameClock().utcNow() + 5h));
    EXPECT_EQ(pending->way, ReminderWay::SystemdTimer);
    // Read only after finish(), when both runs of systemd-run have written their line.
    std::ifstream timers(bin / "timers");
    int made = 0;
    for (std::string line; std::getline(timers, line);)
        made += line.find("--on-calendar=") != std::string::npos;
    EXPECT_EQ(made, 2) << "one timer a schedule";

    // The player turns the reminder off: nothing pending, and the timer stopped.
    std::filesystem::remove(bin / "systemctl.calls");
    // The call log was removed just before, so a stop found in it belongs to this switch and not
    // to an earlier schedule.
    BasicNotification::setWanted(false);
    notifier().finish();
    EXPECT_FALSE(Notifier::pending());
    std::ifstream calls(bin / "systemctl.calls");
    // The extra parentheses keep this from being parsed as the declaration of a function.
    const std::string called((std::istreambuf_iterator<char>(calls)), std::istreambuf_iterator<char>());
    EXPECT_NE(called.find("--user stop korvela-reminder.timer"), std::string::npos) << called;
    EXPECT_EQ(spinReminderSetting.get(), 0);
    startReminder();  // and the next start schedules none
    notifier().finish();
    EXPECT_FALSE(Notifier::pending());
}

TEST_F(NotifyTest, TheTimerCommandIsArgumentsThatSystemdTakesLiterally) {
    // No bus is needed, as the command is built and never run.
    Notifier n(desktop(""));
    n.registerChannel(
        {"channel_id", "Default Channel", "Generic notifications", NotificationImportance::High});
    // Holds characters that a shell or systemd might act on: $, %, a semicolon, a tilde and
    // backticks.
    const auto cmd = n.timerCommand({"KORVELA", "Costs $5 and 100% fun; rm -rf ~ `x`", "icon", "logo",
                                     *parseUtc("2026-12-24T02:40:00Z"), "channel_id"});
    // Compares whole arguments, so text that was split or quoted on the way would not match.
    auto has = [&](const std::string& arg) { return std::find(cmd.begin(), cmd.end(), arg) != cmd.end(); };
    EXPECT_EQ(cmd.front(), "systemd-run");
    EXPECT_TRUE(has("--user"));
    EXPECT_TRUE(has("--unit=korvela-reminder")) << "one unit name: a new reminder replaces the old";
    // The zone is spelled out because systemd would otherwise read the time as local.
    EXPECT_TRUE(has("--on-calendar=2026-12-24 02:40:00 UTC"));
    // systemd expands $ in a command line and turns $$ back into a single one, so $5 has to be
    // passed as $$5.
    EXPECT_TRUE(has("Costs $$5 and 100% fun; rm -rf ~ `x`")) << "one argument, $ kept from expansion";
    EXPECT_TRUE(has("KORVELA"));
    EXPECT_EQ(cmd.back(), "-1");
}

}  // namespace
}  // namespace kv
