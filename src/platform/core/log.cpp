#include "platform/core/log.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

namespace kv {
namespace {

struct LogState {
    std::ofstream file;
    LogLevel stderrLevel = LogLevel::Info;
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

}  // namespace

namespace log {

void write(LogLevel level, std::string_view text) {
    LogState& s = state();
    for (LogCapture* capture : s.captures) capture->entries_.push_back({level, std::string(text)});
    if (level >= s.stderrLevel) {
        std::fprintf(stderr, "[%s] %.*s\n", levelName(level), static_cast<int>(text.size()), text.data());
    }
    if (s.file.is_open()) {
        s.file << '[' << levelName(level) << "] " << text << '\n';
        s.file.flush();
    }
}

bool openFile(const std::filesystem::path& file) {
    LogState& s = state();
    s.file.close();
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    s.file.open(file, std::ios::app);
    return s.file.is_open();
}

void closeFile() {
    state().file.close();
}

void setStderrLevel(LogLevel level) {
    state().stderrLevel = level;
}

}  // namespace log

LogCapture::LogCapture() {
    state().captures.push_back(this);
}

LogCapture::~LogCapture() {
    auto& list = state().captures;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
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
