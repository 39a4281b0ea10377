// The wheel's data asset: the shipped file is the game's own wheel, and a bad file or field is named
// in the log and replaced by its default.
#include <gtest/gtest.h>

#include "platform/core/assets.h"
#include "platform/core/log.h"
#include "rewards/wheel_data.h"
#include "support/run_game.h"

namespace kv {
namespace {

// The assertion on the size leaves this helper before the loop could read past the shorter curve;
// the calling test carries on.
void expectSameCurve(const AnimationCurve& a, const AnimationCurve& b) {
    ASSERT_EQ(a.size(), b.size());
    for (std::size_t i = 0; i < a.size(); ++i) {
        EXPECT_FLOAT_EQ(a.keys()[i].time, b.keys()[i].time);
        EXPECT_FLOAT_EQ(a.keys()[i].value, b.keys()[i].value);
        EXPECT_FLOAT_EQ(a.keys()[i].inTangent, b.keys()[i].inTangent);
        EXPECT_FLOAT_EQ(a.keys()[i].outTangent, b.keys()[i].outTangent);
    }
}

TEST(WheelDataTest, TheShippedFileIsTheBuiltInWheel) {
    LogCapture log;
    const WheelData file = loadWheelData(assetPath("data/wheel.json"));
    // The message is built only when the check fails, so front() is not called on an empty log.
    EXPECT_TRUE(log.entries().empty()) << log.entries().front().text;
    const WheelData& own = builtInWheelData();
    // Asserted, not just expected, because the loop indexes both lists by the built-in one's size.
    ASSERT_EQ(file.sections.size(), own.sections.size());
    for (std::size_t i = 0; i < own.sections.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(file.sections[i].type, own.sections[i].type);
        EXPECT_EQ(file.sections[i].value, own.sections[i].value);
        EXPECT_FLOAT_EQ(file.sections[i].dropChance, own.sections[i].dropChance);
        EXPECT_EQ(file.sections[i].prefix, own.sections[i].prefix);
        EXPECT_EQ(file.sections[i].color, own.sections[i].color);
    }
    // The loop below relies on this too, since it reads the file's curves at the built-in wheel's
    // indices.
    ASSERT_EQ(file.spinCurves.size(), 2u) << "spins differ: at least two curves";
    for (std::size_t i = 0; i < own.spinCurves.size(); ++i)
        expectSameCurve(file.spinCurves[i], own.spinCurves[i]);
    // Both reward curves are optional in the data, so the shipped file has to provide them before
    // they can be compared.
    expectSameCurve(*file.rewardCurve, *own.rewardCurve);
    expectSameCurve(*file.rewardScaleCurve, *own.rewardScaleCurve);
    EXPECT_EQ(file.minSpinTime, own.minSpinTime);
    EXPECT_EQ(file.maxSpinTime, own.maxSpinTime);
    EXPECT_FLOAT_EQ(file.rewardScale, own.rewardScale);
    // Drop chances are weights that need not add up to 1, so a share is a weight over the total.
    // With a total of 50, the vehicles together would have to stay below 1.
    float vehicle = 0, total = 0;
    for (const WheelSectionData& s : own.sections) {
        total += s.dropChance;
        if (s.type == ITEM_TYPES::Vehicle) vehicle += s.dropChance;
    }
    EXPECT_GT(vehicle, 0.0f);
    EXPECT_LT(vehicle / total, 0.02f) << "the vehicle is the rare prize";
}

TEST(WheelDataTest, BadFieldsAreNamedAndGetTheirDefault) {
    // Valid sections for the cases that test another field, so that the sections themselves give
    // no cause for a warning.
    const std::string two = R"([{"type": "Gem", "value": 5}, {"type": "Gear", "value": 2}])";
    // `field` is a piece of text the log must contain, and `check` looks at what the loader
    // returned in spite of the fault.
    struct Case {
        std::string json;
        std::string field;  // named in the warning
        std::function<void(const WheelData&)> check;
    };
    const Case cases[] = {
        {"{ not json", "malformed JSON", [](const WheelData& d) { EXPECT_EQ(d.sections.size(), 8u); }},
        {R"({"sections": []})", "field \"sections\"",
         [](const WheelData& d) { EXPECT_EQ(d.sections.size(), 8u); }},
        {R"({"sections": [{"type": "Diamond", "value": 5}, {"type": "Gem"}]})", "field \"sections[0].type\"",
         [](const WheelData& d) {
             // A section with an unknown type stays in its place as None, and its neighbour is
             // untouched. Only a file without usable sections falls back to the eight built-in
             // ones.
             ASSERT_EQ(d.sections.size(), 2u);
             EXPECT_EQ(d.sections[0].type, ITEM_TYPES::None);
             EXPECT_EQ(d.sections[1].type, ITEM_TYPES::Gem);
         }},
        {R"({"sections": [{"type": "Gem", "dropChance": -3}, {"dropChance": 2}]})",
         "field \"sections[0].dropChance\"",
         [](const WheelData& d) {
             // The negative chance becomes the default 1, while the 2 given in the next section is
             // kept.
             EXPECT_FLOAT_EQ(d.sections[0].dropChance, 1.0f);
             EXPECT_FLOAT_EQ(d.sections[1].dropChance, 2.0f);
         }},
        {R"({"sections": )" + two + R"(, "spinCurves": [[[0, 0], ["a", 1]], [[0, 0], [1, 1]]]})",
         "field \"spinCurves[0]\"",
         [](const WheelData& d) {
             ASSERT_EQ(d.spinCurves.size(), 1u) << "the bad curve is left out, the good one kept";
             // The surviving curve runs from (0, 0) to (1, 1), so a value of 1 at time 1 shows
             // that the right one was kept.
             EXPECT_FLOAT_EQ(d.spinCurves[0].evaluate(1.0f), 1.0f);
         }},
        {R"({"sections": )" + two + R"(, "minSpinTime": 0, "spinDirection": "Sideways"})",
         "field \"minSpinTime\"",
         [](const WheelData& d) {
             // Zero is refused as a spin time and becomes 3. The unknown direction in the same
             // file gets its default as well: one bad field does not stop the others from being
             // handled.
             EXPECT_EQ(d.minSpinTime, 3);
             EXPECT_EQ(d.spinDirection, SPIN_DIRECTION::Clockwise);
         }},
        {R"({"sections": )" + two + R"(, "rewardCurve": 7, "sections2": 1})", "field \"rewardCurve\"",
         [](const WheelData& d) { expectSameCurve(*d.rewardCurve, *builtInWheelData().rewardCurve); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        const auto file = test::writeFile("wheel.json", c.json);
        // A new capture for each case, so a warning from an earlier file cannot satisfy this one.
        LogCapture log;
        const WheelData d = loadWheelData(file);
        // Stops here on an empty log, because the message further down reads its first entry.
        ASSERT_FALSE(log.entries().empty());
        EXPECT_TRUE(log.contains(file.string() + ": ")) << "the file is named";
        EXPECT_TRUE(log.contains(c.field)) << log.entries().front().text;
        c.check(d);
    }
    // Curves and times left out: no curve (the wheel makes its sample one), the default times.
    LogCapture log;
    const WheelData d = loadWheelData(test::writeFile("wheel.json", R"({"sections": )" + two + "}"));
    // Leaving a field out is allowed and stays silent; a warning is for a field that is present
    // but wrong.
    EXPECT_TRUE(log.entries().empty());
    EXPECT_TRUE(d.spinCurves.empty());
    EXPECT_EQ(d.maxSpinTime, 4);
}

}  // namespace
}  // namespace kv
