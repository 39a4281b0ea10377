#include "platform/core/log.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace kv {
namespace {

// A line on its way out, with where it goes (decided when it was written, at the levels then).
struct Line {
    LogLevel level;
    std::string text;
    bool toStderr;
    std::chrono::system_clock::time_point at;  // when it was written, not when it went out
};

struct LogState {
    // Guards the queue, the captures and the writer's bookkeeping. Lines come from the store's, the
    // network's and the music's threads too.
    std::mutex mutex;
    std::condition_variable wake;  // lines to write, or stop
    std::condition_variable done;  // lines written
    std::vector<Line> queue;
    std::uint64_t queued = 0, written = 0;  // lines handed to the writer, lines it has put out
    std::thread writer;
    bool writerRunning = false;
    bool writerAsleep = false;  // waiting to be woken, not looking for lines by itself
    bool urgent = false;        // a warning, an error or a flush waits for the writer
    bool stopped = false;       // the process is ending: later lines go out before write() returns
    bool fileOpen = false;
    std::vector<LogCapture*> captures;
    std::atomic<LogLevel> level{LogLevel::Info};
    std::atomic<LogLevel> stderrLevel{LogLevel::Info};

    // Held while lines go out; what it guards belongs to whoever holds it.
    std::mutex io;
    std::ofstream file;
    std::filesystem::path path;
    LogRotation rotation;
    std::uintmax_t fileBytes = 0;  // what the live file holds, ours and earlier sessions' lines
};

// Never destroyed: components and stores that go away at exit still log, after every static the
// log could have been destroyed with. stopWriter() (at exit) puts out what is still queued.
LogState& state() {
    static LogState* s = new LogState;
    return *s;
}

const char* levelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug:
            return "debug";
        case LogLevel::Info:
            return "info";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Error:
            return "error";
    }
    return "?";
}

std::filesystem::path olderFile(const std::filesystem::path& live, int age) {
    return std::filesystem::path(live.string() + "." + std::to_string(age));
}

// Shifts korvela.log -> .1 -> .2 ... and drops the oldest, then starts an empty live file. When the
// live file cannot be moved (a read-only folder), it is emptied instead: the size bound matters more
// than the old lines.
void rotate(LogState& s) {
    s.file.close();
    std::error_code ec;
    const int kept = std::max(0, s.rotation.keptFiles);
    bool moved = false;
    // With keptFiles 3, .3 is removed, .2 becomes .3, .1 becomes .2 and the live file becomes .1.
    // Going from oldest to newest keeps a rename from landing on a file not yet moved. With 0 or
    // less, no old file is made and the live one is emptied.
    if (kept > 0) {
        std::filesystem::remove(olderFile(s.path, kept), ec);
        for (int age = kept - 1; age >= 1; --age) {
            const auto from = olderFile(s.path, age);
            if (std::filesystem::exists(from, ec))
                std::filesystem::rename(from, olderFile(s.path, age + 1), ec);
        }
        std::filesystem::rename(s.path, olderFile(s.path, 1), ec);
        // ec tells of the last rename alone, as each call resets it.
        moved = !ec;
    }
    s.file.open(s.path, moved ? std::ios::app : std::ios::trunc);
    s.fileBytes = 0;
}

// "2027-01-04T09:50:12.345Z [info] text\n": UTC, so lines from a player in another zone, the
// server's and a test's read on one time line.
std::string formatLine(const Line& l) {
    const auto sinceEpoch = l.at.time_since_epoch();
    const std::time_t seconds = std::chrono::duration_cast<std::chrono::seconds>(sinceEpoch).count();
    const int millis =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                  utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis < 0 ? 0 : millis);
    return std::string(stamp) + " [" + levelName(l.level) + "] " + l.text + "\n";
}

void writeToFile(LogState& s, const std::string& line) {
    if (s.fileBytes > 0 && s.fileBytes + line.size() > s.rotation.maxFileBytes) rotate(s);
    if (!s.file.is_open()) return;
    s.file << line;
    s.fileBytes += line.size();
}

// Under s.io.
void putOut(LogState& s, const std::vector<Line>& lines) {
    for (const Line& l : lines) {
        const std::string line = formatLine(l);
        if (l.toStderr) std::fwrite(line.data(), 1, line.size(), stderr);
        if (s.file.is_open()) writeToFile(s, line);
    }
    if (s.file.is_open()) s.file.flush();
}

// While lines come, the writer looks for them this often by itself, so writing an info line wakes
// no thread: waking one that sleeps on another processor cost a frame several microseconds (on a
// virtual machine, an interrupt between processors goes through the host). After a quiet spell it
// sleeps until the next line wakes it.
constexpr auto pickUpInterval = std::chrono::milliseconds(100);
constexpr int quietPickUpsBeforeSleep = 30;

// The log's own thread: puts queued lines out in batches, so a frame never waits for a terminal or
// a disk.
void writeQueued(LogState& s) {
    std::unique_lock<std::mutex> lock(s.mutex);
    std::vector<Line> batch;
    int quiet = 0;
    for (;;) {
        const auto due = [&] { return s.stopped || s.urgent; };
        if (quiet < quietPickUpsBeforeSleep) {
            s.wake.wait_for(lock, pickUpInterval, due);
        } else {
            s.writerAsleep = true;
            s.wake.wait(lock, [&] { return due() || !s.queue.empty(); });
            s.writerAsleep = false;
        }
        s.urgent = false;
        if (s.queue.empty()) {
            if (s.stopped) return;  // with nothing left
            ++quiet;
            continue;
        }
        quiet = 0;
        batch.swap(s.queue);
        lock.unlock();
        {
            const std::lock_guard<std::mutex> io(s.io);
            putOut(s, batch);
        }
        lock.lock();
        s.written += batch.size();
        batch.clear();
        s.done.notify_all();
    }
}

