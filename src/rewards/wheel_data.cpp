/*
 * Reads the reward wheel's settings from JSON into a WheelData and checks each figure before it is
 * used. A missing or malformed section list gives up the whole file for the built-in wheel, while
 * a fault further in costs just the field or curve concerned and is reported with what is used in
 * its place. loadWheelData drives the work: the small readers below it either fill their target or
 * leave it as it was, so defaults have to be in place before they are called. The built-in wheel
 * is both the full replacement and the source of the prize curves and scale that a file leaves
 * out.
 */
#include "rewards/wheel_data.h"

#include <cmath>

#include "platform/core/assets.h"
#include "platform/core/json_asset.h"

namespace kv {
namespace {

using nlohmann::json;

AnimationCurve curveOf(std::initializer_list<Keyframe> keys) {
    return AnimationCurve(keys);
}

// The type test has to come first: asking a JSON text or list for a double throws.
bool finite(const json& v) {
    return v.is_number() && std::isfinite(v.get<double>());
}

// A curve's times, values and slopes are fractions and small factors: a figure past a million is no
// curve, and one past float range would turn into infinity and the wheel's angle into NaN.
constexpr double maxCurveFigure = 1e6;

// Compared as a double, before the narrowing to float: 1e300 is finite here and passes the first
// test, but is turned away by the limit.
bool curveFigure(const json& v) {
    return finite(v) && std::fabs(v.get<double>()) <= maxCurveFigure;
}

// [time, value] or [time, value, inSlope, outSlope] per key, keys in any order.
std::optional<AnimationCurve> readCurve(const json& v, const std::string& field, const AssetReport& report) {
    AnimationCurve curve;
    // An empty list counts as a fault, so a curve that is returned has at least one key. From here
    // `ok` carries the verdict: the first bad key or figure ends both loops, and the keys gathered
    // so far are dropped.
    bool ok = v.is_array() && !v.empty();
    for (std::size_t i = 0; ok && i < v.size(); ++i) {
        const json& k = v[i];
        ok = k.is_array() && (k.size() == 2 || k.size() == 4);
        for (std::size_t j = 0; ok && j < k.size(); ++j) ok = curveFigure(k[j]);
        if (!ok) break;
        // A key of two figures leaves the slopes at Keyframe's own defaults; a key of four
        // overwrites both. Three figures are refused above, since one slope alone would be
        // ambiguous.
        Keyframe key{k[0].get<float>(), k[1].get<float>()};
        if (k.size() == 4) {
            key.inTangent = k[2].get<float>();
            key.outTangent = k[3].get<float>();
        }
        curve.addKey(key);
    }
    if (!ok) {
        report.problem(
            quotedField(field) +
            " must be a list of keys [time, value] or [time, value, inSlope, outSlope], each figure within "
            "1000000 of 0 (found " +
            shortDump(v) + ")");
        return std::nullopt;
    }
    return curve;
}

// `out` must already hold the curve to fall back on, as it is written only on success. A bad curve
// gives two reports: readCurve names the fault, then this one says what is used instead.
void readCurveField(const json& root, const char* key, std::optional<AnimationCurve>& out,
                    const AssetReport& report) {
    if (!root.contains(key)) return;  // absent: the curve given stays
    if (auto c = readCurve(root[key], key, report)) {
        out = std::move(c);
    } else {
        report.problem(quotedField(key) + ": using the built-in curve");
    }
}

// Takes whole JSON integers only, so 5 is accepted while 5.0 and 61 are reported. On a fault `out`
// keeps the caller's value, which the message quotes.
void readSpinTime(const json& root, const char* key, int& out, const AssetReport& report) {
    if (!root.contains(key)) return;
    const json& v = root[key];
    if (v.is_number_integer() && v.get<long long>() >= 1 && v.get<long long>() <= 60) {
        out = v.get<int>();
        return;
    }
    report.problem(quotedField(key) + " must be whole seconds from 1 to 60 (found " + shortDump(v) +
                   "); using " + std::to_string(out));
}

// Returns a section whatever it is given, so entry i of the file stays section i of the wheel even
// when it is faulty. Each field is judged alone: a bad colour does not cost the section its prize.
WheelSectionData readSection(const json& s, const std::string& field, const AssetReport& report) {
    WheelSectionData d;
    if (!s.is_object()) {
        report.problem(quotedField(field) + " must be an object (found " + shortDump(s) +
                       "); using a section of nothing");
        return d;
    }
    if (s.contains("type")) {
        const json& t = s["type"];
        bool known = false;
        // The text is matched against the names itemTypeName gives, so the match is exact,
        // capitals included. Without a match `d.type` keeps its default.
        for (ITEM_TYPES type : {ITEM_TYPES::None, ITEM_TYPES::Gem, ITEM_TYPES::Gear, ITEM_TYPES::Vehicle})
            if (t.is_string() && t.get<std::string>() == itemTypeName(type)) d.type = type, known = true;
        if (!known)
            report.problem(quotedField(field + ".type") + " must be None, Gem, Gear or Vehicle (found " +
                           shortDump(t) + "); using None");
    }
    if (s.contains("value")) {
        const json& v = s["value"];
        if (v.is_number_integer() && v.get<long long>() >= 0 && v.get<long long>() <= 1000000)
            d.value = v.get<int>();
        else
            report.problem(quotedField(field + ".value") +
                           " must be a whole amount from 0 to 1000000 (found " + shortDump(v) + "); using 1");
    }
    if (s.contains("dropChance")) {
        const json& v = s["dropChance"];
        // Unlike the prize amount, a weight may be a fraction: 0.5 passes, and so do both ends, 0
        // and 99.
        if (finite(v) && v.get<double>() >= 0 && v.get<double>() <= 99)
            d.dropChance = v.get<float>();
        else
            report.problem(quotedField(field + ".dropChance") + " must be a weight from 0 to 99 (found " +
                           shortDump(v) + "); using 1");
    }
    // Both texts share one check: each key is paired with the address of the member it fills. An
    // empty text is accepted as a value.
    for (auto [key, out] : {std::pair<const char*, std::string*>{"prefix", &d.prefix}, {"affix", &d.affix}}) {
        if (!s.contains(key)) continue;
        if (s[key].is_string())
            *out = s[key].get<std::string>();
        else
            report.problem(quotedField(field + "." + key) + " must be a text (found " + shortDump(s[key]) +
                           "); using \"" + *out + "\"");
    }
    if (s.contains("color")) {
        const json& c = s["color"];
        // The shape is settled before a component is read. Alpha may be left out: [1, 0.5, 0] is
        // stored with an alpha of 1.
        bool ok = c.is_array() && (c.size() == 3 || c.size() == 4);
        for (std::size_t i = 0; ok && i < c.size(); ++i)
            ok = finite(c[i]) && c[i].get<double>() >= 0 && c[i].get<double>() <= 1;
        if (ok)
            d.color = {c[0].get<float>(), c[1].get<float>(), c[2].get<float>(),
                       c.size() == 4 ? c[3].get<float>() : 1.0f};
        else
            report.problem(quotedField(field + ".color") + " must be [r, g, b] in 0..1 (found " +
                           shortDump(c) + "); using grey");
    }
    return d;
}

}  // namespace

// Built once, on the first call, and kept for the rest of the run, so the reference stays valid.
// loadWheelData hands out copies of it.
const WheelData& builtInWheelData() {
    static const WheelData data = [] {
        WheelData d;
        // Eight sections; the vehicle is the rare one (1 in 97), big gem prizes rarer than small ones.
        d.sections = {
            {ITEM_TYPES::Gem, 50, 20, "x", "", {0.98f, 0.36f, 0.22f, 1.0f}},
            {ITEM_TYPES::Gear, 2, 16, "x", "", {0.13f, 0.55f, 0.95f, 1.0f}},
            {ITEM_TYPES::Gem, 100, 12, "x", "", {0.99f, 0.72f, 0.16f, 1.0f}},
            {ITEM_TYPES::None, 0, 14, "x", "", {0.35f, 0.38f, 0.48f, 1.0f}},
            {ITEM_TYPES::Gem, 25, 22, "x", "", {0.3f, 0.78f, 0.42f, 1.0f}},
            {ITEM_TYPES::Gear, 5, 8, "x", "", {0.9f, 0.3f, 0.58f, 1.0f}},
            {ITEM_TYPES::Vehicle, 1, 1, "x", "", {0.62f, 0.42f, 0.98f, 1.0f}},
            {ITEM_TYPES::Gem, 250, 4, "x", "", {0.18f, 0.78f, 0.85f, 1.0f}},
        };
        // Two ways of stopping, so spins differ: a long glide, and a quick turn that creeps to its end.
        d.spinCurves = {
            curveOf({{0.0f, 0.0f, 0.0f, 2.2f}, {0.55f, 0.86f, 0.7f, 0.7f}, {1.0f, 1.0f, 0.0f, 0.0f}}),
            curveOf({{0.0f, 0.0f, 0.0f, 3.0f},
                     {0.35f, 0.78f, 0.9f, 0.9f},
                     {0.8f, 0.985f, 0.08f, 0.08f},
                     {1.0f, 1.0f, 0.0f, 0.0f}})};
        // The prize overshoots its place a little and settles; it grows to its size and a bit past it.
        d.rewardCurve =
            curveOf({{0.0f, 0.0f, 0.0f, 3.0f}, {0.6f, 1.12f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}});
        d.rewardScaleCurve =
            curveOf({{0.0f, 0.0f, 0.0f, 0.0f}, {0.7f, 1.1f, 0.0f, 0.0f}, {1.0f, 1.0f, 0.0f, 0.0f}});
        d.rewardScale = 1.4f;
        return d;
    }();
    return data;
}

WheelData loadWheelData(const std::filesystem::path& file) {
    const AssetReport report(file);
    const std::string builtIn = "using the built-in wheel";
    const std::optional<json> root = readJsonObject(file, report, builtIn);
    if (!root) return builtInWheelData();
    const auto sections = root->find("sections");
    // The test for a missing key must stay first, as the later ones dereference the iterator. The
    // size limit also bounds the loop below.
    if (sections == root->end() || !sections->is_array() || sections->empty() ||
        sections->size() > maxWheelSections) {
        report.problem(quotedField("sections") + " must be a list of 1 to " +
                       std::to_string(maxWheelSections) + " sections (found " +
                       (sections == root->end() ? "nothing" : shortDump(*sections)) + "); " + builtIn);
        return builtInWheelData();
    }
    WheelData d;
    for (std::size_t i = 0; i < sections->size(); ++i)
        d.sections.push_back(readSection((*sections)[i], "sections[" + std::to_string(i) + "]", report));
    // The presence test matters: `root` is const, and indexing a const JSON object by an absent
    // key is undefined. Comparing a value of another type with a text is merely false, so a number
    // ends in the report.
    if (root->contains("spinDirection")) {
        const json& v = (*root)["spinDirection"];
        if (v == "Clockwise" || v == "CounterClockwise")
            d.spinDirection = v == "Clockwise" ? SPIN_DIRECTION::Clockwise : SPIN_DIRECTION::CounterClockwise;
        else
            report.problem(quotedField("spinDirection") + " must be Clockwise or CounterClockwise (found " +
                           shortDump(v) + "); using Clockwise");
    }
    readSpinTime(*root, "minSpinTime", d.minSpinTime, report);
    readSpinTime(*root, "maxSpinTime", d.maxSpinTime, report);
    if (root->contains("spinCurves")) {
        const json& list = (*root)["spinCurves"];
        if (!list.is_array()) {
            report.problem(quotedField("spinCurves") + " must be a list of curves (found " + shortDump(list) +
                           "); the wheel makes a sample curve");
        } else {
            // A faulty curve is skipped and the rest kept: of three curves with a bad second one,
            // two remain, and the third moves up to index 1.
            for (std::size_t i = 0; i < list.size(); ++i)
                if (auto c = readCurve(list[i], "spinCurves[" + std::to_string(i) + "]", report))
                    d.spinCurves.push_back(std::move(*c));
        }
    }
    // Copied in before the file's own curves are read, because readCurveField leaves its target
    // alone when the key is absent or bad.
    const WheelData& fallback = builtInWheelData();
    d.rewardCurve = fallback.rewardCurve;
    d.rewardScaleCurve = fallback.rewardScaleCurve;
    readCurveField(*root, "rewardCurve", d.rewardCurve, report);
    readCurveField(*root, "rewardScaleCurve", d.rewardScaleCurve, report);
    d.rewardScale = fallback.rewardScale;
    if (root->contains("rewardScale")) {
        const json& v = (*root)["rewardScale"];
        // Zero is allowed, and so are fractions; a figure outside 0 to 10 leaves the built-in
        // scale set just above.
        if (finite(v) && v.get<double>() >= 0 && v.get<double>() <= 10)
            d.rewardScale = v.get<float>();
        else
            report.problem(quotedField("rewardScale") + " must be a number from 0 to 10 (found " +
                           shortDump(v) + "); using the built-in scale");
    }
    return d;
}

// Nothing is cached: each call reads and checks the file again.
WheelData loadWheelData() {
    return loadWheelData(assetPath("data/wheel.json"));
}

}  // namespace kv
