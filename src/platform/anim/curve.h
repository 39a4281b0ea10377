#pragma once
// Keyframed curves: a value over time, authored as keys with slopes, read back smoothly.
//
// Between two keys the curve is a cubic Hermite segment that leaves the left key with its out-slope
// and reaches the right key with its in-slope. Slopes are value per unit of time, so a key's slope
// means the same thing whatever the length of the segment it starts or ends. Before the first key
// and after the last the curve holds that key's value; an empty curve reads 0.
#include <initializer_list>
#include <vector>

namespace kv {

struct Keyframe {
    float time = 0;
    float value = 0;
    float inTangent = 0;   // slope arriving at this key from the left
    float outTangent = 0;  // slope leaving this key to the right; infinite: hold the value to the next key
};

class AnimationCurve {
public:
    AnimationCurve() = default;
    AnimationCurve(std::initializer_list<Keyframe> keys);

    // A straight line from (t0, v0) to (t1, v1).
    static AnimationCurve linear(float t0, float v0, float t1, float v1);
    // Starts and ends at rest (zero slopes): the smooth 3s^2 - 2s^3 ease between the two keys.
    static AnimationCurve easeInOut(float t0, float v0, float t1, float v1);
    // The same value from t0 to t1 (and, held, everywhere).
    static AnimationCurve constant(float t0, float t1, float value);

    float evaluate(float t) const;

    // Inserts after any key with the same time, so keys stay in time order. Returns the key's index.
    std::size_t addKey(const Keyframe& key);
    std::size_t addKey(float time, float value) { return addKey(Keyframe{time, value}); }
    void setKeys(std::vector<Keyframe> keys);
    void clear() { keys_.clear(); }

    const std::vector<Keyframe>& keys() const { return keys_; }
    std::size_t size() const { return keys_.size(); }
    bool empty() const { return keys_.empty(); }
    // Time of the first and last key; 0 for an empty curve.
    float startTime() const { return keys_.empty() ? 0.0f : keys_.front().time; }
    float endTime() const { return keys_.empty() ? 0.0f : keys_.back().time; }

private:
    std::vector<Keyframe> keys_;  // sorted by time; equal times keep the order they were added in
};

}  // namespace kv
