// The upgrade model and the two upgrade panels: buying levels for gears, per-vehicle storage, the
// panels' gliding bars, previews and cost labels.
#include <gtest/gtest.h>

#include "garage/garage_fixture.h"
#include "platform/core/log.h"
#include "run/main_player.h"

namespace kv {
namespace {

using UpgradesTest = test::GarageFixture;

// Tests upgrades in the real menu and the panel on its own. In the menu a button leads to
// VehicleUpgrades, which takes gears from Cash, stores the new level and stat under the vehicle's
// name and refreshes both panels. Panel 0 shows the stats of the vehicle on show, and panel 1,
// returned here, is the one whose cost labels are checked. The tests of the panel alone build its
// sliders and labels and call it directly, with neither shop nor purchases involved.
VehicleUpgradeUI& upgradePanel(VehicleUpgrades& u) {
    return *u.vehicleUpgradeUI.at(1);
}

TEST_F(UpgradesTest, BuyingLevelsChargesThreeTimesTheLevelAndRefusalsChangeNothing) {
    const VehicleUpgradeRates& rates = gameVehicleData().upgradeRates;
    const VehicleStats& starter = catalogueEntry(gameVehicleData().baseStats, 0);
    // A row gives the gears and speed level to start from, the type to buy, and what must be left
    // afterwards. The dash level starts at 1 in every row, so its wanted value shows whether dash
    // was raised too.
    struct Case {
        const char* name;
        int gears;
        int speedLevel;  // stored before the purchase
        std::string type;
        int wantGears;
        int wantSpeedLevel;
        int wantDashLevel;
        bool lowOnCash;
    };
    // The price is three times the current level: 3 at level 1, 6 at level 2. Types are compared
    // exactly, so MaxSpeed with a capital is unknown and costs nothing. The type all needs no
    // gears, which is why it succeeds with 0.
    const Case cases[] = {
        {"level 1 to 2 for 3 gears", 3, 1, "maxSpeed", 0, 2, 1, false},
        {"level 2 costs 6: 5 gears are refused", 5, 2, "maxSpeed", 5, 2, 1, true},
        {"all raises every level free", 0, 1, "all", 0, 2, 2, false},
        {"an unknown type changes nothing", 50, 1, "MaxSpeed", 50, 1, 1, false},
        {"dash bought alone", 3, 1, "dashAmount", 0, 1, 2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The rows share one store. Without this, levels bought in one row would be the starting
        // levels of the next.
        settings().deleteAll();
        returningPlayer(0, c.gears);
        // Level 1 is left unstored, so these rows also check that a missing key counts as level 1.
        // At a higher level a speed is stored with it, since the two are separate keys.
        if (c.speedLevel != 1) {
            settings().setInt("Tollo Spark:maxSpeedLevel", c.speedLevel);
            settings().setFloat("Tollo Spark:maxSpeed", 70.0f);
        }
        openGarage();
        // Opens the panel first, so that its upgrade buttons are on show when they are pressed.
        press("UpgradePanelButton");
        const float speedBefore = upgrades->maxSpeed();
        LogCapture log;
        // The panel's buttons pass the four stat names; other texts can only come from code.
        const bool onAButton = c.type != "all" && c.type != "MaxSpeed";
        if (onAButton)
            press("Upgrade_" + c.type);
        else
            upgrades->BuyUpgrades(c.type);
        EXPECT_EQ(cash->gear(), c.wantGears);
        EXPECT_EQ(upgrades->maxSpeedLevel(), c.wantSpeedLevel);
        EXPECT_EQ(upgrades->dashAmountLevel(), c.wantDashLevel);
        // Compared as a flag, so the message must appear in the refused row and be absent from the
        // others.
        EXPECT_EQ(log.contains("Low on Cash"), c.lowOnCash);
        if (c.lowOnCash) {
            EXPECT_FLOAT_EQ(upgrades->maxSpeed(), speedBefore);
        }
        if (c.type == "all") {
            // The rates work differently: speed is multiplied by its rate, while dash has its rate
            // added.
            EXPECT_FLOAT_EQ(upgrades->maxSpeed(), starter.maxSpeed * rates.speedUpgradeRate);
            EXPECT_FLOAT_EQ(upgrades->dashAmount(), starter.dashAmount + rates.dashUpgradeRate);
        }
        // Every attempt refreshes both panels: the costs follow the stored levels.
        EXPECT_EQ(upgradePanel(*upgrades)._speedUpgradeCost->text,
                  "x" + std::to_string(3 * c.wantSpeedLevel));
        EXPECT_EQ(upgradePanel(*upgrades)._dashUpgradeCost->text, "x" + std::to_string(3 * c.wantDashLevel));
        EXPECT_FLOAT_EQ(upgrades->maxSpeedUpgradePrice, 3.0f * c.wantSpeedLevel);
        // The next row loads the menu afresh, with components that start from that row's settings.
        engine.unloadScene();
    }
}

TEST_F(UpgradesTest, ThreeSpeedLevelsCompoundAndTwoVehiclesKeepSeparateKeys) {
    returningPlayer(0, 100, {"Tollo Spark", "Orrin Dart"});
    openGarage();
    const float rate = gameVehicleData().upgradeRates.speedUpgradeRate;
    const float start = static_cast<float>(catalogueEntry(gameVehicleData().baseStats, 0).maxSpeed);
    press("UpgradePanelButton");
    EXPECT_TRUE(shown("UpgradePanel"));
    press("Upgrade_maxSpeed");
    press("Upgrade_maxSpeed");
    EXPECT_EQ(upgrades->maxSpeedLevel(), 3);
    EXPECT_EQ(cash->gear(), 100 - 3 - 6);
    // The second level multiplies the already raised speed, hence the rate squared. The gears
    // follow the same two steps: 3, then 6.
    EXPECT_NEAR(upgrades->maxSpeed(), start * rate * rate, 1e-3);
    EXPECT_EQ(upgradePanel(*upgrades)._speedUpgradeCost->text, "x9");
    press("CloseUpgradePanelButton");
    EXPECT_FALSE(shown("UpgradePanel"));

    press("rightButton");
    // Checked without a wait: levels and costs follow the press, not the later change of model.
    EXPECT_EQ(upgrades->currentVehicleName(), "Orrin Dart");
    EXPECT_EQ(upgrades->maxSpeedLevel(), 1) << "the other vehicle's levels are its own";
    // Showing a level must not store it, or browsing alone would fill the settings with keys.
    EXPECT_FALSE(settings().hasKey("Orrin Dart:maxSpeedLevel"));
    EXPECT_EQ(upgradePanel(*upgrades)._speedUpgradeCost->text, "x3");
    EXPECT_EQ(settings().getInt("Tollo Spark:maxSpeedLevel"), 3);
}

TEST_F(UpgradesTest, TheStatsPanelGlidesToTheVehicleOnShow) {
    returningPlayer(0, 0, {"Tollo Spark", "Orrin Dart"});
    openGarage();
    // Lets the bars finish any glide from the opening, so that the next one starts from a known
    // value.
    wait(0.3f);
    VehicleUpgradeUI& stats = *upgrades->vehicleUpgradeUI.at(0);
    const float from = static_cast<float>(catalogueEntry(gameVehicleData().baseStats, 0).maxSpeed);
    const float to = static_cast<float>(catalogueEntry(gameVehicleData().baseStats, 1).maxSpeed);
    ASSERT_FLOAT_EQ(stats.speed(), from);
    press("rightButton");
    // Half of the 0.2 s glide, so the bar must be strictly between the two speeds. This needs the
    // second vehicle to be the faster one.
    wait(0.1f);
    EXPECT_GT(stats.speed(), from);
    EXPECT_LT(stats.speed(), to);
    // Brings the total to 0.25 s, past the end of the glide, where the bar must stand on the
    // target exactly.
    wait(0.15f);
    EXPECT_FLOAT_EQ(stats.speed(), to);
    EXPECT_EQ(stats.speedText->text, formatStat(to));
}

// A panel of the test's own, with previews or without.
class UpgradePanelTest : public test::EngineFixture {
protected:
    // Builds a panel with its own sliders and labels. Only speed and dash get previews, and only
    // when asked for. The default rates multiply speed by 1.2 and add 0.5 to dash.
    VehicleUpgradeUI& makePanel(bool previews, VehicleUpgradeRates rates = {1.2f, 1.0f, 0.5f, 1.0f}) {
        // Kept in the fixture because the panel holds a pointer to the rates. A pointer to the
        // parameter would dangle as soon as this function returned.
        rates_ = rates;
        VehicleUpgradeUI* panel = nullptr;
        load([&](Scene& s) {
            GameObject& o = s.createObject("panel");
            // The fields are filled while the component is being added, so that its own set-up
            // already finds the sliders and the catalogue it takes the bar maxima from.
            panel = &o.addComponentWith<VehicleUpgradeUI>([&](VehicleUpgradeUI& p) {
                auto slider = [&](const char* n) { return &s.createObject(n).addComponent<Slider>(); };
                auto label = [&](const char* n) { return &s.createObject(n).addComponent<TextLabel>(); };
                p.speedSlider = slider("speed");
                p.shiftSlider = slider("shift");
                p.dashSlider = slider("dash");
                p.hoverSlider = slider("hover");
                p.speedText = label("speedText");
                p.shiftText = label("shiftText");
                p.dashText = label("dashText");
                p.hoverText = label("hoverText");
                p.speedTextUpgrade = label("speedTextUpgrade");
                p.dashTextUpgrade = label("dashTextUpgrade");
                p._speedUpgradeCost = label("cost");
                // Without these the preview sliders stay unset, though the preview labels exist.
                // The panel has to cope with that.
                if (previews) {
                    p.speedSliderUpgrade = slider("speedPreview");
                    p.dashSliderUpgrade = slider("dashPreview");
                }
                p.baseStats = &builtInVehicleBaseStats();
                p.upgradeRates = &rates_;
            });
        });
        return *panel;
    }
    VehicleUpgradeRates rates_;
};

TEST_F(UpgradePanelTest, ABarGlidesInAFifthOfASecondOfGameTime) {
    VehicleUpgradeUI& p = makePanel(true);
    EXPECT_FLOAT_EQ(p.speedMax(), 200.0f) << "creation takes the catalogue's bar maxima";
    p.setSpeed(100);
    p.setShift(5);
    p.setDash(3);
    p.setHover(4);
    EXPECT_EQ(p.speedTextUpgrade->text, "120.0") << "preview: one level up at the rate 1.2";
    EXPECT_EQ(p.dashTextUpgrade->text, "3.5") << "dash adds its rate";
    frame();  // a frame has a duration: the glide's steps are measured in it
    p.ApplyStats(150, 5, 3, 4);
    EXPECT_FLOAT_EQ(p.speed(), 100) << "the first step writes the start values";
    frames(6);  // 0.1 s
    // Six of twelve frames is halfway from 100 to 150. One frame moves the bar about 4.2, so a
    // tolerance of 5 allows for being one step off.
    EXPECT_NEAR(p.speed(), 125, 5);
    frames(6);
    EXPECT_FLOAT_EQ(p.speed(), 150);
    EXPECT_EQ(p.speedText->text, "150.0");
    // The preview glides along with the bar and ends one level above it: 150 * 1.2 = 180, still
    // under the maximum of 200.
    EXPECT_FLOAT_EQ(p.speedSliderUpgrade->value(), 180);

    // At a fifth of the speed the same glide takes a second of real time.
    engine.setTimeScale(0.2f);
    // One frame at the new scale, so the glide's first step is not measured with the old frame's
    // duration.
    frame();
    p.ApplyStats(50, 5, 3, 4);
    // At a fifth of the speed 54 frames are 0.18 s of game time, just short of the end. The 8
    // frames after them bring it to about 0.21 s, past it.
    frames(54);
    EXPECT_GT(p.speed(), 50);
    frames(8);
    EXPECT_FLOAT_EQ(p.speed(), 50);
}

TEST_F(UpgradePanelTest, WithoutPreviewBarsNoPreviewIsWrittenAndCostsReadShortest) {
    VehicleUpgradeUI& p = makePanel(false);
    p.speedTextUpgrade->text = "untouched";
    // The label is there but its slider is not. The slider decides, so the preview text has to
    // stay as it was.
    p.setSpeed(12);
    EXPECT_EQ(p.speedText->text, "12.0");
    EXPECT_EQ(p.speedTextUpgrade->text, "untouched");
    p.setSpeedUpgradeCost(6);
    EXPECT_EQ(p._speedUpgradeCost->text, "x6");
    // Costs drop needless decimals, 6 giving x6 and 4.5 giving x4.5, whereas stats keep one
    // decimal, as in 12.0.
    p.setSpeedUpgradeCost(4.5f);
    EXPECT_EQ(p._speedUpgradeCost->text, "x4.5");
    p.setSpeed(500);
    // The slider stops at its maximum of 200, so code that needs the real stat cannot read it back
    // from the bar.
    EXPECT_FLOAT_EQ(p.speed(), 200) << "a stat above the maximum fills the bar";
    EXPECT_EQ(p.speedText->text, "500.0") << "while its label tells the truth";
}

// While the panel is inactive no frame would carry a glide forward, so ApplyStats has to write the
// final values itself.
TEST_F(UpgradePanelTest, AHiddenPanelTakesNewStatsAtOnce) {
    VehicleUpgradeUI& p = makePanel(true);
    p.gameObject().setActive(false);
    p.ApplyStats(80, 2, 1, 1);
    EXPECT_FLOAT_EQ(p.speed(), 80);
    p.gameObject().setActive(true);
    frame();
    // Showing the panel again must not start or resume a glide that would move the bar away from
    // 80.
    EXPECT_FLOAT_EQ(p.speed(), 80);
}

}  // namespace
}  // namespace kv
