/*
 * Posts desktop notifications over D-Bus and keeps one reminder for later, as a systemd timer or
 * as JSON in the settings store. schedule() and cancel() decide on the caller's thread what has to
 * be done and pack it into a Scheduling job, which a worker thread runs; finish() joins that
 * thread and writes the outcome to the store. Both call finish() before anything else, so at most
 * one job is in flight and the store is up to date when they read it. The worker sees only its
 * job, never the notifier's own members.
 */
#include "platform/notify/notify.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/core/log.h"
#include "platform/core/shared_library.h"
#include "platform/store/settings_store.h"

extern char** environ;

namespace kv {
namespace {

constexpr const char* pendingKey = "pendingReminder";
constexpr const char* timerUnit = "korvela-reminder";
constexpr const char* serviceName = "org.freedesktop.Notifications";
constexpr const char* servicePath = "/org/freedesktop/Notifications";

// Critical (2) keeps a notification on screen until it is dismissed: that is for alarms, not for a
// game's reminder, so even a high-importance channel posts as normal.
std::uint8_t urgencyOf(NotificationImportance importance) {
    return importance == NotificationImportance::Min || importance == NotificationImportance::Low ? 0 : 1;
}

// systemd expands $VARIABLES in a unit's command line when it runs; "$$" stands for "$".
std::string systemdLiteral(const std::string& s) {
    std::string out;
    for (char c : s) {
        out += c;
        // "Win $5" becomes "Win $$5", which systemd turns back into "Win $5" when the timer fires.
        if (c == '$') out += '$';
    }
    return out;
}

// "2026-12-24 02:40:00 UTC": the calendar form systemd reads, in UTC so no zone is guessed.
std::string calendarTime(UtcTime t) {
    // Only the separator after the ten-character date and the one-character zone suffix change, so
    // this relies on formatUtc() keeping that fixed layout.
    std::string s = formatUtc(t);
    s[10] = ' ';
    s.back() = ' ';
    return s + "UTC";
}

// The D-Bus client of libsystemd, opened when the first notification is posted: the game links no
// D-Bus library, so a start (and a headless run, which never posts) does not pay for loading it.
struct SdBus {
    // decltype takes the exact signature from the header without using the symbol, so nothing here
    // needs linking.
    decltype(&sd_bus_open_user) open_user = nullptr;
    decltype(&sd_bus_new) create = nullptr;
    decltype(&sd_bus_set_address) set_address = nullptr;
    decltype(&sd_bus_set_bus_client) set_bus_client = nullptr;
    decltype(&sd_bus_start) start = nullptr;
    decltype(&sd_bus_flush_close_unref) flush_close_unref = nullptr;
    decltype(&sd_bus_message_new_method_call) message_new_method_call = nullptr;
    decltype(&sd_bus_message_append) message_append = nullptr;
    decltype(&sd_bus_message_open_container) message_open_container = nullptr;
    decltype(&sd_bus_message_close_container) message_close_container = nullptr;
    decltype(&sd_bus_message_unref) message_unref = nullptr;
    decltype(&sd_bus_call) call = nullptr;
    decltype(&sd_bus_error_free) error_free = nullptr;
};

// The functions, or null (logged once) when libsystemd cannot be opened. The first call, on whichever
// thread, opens the library.
const SdBus* sdBus() {
    // A function-local static is initialised once even if two threads arrive together. A failure
    // is remembered too: later calls get null without another attempt or log line.
    static const SdBus* api = []() -> const SdBus* {
        // Static, so the library stays loaded for as long as the pointers in `fns` may be called.
        static SharedLibrary lib("libsystemd.so.0");
        static SdBus fns;
        lib.bind(fns.open_user, "sd_bus_open_user");
        lib.bind(fns.create, "sd_bus_new");
        lib.bind(fns.set_address, "sd_bus_set_address");
        lib.bind(fns.set_bus_client, "sd_bus_set_bus_client");
        lib.bind(fns.start, "sd_bus_start");
        lib.bind(fns.flush_close_unref, "sd_bus_flush_close_unref");
        lib.bind(fns.message_new_method_call, "sd_bus_message_new_method_call");
        lib.bind(fns.message_append, "sd_bus_message_append");
        lib.bind(fns.message_open_container, "sd_bus_message_open_container");
        lib.bind(fns.message_close_container, "sd_bus_message_close_container");
        lib.bind(fns.message_unref, "sd_bus_message_unref");
        lib.bind(fns.call, "sd_bus_call");
        lib.bind(fns.error_free, "sd_bus_error_free");
        if (!lib.failed()) return &fns;
        log::warning("notify: libsystemd.so.0 cannot be used (" + lib.error() + "); nothing is posted");
        return nullptr;
    }();
    return api;
}

// Owns one bus connection, so every return path of postOnBus() closes it. `bus` stays null until
// one has been created.
struct Bus {
    const SdBus& api;
    sd_bus* bus = nullptr;
    explicit Bus(const SdBus& a) : api(a) {}
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;
    ~Bus() {
        if (bus) api.flush_close_unref(bus);
    }
};

// Returns a negative errno on failure, as sd-bus does. A connection created before a later step
// fails stays in `b`, whose destructor releases it.
int openBus(const std::string& address, Bus& b) {
    if (address.empty()) return b.api.open_user(&b.bus);
    int r = b.api.create(&b.bus);
    if (r < 0) return r;
    if ((r = b.api.set_address(b.bus, address.c_str())) < 0) return r;
    // Makes the connection introduce itself to a bus daemon, which a plain peer connection would
    // not do; it has to be set before start().
    if ((r = b.api.set_bus_client(b.bus, 1)) < 0) return r;
    return b.api.start(b.bus);
}

}  // namespace

// Spawns the command, then alternates short waits with a non-blocking waitpid() until it exits or
// the deadline passes. A null `out` sends its standard output to /dev/null.
std::optional<int> runCommand(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                              std::string* out) {
    if (argv.empty()) return std::nullopt;
    int pipeFds[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the child; the dup2 onto descriptor 1 below makes
    // a copy without that flag, and that copy is what it writes to.
    if (out && pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // An empty standard input means a command that tries to read gets end of file instead of
    // hanging until the timeout.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (out)
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    // The pointers refer to the strings in `argv`, which outlive the spawn; the cast only
    // satisfies the C signature.
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's copy of the write end must go, or the pipe would never report end of file.
    if (out) close(pipeFds[1]);
    if (spawned != 0) {
        if (out) close(pipeFds[0]);
        return std::nullopt;
    }
    // The steady clock keeps the limit right when the system time is changed meanwhile.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    bool done = false;
    while (!done) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        if (out) {
            pollfd p{pipeFds[0], POLLIN, 0};
            // Waits in slices of at most 20 ms, so the exit check below comes round often: with
            // 1500 ms left it waits up to 20, with 7 left up to 7.
            if (poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 20))) > 0) {
                char buf[512];
                const ssize_t n = read(pipeFds[0], buf, sizeof buf);
                if (n > 0) out->append(buf, static_cast<std::size_t>(n));
            }
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // With WNOHANG this gives 0 while the child runs and its pid once it has ended, which also
        // reaps it.
        done = waitpid(pid, &status, WNOHANG) == pid;
    }
    if (out) close(pipeFds[0]);
    if (!done) {
        kill(pid, SIGKILL);
        // The killed child still has to be reaped, or it would remain as a zombie; after SIGKILL
        // this wait is short.
        waitpid(pid, &status, 0);
        return std::nullopt;
    }
    // A child ended by a signal has no exit code, so it counts as no result.
    return WIFEXITED(status) ? std::optional<int>(WEXITSTATUS(status)) : std::nullopt;
}

