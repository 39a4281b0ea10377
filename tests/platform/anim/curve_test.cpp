// Keyframed curves: Hermite segments between keys, held ends, slopes measured per unit of time.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/anim/curve.h"

namespace kv {
namespace {

TEST(AnimationCurve, EmptyReadsZeroAndOneKeyIsConstant) {
    EXPECT_EQ(AnimationCurve().evaluate(0.3f), 0.0f);
    const AnimationCurve one{{2.0f, 7.5f, 3.0f, -4.0f}};
    for (float t : {-100.0f, 0.0f, 2.0f, 2.5f, 1e6f}) EXPECT_EQ(one.evaluate(t), 7.5f) << "t=" << t;
}

TEST(AnimationCurve, PassesThroughEveryKeyAndHoldsOutsideThem) {
    // Steep, uneven slopes and uneven spacing: a segment that overshoots must still land on its keys.
    const AnimationCurve c{{0.5f, 1.0f, 9.0f, -6.0f}, {1.0f, -2.0f, 4.0f, 8.0f}, {3.5f, 5.0f, -3.0f, 2.0f}};
    for (const Keyframe& k : c.keys()) EXPECT_FLOAT_EQ(c.evaluate(k.time), k.value) << "key at " << k.time;
    EXPECT_EQ(c.evaluate(0.0f), 1.0f);
    EXPECT_EQ(c.evaluate(-5.0f), 1.0f);
    EXPECT_EQ(c.evaluate(3.6f), 5.0f);
    EXPECT_EQ(c.evaluate(50.0f), 5.0f);
}

// At the middle of a segment the Hermite form is (v0 + v1) / 2 + span * (out0 - in1) / 8.
TEST(AnimationCurve, MidpointFollowsTheSlopesScaledBySegmentLength) {
    struct Case {
        float t0, v0, out0, t1, v1, in1, expected;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 1, 0, 0.5f},      // ease in and out
        {0, 0, 2, 2, 1, 0, 1.0f},      // slope 2 over a span of 2
        {3, 0, 1, 7, 0, -1, 1.0f},     // a hump of span 4, away from time 0
        {0, 4, -8, 0.5f, 4, 8, 3.0f},  // a dip over a short span
        {10, 2, 0, 12, 6, 4, 3.0f},    // arrives steeply: slope 4 over a span of 2 pulls the middle down
    };
    for (const Case& k : cases) {
        const AnimationCurve c{{k.t0, k.v0, 0, k.out0}, {k.t1, k.v1, k.in1, 0}};
        EXPECT_NEAR(c.evaluate((k.t0 + k.t1) / 2), k.expected, 1e-5f)
            << "segment " << k.t0 << ".." << k.t1 << " slopes " << k.out0 << ", " << k.in1;
    }
}

// The slope leaving a key is its outTangent and the slope arriving is the next key's inTangent,
// whatever the segment's length.
TEST(AnimationCurve, SlopesAtTheKeysAreTheTangents) {
    for (float span : {0.25f, 1.0f, 6.0f}) {
        const AnimationCurve c{{1.0f, 2.0f, 0.0f, 3.0f}, {1.0f + span, 0.5f, -2.0f, 0.0f}};
        // Second-order one-sided differences: the curve is held beyond its keys.
        const float h = span * 1e-2f, t0 = 1.0f, t1 = 1.0f + span;
        const float out = (-3 * c.evaluate(t0) + 4 * c.evaluate(t0 + h) - c.evaluate(t0 + 2 * h)) / (2 * h);
        const float in = (3 * c.evaluate(t1) - 4 * c.evaluate(t1 - h) + c.evaluate(t1 - 2 * h)) / (2 * h);
        EXPECT_NEAR(out, 3.0f, 0.01f) << "span " << span;
        EXPECT_NEAR(in, -2.0f, 0.01f) << "span " << span;
    }
}

TEST(AnimationCurve, HelpersGiveLineEaseAndConstant) {
    const AnimationCurve line = AnimationCurve::linear(2, -1, 6, 7);
    for (float t : {2.0f, 3.0f, 4.5f, 6.0f}) EXPECT_NEAR(line.evaluate(t), -1 + 2 * (t - 2), 1e-5f) << t;

    // The ease the reward wheel falls back on: 3s^2 - 2s^3 from 0 to 1.
    const AnimationCurve ease = AnimationCurve::easeInOut(0, 0, 1, 1);
    for (float s : {0.1f, 0.25f, 0.5f, 0.8f})
        EXPECT_NEAR(ease.evaluate(s), 3 * s * s - 2 * s * s * s, 1e-6f) << s;
    EXPECT_EQ(ease.evaluate(-1), 0.0f);
    EXPECT_EQ(ease.evaluate(2), 1.0f);

    const AnimationCurve flat = AnimationCurve::constant(0, 3, 4.25f);
    for (float t : {-1.0f, 0.0f, 1.3f, 3.0f, 9.0f}) EXPECT_EQ(flat.evaluate(t), 4.25f);
    EXPECT_EQ(flat.endTime(), 3.0f);
}

TEST(AnimationCurve, KeysAddedOutOfOrderAreKeptSorted) {
    AnimationCurve c;
    c.addKey(2, 20);
    c.addKey(0, 0);
    EXPECT_EQ(c.addKey(1, 10), 1u);
    c.setKeys({{5, 1}, {4, 2}});
    c.addKey(4.5f, 3);
    ASSERT_EQ(c.size(), 3u);
    EXPECT_EQ(c.keys()[0].time, 4.0f);
    EXPECT_EQ(c.keys()[1].time, 4.5f);
    EXPECT_EQ(c.keys()[2].time, 5.0f);
    EXPECT_EQ(c.startTime(), 4.0f);
    EXPECT_FLOAT_EQ(c.evaluate(4.5f), 3.0f);
}

TEST(AnimationCurve, InfiniteTangentHoldsTheValueToTheNextKey) {
    const float inf = std::numeric_limits<float>::infinity();
    const AnimationCurve steps{{0, 1, 0, inf}, {1, 5, 0, 0}};
    EXPECT_EQ(steps.evaluate(0.5f), 1.0f);
    EXPECT_EQ(steps.evaluate(0.999f), 1.0f);
    EXPECT_EQ(steps.evaluate(1.0f), 5.0f);
}

}  // namespace
}  // namespace kv
