#pragma once
// The wheel's authored data: its sections (prize, weight, colour), the spin curves, the spin times and
// the prize pop-up's curves. Read from data/wheel.json in the assets folder, checked field by field.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "platform/anim/curve.h"
#include "rewards/wheel_manager.h"

namespace kv {

struct WheelSectionData {
    ITEM_TYPES type = ITEM_TYPES::None;
    int value = 1;
    float dropChance = 1;
    std::string prefix = "x";
    std::string affix;
    glm::vec4 color{0.5f, 0.5f, 0.55f, 1.0f};
};

struct WheelData {
    std::vector<WheelSectionData> sections;  // 1 to maxWheelSections, from the pointer on, counter-clockwise
    SPIN_DIRECTION spinDirection = SPIN_DIRECTION::Clockwise;
    int minSpinTime = 3;
    int maxSpinTime = 4;
    std::vector<AnimationCurve> spinCurves;
    std::optional<AnimationCurve> rewardCurve;
    std::optional<AnimationCurve> rewardScaleCurve;
    float rewardScale = 2;
};

inline constexpr std::size_t maxWheelSections = 16;

// The game's own wheel, compiled in; the shipped file holds the same.
const WheelData& builtInWheelData();

// Never throws. A missing or malformed file, or one without a usable "sections" list, gives the
// built-in wheel; a bad field gives its default (a bad curve is left out, a bad reward curve is the
// built-in one), each with one warning naming the file and the field. Unknown fields are ignored.
WheelData loadWheelData(const std::filesystem::path& file);
// data/wheel.json in the assets folder.
WheelData loadWheelData();

}  // namespace kv