// pending() reads these same keys back, so a key or a `way` value changed here must change there
// too.
nlohmann::json toJson(const PendingReminder& r) {
    const Notification& n = r.notification;
    return {{"fireTime", formatUtc(n.fireTime)},
            {"title", n.title},
            {"text", n.text},
            {"smallIcon", n.smallIcon},
            {"largeIcon", n.largeIcon},
            {"channel", n.channelId},
            {"way", r.way == ReminderWay::SystemdTimer ? "systemd" : "stored"}};
}

Notifier::Notifier(NotifierConfig config) : config_(std::move(config)) {}

// A known id is overwritten in place, so registering a channel again changes its importance
// instead of adding a duplicate.
void Notifier::registerChannel(const NotificationChannel& c) {
    for (NotificationChannel& known : channels_)
        if (known.id == c.id) {
            known = c;
            return;
        }
    channels_.push_back(c);
}

// The pointer leads into `channels_` and may dangle after the next registerChannel(), so use it at
// once and don't keep it.
const NotificationChannel* Notifier::channel(const std::string& id) const {
    for (const NotificationChannel& c : channels_)
        if (c.id == id) return &c;
    return nullptr;
}

// Names with a slash or ".." give an empty path, as do missing files; the notification then goes
// out without that picture.
std::filesystem::path Notifier::picture(const std::string& name) const {
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos)
        return {};
    std::error_code ec;
    // The path must be absolute because other processes open it, and their working directory need
    // not be the game's.
    std::filesystem::path file = std::filesystem::absolute(config_.picturesDir / (name + ".png"), ec);
    return !ec && std::filesystem::is_regular_file(file, ec) ? file : std::filesystem::path();
}

