/*
 * Turns a JSON file into the table of statistics and supplies the arithmetic each one needs.
 * loadConfig checks every entry and fills the aggregation and reset fields, which later steer
 * combine, versionAt and resetAfter. Those three are pure functions of their arguments and the
 * definition, so they share no state. versionAt and resetAfter must agree on the same Monday
 * origin, or a board would end at a moment that still maps to its own version.
 */
#include "config.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

namespace kvs {
namespace {
// 1970-01-05 was the first Monday of the epoch.
constexpr std::int64_t firstMondayMs = 4LL * 24 * 3600 * 1000;
constexpr std::int64_t weekMs = 7LL * 24 * 3600 * 1000;

// Rounds towards minus infinity where plain division truncates towards zero: -4 days over 7 days
// gives -1, not 0. Without this, the days before the first Monday would share version 0 with the
// week after it.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}
}  // namespace

std::int64_t StatisticDefinition::versionAt(std::int64_t ms) const {
    return reset == Reset::Weekly ? floorDiv(ms - firstMondayMs, weekMs) : 0;
}

// The end is exclusive: version 0 ends at day 11, and versionAt of that very millisecond already
// gives 1.
std::int64_t StatisticDefinition::resetAfter(std::int64_t version) const {
    return reset == Reset::Weekly ? firstMondayMs + (version + 1) * weekMs : -1;
}

std::optional<std::int64_t> StatisticDefinition::combine(std::optional<std::int64_t> current,
                                                         std::int64_t incoming) const {
    if (!current) return incoming;
    switch (aggregation) {
        case Aggregation::Max:
            // An equal value also yields nullopt, so a tie keeps what is there.
            return incoming > *current ? std::optional(incoming) : std::nullopt;
        case Aggregation::Last:
            return incoming;
        case Aggregation::Sum: {
            // Values are int32 on the way in and out, so a total holds at the int32 limits.
            const std::int64_t sum = std::clamp<std::int64_t>(*current + incoming, INT32_MIN, INT32_MAX);
            return sum;
        }
    }
    return std::nullopt;
}

// Stops at the first problem. The config may then hold the entries read before it, so check that
// error is empty before using it.
ConfigResult loadConfig(const std::filesystem::path& file) {
    ConfigResult r;
    const std::string where = file.string();
    std::ifstream in(file);
    if (!in) {
        r.error = "cannot read the config file " + where;
        return r;
    }
    // With exceptions turned off, malformed input comes back as a discarded value, tested next.
    nlohmann::json doc = nlohmann::json::parse(in, nullptr, false);
    if (doc.is_discarded()) {
        r.error = where + ": not valid JSON";
        return r;
    }
    if (!doc.is_object() || !doc.contains("statistics") || !doc["statistics"].is_array()) {
        r.error = where + ": \"statistics\" must be a list";
        return r;
    }
    for (std::size_t i = 0; i < doc["statistics"].size(); ++i) {
        const nlohmann::json& s = doc["statistics"][i];
        const std::string at = where + ": statistics[" + std::to_string(i) + "]";
        // The order matters: s is const, and operator[] on a const object requires the key to
        // exist.
        if (!s.is_object() || !s.contains("name") || !s["name"].is_string() ||
            s["name"].get<std::string>().empty() || s["name"].get<std::string>().size() > 128) {
            r.error = at + ".name must be a text of 1 to 128 bytes";
            return r;
        }
        StatisticDefinition def;
        def.name = s["name"].get<std::string>();
        // A missing field takes the fallback, while one of the wrong type gives nullopt. Callers
        // turn that into "?", which matches no accepted word and so ends in the field's error.
        auto text = [&](const char* field, const char* fallback) -> std::optional<std::string> {
            if (!s.contains(field)) return std::string(fallback);
            if (!s[field].is_string()) return std::nullopt;
            return s[field].get<std::string>();
        };
        const std::string aggregation = text("aggregation", "max").value_or("?");
        if (aggregation == "max")
            def.aggregation = Aggregation::Max;
        else if (aggregation == "last")
            def.aggregation = Aggregation::Last;
        else if (aggregation == "sum")
            def.aggregation = Aggregation::Sum;
        else {
            r.error = at + ".aggregation must be \"max\", \"last\" or \"sum\"";
            return r;
        }
        const std::string reset = text("reset", "never").value_or("?");
        if (reset == "weekly")
            def.reset = Reset::Weekly;
        else if (reset == "never")
            def.reset = Reset::Never;
        else {
            r.error = at + ".reset must be \"weekly\" or \"never\"";
            return r;
        }
        const std::string runs = text("runs", "").value_or("?");
        if (runs == "verified")
            def.runs = RunFeed::Verified;
        else if (runs == "trusted")
            def.runs = RunFeed::Trusted;
        else if (!runs.empty()) {
            r.error = at + ".runs must be \"verified\" or \"trusted\"";
            return r;
        }
        if (def.runs != RunFeed::None) {
            // Names are never empty here, so an empty runStatistic reliably means that none was
            // chosen yet.
            if (!r.config.runStatistic.empty()) {
                r.error = at + ".runs: only one statistic is fed by runs";
                return r;
            }
            r.config.runStatistic = def.name;
        }
        if (!r.config.statistics.emplace(def.name, def).second) {
            r.error = at + ".name \"" + def.name + "\" is defined twice";
            return r;
        }
    }
    return r;
}

}  // namespace kvs
