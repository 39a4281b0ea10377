/*
 * Puts a vehicle's four stats on slider bars and labels, with previews of the next level where a
 * panel has them. ApplyStats() records the new values, then either writes them at once or starts
 * SmoothTransition(), which moves the bars there frame by frame. Each stat write ends in
 * setStat(), so bar, preview and labels stay in step. awake() has to copy the rates before a value
 * is set, since the previews are computed from them.
 */
#include "garage/vehicle_upgrade_ui.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "garage/vehicle_data.h"
#include "platform/core/engine.h"

namespace kv {

std::string formatStat(float value) {
    char text[48];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(value));
    return text;
}

std::string formatShortest(float value) {
    char text[32];
    // to_chars writes no terminating null, so the string is built from the range it reports. Large
    // round values take the exponent form when that is shorter: 100000 gives 1e+05.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

void VehicleUpgradeUI::awake() {
    if (upgradeRates) {
        speedUpgradeRate = upgradeRates->speedUpgradeRate;
        shiftUpgradeRate = upgradeRates->shiftUpgradeRate;
        dashUpgradeRate = upgradeRates->dashUpgradeRate;
        hoverUpgradeRate = upgradeRates->hoverUpgradeRate;
    }
    if (baseStats) {
        setSpeedMax(static_cast<float>(baseStats->maxSpeed));
        setShiftMax(static_cast<float>(baseStats->laneShiftSpeed));
        setDashMax(static_cast<float>(baseStats->dashAmount));
        setHoverMax(static_cast<float>(baseStats->hoverStrength));
    }
}

void VehicleUpgradeUI::setMax(const Ref<Slider>& bar, const Ref<Slider>& preview, float v) {
    if (Slider* s = bar.get()) s->setRange(s->minValue(), v);
    if (Slider* s = preview.get()) s->setRange(s->minValue(), v);
}

void VehicleUpgradeUI::setCost(const Ref<TextLabel>& label, float v) {
    if (TextLabel* l = label.get()) l->text = "x" + formatShortest(v);
}

void VehicleUpgradeUI::setStat(const Ref<Slider>& bar, const Ref<Slider>& preview, const Ref<TextLabel>& text,
                               const Ref<TextLabel>& previewText, float v, float next) {
    if (Slider* s = bar.get()) s->setValue(v);
    Slider* p = preview.get();
    if (p) p->setValue(next);
    if (TextLabel* t = text.get()) t->text = formatStat(v);
    // A preview label is written only beside a preview bar; without the bar its text stays as it
    // was.
    if (TextLabel* t = previewText.get(); t && p) t->text = formatStat(next);
}

// The preview arithmetic here and in the next three setters repeats the growth rule of
// upgradedStat(), so the two must change together. A speed of 50 at rate 1.1 previews 55.0, while
// a dash of 3 at rate 0.5 previews 3.5.
void VehicleUpgradeUI::setSpeed(float v) {
    setStat(speedSlider, speedSliderUpgrade, speedText, speedTextUpgrade, v, v * speedUpgradeRate);
}
void VehicleUpgradeUI::setShift(float v) {
    setStat(shiftSlider, shiftSliderUpgrade, shiftText, shiftTextUpgrade, v, v * shiftUpgradeRate);
}
void VehicleUpgradeUI::setDash(float v) {
    setStat(dashSlider, dashSliderUpgrade, dashText, dashTextUpgrade, v, v + dashUpgradeRate);
}
void VehicleUpgradeUI::setHover(float v) {
    setStat(hoverSlider, hoverSliderUpgrade, hoverText, hoverTextUpgrade, v, v * hoverUpgradeRate);
}

void VehicleUpgradeUI::setAll(float s, float sh, float d, float h) {
    setSpeed(s);
    setShift(sh);
    setDash(d);
    setHover(h);
}

void VehicleUpgradeUI::onEnable() {
    if (lastApplied_) setAll((*lastApplied_)[0], (*lastApplied_)[1], (*lastApplied_)[2], (*lastApplied_)[3]);
}

void VehicleUpgradeUI::ApplyStats(float s, float sh, float d, float h) {
    // Recorded before the glide starts, so onEnable() can restore the target even if the glide
    // never finishes.
    lastApplied_ = std::array<float, 4>{s, sh, d, h};
    if (!isActiveAndEnabled()) {
        // A routine cannot run on a hidden panel; it shows the values once it opens.
        setAll(s, sh, d, h);
        return;
    }
    startRoutine(SmoothTransition(s, sh, d, h));
}

Routine VehicleUpgradeUI::SmoothTransition(float targetSpeed, float targetShift, float targetDash,
                                           float targetHover) {
    float elapsed = 0;
    // Starting from what the bars hold now lets a new glide continue from the position on screen.
    const float startSpeed = speed(), startShift = shift(), startDash = dash(), startHover = hover();
    while (elapsed < transitionDuration) {
        const float t = std::clamp(elapsed / transitionDuration, 0.0f, 1.0f);
        setAll(startSpeed + (targetSpeed - startSpeed) * t, startShift + (targetShift - startShift) * t,
               startDash + (targetDash - startDash) * t, startHover + (targetHover - startHover) * t);
        // Time counts fivefold, so a duration of 1 lasts about 0.2 seconds. With frames of 0.05
        // seconds, a speed going from 100 to 120 shows 100, 105, 110 and 115, and the loop ends.
        elapsed += 5 * deltaTime();
        co_await nextFrame();
    }
    // The loop stops before t reaches 1, so this write is what lands the bars exactly on the
    // target.
    setAll(targetSpeed, targetShift, targetDash, targetHover);
}

}  // namespace kv
