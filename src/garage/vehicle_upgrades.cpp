/*
 * Keeps each vehicle's upgraded stats and levels in the settings store and sells further levels
 * for gears. Reads go by the name of the vehicle on show and fall back to the catalogue, so a
 * vehicle never upgraded needs no stored values. BuyUpgrades() changes the store first, then has
 * ApplyUpgrades(), ShowUpgradePanel() and SetUpgradePrices() read it back for listeners, panels
 * and cached prices. Panel 0 shows the current stats and panel 1 the upgrade offer; either may be
 * absent.
 */
#include "garage/vehicle_upgrades.h"

#include "garage/cash.h"
#include "garage/vehicle_data.h"
#include "garage/vehicle_spawner.h"
#include "garage/vehicle_upgrade_ui.h"
#include "platform/core/log.h"
#include "platform/store/settings_store.h"

namespace kv {
namespace {
constexpr StatKind allStats[] = {StatKind::MaxSpeed, StatKind::LaneShiftSpeed, StatKind::DashAmount,
                                 StatKind::HoverStrength};

int catalogueStat(const VehicleStats& s, StatKind kind) {
    switch (kind) {
        case StatKind::MaxSpeed:
            return s.maxSpeed;
        case StatKind::LaneShiftSpeed:
            return s.laneShiftSpeed;
        case StatKind::DashAmount:
            return s.dashAmount;
        case StatKind::HoverStrength:
            return s.hoverStrength;
    }
    return 0;
}
}  // namespace

// Part of the saved key, as in "N:maxSpeed" for a vehicle named N. BuyUpgrades() also matches its
// argument against this text without the colon, so renaming a suffix both loses sight of stored
// stats and changes the upgrade type that callers must pass.
std::string_view statKeySuffix(StatKind kind) {
    switch (kind) {
        case StatKind::MaxSpeed:
            return ":maxSpeed";
        case StatKind::LaneShiftSpeed:
            return ":laneShiftSpeed";
        case StatKind::DashAmount:
            return ":dashAmount";
        case StatKind::HoverStrength:
            return ":hoverStrength";
    }
    return ":";
}

// Levels are stored apart from the stat values. Changing a suffix here would put that level, and
// so its cost, back to the first while the raised stat remained.
std::string_view levelKeySuffix(StatKind kind) {
    switch (kind) {
        case StatKind::MaxSpeed:
            return ":maxSpeedLevel";
        case StatKind::LaneShiftSpeed:
            return ":laneShiftSpeedLevel";
        case StatKind::DashAmount:
            return ":dashAmountLevel";
        case StatKind::HoverStrength:
            return ":hoverStrengthLevel";
    }
    return ":";
}

int VehicleUpgrades::currentVehicle() const {
    return vehicleSpawner ? vehicleSpawner->currentVehicle : 0;
}

std::string VehicleUpgrades::currentVehicleName() const {
    return vehicleSpawner ? vehicleSpawner->vehicleName(currentVehicle()) : std::string();
}

float VehicleUpgrades::stat(StatKind kind) const {
    // One branch is a temporary, so the conditional yields a copy in both cases, and binding it to
    // the reference keeps it alive until the function returns.
    const VehicleStats& entry =
        vehicleBaseStats ? catalogueEntry(*vehicleBaseStats, currentVehicle()) : VehicleStats{};
    // The catalogue value is only the default. Once an upgrade has stored a stat, later catalogue
    // changes no longer reach it for that vehicle.
    return settings().getFloat(currentVehicleName() + std::string(statKeySuffix(kind)),
                               static_cast<float>(catalogueStat(entry, kind)));
}

void VehicleUpgrades::setStat(StatKind kind, float value) const {
    settings().setFloat(currentVehicleName() + std::string(statKeySuffix(kind)), value);
}

int VehicleUpgrades::level(StatKind kind) const {
    // Levels count from 1, which keeps the first upgrade's cost at one costPerLevel instead of
    // zero.
    return settings().getInt(currentVehicleName() + std::string(levelKeySuffix(kind)), 1);
}

void VehicleUpgrades::setLevel(StatKind kind, int value) const {
    settings().setInt(currentVehicleName() + std::string(levelKeySuffix(kind)), value);
}

float VehicleUpgrades::maxSpeed() const {
    return stat(StatKind::MaxSpeed);
}
float VehicleUpgrades::laneShiftSpeed() const {
    return stat(StatKind::LaneShiftSpeed);
}
float VehicleUpgrades::dashAmount() const {
    return stat(StatKind::DashAmount);
}
float VehicleUpgrades::hoverStrength() const {
    return stat(StatKind::HoverStrength);
}
int VehicleUpgrades::maxSpeedLevel() const {
    return level(StatKind::MaxSpeed);
}
int VehicleUpgrades::laneShiftSpeedLevel() const {
    return level(StatKind::LaneShiftSpeed);
}
int VehicleUpgrades::dashAmountLevel() const {
    return level(StatKind::DashAmount);
}
int VehicleUpgrades::hoverStrengthLevel() const {
    return level(StatKind::HoverStrength);
}

// A stored price wins over the catalogue's. VehicleShop takes its price from the catalogue alone,
// so storing one here does not change what a purchase costs there.
int VehicleUpgrades::price() const {
    const int fallback =
        vehicleBaseStats ? catalogueEntry(*vehicleBaseStats, currentVehicle()).price : VehicleStats{}.price;
    return settings().getInt(currentVehicleName() + ":price", fallback);
}

void VehicleUpgrades::setPrice(int value) const {
    settings().setInt(currentVehicleName() + ":price", value);
}

// Gives null both for a list too short and for an unset entry, so callers need a single check.
VehicleUpgradeUI* VehicleUpgrades::panel(std::size_t index) const {
    return index < vehicleUpgradeUI.size() ? vehicleUpgradeUI[index].get() : nullptr;
}

float& VehicleUpgrades::priceField(StatKind kind) {
    switch (kind) {
        case StatKind::MaxSpeed:
            return maxSpeedUpgradePrice;
        case StatKind::LaneShiftSpeed:
            return laneShiftSpeedUpgradePrice;
        case StatKind::DashAmount:
            return dashAmountUpgradePrice;
        case StatKind::HoverStrength:
            break;
    }
    return hoverStrengthUpgradePrice;
}

void VehicleUpgrades::ApplyUpgrades() {
    // Raised before the panel check, so listeners get the stats even where there is no panel to
    // show them.
    OnStatsApplied.invoke(maxSpeed(), laneShiftSpeed(), dashAmount(), hoverStrength());
    VehicleUpgradeUI* stats = panel(0);
    if (!stats) return;
    stats->ApplyStats(maxSpeed(), laneShiftSpeed(), dashAmount(), hoverStrength());
    SetUpgradePrices();
}

void VehicleUpgrades::SetUpgradePrices() {
    VehicleUpgradeUI* upgrade = panel(1);
    for (StatKind kind : allStats) {
        // The cost grows linearly with the level: a stat at level 3 costs three times costPerLevel
        // for its next one.
        const auto cost = static_cast<float>(costPerLevel * level(kind));
        if (upgrade) {
            switch (kind) {
                case StatKind::MaxSpeed:
                    upgrade->setSpeedUpgradeCost(cost);
                    break;
                case StatKind::LaneShiftSpeed:
                    upgrade->setLaneShiftUpgradeCost(cost);
                    break;
                case StatKind::DashAmount:
                    upgrade->setDashUpgradeCost(cost);
                    break;
                case StatKind::HoverStrength:
                    upgrade->setHoverUpgradeCost(cost);
                    break;
            }
        }
        // Cached even without an upgrade panel, because BuyUpgrades() compares the player's gears
        // with this field.
        priceField(kind) = cost;
    }
}

// Growth compounds, since each raise starts from the stored result of the last. A speed of 100 at
// rate 1.1 becomes 110, then 121; dash gains the same amount each time.
void VehicleUpgrades::raise(StatKind kind) {
    const VehicleUpgradeRates rates = upgradeRates ? *upgradeRates : VehicleUpgradeRates{};
    setStat(kind, upgradedStat(kind, stat(kind), rates));
}

void VehicleUpgrades::BuyUpgrades(const std::string& upgradeType) {
    // This type raises all four stats by one level without checking or removing gears.
    if (upgradeType == "all") {
        for (StatKind kind : allStats) raise(kind);
        for (StatKind kind : allStats) setLevel(kind, level(kind) + 1);
    } else {
        for (StatKind kind : allStats) {
            // Drops the leading colon, so the type "maxSpeed" matches the suffix ":maxSpeed". A
            // type that matches no stat buys nothing and still refreshes the panels below.
            if (upgradeType != statKeySuffix(kind).substr(1)) continue;
            const int have = cash ? cash->gear() : 0;
            // Having exactly the cost is enough. Without a cash object the player counts as having
            // 0 gears, so any cost above 0 is refused.
            if (priceField(kind) > static_cast<float>(have)) {
                log::info("Low on Cash");
                const int cost = static_cast<int>(priceField(kind));
                OnMessage.invoke("Not enough gears.\nIt costs " + std::to_string(cost) +
                                 " gears: " + std::to_string(cost - have) + " more than you have.");
                break;
            }
            // The gears go before the level rises, because the amount is worked out from the
            // stored level; after setLevel() it would be the next level's cost.
            if (cash) cash->Removegear(costPerLevel * level(kind));
            raise(kind);
            setLevel(kind, level(kind) + 1);
            break;
        }
    }
    ApplyUpgrades();
    ShowUpgradePanel();
    // ApplyUpgrades() returns before setting prices when panel 0 is absent, so this call makes
    // sure the new level's cost is cached for the next purchase.
    SetUpgradePrices();
}

void VehicleUpgrades::ShowUpgradePanel() {
    VehicleUpgradeUI* upgrade = panel(1);
    if (!upgrade) return;
    // Activated before the stats are applied, since ApplyStats() glides only on an active panel
    // and would otherwise jump to the values.
    upgrade->gameObject().setActive(true);
    upgrade->ApplyStats(maxSpeed(), laneShiftSpeed(), dashAmount(), hoverStrength());
}

// Sets the alpha to 0 in one step, which hides the objects; FadeOutObjects() sets it to 1 and
// shows them again. Unset objects and those without a canvas group are skipped.
void VehicleUpgrades::FadeInObjects() {
    if (VehicleUpgradeUI* stats = panel(0))
        for (const Ref<GameObject>& o : stats->ObjectsToFade)
            if (CanvasGroup* g = o ? o->getComponent<CanvasGroup>() : nullptr) g->alpha = 0.0f;
}

void VehicleUpgrades::FadeOutObjects() {
    if (VehicleUpgradeUI* stats = panel(0))
        for (const Ref<GameObject>& o : stats->ObjectsToFade)
            if (CanvasGroup* g = o ? o->getComponent<CanvasGroup>() : nullptr) g->alpha = 1.0f;
}

}  // namespace kv
