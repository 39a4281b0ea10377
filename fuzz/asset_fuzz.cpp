// A data asset file holding anything: its loader reports and falls back, never crashes. Built once
// per loader (fuzz/CMakeLists.txt sets KORVELA_FUZZ_ASSET), each with its own seed corpus.
#include <cmath>

#include "fuzz_support.h"
#include "garage/vehicle_data.h"
#include "rewards/achievements.h"
#include "rewards/wheel_data.h"

namespace {

#define KORVELA_ASSET_WHEEL 1
#define KORVELA_ASSET_VEHICLE_STATS 2
#define KORVELA_ASSET_UPGRADE_RATES 3
#define KORVELA_ASSET_ACHIEVEMENTS 4

// What a loaded asset is used for must hold too: finite figures a later sum cannot turn into NaN.
void check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::fuzz::quietLog();
#if KORVELA_FUZZ_ASSET == KORVELA_ASSET_WHEEL
    const kv::WheelData wheel = kv::loadWheelData(kv::fuzz::writeInput("wheel.json", data, size));
    check(!wheel.sections.empty());
    for (const kv::WheelSectionData& s : wheel.sections) check(std::isfinite(s.dropChance) && s.value >= 0);
    for (const kv::AnimationCurve& c : wheel.spinCurves) check(std::isfinite(c.evaluate(0.5f)));
#elif KORVELA_FUZZ_ASSET == KORVELA_ASSET_VEHICLE_STATS
    const kv::VehicleBaseStats stats =
        kv::loadVehicleBaseStats(kv::fuzz::writeInput("stats.json", data, size));
    for (const kv::VehicleStats& v : stats.vehicleStats) check(v.price >= 0 && v.maxSpeed >= 0);
#elif KORVELA_FUZZ_ASSET == KORVELA_ASSET_UPGRADE_RATES
    const kv::VehicleUpgradeRates r =
        kv::loadVehicleUpgradeRates(kv::fuzz::writeInput("rates.json", data, size));
    for (float rate : {r.speedUpgradeRate, r.shiftUpgradeRate, r.dashUpgradeRate, r.hoverUpgradeRate})
        check(std::isfinite(rate) && rate >= 0);
#elif KORVELA_FUZZ_ASSET == KORVELA_ASSET_ACHIEVEMENTS
    const kv::AchievementDefinitionHolder h =
        kv::loadAchievements(kv::fuzz::writeInput("achievements.json", data, size));
    for (const kv::AchievementDefinition& a : h.achievementDefinitions)
        check(std::isfinite(a.totalProgress) && a.reward >= 0);
#else
#error "KORVELA_FUZZ_ASSET names no loader"
#endif
    return 0;
}
