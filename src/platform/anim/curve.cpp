/*
 * Samples a value over time from a sorted list of keys, with cubic Hermite interpolation between
 * neighbouring keys. The constructor, addKey() and setKeys() each leave keys_ ordered by time,
 * equal times in the order given. evaluate() relies on that order, since it finds its segment by
 * binary search.
 */
#include "platform/anim/curve.h"

#include <algorithm>
#include <cmath>

namespace kv {

AnimationCurve::AnimationCurve(std::initializer_list<Keyframe> keys) : keys_(keys) {
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

AnimationCurve AnimationCurve::linear(float t0, float v0, float t1, float v1) {
    // With the chord's slope on both keys the cubic collapses to a straight line: from (0, 0) to
    // (2, 10) the slope is 5 and evaluate(0.5) gives 2.5. Equal times take slope 0 instead of
    // dividing by zero.
    const float slope = t1 != t0 ? (v1 - v0) / (t1 - t0) : 0.0f;
    return AnimationCurve{{t0, v0, slope, slope}, {t1, v1, slope, slope}};
}

AnimationCurve AnimationCurve::easeInOut(float t0, float v0, float t1, float v1) {
    return AnimationCurve{{t0, v0}, {t1, v1}};
}

AnimationCurve AnimationCurve::constant(float t0, float t1, float value) {
    return AnimationCurve{{t0, value}, {t1, value}};
}

std::size_t AnimationCurve::addKey(const Keyframe& key) {
    auto at = std::upper_bound(keys_.begin(), keys_.end(), key.time,
                               [](float t, const Keyframe& k) { return t < k.time; });
    at = keys_.insert(at, key);
    return static_cast<std::size_t>(at - keys_.begin());
}

void AnimationCurve::setKeys(std::vector<Keyframe> keys) {
    keys_ = std::move(keys);
    std::stable_sort(keys_.begin(), keys_.end(),
                     [](const Keyframe& a, const Keyframe& b) { return a.time < b.time; });
}

float AnimationCurve::evaluate(float t) const {
    if (keys_.empty()) return 0.0f;
    if (!(t > keys_.front().time)) return keys_.front().value;  // also catches NaN
    if (t >= keys_.back().time) return keys_.back().value;
    // First key strictly after t; the one before it starts the segment, so the segment is never empty.
    auto right = std::upper_bound(keys_.begin(), keys_.end(), t,
                                  [](float x, const Keyframe& k) { return x < k.time; });
    // The checks above leave t strictly between the first and last key, so right is neither
    // begin() nor end().
    const Keyframe& k1 = *right;
    const Keyframe& k0 = *(right - 1);
    if (std::isinf(k0.outTangent) || std::isinf(k1.inTangent)) return k0.value;  // a step

    const float span = k1.time - k0.time;
    const float s = (t - k0.time) / span;
    const float s2 = s * s;
    const float s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1;
    const float h10 = s3 - 2 * s2 + s;
    const float h01 = -2 * s3 + 3 * s2;
    const float h11 = s3 - s2;
    // s runs from 0 to 1 while slopes are per unit of time, hence the factor span.
    return h00 * k0.value + h10 * span * k0.outTangent + h01 * k1.value + h11 * span * k1.inTangent;
}

}  // namespace kv
