// A data asset file holding anything: its loader reports and falls back, never crashes. Built once
// per loader (fuzz/CMakeLists.txt sets KORVELA_FUZZ_ASSET), each with its own seed corpus.
#include <cmath>

#include "fuzz_support.h"
#include "garage/vehicle_data.h"
#include "rewards/achievements.h"
#include "rewards/wheel_data.h"
#include "track/hazard_kinds.h"
#include "track/track_tuning.h"

namespace {

#define KORVELA_ASSET_WHEEL 1
#define KORVELA_ASSET_VEHICLE_STATS 2
#define KORVELA_ASSET_UPGRADE_RATES 3
#define KORVELA_ASSET_ACHIEVEMENTS 4
#define KORVELA_ASSET_TRACK 5
#define KORVELA_ASSET_HAZARDS 6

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
#elif KORVELA_FUZZ_ASSET == KORVELA_ASSET_TRACK
    // Every value in its range whatever the file says: the generator's pools and cell counts depend on it.
    const kv::TrackTuning t = kv::loadTrackTuning(kv::fuzz::writeInput("track.json", data, size));
    check(t.pieceLength >= 1 && t.pieceLength <= 1000 && t.cellsPerPiece >= 1 && t.cellsPerPiece <= 32);
    check(t.piecesAhead >= 1 && t.piecesAhead <= 32 && t.minFreeCells >= 1 && t.hardMinFreeCells >= 1);
    check(t.minPlannedLaneSwitchSpeed >= 0.5f && t.dropDistance > 0 && t.jumpClearLength > 0);
    for (float chance : {t.safeLaneChangeChance, t.laserChance, t.gapChance, t.rampChance, t.gemLineChance,
                         t.beamShare, t.hardLaserChance, t.hardGapChance, t.hardDropRowChance})
        check(chance >= 0 && chance <= 1);
    for (const kv::TrackTuning::Variant& v : t.variants)
        check(!v.name.empty() && v.scale.x >= 0.1f && v.scale.y <= 10.0f && std::isfinite(v.scale.z));
#elif KORVELA_FUZZ_ASSET == KORVELA_ASSET_HAZARDS
    // The built-in kinds first, at most as many kinds as the level kit carries, every volume one a
    // vehicle can meet and every model inside the assets folder.
    const kv::HazardKinds h = kv::loadHazardKinds(kv::fuzz::writeInput("hazards.json", data, size));
    const auto& own = kv::builtInHazardKinds().kinds;
    check(h.kinds.size() >= own.size() && h.kinds.size() <= 16);
    for (std::size_t i = 0; i < own.size(); ++i) check(h.kinds[i].name == own[i].name);
    for (const kv::HazardKind& k : h.kinds) {
        check(!k.name.empty() && !k.templateName.empty() && !k.model.empty() && k.model.front() != '/');
        check(k.colliderWidth >= 0.05f && k.colliderHeight >= 0.05f && k.colliderDepth >= 0.05f);
        check(std::isfinite(k.colliderBottom) && k.share >= 0 && std::isfinite(k.share));
        check(k.scale.x >= 0.1f && k.scale.y >= 0.1f && k.scale.z >= 0.1f && k.scale.x <= 10.0f);
    }
#else
#error "KORVELA_FUZZ_ASSET names no loader"
#endif
    return 0;
}
