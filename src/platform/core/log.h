#pragma once
// The engine's log: one line per event, to standard error and to the log file in the data folder.
// Tests capture it with LogCapture to check what the game reported.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

enum class LogLevel { Debug, Info, Warning, Error };

struct LogEntry {
    LogLevel level;
    std::string text;
};

namespace log {
void write(LogLevel level, std::string_view text);
inline void debug(std::string_view text) {
    write(LogLevel::Debug, text);
}
inline void info(std::string_view text) {
    write(LogLevel::Info, text);
}
inline void warning(std::string_view text) {
    write(LogLevel::Warning, text);
}
inline void error(std::string_view text) {
    write(LogLevel::Error, text);
}

// Appends every later line to `file` (created with its folder). Returns false if it can't be opened.
bool openFile(const std::filesystem::path& file);
void closeFile();
// Lines below `level` are dropped from standard error (the file and captures still get them).
void setStderrLevel(LogLevel level);
}  // namespace log

// While alive, records every log line; nests (the innermost and all outer captures see the lines).
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const std::vector<LogEntry>& entries() const { return entries_; }
    bool contains(std::string_view fragment) const;
    int count(std::string_view fragment) const;
    void clear() { entries_.clear(); }

private:
    friend void log::write(LogLevel, std::string_view);
    std::vector<LogEntry> entries_;
};

}  // namespace kv
