#pragma once
// JSON text from outside the program (data assets, web answers) read within limits. The parser walks
// any nesting without recursion, but a copy of the tree, a dump for a log line or a reader that
// descends it all use the stack, so a hundred thousand `[` must stop at the parser; and a number
// beyond double range is an error here, not an exception thrown out of a loader.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kv {

struct JsonLimits {
    std::size_t maxDepth = 64;           // arrays and objects inside each other
    std::size_t maxStringBytes = 4096;   // one quoted key or value
    std::size_t maxTextBytes = 1 << 20;  // the whole text
};

// The limits of the game's data assets: a few kilobytes of names, numbers and curves each.
inline constexpr JsonLimits assetJsonLimits{};
// The limits of a web answer: the largest honest one (a full leaderboard) is a few hundred
// kilobytes.
inline constexpr JsonLimits answerJsonLimits{64, 1 << 20, 4 << 20};

// The parsed value, or nothing with `*error` saying why in one short line (syntax, a number out of
// range, too deep, a quoted value or the text too long). Never throws.
std::optional<nlohmann::json> parseJsonWithin(std::string_view text, const JsonLimits& limits,
                                              std::string* error);

}  // namespace kv
