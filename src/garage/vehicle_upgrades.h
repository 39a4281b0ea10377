#pragma once
// The upgrade model: four stats per vehicle, each with its level, stored per vehicle name; one level
// of a stat sold for gears; the stats of the vehicle on show pushed to the player's controller (the
// run) and to the garage's two panels (the stats panel, and the upgrade panel with its costs).
//
// The next level of a stat costs 3 x its current level in gears. Max speed, lane-shift speed and
// hover strength grow by their rate's factor per level; dash amount grows by its rate added.
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/event.h"
#include "platform/core/scene_object.h"

namespace kv {

class Cash;
class VehicleSpawner;
class VehicleUpgradeUI;
struct VehicleBaseStats;
struct VehicleUpgradeRates;
enum class StatKind;

class VehicleUpgrades : public ComponentOf<VehicleUpgrades> {
public:
    static constexpr int costPerLevel = 3;

    Ref<VehicleSpawner> vehicleSpawner;
    // Position 0: the stats panel; position 1: the upgrade panel. Empty where there are no panels.
    std::vector<Ref<VehicleUpgradeUI>> vehicleUpgradeUI;
    // The stats of the vehicle on show (max speed, lane-shift speed, dash amount, hover strength),
    // each time they are applied; the run's controller listens, so the garage needs no part of the run.
    Event<float, float, float, float> OnStatsApplied;
    // What the player is told when an upgrade costs more gears than they have.
    Event<const std::string&> OnMessage;
    const VehicleBaseStats* vehicleBaseStats = nullptr;
    Ref<Cash> cash;
    const VehicleUpgradeRates* upgradeRates = nullptr;
    // The gear costs of each stat's next level, as SetUpgradePrices last left them.
    float maxSpeedUpgradePrice = 0;
    float laneShiftSpeedUpgradePrice = 0;
    float dashAmountUpgradePrice = 0;
    float hoverStrengthUpgradePrice = 0;

    // The vehicle on show and its name, the prefix of every key below.
    int currentVehicle() const;
    std::string currentVehicleName() const;

    // Stored per vehicle: a stat absent from the store is the catalogue's, a level absent is 1.
    float stat(StatKind kind) const;
    void setStat(StatKind kind, float value) const;
    int level(StatKind kind) const;
    void setLevel(StatKind kind, int value) const;
    float maxSpeed() const;
    float laneShiftSpeed() const;
    float dashAmount() const;
    float hoverStrength() const;
    int maxSpeedLevel() const;
    int laneShiftSpeedLevel() const;
    int dashAmountLevel() const;
    int hoverStrengthLevel() const;
    // Part of the model, read by no rule of the game: vehicle prices come from the catalogue.
    int price() const;
    void setPrice(int value) const;

    void start() override { ApplyUpgrades(); }
    void ApplyUpgrades();
    void SetUpgradePrices();
    // The upgrade buttons' action: "maxSpeed", "laneShiftSpeed", "dashAmount", "hoverStrength" buy one
    // level; "all" raises every stat a level free of charge.
    void BuyUpgrades(const std::string& upgradeType);
    void ShowUpgradePanel();
    // FadeIn makes the stats panel's fading objects invisible, FadeOut opaque again.
    void FadeInObjects();
    void FadeOutObjects();

private:
    VehicleUpgradeUI* panel(std::size_t index) const;
    float& priceField(StatKind kind);
    void raise(StatKind kind);
};

// The suffix of a stat's key and of its level's key, e.g. ":maxSpeed" and ":maxSpeedLevel".
std::string_view statKeySuffix(StatKind kind);
std::string_view levelKeySuffix(StatKind kind);

}  // namespace kv
