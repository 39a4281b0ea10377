/*
 * Ties text names to member pointers for five garage components, so that a scene file can fill
 * those members by name. Each chain starts with the component's type and its name as text, then
 * adds one pair per member. The compiler checks the pointers but not the strings, so a member can
 * be renamed freely while its string has to stay as the scene files spell it. Each of the four
 * stats takes five entries in the upgrade screen: a slider and a text, an "Upgrade" twin of both,
 * and a cost.
 */
#include "garage/garage_fields.h"

#include "garage/cash.h"
#include "garage/vehicle_shop.h"
#include "garage/vehicle_spawner.h"
#include "garage/vehicle_upgrade_ui.h"
#include "garage/vehicle_upgrades.h"
#include "platform/core/component_fields.h"
#include "platform/ui/controls.h"
#include "platform/ui/ui_fields.h"

namespace kv {

// The catalogue's templates and stats are made and set by code from the vehicles' data; what a scene
// file sets is where they go and whom they tell.
void registerGarageFields() {
    // Both members are Ref<TextLabel>, so swapping the two pointers would still compile and show
    // the gem count on the gear label.
    fieldsOf<Cash>("Cash").field("gemText", &Cash::gemText).field("gearText", &Cash::gearText);
    // This component and VehicleUpgrades name each other; the two directions are separate fields,
    // one registered in each chain.
    fieldsOf<VehicleSpawner>("VehicleSpawner")
        .field("instantiatePoint", &VehicleSpawner::instantiatePoint)
        .field("vehicleSpawnedUI", &VehicleSpawner::vehicleSpawnedUI)
        .field("vehicleUpgrades", &VehicleSpawner::vehicleUpgrades)
        .field("vehicleShop", &VehicleSpawner::vehicleShop);
    // The wallet is a link of its own here, beside the one back to the spawner.
    fieldsOf<VehicleUpgrades>("VehicleUpgrades")
        .field("vehicleSpawner", &VehicleUpgrades::vehicleSpawner)
        .field("cash", &VehicleUpgrades::cash);
    // The leading underscores in "_price" and "_vehicleName" are part of the registered names, so
    // a scene file has to include them.
    fieldsOf<VehicleSpawnedUI>("VehicleSpawnedUI")
        .field("leftButton", &VehicleSpawnedUI::leftButton)
        .field("rightButton", &VehicleSpawnedUI::rightButton)
        .field("lockImage", &VehicleSpawnedUI::lockImage)
        .field("_price", &VehicleSpawnedUI::_price)
        .field("_vehicleName", &VehicleSpawnedUI::_vehicleName);
    // The stats' sources (base stats, upgrade rates) are the vehicles' data, set by the code.
    fieldsOf<VehicleUpgradeUI>("VehicleUpgradeUI")
        .field("speedSlider", &VehicleUpgradeUI::speedSlider)
        .field("shiftSlider", &VehicleUpgradeUI::shiftSlider)
        .field("dashSlider", &VehicleUpgradeUI::dashSlider)
        .field("hoverSlider", &VehicleUpgradeUI::hoverSlider)
        .field("speedSliderUpgrade", &VehicleUpgradeUI::speedSliderUpgrade)
        .field("shiftSliderUpgrade", &VehicleUpgradeUI::shiftSliderUpgrade)
        .field("dashSliderUpgrade", &VehicleUpgradeUI::dashSliderUpgrade)
        .field("hoverSliderUpgrade", &VehicleUpgradeUI::hoverSliderUpgrade)
        .field("speedText", &VehicleUpgradeUI::speedText)
        .field("shiftText", &VehicleUpgradeUI::shiftText)
        .field("dashText", &VehicleUpgradeUI::dashText)
        .field("hoverText", &VehicleUpgradeUI::hoverText)
        .field("speedTextUpgrade", &VehicleUpgradeUI::speedTextUpgrade)
        .field("shiftTextUpgrade", &VehicleUpgradeUI::shiftTextUpgrade)
        .field("dashTextUpgrade", &VehicleUpgradeUI::dashTextUpgrade)
        .field("hoverTextUpgrade", &VehicleUpgradeUI::hoverTextUpgrade)
        .field("_speedUpgradeCost", &VehicleUpgradeUI::_speedUpgradeCost)
        .field("_shiftUpgradeCost", &VehicleUpgradeUI::_shiftUpgradeCost)
        .field("_dashUpgradeCost", &VehicleUpgradeUI::_dashUpgradeCost)
        .field("_hoverUpgradeCost", &VehicleUpgradeUI::_hoverUpgradeCost)
        .field("canvasGroup", &VehicleUpgradeUI::canvasGroup)
        .field("ObjectsToFade", &VehicleUpgradeUI::ObjectsToFade);
}

}  // namespace kv
