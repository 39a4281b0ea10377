#pragma once
// The boost charge: held and shown by a slider of the heads-up display.
#include <cmath>

#include "platform/core/scene_object.h"
#include "platform/ui/controls.h"

namespace kv {

class BoostUI : public ComponentOf<BoostUI> {
public:
    Ref<Slider> boostSlider;

    float boostSliderValue() const { return boostSlider ? boostSlider->value() : 0.0f; }
    void setBoostSliderValue(float v) {
        if (boostSlider) boostSlider->setValue(v);
    }
    float boostSliderMax() const { return boostSlider ? boostSlider->maxValue() : 0.0f; }

    // The charge a run starts with: the vehicle's dash amount. A dash bought past the slider's top
    // raises the top to it, so the run holds, and refills up to, every level the garage sold; the
    // top never goes below the heads-up display's own, which every vehicle gets at the least.
    void startCharge(float dashAmount) {
        if (!boostSlider) return;
        if (std::isfinite(dashAmount) && dashAmount > boostSlider->maxValue())
            boostSlider->setRange(boostSlider->minValue(), dashAmount);
        boostSlider->setValue(dashAmount);
    }
};

}  // namespace kv
