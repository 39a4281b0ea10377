/*
 * Keeps game time as UTC microseconds and converts it to and from text and the machine's local
 * time. One kind of clock adds an offset to the system's time, the other adds summed frame lengths
 * to a start, and both send their jumps through one clamping helper. The clock in use sits in a
 * function-local static that starts as the system clock and can be swapped.
 */
#include "platform/clock/clock.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace kv {
namespace {

using namespace std::chrono;

// Takes exactly `count` decimal digits, so a sign or a space fails. After a failure `out` may hold
// part of a number; use it only when the result is true.
bool digits(std::string_view text, std::size_t at, std::size_t count, int& out) {
    if (at + count > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        out = out * 10 + (c - '0');
    }
    return true;
}

// `t` moved by `seconds`, held within the clock's years. The amount is compared before it becomes
// whole microseconds: a huge or infinite one must not overflow the count.
UtcTime shifted(UtcTime t, double seconds) {
    // The room left on either side, in seconds. One hour before the latest time `toLatest` is
    // 3600, so a jump of 7200 lands on latestTime() without ever being converted.
    const double toLatest = duration<double>(latestTime() - t).count();
    const double toEarliest = duration<double>(t - earliestTime()).count();
    if (!(seconds < toLatest)) return seconds != seconds ? t : latestTime();  // NaN moves nothing
    if (!(seconds > -toEarliest)) return earliestTime();
    return t + round<microseconds>(duration<double>(seconds));
}

class SystemClock final : public GameClock {
public:
    UtcTime utcNow() const override { return time_point_cast<microseconds>(system_clock::now()) + offset_; }
    void jump(double seconds) override {
        const UtcTime now = utcNow();
        // Adds the distance really moved, not the one asked for: a jump stopped at a limit leaves
        // no excess in the offset for a later jump back to undo.
        offset_ += shifted(now, seconds) - now;
    }

private:
    microseconds offset_{0};
};

class FrameClock final : public GameClock {
public:
    explicit FrameClock(UtcTime start) : now_(start) {}
    // Frames run on past a clock jumped to its end, but the clock names no later time.
    UtcTime utcNow() const override {
        return std::min(latestTime(), now_ + round<microseconds>(duration<double>(elapsed_)));
    }
    // Frame times are summed as seconds, not as rounded microseconds, so sixty frames of 1/60 s make
    // exactly one second.
    void advanceFrame(double seconds) override { elapsed_ += seconds; }
    void jump(double seconds) override { now_ = shifted(now_, seconds); }

private:
    UtcTime now_;
    double elapsed_ = 0;
};

std::unique_ptr<GameClock>& installedClock() {
    static std::unique_ptr<GameClock> clock = GameClock::system();
    return clock;
}

std::tm toTm(const LocalTime& l) {
    std::tm tm{};
    // std::tm counts years from 1900 and months from 0, so December 2026 becomes 126 and 11.
    tm.tm_year = l.year - 1900;
    tm.tm_mon = l.month - 1;
    tm.tm_mday = l.day;
    tm.tm_hour = l.hour;
    tm.tm_min = l.minute;
    tm.tm_sec = l.second;
    // A negative value makes mktime work out for itself whether daylight saving applies.
    tm.tm_isdst = -1;
    return tm;
}

}  // namespace

UtcTime earliestTime() {
    return UtcTime(sys_days(year{1} / January / 1));
}

UtcTime latestTime() {
    return UtcTime(sys_days(year{10000} / January / 1)) - microseconds{1};
}

std::string formatUtc(UtcTime t) {
    // Floored, not truncated: before 1970 the count is negative, and half a second before the
    // epoch must read 23:59:59, not 00:00:00.
    const sys_seconds whole = floor<seconds>(t);
    const sys_days day = floor<days>(whole);
    const year_month_day ymd(day);
    const hh_mm_ss<seconds> clock(whole - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(clock.hours().count()),
                  static_cast<long long>(clock.minutes().count()),
                  static_cast<long long>(clock.seconds().count()));
    return text;
}

std::optional<UtcTime> parseUtc(std::string_view text) {
    int y, mo, d, h, mi, s;
    // The length test comes first because the fixed positions up to 18 rely on it. The numbers are
    // set only once every digits() call here has succeeded.
    if (text.size() < 19 || !digits(text, 0, 4, y) || text[4] != '-' || !digits(text, 5, 2, mo) ||
        text[7] != '-' || !digits(text, 8, 2, d) || text[10] != 'T' || !digits(text, 11, 2, h) ||
        text[13] != ':' || !digits(text, 14, 2, mi) || text[16] != ':' || !digits(text, 17, 2, s))
        return std::nullopt;
    const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}};
    // ok() knows the month lengths and leap years, so 30 February is refused here.
    if (y < 1 || !ymd.ok() || h > 23 || mi > 59 || s > 59) return std::nullopt;
    minutes offset{0};
    const std::string_view zone = text.substr(19);
    if (zone == "Z" || zone.empty()) {
    } else if (zone.size() == 6 && (zone[0] == '+' || zone[0] == '-') && zone[3] == ':') {
        int oh, om;
        if (!digits(zone, 1, 2, oh) || !digits(zone, 4, 2, om) || oh > 23 || om > 59) return std::nullopt;
        offset = hours{oh} + minutes{om};
        if (zone[0] == '-') offset = -offset;
    } else {
        return std::nullopt;
    }
    // A zone ahead of UTC has the larger reading, so its offset is taken off: 01:00 at +02:00 is
    // 23:00 UTC on the day before.
    return UtcTime(sys_days(ymd) + hours{h} + minutes{mi} + seconds{s} - offset);
}

LocalTime toLocal(UtcTime t) {
    const sys_seconds whole = floor<seconds>(t);
    const std::time_t raw = static_cast<std::time_t>(whole.time_since_epoch().count());
    std::tm tm{};
    localtime_r(&raw, &tm);
    LocalTime l;
    l.year = tm.tm_year + 1900;
    l.month = tm.tm_mon + 1;
    l.day = tm.tm_mday;
    l.hour = tm.tm_hour;
    l.minute = tm.tm_min;
    l.second = tm.tm_sec;
    // As `whole` was floored, this stays within 0 to 999999 before 1970 too.
    l.microsecond = (t - whole).count();
    return l;
}

UtcTime fromLocal(const LocalTime& local) {
    std::tm tm = toTm(local);
    // mktime also carries fields that are out of range, so 32 January reads as 1 February.
    const std::time_t raw = std::mktime(&tm);
    return UtcTime(sys_seconds(seconds{raw})) + microseconds{local.microsecond};
}

std::string formatLocal(const LocalTime& l) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", l.year, l.month, l.day, l.hour,
                  l.minute, l.second);
    return text;
}

std::unique_ptr<GameClock> GameClock::system() {
    return std::make_unique<SystemClock>();
}

std::unique_ptr<GameClock> GameClock::startingAt(UtcTime start) {
    auto clock = std::make_unique<SystemClock>();
    // The start is set as an ordinary jump from the present, so it keeps to the same limits and
    // the clock then runs at real speed.
    clock->jump(duration<double>(start - clock->utcNow()).count());
    return clock;
}

std::unique_ptr<GameClock> GameClock::frameDriven(UtcTime start) {
    return std::make_unique<FrameClock>(start);
}

GameClock& gameClock() {
    return *installedClock();
}

void installGameClock(std::unique_ptr<GameClock> clock) {
    // The previous clock is destroyed here; a reference kept from gameClock() must not be used
    // afterwards.
    installedClock() = clock ? std::move(clock) : GameClock::system();
}

}  // namespace kv