std::optional<PendingReminder> Notifier::pending() {
    const std::string text = settings().getString(pendingKey);
    if (text.empty()) return std::nullopt;
    // With exceptions off, broken JSON yields a discarded value that is not an object, so every
    // field below reads as empty.
    const nlohmann::json j = nlohmann::json::parse(text, nullptr, false);
    auto field = [&](const char* name) {
        return j.is_object() && j.contains(name) && j[name].is_string() ? j[name].get<std::string>() : "";
    };
    const std::optional<UtcTime> fire = parseUtc(field("fireTime"));
    if (!fire) {
        log::warning("notify: the stored reminder does not read; it is dropped");
        return std::nullopt;
    }
    PendingReminder r;
    // Filled by position in the order Notification declares its members; swapping two strings
    // there would mix them up here without a compile error.
    r.notification = {field("title"),     field("text"), field("smallIcon"),
                      field("largeIcon"), *fire,         field("channel")};
    r.way = field("way") == "systemd" ? ReminderWay::SystemdTimer : ReminderWay::Stored;
    return r;
}

// What posting one notification needs, worked out on the main thread.
struct Notifier::PostRequest {
    Notification notification;
    NotificationImportance importance = NotificationImportance::Default;
    std::string icon, logo;  // files, or empty
};

// Each step runs only if `r` shows the ones before succeeded, so the first error skips the rest
// and reaches the single check at the end. It uses nothing but its arguments and sdBus(), which
// lets the worker call it.
bool Notifier::postOnBus(const NotifierConfig& config, const PostRequest& p) {
    const SdBus* api = sdBus();
    if (!api) return false;
    const SdBus& bus = *api;
    Bus b(bus);
    int r = openBus(config.busAddress, b);
    if (r < 0) {
        log::warning("notify: no session bus to post the notification on (" + std::string(strerror(-r)) +
                     ")");
        return false;
    }
    const Notification& n = p.notification;
    sd_bus_message* m = nullptr;
    r = bus.message_new_method_call(b.bus, &m, serviceName, servicePath, serviceName, "Notify");
    if (r >= 0)
        r = bus.message_append(m, "susss", "korvela", 0u, p.icon.c_str(), n.title.c_str(), n.text.c_str());
    // An array is given as its count and then its elements: zero means no action buttons.
    if (r >= 0) r = bus.message_append(m, "as", 0);
    if (r >= 0) r = bus.message_open_container(m, 'a', "{sv}");
    // Each hint is a name and a variant; the "y" in the arguments gives the variant's type, here a
    // byte.
    if (r >= 0) r = bus.message_append(m, "{sv}", "urgency", "y", urgencyOf(p.importance));
    if (r >= 0 && !p.logo.empty()) r = bus.message_append(m, "{sv}", "image-path", "s", p.logo.c_str());
    if (r >= 0) r = bus.message_close_container(m);
    // An expiry of -1 leaves it to the notification service how long to show it.
    if (r >= 0) r = bus.message_append(m, "i", -1);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    if (r >= 0)
        r = bus.call(b.bus, m, static_cast<std::uint64_t>(config.timeout.count()) * 1000, &error, &reply);
    // Copied before error_free(), which releases the message text it comes from.
    const std::string why = error.message ? error.message : (r < 0 ? strerror(-r) : "");
    bus.error_free(&error);
    // Either message may still be null after an early failure, which unref accepts.
    bus.message_unref(reply);
    bus.message_unref(m);
    if (r < 0) {
        log::warning("notify: the notification service did not take the notification: " + why);
        return false;
    }
    return true;
}

