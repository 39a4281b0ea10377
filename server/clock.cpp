/*
 * Supplies the current time as the system clock plus a fixed offset, and converts between UTC text
 * and milliseconds since 1970.
 */
#include "clock.h"

#include <charconv>
#include <cstdio>
#include <ctime>

namespace kvs {
namespace {
std::int64_t systemMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
}  // namespace

Clock::Clock(std::optional<std::int64_t> startMs) {
    // Only the difference is kept, so time runs on from the chosen start.
    if (startMs) offsetMs_ = *startMs - systemMs();
}

std::int64_t Clock::nowMs() const {
    return systemMs() + offsetMs_;
}

std::optional<std::int64_t> parseUtcTime(const std::string& text) {
    std::int64_t seconds = 0;
    const char* end = text.data() + text.size();
    // For a date, from_chars reads "2026" and stops at the dash, so p is not the end and the date
    // form is tried.
    if (auto [p, ec] = std::from_chars(text.data(), end, seconds); ec == std::errc() && p == end)
        return seconds * 1000;
    int y, mo, d, h = 0, mi = 0, s = 0, used = 0;
    // %n is not counted among the six; `used` stays 0 when the Z is missing, which refuses the
    // text.
    if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2dZ%n", &y, &mo, &d, &h, &mi, &s, &used) != 6 ||
        used != static_cast<int>(text.size()))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 60) return std::nullopt;
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

std::string formatUtcTime(std::int64_t ms) {
    // Rounds down before 1970 too: -1 ms becomes second -1, 23:59:59, not 00:00:00.
    const std::time_t t = static_cast<std::time_t>(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
    std::tm tm{};
    gmtime_r(&t, &tm);
    char out[32];
    std::strftime(out, sizeof out, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return out;
}

}  // namespace kvs
