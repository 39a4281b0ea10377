#pragma once
// A panel of the four stat bars with their value labels; optionally preview bars and labels of each stat
// one level up, and the gear cost of each next level. New stats glide onto the bars instead of jumping.
#include <array>
#include <optional>
#include <vector>

#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"

namespace kv {

struct VehicleBaseStats;
struct VehicleUpgradeRates;

class VehicleUpgradeUI : public ComponentOf<VehicleUpgradeUI> {
public:
    Ref<Slider> speedSlider, shiftSlider, dashSlider, hoverSlider;
    // Unset on a panel without previews.
    Ref<Slider> speedSliderUpgrade, shiftSliderUpgrade, dashSliderUpgrade, hoverSliderUpgrade;
    Ref<TextLabel> speedText, shiftText, dashText, hoverText;
    Ref<TextLabel> speedTextUpgrade, shiftTextUpgrade, dashTextUpgrade, hoverTextUpgrade;
    Ref<TextLabel> _speedUpgradeCost, _shiftUpgradeCost, _dashUpgradeCost, _hoverUpgradeCost;
    Ref<CanvasGroup> canvasGroup;
    const VehicleBaseStats* baseStats = nullptr;
    const VehicleUpgradeRates* upgradeRates = nullptr;
    std::vector<Ref<GameObject>> ObjectsToFade;  // each with a canvas group

    // Current values, as the bars hold them.
    float speed() const { return value(speedSlider); }
    float shift() const { return value(shiftSlider); }
    float dash() const { return value(dashSlider); }
    float hover() const { return value(hoverSlider); }
    // Bar, preview bar (when set), value label and preview label follow each write.
    void setSpeed(float v);
    void setShift(float v);
    void setDash(float v);
    void setHover(float v);

    void setSpeedMax(float v) { setMax(speedSlider, speedSliderUpgrade, v); }
    void setShiftMax(float v) { setMax(shiftSlider, shiftSliderUpgrade, v); }
    void setDashMax(float v) { setMax(dashSlider, dashSliderUpgrade, v); }
    void setHoverMax(float v) { setMax(hoverSlider, hoverSliderUpgrade, v); }
    float speedMax() const { return speedSlider ? speedSlider->maxValue() : 0.0f; }

    float canvasAlpha() const { return canvasGroup ? canvasGroup->alpha : 1.0f; }
    void setCanvasAlpha(float v) {
        if (canvasGroup) canvasGroup->alpha = v;
    }

    // The cost labels read "x" and the cost: x3, x4.5.
    void setSpeedUpgradeCost(float v) { setCost(_speedUpgradeCost, v); }
    void setLaneShiftUpgradeCost(float v) { setCost(_shiftUpgradeCost, v); }
    void setDashUpgradeCost(float v) { setCost(_dashUpgradeCost, v); }
    void setHoverUpgradeCost(float v) { setCost(_hoverUpgradeCost, v); }

    // Starts a glide to the four values and returns at once. A hidden panel has nothing to glide on
    // screen and takes the values at once.
    void ApplyStats(float speed, float shift, float dash, float hover);
    Routine SmoothTransition(float targetSpeed, float targetShift, float targetDash, float targetHover);

    // Copies the rates and sets the bar maxima (the panel's creation step).
    void awake() override;
    // A glide cut short by hiding the panel (browsing onto a vehicle not owned hides the stats)
    // stops where it was: shown again (after BUY), the panel shows the values it was last given.
    void onEnable() override;

private:
    static float value(const Ref<Slider>& s) { return s ? s->value() : 0.0f; }
    static void setMax(const Ref<Slider>& bar, const Ref<Slider>& preview, float v);
    static void setCost(const Ref<TextLabel>& label, float v);
    void setStat(const Ref<Slider>& bar, const Ref<Slider>& preview, const Ref<TextLabel>& text,
                 const Ref<TextLabel>& previewText, float v, float next);
    void setAll(float speed, float shift, float dash, float hover);

    float speedUpgradeRate = 0, shiftUpgradeRate = 0, dashUpgradeRate = 0, hoverUpgradeRate = 0;
    float transitionDuration = 1;
    std::optional<std::array<float, 4>> lastApplied_;
};

// "F1": fixed-point with one digit after the point (12 shows as 12.0).
std::string formatStat(float value);
// The shortest form that reads back as the same float (3, 4.5).
std::string formatShortest(float value);

}  // namespace kv