namespace {

bool userManagerRuns(std::chrono::milliseconds timeout) {
    std::string state;
    // The printed word decides, not the exit code: systemctl exits non-zero for "degraded" and
    // "starting" as well. The tests look at the start only, since a newline follows the word.
    const auto code = runCommand({"systemctl", "--user", "is-system-running"}, timeout, &state);
    // "degraded" still runs timers; "offline" or no answer means there is no manager to ask.
    return code && (state.rfind("running", 0) == 0 || state.rfind("degraded", 0) == 0 ||
                    state.rfind("starting", 0) == 0);
}

// Exit codes are ignored, because having no such unit is the ordinary case. The timeout applies to
// each command, so this can take twice that long.
void removeTimer(std::chrono::milliseconds timeout) {
    const std::string unit = timerUnit;
    runCommand({"systemctl", "--user", "stop", unit + ".timer"}, timeout);
    runCommand({"systemctl", "--user", "reset-failed", unit + ".timer", unit + ".service"}, timeout);
}

bool makeTimer(const std::vector<std::string>& command, std::chrono::milliseconds timeout) {
    // The one before goes first, whether it is still waiting or has fired and left a dead unit.
    removeTimer(timeout);
    // The unit name is fixed, so systemd-run would fail while an earlier unit still held it.
    const auto code = runCommand(command, timeout);
    return code && *code == 0;
}

}  // namespace

// An unknown channel id counts as Default, which urgencyOf() turns into 1.
NotificationImportance Notifier::importance(const std::string& channelId) const {
    const NotificationChannel* c = channel(channelId);
    return c ? c->importance : NotificationImportance::Default;
}

Notifier::PostRequest Notifier::postRequest(const Notification& n) const {
    return {n, importance(n.channelId), picture(n.smallIcon).string(), picture(n.largeIcon).string()};
}

// Runs on the calling thread and waits for the service's reply, unlike the posts schedule()
// starts.
bool Notifier::post(const Notification& n) {
    if (!config_.desktop) return false;
    return postOnBus(config_, postRequest(n));
}

// What stands before the first "--" is for systemd-run; the rest is the busctl call that makes the
// same Notify request as postOnBus(), so the two must stay in step. Only the icon, title, text and
// logo come from the notification, and those are escaped against expansion.
std::vector<std::string> Notifier::timerCommand(const Notification& n) const {
    const auto urgency = std::to_string(urgencyOf(importance(n.channelId)));
    const std::string icon = picture(n.smallIcon).string();
    const std::string logo = picture(n.largeIcon).string();
    std::vector<std::string> cmd = {
        "systemd-run", "--user", "--quiet", "--collect", std::string("--unit=") + timerUnit,
        "--description=KORVELA reminder", "--on-calendar=" + calendarTime(n.fireTime),
        "--timer-property=AccuracySec=1s", "--", config_.busctl, "--user",
        // Options end here: the last argument, -1, is a number, not one.
        "--", "call", serviceName, servicePath, serviceName, "Notify", "susssasa{sv}i", "korvela", "0",
        systemdLiteral(icon), systemdLiteral(n.title), systemdLiteral(n.text), "0"};
    // busctl wants the number of hints ahead of them: "1" for urgency alone, "2" when the logo's
    // path follows.
    if (logo.empty()) {
        cmd.insert(cmd.end(), {"1", "urgency", "y", urgency});
    } else {
        cmd.insert(cmd.end(), {"2", "urgency", "y", urgency, "image-path", "s", systemdLiteral(logo)});
    }
    cmd.push_back("-1");
    return cmd;
}

struct Notifier::Scheduling {
    // Set by the main thread before the calls start.
    NotifierConfig config;
    std::optional<PostRequest> due;  // a kept reminder whose time has passed
    Notification next;
    std::vector<std::string> timer;  // the command that makes the timer; empty when none is tried
    bool stopTimer = false;          // a cancel: the timer goes and nothing is made
    bool askManager = false;         // whether to find out first if a user manager runs
    // Set by the calls' thread, read once `done` is.
    std::optional<bool> managerRuns;
    bool timerMade = false;
    // Stored last in run(), so a thread that sees it true also sees the results written before it.
    std::atomic<bool> done{false};

    void run() {
        if (stopTimer) removeTimer(config.timeout);
        if (due) postOnBus(config, *due);
        if (!timer.empty()) {
            if (askManager) managerRuns = userManagerRuns(config.timeout);
            // An empty `managerRuns` means an earlier job already found a manager, so the timer is
            // tried. A fresh "no" skips systemd-run.
            timerMade = managerRuns.value_or(true) && makeTimer(timer, config.timeout);
        }
        done = true;
    }
};

// Destroying a thread that is still joinable would end the program.
Notifier::~Notifier() {
    if (worker_.joinable()) worker_.join();
}

