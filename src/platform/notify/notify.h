#pragma once
// Local notifications: channels, and one scheduled reminder that shows at its time even when the
// game is not running.
//
// On the desktop a notification is posted to the freedesktop notification service over the user's
// D-Bus session bus. A scheduled one is handed to the user's systemd manager as a transient timer
// (unit "korvela-reminder") where one runs; otherwise it is kept in the settings store and posted at
// the next start once its time has passed. Either way the pending reminder is recorded in the store
// under "pendingReminder", and a new schedule replaces it: never more than one of ours is pending.
//
// Calls to the bus and to systemd happen when something is scheduled (at a scene's start); each is
// bounded by a timeout, so a hung service costs a short pause at worst, never a frozen game.
//
// Main thread only.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/clock/clock.h"

namespace kv {

enum class NotificationImportance { Min, Low, Default, High };

struct NotificationChannel {
    std::string id;
    std::string name;
    std::string description;
    NotificationImportance importance = NotificationImportance::Default;
};

struct Notification {
    std::string title;
    std::string text;
    std::string smallIcon;  // picture names: "icon" is assets/pictures/icon.png
    std::string largeIcon;
    UtcTime fireTime{};
    std::string channelId;
};

// How the pending reminder was scheduled.
enum class ReminderWay { SystemdTimer, Stored };

struct PendingReminder {
    Notification notification;
    ReminderWay way = ReminderWay::Stored;
};

// The pending reminder as the store keeps it and the state dump shows it.
nlohmann::json toJson(const PendingReminder& r);

struct NotifierConfig {
    // False where there is no desktop (headless runs, tests): reminders are only recorded in the
    // store, nothing is posted and no timer is made.
    bool desktop = false;
    // The session bus to post on; empty: the user's own (DBUS_SESSION_BUS_ADDRESS).
    std::string busAddress;
    // Whether to look for a systemd user manager to schedule with.
    bool systemdTimers = true;
    // Where the pictures named by notifications are, as NAME.png.
    std::filesystem::path picturesDir;
    // The command a timer runs to post is `busctl`; tests may point elsewhere.
    std::string busctl = "busctl";
    std::chrono::milliseconds timeout{2000};
};

class Notifier {
public:
    explicit Notifier(NotifierConfig config);

    void registerChannel(const NotificationChannel& channel);
    // Replaces the pending reminder with `n` (on a registered channel, or the default one). Before
    // that, a reminder kept in the store whose time has passed is posted.
    void schedule(const Notification& n);
    // Posts `n` now. False, with a log line, when the notification service cannot be reached.
    bool post(const Notification& n);
    // The pending reminder, read from the store.
    static std::optional<PendingReminder> pending();

    // The command line that schedules `n` as a systemd user timer, one argument per element (no
    // shell ever reads it).
    std::vector<std::string> timerCommand(const Notification& n) const;

private:
    bool userManagerRuns();
    bool scheduleTimer(const Notification& n);
    const NotificationChannel* channel(const std::string& id) const;
    std::filesystem::path picture(const std::string& name) const;

    NotifierConfig config_;
    std::vector<NotificationChannel> channels_;
    std::optional<bool> userManager_;  // asked once per notifier
};

// The notifier game code uses; until installNotifier is called it records reminders in the store only.
Notifier& notifier();
void installNotifier(std::unique_ptr<Notifier> n);

// Runs `argv` (argv[0] found on PATH) without a shell, waits at most `timeout`, and kills it past that.
// Returns its exit code, or nothing when it could not start or ran out of time. Standard output goes
// to `out` when given.
std::optional<int> runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                              std::string* out = nullptr);

}  // namespace kv
