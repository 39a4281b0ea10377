#pragma once
// The statistics the server accepts, read from a JSON file:
//   {"statistics": [{"name": "TarmishWeeklyLeaderBoard", "aggregation": "max", "reset": "weekly"}]}
// aggregation: "max" keeps a player's best value, "last" the latest, "sum" adds them up;
// reset: "weekly" starts a new board every Monday 00:00 UTC, "never" keeps one board;
// runs (optional, on one statistic): "verified" or "trusted", see RunFeed.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace kvs {

enum class Aggregation { Max, Last, Sum };
enum class Reset { Never, Weekly };
// Whether posted runs feed a statistic: "verified" counts a run once the game's replay of it has
// reached its distance and refuses the statistic's direct posts; "trusted" counts a run's claim at
// once (a server without the game's simulation, among friends).
enum class RunFeed { None, Trusted, Verified };

struct StatisticDefinition {
    std::string name;
    Aggregation aggregation = Aggregation::Max;
    Reset reset = Reset::Never;
    RunFeed runs = RunFeed::None;

    // The board a moment belongs to: weeks since the first Monday of 1970 for weekly statistics.
    std::int64_t versionAt(std::int64_t ms) const;
    // When the board of `version` ends, in ms since 1970; -1 when it never does.
    std::int64_t resetAfter(std::int64_t version) const;
    // What the board keeps when `incoming` is posted over `current`; nullopt: keep `current`.
    std::optional<std::int64_t> combine(std::optional<std::int64_t> current, std::int64_t incoming) const;
};

struct Config {
    std::map<std::string, StatisticDefinition, std::less<>> statistics;
    std::string runStatistic;  // the one statistic posted runs feed; empty: none
};

struct ConfigResult {
    Config config;
    std::string error;  // names the file and the field; empty on success
};

ConfigResult loadConfig(const std::filesystem::path& file);

}  // namespace kvs