void Notifier::record(const Notification& n, ReminderWay way) {
    if (!config_.desktop) {
        log::info("notify: reminder for " + formatUtc(n.fireTime) +
                  " kept in the store (no desktop to show it on)");
    } else if (way == ReminderWay::SystemdTimer) {
        log::info("notify: reminder scheduled for " + formatUtc(n.fireTime) + " as the systemd user timer " +
                  timerUnit + ".timer");
    } else {
        log::info("notify: no systemd user manager to schedule with; the reminder for " +
                  formatUtc(n.fireTime) +
                  " is kept in the store and posted at the next start after that time");
    }
    // Overwrites the one key, which is how a new reminder replaces the last.
    settings().setString(pendingKey, toJson(PendingReminder{n, way}).dump());
}

void Notifier::schedule(const Notification& n) {
    finish();  // one schedule at a time, in order
    // Read before record() overwrites the key, or the reminder that has come due would be lost.
    const std::optional<PendingReminder> before = pending();
    // Only a Stored reminder is posted here, since a timer posts its own. One stored for 08:00 is
    // posted by a schedule at 09:00; at 07:00 it is simply replaced.
    const bool due = config_.desktop && before && before->way == ReminderWay::Stored &&
                     before->notification.fireTime <= gameClock().utcNow();
    const bool tryTimer = config_.desktop && config_.systemdTimers && userManager_.value_or(true);
    if (due)
        log::info("notify: posting the reminder kept since it was due at " +
                  formatUtc(before->notification.fireTime));
    // Without a timer to try, the store has the reminder at once; the post, if any, follows.
    if (!tryTimer) record(n, ReminderWay::Stored);
    if (!due && !tryTimer) return;

    auto job = std::make_shared<Scheduling>();
    job->config = config_;
    // Channel and pictures are resolved here, so the worker never reads `channels_`.
    if (due) job->due = postRequest(before->notification);
    job->next = n;
    if (tryTimer) job->timer = timerCommand(n);
    job->askManager = tryTimer && !userManager_;
    scheduling_ = job;
    try {
        // The lambda holds its own share of the job. Assigning to `worker_` is allowed only
        // because finish() has joined the previous thread.
        worker_ = std::thread([job] { job->run(); });
    } catch (const std::system_error&) {
        job->run();  // no thread to be had: the frame waits, as it must
    }
}

void Notifier::cancel() {
    // A timer still being made must be recorded first, or pending() below would not show it and it
    // would be left running.
    finish();
    const std::optional<PendingReminder> before = pending();
    settings().deleteKey(pendingKey);
    if (before)
        log::info("notify: the reminder for " + formatUtc(before->notification.fireTime) + " is taken away");
    if (!config_.desktop || !config_.systemdTimers || !before || before->way != ReminderWay::SystemdTimer)
        return;
    auto job = std::make_shared<Scheduling>();
    job->config = config_;
    // `timer` stays empty, so finish() records nothing and the deleted key stays deleted.
    job->stopTimer = true;
    scheduling_ = job;
    try {
        worker_ = std::thread([job] { job->run(); });
    } catch (const std::system_error&) {
        job->run();
    }
}

void Notifier::poll() {
    // Checking `done` first keeps the frame from waiting on calls still running; the join then has
    // next to nothing left to wait for.
    if (scheduling_ && scheduling_->done) finish();
}

void Notifier::finish() {
    if (worker_.joinable()) worker_.join();
    // Moving the job out leaves `scheduling_` null, so a second finish() does nothing.
    const std::shared_ptr<Scheduling> job = std::move(scheduling_);
    if (!job) return;
    // A "no" is kept as well, so later schedules of this notifier go straight to the store.
    if (job->managerRuns) userManager_ = job->managerRuns;
    // Empty for a cancel, and for a job that only posted a due reminder, whose successor
    // schedule() had already recorded.
    if (!job->timer.empty())
        record(job->next, job->timerMade ? ReminderWay::SystemdTimer : ReminderWay::Stored);
}

namespace {
std::unique_ptr<Notifier>& installedNotifier() {
    static std::unique_ptr<Notifier> n = std::make_unique<Notifier>(NotifierConfig{});
    return n;
}
}  // namespace

// The reference is good only until installNotifier() puts another notifier in its place.
Notifier& notifier() {
    return *installedNotifier();
}

void installNotifier(std::unique_ptr<Notifier> n) {
    // Null brings back the store-only notifier. The one replaced is destroyed here, which waits
    // for its calls but drops their outcome, so call finish() on it first if that matters.
    installedNotifier() = n ? std::move(n) : std::make_unique<Notifier>(NotifierConfig{});
}

}  // namespace kv
