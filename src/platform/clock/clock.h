#pragma once
// The game's clock: UTC now and local now, settable for tests and QA.
//
// By default it is the system clock. `--clock TIME` starts it at TIME: headless, it then moves only
// with the game's frames (so a dump is the same on every run); in a window it moves in real time.
// A script's `clock +S` jumps it, as a player who changes the device's clock would.
//
// Time texts are ISO 8601 in UTC with whole seconds, "2026-12-23T21:40:00Z": one fixed form,
// whatever the machine's locale.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kv {

using UtcTime = std::chrono::sys_time<std::chrono::microseconds>;

// The earliest moment the clock can name (the first second of year 1) and the latest (the last
// microsecond of year 9999): the years a time text can write. A jump stops at them.
UtcTime earliestTime();
UtcTime latestTime();

// "YYYY-MM-DDTHH:MM:SSZ", fractions of a second dropped (toward the past).
std::string formatUtc(UtcTime t);
// Reads "YYYY-MM-DDTHH:MM:SS" followed by "Z", "+HH:MM", "-HH:MM" or nothing (UTC); a time of
// day or date out of range, or anything more, is no time.
std::optional<UtcTime> parseUtc(std::string_view text);

// A moment's wall-clock reading in the machine's time zone, and back; the broken-down fields are
// what a person reads off the device.
struct LocalTime {
    int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    std::int64_t microsecond = 0;
};
LocalTime toLocal(UtcTime t);
// A wall-clock reading back to its moment; a reading a daylight-saving change skips or repeats
// takes the machine's answer.
UtcTime fromLocal(const LocalTime& local);
// "YYYY-MM-DDTHH:MM:SS" without a zone, for logs and dumps of local readings.
std::string formatLocal(const LocalTime& local);

class GameClock {
public:
    virtual ~GameClock() = default;
    virtual UtcTime utcNow() const = 0;
    LocalTime localNow() const { return toLocal(utcNow()); }
    // A frame of `seconds` of real time has run; a clock that follows the frames moves on.
    virtual void advanceFrame(double seconds) {}
    // Sets the clock forward (or back, for a negative amount) by `seconds`, at most to the latest
    // or the earliest time.
    virtual void jump(double seconds) = 0;

    // The system clock, shifted by whatever jumps were made.
    static std::unique_ptr<GameClock> system();
    // Starts at `start` and moves in real time (a window) ...
    static std::unique_ptr<GameClock> startingAt(UtcTime start);
    // ... or only by advanceFrame (headless, tests).
    static std::unique_ptr<GameClock> frameDriven(UtcTime start);
};

// The clock game code reads. The system clock until installGameClock is called; survives scene loads.
GameClock& gameClock();
// Replaces it; a null pointer puts the system clock back.
void installGameClock(std::unique_ptr<GameClock> clock);

}  // namespace kv