// Under s.mutex: waits until every line queued so far is out.
void drain(LogState& s, std::unique_lock<std::mutex>& lock) {
    const std::uint64_t target = s.queued;
    s.urgent = true;
    s.wake.notify_one();
    s.done.wait(lock, [&] { return s.written >= target || !s.writerRunning; });
}

void stopWriter() {
    LogState& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    if (!s.writerRunning) return;
    s.stopped = true;
    s.wake.notify_one();
    lock.unlock();
    s.writer.join();
    lock.lock();
    s.writerRunning = false;
    s.done.notify_all();
}

// A forked child has no writer thread: it starts its own if it logs, and the lines queued in the
// parent are the parent's to write.
void prepareFork() {
    LogState& s = state();
    s.mutex.lock();
    s.io.lock();
}
void parentAfterFork() {
    LogState& s = state();
    s.io.unlock();
    s.mutex.unlock();
}
void childAfterFork() {
    LogState& s = state();
    new (&s.writer) std::thread();  // the parent's thread does not exist here; its handle is dropped
    s.writerRunning = false;
    s.writerAsleep = s.urgent = false;
    s.queue.clear();
    s.queued = s.written = 0;
    s.io.unlock();
    s.mutex.unlock();
}

// Under s.mutex.
void startWriter(LogState& s) {
    static const bool hooked = [] {
        std::atexit(stopWriter);
        ::pthread_atfork(prepareFork, parentAfterFork, childAfterFork);
        return true;
    }();
    (void)hooked;
    s.writer = std::thread(writeQueued, std::ref(s));
    s.writerRunning = true;
}

}  // namespace

namespace log {

void write(LogLevel level, std::string_view text) {
    LogState& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    for (LogCapture* capture : s.captures) capture->entries_.push_back({level, std::string(text)});
    if (level < s.level) return;
    const bool toStderr = level >= s.stderrLevel;
    if (!toStderr && !s.fileOpen) return;
    if (s.stopped) {
        // The writer has finished: the process is ending.
        const std::lock_guard<std::mutex> io(s.io);
        putOut(s, {Line{level, std::string(text), toStderr, std::chrono::system_clock::now()}});
        return;
    }
    if (!s.writerRunning) startWriter(s);
    s.queue.push_back({level, std::string(text), toStderr, std::chrono::system_clock::now()});
    const std::uint64_t ticket = ++s.queued;
    // Warnings and errors are out before the call returns (after every line before them), so a
    // crash right after one still leaves it in the file. Other lines are picked up by the writer
    // within pickUpInterval, or wake it if it sleeps after a quiet spell.
    if (level >= LogLevel::Warning) {
        s.urgent = true;
        s.wake.notify_one();
        s.done.wait(lock, [&] { return s.written >= ticket || !s.writerRunning; });
    } else if (s.writerAsleep) {
        s.wake.notify_one();
    }
}

void flush() {
    LogState& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    drain(s, lock);
}

bool openFile(const std::filesystem::path& file, LogRotation rotation) {
    LogState& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    drain(s, lock);  // the lines before it belong to the file before it
    const std::lock_guard<std::mutex> io(s.io);
    s.file.close();
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    s.path = file;
    s.rotation = rotation;
    s.file.open(file, std::ios::app);
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    s.fileBytes = ec ? 0 : size;
    s.fileOpen = s.file.is_open();
    // Lines will come: the writer starts now rather than at the first of them, which may come while
    // another thread is loading a library, and starting a thread waits for that loading to end.
    if (s.fileOpen && !s.stopped && !s.writerRunning) startWriter(s);
    return s.fileOpen;
}

void closeFile() {
    LogState& s = state();
    std::unique_lock<std::mutex> lock(s.mutex);
    drain(s, lock);
    const std::lock_guard<std::mutex> io(s.io);
    s.file.close();
    s.fileOpen = false;
}

void setLevel(LogLevel level) {
    state().level = level;
}

LogLevel level() {
    return state().level;
}

void setStderrLevel(LogLevel level) {
    state().stderrLevel = level;
}

std::optional<LogLevel> parseLevel(std::string_view name) {
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (LogLevel l : {LogLevel::Debug, LogLevel::Info, LogLevel::Warning, LogLevel::Error})
        if (lower == levelName(l)) return l;
    return std::nullopt;
}

}  // namespace log

LogCapture::LogCapture() {
    LogState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.captures.push_back(this);
}

LogCapture::~LogCapture() {
    LogState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    std::erase(s.captures, this);
}

bool LogCapture::contains(std::string_view fragment) const {
    return count(fragment) > 0;
}

// Counts entries, not occurrences: a line with the fragment twice adds one, and an empty fragment
// matches every entry.
int LogCapture::count(std::string_view fragment) const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) {
        return e.text.find(fragment) != std::string::npos;
    }));
}

}  // namespace kv
