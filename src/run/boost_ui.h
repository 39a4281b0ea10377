#pragma once
// The boost charge: held and shown by a slider of the heads-up display.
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
};

}  // namespace kv
