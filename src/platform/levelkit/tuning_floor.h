#pragma once
// Values a level's tuning cannot go below, held with one log line each, in the words the level kit
// has always used for them: the kit for its own layout values, the game's track rules for theirs.
#include <cmath>
#include <string>

#include "platform/core/log.h"

namespace kv::levelkit {

inline void keepAtLeast(int& v, int min, const char* field) {
    if (v >= min) return;
    log::warning(std::string("LevelGenerator: ") + field + " " + std::to_string(v) + " is below " +
                 std::to_string(min) + "; using " + std::to_string(min));
    v = min;
}

inline void keepPositive(float& v, float fallback, const char* field) {
    if (v > 0 && std::isfinite(v)) return;
    log::warning(std::string("LevelGenerator: ") + field + " must be positive; using " + std::to_string(fallback));
    v = fallback;
}

}  // namespace kv::levelkit
