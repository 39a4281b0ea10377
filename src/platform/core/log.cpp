#include "platform/core/log.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <mutex>

namespace kv {
namespace {

struct LogState {
    // Lines come from the store's, the network's and the music's threads too: one line at a time.
    std::mutex mutex;
    std::ofstream file;
    std::filesystem::path path;
    LogRotation rotation;
    std::uintmax_t fileBytes = 0;  // what the live file holds, ours and earlier sessions' lines
    std::atomic<LogLevel> level{LogLevel::Info};
    std::atomic<LogLevel> stderrLevel{LogLevel::Info};
    std::vector<LogCapture*> captures;
};

LogState& state() {
    static LogState s;
    return s;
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
    if (kept > 0) {
        std::filesystem::remove(olderFile(s.path, kept), ec);
        for (int age = kept - 1; age >= 1; --age) {
            const auto from = olderFile(s.path, age);
            if (std::filesystem::exists(from, ec))
                std::filesystem::rename(from, olderFile(s.path, age + 1), ec);
        }
        std::filesystem::rename(s.path, olderFile(s.path, 1), ec);
        moved = !ec;
    }
    s.file.open(s.path, moved ? std::ios::app : std::ios::trunc);
    s.fileBytes = 0;
}

void writeToFile(LogState& s, LogLevel level, std::string_view text) {
    const std::string line = std::string("[") + levelName(level) + "] " + std::string(text) + "\n";
    if (s.fileBytes > 0 && s.fileBytes + line.size() > s.rotation.maxFileBytes) rotate(s);
    if (!s.file.is_open()) return;
    s.file << line;
    s.file.flush();
    s.fileBytes += line.size();
}

}  // namespace

namespace log {

void write(LogLevel level, std::string_view text) {
    LogState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    for (LogCapture* capture : s.captures) capture->entries_.push_back({level, std::string(text)});
    if (level < s.level) return;
    if (level >= s.stderrLevel) {
        std::fprintf(stderr, "[%s] %.*s\n", levelName(level), static_cast<int>(text.size()), text.data());
    }
    if (s.file.is_open()) writeToFile(s, level, text);
}

bool openFile(const std::filesystem::path& file, LogRotation rotation) {
    LogState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.file.close();
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    s.path = file;
    s.rotation = rotation;
    s.file.open(file, std::ios::app);
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    s.fileBytes = ec ? 0 : size;
    return s.file.is_open();
}

void closeFile() {
    LogState& s = state();
    const std::lock_guard<std::mutex> lock(s.mutex);
    s.file.close();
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

int LogCapture::count(std::string_view fragment) const {
    return static_cast<int>(std::count_if(entries_.begin(), entries_.end(), [&](const LogEntry& e) {
        return e.text.find(fragment) != std::string::npos;
    }));
}

}  // namespace kv
