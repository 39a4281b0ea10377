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
// Calls to the bus and to systemd happen when something is scheduled (at a scene's start), on a thread
// of the notifier's own, so the frame that schedules does not wait for them (a handful of systemctl
// runs take a tenth of a second on a desktop); each is bounded by a timeout. What they lead to is
// recorded in the store once they have ended, by poll() or finish().
//
// Main thread only (the calls' own thread is the notifier's business).
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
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
    ~Notifier();  // waits for calls still running; what they lead to is not recorded (see finish)
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    void registerChannel(const NotificationChannel& channel);
    // Replaces the pending reminder with `n` (on a registered channel, or the default one). Before
    // that, a reminder kept in the store whose time has passed is posted. Where that takes calls to
    // the bus or to systemd, they run on the notifier's thread and the store gets the new reminder
    // once they have ended; a schedule still running is finished first.
    void schedule(const Notification& n);
    // Takes the pending reminder away: out of the store, and its systemd user timer stopped (on the
    // notifier's thread, as a schedule's calls are). The player turned reminders off.
    void cancel();
    // Records what a schedule's calls led to once they have ended: call once a frame.
    void poll();
    // Waits for a schedule's calls to end and records what they led to: before the store closes.
    void finish();
    // Posts `n` now. False, with a log line, when the notification service cannot be reached.
    bool post(const Notification& n);
    // The pending reminder, read from the store.
    static std::optional<PendingReminder> pending();

    // The command line that schedules `n` as a systemd user timer, one argument per element (no
    // shell ever reads it).
    std::vector<std::string> timerCommand(const Notification& n) const;

private:
    struct PostRequest;  // what posting one notification needs, worked out on the main thread
    struct Scheduling;   // the calls of one schedule, what they need and what they found
    PostRequest postRequest(const Notification& n) const;
    // Posts on the bus; any thread.
    static bool postOnBus(const NotifierConfig& config, const PostRequest& p);
    void record(const Notification& n, ReminderWay way);
    NotificationImportance importance(const std::string& channelId) const;
    const NotificationChannel* channel(const std::string& id) const;
    std::filesystem::path picture(const std::string& name) const;

    NotifierConfig config_;
    std::vector<NotificationChannel> channels_;
    std::optional<bool> userManager_;  // asked once per notifier
    std::shared_ptr<Scheduling> scheduling_;
    std::thread worker_;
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
