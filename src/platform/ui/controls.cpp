/*
 * Behaviour of buttons, sliders and images: values are clamped before they are stored, and slider
 * listeners hear only real changes.
 */
#include "platform/ui/controls.h"

#include <algorithm>

namespace kv {

bool Button::click() {
    if (!canClick()) return false;
    if (clickObserver) clickObserver(*this);
    onClick.invoke();
    return true;
}

void Slider::setRange(float min, float max) {
    min_ = min;
    max_ = std::max(min, max);
    // Narrowing 0..1 to 0..0.5 moves a value of 0.8 to 0.5 and fires onValueChanged.
    setValue(value_);
}

void Slider::setValue(float v) {
    const float clamped = std::clamp(v, min_, max_);
    if (clamped == value_) return;
    value_ = clamped;
    onValueChanged.invoke(value_);
}

void Image::setFillAmount(float amount) {
    fill_ = std::clamp(amount, 0.0f, 1.0f);
}

}  // namespace kv
