#pragma once
// The engine's log: one line per event, to standard error and to the log file in the data folder.
// The file is rotated (korvela.log, korvela.log.1, ...) so a long-lived installation keeps a bounded
// amount of recent history. Debug lines (routine chatter that tells a bug report's reader nothing)
// are dropped unless the level is lowered. Tests capture every line with LogCapture, whatever the
// level, to check what the game reported.
//
// Lines go out on the log's own thread, in the order they were written, so a frame never waits for
// a terminal or a disk; a warning or an error is out (after every line before it) before the call
// returns, so a crash right after it still leaves it in the file. Other lines go out within a tenth
// of a second (writing one does not wake the thread while lines keep coming). What is queued at exit
// goes out at exit; a forked child's lines are its own.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv {

enum class LogLevel { Debug, Info, Warning, Error };

struct LogEntry {
    LogLevel level;
    std::string text;
};

// How much history the log file keeps: the live file plus `keptFiles` older ones, each at most
// `maxFileBytes` long (a single longer line still goes out whole).
struct LogRotation {
    std::uintmax_t maxFileBytes = 1024 * 1024;
    int keptFiles = 3;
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

// Appends every later line to `file` (created with its folder), rotating as `rotation` says.
// Returns false if it can't be opened.
bool openFile(const std::filesystem::path& file, LogRotation rotation = {});
void closeFile();
// Waits until every line written so far is out (to standard error and the file).
void flush();
// Lines below `level` go neither to the file nor to standard error. Info by default.
void setLevel(LogLevel level);
LogLevel level();
// Lines below `level` are also dropped from standard error (the file still gets them).
void setStderrLevel(LogLevel level);
// "debug", "info", "warning", "error" (any case); nothing for other text.
std::optional<LogLevel> parseLevel(std::string_view name);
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
