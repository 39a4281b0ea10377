#pragma once
// The server's notion of now. It runs with the system clock, optionally from a chosen start, so
// a test can put the server just before a weekly reset and see it happen without waiting a week.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace kvs {

class Clock {
public:
    // Starts at `startMs` (milliseconds since 1970 UTC) and runs from there; none: the system clock.
    explicit Clock(std::optional<std::int64_t> startMs = std::nullopt);
    std::int64_t nowMs() const;

private:
    std::int64_t offsetMs_ = 0;
};

// "2026-12-28T00:00:00Z" (seconds and fraction optional, always UTC) or whole seconds since 1970.
std::optional<std::int64_t> parseUtcTime(const std::string& text);
// The form above, to the second.
std::string formatUtcTime(std::int64_t ms);

}  // namespace kvs
