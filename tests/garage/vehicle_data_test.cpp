/*
 * Checks how the vehicle catalogue and the upgrade rates are read from JSON, what replaces a bad
 * value, and how a level of upgrade changes a stat. The table-driven tests write one faulty file
 * into a folder of their own, load it while a LogCapture is listening, and compare both the single
 * warning and the resulting data. Further tests cover the shipped files, the names and models of
 * vehicles, and the order in which the assets folder is chosen. That folder depends on an
 * environment variable and on a setting that outlives a test, so tests that change either must put
 * it back.
 */
#include "garage/vehicle_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/core/assets.h"
#include "platform/core/log.h"

namespace kv {
namespace {

namespace fs = std::filesystem;

// A fresh folder per test (ctest may run tests side by side), removed afterwards.
class VehicleDataTest : public ::testing::Test {
protected:
    // The process id and the full test name keep folders apart. Parameterised tests have slashes
    // in their names, which would make nested folders, so they become underscores. A folder left
    // over from an earlier process with the same id is cleared first.
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        dir_ = fs::temp_directory_path() / ("kv_vehicle_data_" + std::to_string(::getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Creates the parent folders too, so a name such as "data/vehicle_upgrade_rates.json" lays out
    // a small assets folder under dir_.
    fs::path write(const std::string& name, const std::string& content) const {
        const fs::path file = dir_ / name;
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        return file;
    }

    fs::path dir_;
};

// Sets or clears an environment variable for one test and puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied before the variable changes, because the pointer from getenv may
        // not outlast setenv. It stays empty if the variable was unset, which is not the same as
        // set to an empty text.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Runs at the end of the scope, also when a fatal assertion leaves the test early. A variable
    // that did not exist before is removed again.
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive this object; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// The bar maxima are the same whatever the file holds, so the good and the bad catalogues are all
// checked against these numbers.
void expectBarMaxima(const VehicleBaseStats& stats) {
    EXPECT_EQ(stats.maxSpeed, 200);
    EXPECT_EQ(stats.laneShiftSpeed, 10);
    EXPECT_EQ(stats.dashAmount, 12);
    EXPECT_EQ(stats.hoverStrength, 12);
}

// Exactly one warning, naming the file and carrying every expected fragment (field, default used).
void expectOneWarning(const LogCapture& capture, const std::string& fileName,
                      const std::vector<std::string>& fragments) {
    // A second warning for the same fault fails here just as silence does. ASSERT is needed
    // because the next line reads the first entry.
    ASSERT_EQ(capture.entries().size(), 1u) << "expected exactly one log line";
    const LogEntry& line = capture.entries()[0];
    EXPECT_EQ(line.level, LogLevel::Warning) << line.text;
    EXPECT_NE(line.text.find(fileName), std::string::npos) << line.text;
    for (const std::string& fragment : fragments)
        EXPECT_NE(line.text.find(fragment), std::string::npos)
            << "missing \"" << fragment << "\" in: " << line.text;
}

// ---------------------------------------------------------------------------------------------------------
// The catalogue

const VehicleStats VEHICLE_A{500, 60, 4, 2, 2};
// The values stand in the order price, maxSpeed, laneShiftSpeed, dashAmount, hoverStrength. Name
// and model are left empty, which the loader accepts without a warning.
const VehicleStats VEHICLE_B{2500, 75, 5, 3, 3};
const VehicleStats VEHICLE_C{6000, 90, 6, 4, 4};

using nlohmann::json;

// Writes the five numbers only and leaves out name and model, so a case that is about them adds
// the key itself.
json entryOf(const VehicleStats& v) {
    return {{"price", v.price},
            {"maxSpeed", v.maxSpeed},
            {"laneShiftSpeed", v.laneShiftSpeed},
            {"dashAmount", v.dashAmount},
            {"hoverStrength", v.hoverStrength}};
}
// Replaces the key or adds it if the entry lacks it, with a value of whatever JSON type, which is
// how wrong types get into the tables.
json with(const VehicleStats& v, const char* key, json value) {
    json entry = entryOf(v);
    entry[key] = std::move(value);
    return entry;
}
// Leaves the other four fields sound, so the missing one is the only cause for a warning.
json without(const VehicleStats& v, const char* key) {
    json entry = entryOf(v);
    entry.erase(key);
    return entry;
}
// Wraps the entries as the loader expects them. Entries are plain JSON, so something that is not
// an object, such as 7, can take a place in the list.
std::string catalogue(const std::vector<json>& entries) {
    return json{{"vehicleStats", entries}}.dump();
}

struct BadBaseStatsCase {
    const char* name;
    // Holding an empty text is a case of its own: the file exists and is malformed, while nothing
    // here means that it is missing.
    std::optional<std::string> content;                  // nothing: the file does not exist
    std::vector<std::string> fragments;                  // in the single log line besides the file name
    std::optional<std::vector<VehicleStats>> catalogue;  // nothing: the built-in catalogue
};

// The damage sets how much is replaced. An unreadable file or list gives the whole built-in
// catalogue, an entry that is not an object becomes a new entry, and a bad field changes only
// itself. Each case holds exactly one fault, since the test accepts exactly one log line.
std::vector<BadBaseStatsCase> badBaseStatsCases() {
    // A new entry costs 1000 and has 1 in every stat. It takes the place of the 7 in
    // "EntryNotObject", so the vehicle after it keeps its index.
    const VehicleStats fresh{};
    const json a = entryOf(VEHICLE_A);
    const json b = entryOf(VEHICLE_B);
    const std::string builtIn = "built-in catalogue";
    const std::string negative = "non-negative integer";
    // Some cases traced: 3000000000 is valid JSON but above 2147483647, the largest 32-bit int, so
    // the price falls back to 1000. 60.5 is not rounded but replaced by 1. A bad name or model is
    // dropped and the vehicle stays. Of two vehicles named "Twin" the first keeps the name, and
    // the one at index 1 becomes "Vehicle 2".
    return {
        {"MissingFile", std::nullopt, {"missing", builtIn, "4 vehicles"}, std::nullopt},
        {"EmptyFile", "", {"malformed JSON", builtIn}, std::nullopt},
        {"MalformedJson", R"({"vehicleStats": [)" + a.dump(), {"malformed JSON", builtIn}, std::nullopt},
        {"TopLevelNotObject", json::array({a}).dump(), {"top level", builtIn}, std::nullopt},
        {"ListAbsent",
         json{{"vehicles", json::array({a})}}.dump(),
         {"\"vehicleStats\"", "missing", builtIn},
         std::nullopt},
        {"ListNotArray",
         json{{"vehicleStats", a}}.dump(),
         {"\"vehicleStats\"", "list", builtIn},
         std::nullopt},
        {"EntryNotObject",
         catalogue({a, 7, b}),
         {"\"vehicleStats[1]\"", "object", "price 1000", "all stats 1"},
         std::vector{VEHICLE_A, fresh, VEHICLE_B}},
        {"PriceIsString",
         catalogue({with(VEHICLE_A, "price", "500")}),
         {"\"vehicleStats[0].price\"", negative, "using 1000"},
         std::vector{VehicleStats{1000, 60, 4, 2, 2}}},
        {"PriceNegative",
         catalogue({a, with(VEHICLE_B, "price", -2500)}),
         {"\"vehicleStats[1].price\"", negative, "using 1000"},
         std::vector{VEHICLE_A, VehicleStats{1000, 75, 5, 3, 3}}},
        {"PriceBeyondInt",
         catalogue({with(VEHICLE_A, "price", 3000000000u)}),
         {"\"vehicleStats[0].price\"", "using 1000"},
         std::vector{VehicleStats{1000, 60, 4, 2, 2}}},
        {"MaxSpeedFractional",
         catalogue({with(VEHICLE_A, "maxSpeed", 60.5)}),
         {"\"vehicleStats[0].maxSpeed\"", negative, "using 1"},
         std::vector{VehicleStats{500, 1, 4, 2, 2}}},
        {"LaneShiftSpeedAbsent",
         catalogue({a, without(VEHICLE_B, "laneShiftSpeed")}),
         {"\"vehicleStats[1].laneShiftSpeed\"", "missing", "using 1"},
         std::vector{VEHICLE_A, VehicleStats{2500, 75, 1, 3, 3}}},
        {"DashAmountIsBool",
         catalogue({with(VEHICLE_A, "dashAmount", true)}),
         {"\"vehicleStats[0].dashAmount\"", negative, "using 1"},
         std::vector{VehicleStats{500, 60, 4, 1, 2}}},
        {"HoverStrengthNegative",
         catalogue({a, b, with(VEHICLE_C, "hoverStrength", -4)}),
         {"\"vehicleStats[2].hoverStrength\"", negative, "using 1"},
         std::vector{VEHICLE_A, VEHICLE_B, VehicleStats{6000, 90, 6, 4, 1}}},
        {"NameNotText",
         catalogue({with(VEHICLE_A, "name", 5)}),
         {"\"vehicleStats[0].name\"", "non-empty text", "ignored"},
         std::vector{VEHICLE_A}},
        {"NameEmpty",
         catalogue({with(VEHICLE_A, "name", "")}),
         {"\"vehicleStats[0].name\"", "non-empty text", "ignored"},
         std::vector{VEHICLE_A}},
        {"ModelNotText",
         catalogue({with(VEHICLE_A, "model", json::array({"models/a.gltf"}))}),
         {"\"vehicleStats[0].model\"", "non-empty text", "ignored"},
         std::vector{VEHICLE_A}},
        {"ModelOutsideTheAssets",
         catalogue({a, with(VEHICLE_B, "model", "../../../etc/passwd")}),
         {"\"vehicleStats[1].model\"", "inside the assets folder", "ignored"},
         std::vector{VEHICLE_A, VEHICLE_B}},
        {"ModelAbsolute",
         catalogue({with(VEHICLE_A, "model", "/etc/passwd")}),
         {"\"vehicleStats[0].model\"", "inside the assets folder", "ignored"},
         std::vector{VEHICLE_A}},
        {"NameTakenByAnEarlierVehicle",
         catalogue({with(VEHICLE_A, "name", "Twin"), with(VEHICLE_B, "name", "Twin")}),
         {"\"vehicleStats[1].name\"", "\"Twin\" is already an earlier vehicle's", "using \"Vehicle 2\""},
         std::vector{VehicleStats{500, 60, 4, 2, 2, "Twin"}, VehicleStats{2500, 75, 5, 3, 3, "Vehicle 2"}}},
        {"HoverStrengthNull",
         catalogue({with(VEHICLE_A, "hoverStrength", nullptr)}),
         {"\"vehicleStats[0].hoverStrength\"", "using 1"},
         std::vector{VehicleStats{500, 60, 4, 2, 1}}},
    };
}

// The fixture already derives from testing::Test, so the parameter comes in through
// WithParamInterface; TestWithParam would bring in a second Test base.
class BadBaseStats : public VehicleDataTest, public ::testing::WithParamInterface<BadBaseStatsCase> {};

TEST_P(BadBaseStats, LogsFileAndFieldOnceAndUsesTheDefault) {
    const BadBaseStatsCase& c = GetParam();
    // For a missing file the path is built but nothing is written. The folder is fresh, so the
    // file cannot be there.
    const fs::path file =
        c.content ? write("vehicle_base_stats.json", *c.content) : dir_ / "vehicle_base_stats.json";
    // Must exist before the load, or the warning would be written before anything listens.
    LogCapture capture;
    const VehicleBaseStats stats = loadVehicleBaseStats(file);

    // The full path is looked for, not just the file name, so the warning tells which copy of the
    // file is meant.
    expectOneWarning(capture, file.string(), c.fragments);
    // A case without a catalogue of its own expects the built-in vehicles. The comparison covers
    // the whole list, so sound neighbours of a bad entry must come through unchanged.
    EXPECT_EQ(stats.vehicleStats, c.catalogue.value_or(builtInVehicleBaseStats().vehicleStats));
    expectBarMaxima(stats);
}

INSTANTIATE_TEST_SUITE_P(VehicleData, BadBaseStats, ::testing::ValuesIn(badBaseStatsCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(VehicleDataTest, BarMaximaReplaceWhateverWasAuthored) {
    // The authored maxima lie below and above the real ones, and one is negative. The same -4
    // inside an entry would be a warning; at the top level it is passed over in silence.
    const fs::path file =
        write("vehicle_base_stats.json", json{{"vehicleStats", json::array({entryOf(VEHICLE_A)})},
                                              {"maxSpeed", 50},
                                              {"laneShiftSpeed", 3},
                                              {"dashAmount", 99},
                                              {"hoverStrength", -4}}
                                             .dump());
    LogCapture capture;
    const VehicleBaseStats stats = loadVehicleBaseStats(file);

    // The text streamed after the macro is evaluated only when the check fails, and then there is
    // a first entry to print.
    EXPECT_TRUE(capture.entries().empty()) << capture.entries()[0].text;
    EXPECT_EQ(stats.vehicleStats, std::vector{VEHICLE_A});
    expectBarMaxima(stats);
}

TEST_F(VehicleDataTest, NeverEditedEntryCostsThousandWithAllStatsOne) {
    const VehicleStats fresh{};
    EXPECT_EQ(fresh, (VehicleStats{1000, 1, 1, 1, 1}));

    // An entry with nothing filled in: every field takes a new entry's value, one line per field.
    const fs::path file = write("vehicle_base_stats.json", catalogue({json::object(), entryOf(VEHICLE_B)}));
    // The first entry is an object, so its fields are checked one by one and give five lines. An
    // entry that is no object at all gives a single line instead.
    LogCapture capture;
    const VehicleBaseStats stats = loadVehicleBaseStats(file);

    EXPECT_EQ(stats.vehicleStats, (std::vector{VehicleStats{1000, 1, 1, 1, 1}, VEHICLE_B}));
    EXPECT_EQ(capture.entries().size(), 5u);
    // Matching the quoted field path makes sure that the five lines are one for each field, and
    // not the same field several times.
    for (const char* field : {"price", "maxSpeed", "laneShiftSpeed", "dashAmount", "hoverStrength"})
        EXPECT_EQ(capture.count(std::string("\"vehicleStats[0].") + field + "\""), 1) << field;
    // The sound entry beside the empty one must not be mentioned.
    EXPECT_EQ(capture.count("vehicleStats[1]"), 0);
}

TEST_F(VehicleDataTest, UnknownFieldsAndZeroValuesAreAccepted) {
    // Zero is the lowest value allowed, as the rule is non-negative and not positive. It must stay
    // 0 and not be taken for a field left out.
    json entry = entryOf(VehicleStats{0, 0, 0, 0, 0});
    entry["colour"] = "red";
    entry["name"] = "free";
    const fs::path file = write("vehicle_base_stats.json",
                                json{{"comment", "garage"}, {"vehicleStats", json::array({entry})}}.dump());
    LogCapture capture;
    const VehicleBaseStats stats = loadVehicleBaseStats(file);

    EXPECT_TRUE(capture.entries().empty()) << capture.entries()[0].text;
    // The name from the entry is kept and the unknown colour leaves no trace in the result.
    EXPECT_EQ(stats.vehicleStats, (std::vector{VehicleStats{0, 0, 0, 0, 0, "free"}}));
}

// ---------------------------------------------------------------------------------------------------------
// The upgrade rates

struct BadRatesCase {
    const char* name;
    std::optional<std::string> content;
    // Texts that must all be in the one warning, such as the quoted field and the default used.
    std::vector<std::string> fragments;
    std::optional<VehicleUpgradeRates> rates;  // nothing: the built-in rates
};

// Rates 2, 3, 4, 5 (all unlike the built-in ones), with one field replaced or removed.
std::string ratesWith(const char* key, std::optional<json> value) {
    // As the sound values differ from the built-in ones, a result shows field by field whether it
    // came from the file or from the fallback.
    json rates = {
        {"speedUpgradeRate", 2}, {"shiftUpgradeRate", 3}, {"dashUpgradeRate", 4}, {"hoverUpgradeRate", 5}};
    // No value removes the key, for the cases about a missing field. A given value replaces the
    // number whatever its type.
    if (value)
        rates[key] = *value;
    else
        rates.erase(key);
    return rates.dump();
}

// The fallback here is the built-in rate of the same field: 1.05 for speed and shift, 0.5 for
// dash, 1.1 for hover. With dash at -0.5 the result is 2, 3, 0.5, 5, the other three still from
// the file. 1e60 is a valid JSON number but far above the largest float, about 3.4e38, so it
// counts as a bad value and does not become infinity.
std::vector<BadRatesCase> badRatesCases() {
    const std::string negative = "non-negative number";
    return {
        {"MissingFile",
         std::nullopt,
         {"missing", "built-in rates", "speed 1.05", "dash 0.5", "hover 1.1"},
         std::nullopt},
        {"MalformedJson", R"({"speedUpgradeRate": 2,})", {"malformed JSON", "built-in rates"}, std::nullopt},
        {"TopLevelNotObject", "1.05", {"top level", "built-in rates"}, std::nullopt},
        {"SpeedIsString",
         ratesWith("speedUpgradeRate", "2"),
         {"\"speedUpgradeRate\"", negative, "using 1.05"},
         VehicleUpgradeRates{1.05f, 3, 4, 5}},
        {"DashNegative",
         ratesWith("dashUpgradeRate", -0.5),
         {"\"dashUpgradeRate\"", negative, "using 0.5"},
         VehicleUpgradeRates{2, 3, 0.5f, 5}},
        {"HoverAbsent",
         ratesWith("hoverUpgradeRate", std::nullopt),
         {"\"hoverUpgradeRate\"", "missing", "using 1.1"},
         VehicleUpgradeRates{2, 3, 4, 1.1f}},
        {"ShiftBeyondFloat",
         ratesWith("shiftUpgradeRate", 1e60),
         {"\"shiftUpgradeRate\"", negative, "using 1.05"},
         VehicleUpgradeRates{2, 1.05f, 4, 5}},
        {"ShiftIsObject",
         ratesWith("shiftUpgradeRate", json{{"value", 3}}),
         {"\"shiftUpgradeRate\"", negative, "using 1.05"},
         VehicleUpgradeRates{2, 1.05f, 4, 5}},
    };
}

// Built like BadBaseStats: the temporary folder comes from the fixture and the case from the
// parameter interface.
class BadRates : public VehicleDataTest, public ::testing::WithParamInterface<BadRatesCase> {};

TEST_P(BadRates, LogsFileAndFieldOnceAndUsesTheDefault) {
    const BadRatesCase& c = GetParam();
    // An absent content leaves the path pointing at a file that was not written, which is the
    // missing-file case.
    const fs::path file =
        c.content ? write("vehicle_upgrade_rates.json", *c.content) : dir_ / "vehicle_upgrade_rates.json";
    LogCapture capture;
    const VehicleUpgradeRates rates = loadVehicleUpgradeRates(file);

    expectOneWarning(capture, file.string(), c.fragments);
    // The rates are compared exactly. That works because the expected values are float literals of
    // the same decimal numbers.
    EXPECT_EQ(rates, c.rates.value_or(builtInVehicleUpgradeRates()));
}

INSTANTIATE_TEST_SUITE_P(VehicleData, BadRates, ::testing::ValuesIn(badRatesCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The loader checks only that a rate is a non-negative number, not that it helps the player. A
// rate of 0.9 makes a stat smaller with each level and is still taken as written, without a log
// line.
TEST_F(VehicleDataTest, RatesBelowOneIntegersAndUnknownFieldsAreAccepted) {
    const fs::path file =
        write("vehicle_upgrade_rates.json", R"({"speedUpgradeRate": 0.9, "shiftUpgradeRate": 2,
        "dashUpgradeRate": 0, "hoverUpgradeRate": 0.25, "note": "slower every level"})");
    LogCapture capture;
    const VehicleUpgradeRates rates = loadVehicleUpgradeRates(file);

    EXPECT_TRUE(capture.entries().empty()) << capture.entries()[0].text;
    EXPECT_EQ(rates, (VehicleUpgradeRates{0.9f, 2, 0, 0.25f}));
}

// Rates made without a file start at zero, which differs from the built-in rates the loader falls
// back on. Code that needs usable rates must not rely on the default constructor.
TEST(VehicleUpgradeRatesTest, NewAssetHoldsZeroRates) {
    EXPECT_EQ(VehicleUpgradeRates{}, (VehicleUpgradeRates{0, 0, 0, 0}));
}

// ---------------------------------------------------------------------------------------------------------
// Upgrade arithmetic. Each stat has its own rate, so reading the wrong rate or growing the wrong way shows.

struct UpgradeCase {
    const char* name;
    StatKind kind;
    float start;
    // How often the upgrade is applied in a row; 0 must leave the start value as it is.
    int levels;
    float expected;
};

class Upgrades : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(Upgrades, GrowTheStatByItsOwnRate) {
    const UpgradeCase& c = GetParam();
    // Four different rates, so a stat that used another one's rate would miss its expected value.
    const VehicleUpgradeRates rates{1.1f, 2.0f, 0.5f, 3.0f};
    float stat = c.start;
    // Each level works on the result of the one before, so multiplied stats compound: 100, 110,
    // 121, 133.1.
    for (int i = 0; i < c.levels; ++i) stat = upgradedStat(c.kind, stat, rates);
    // Repeated float multiplication rounds a little, so the values are compared within a
    // thousandth.
    EXPECT_NEAR(stat, c.expected, 1e-3f);
}

// Speed, shift and hover multiply: 1 * 2 * 2 * 2 = 8 and 1 * 3 * 3 = 9. Dash adds: 1 + 3 * 0.5 =
// 2.5, where multiplying would have given 0.125. Starts and rates are picked so that the two ways
// of growing end far apart.
INSTANTIATE_TEST_SUITE_P(VehicleData, Upgrades,
                         ::testing::Values(UpgradeCase{"SpeedMultiplies", StatKind::MaxSpeed, 100, 3, 133.1f},
                                           UpgradeCase{"ShiftMultiplies", StatKind::LaneShiftSpeed, 1, 3, 8},
                                           UpgradeCase{"DashAdds", StatKind::DashAmount, 1, 3, 2.5f},
                                           UpgradeCase{"HoverMultiplies", StatKind::HoverStrength, 1, 2, 9},
                                           UpgradeCase{"NoLevelsNoChange", StatKind::MaxSpeed, 100, 0, 100}),
                         [](const auto& info) { return std::string(info.param.name); });

// With one rate for all stats the difference lies only in the arithmetic: 100 * 0.5 halves the
// speed, while 100 + 0.5 still raises the dash.
TEST(VehicleUpgradeRatesTest, RateBelowOneLowersAMultipliedStat) {
    const VehicleUpgradeRates rates{0.5f, 0.5f, 0.5f, 0.5f};
    EXPECT_FLOAT_EQ(upgradedStat(StatKind::MaxSpeed, 100, rates), 50);
    EXPECT_FLOAT_EQ(upgradedStat(StatKind::DashAmount, 100, rates), 100.5f);
}

// ---------------------------------------------------------------------------------------------------------
// The game's own assets

TEST_F(VehicleDataTest, ShippedAssetsLoadCleanlyAndMatchTheBuiltInData) {
    // Clears an override from the shell that runs the tests, so the files loaded are those beside
    // the binary. It has to live until the end of the test, because assetPath below looks up the
    // folder again.
    const ScopedEnv noOverride("KORVELA_ASSETS", nullptr);
    LogCapture capture;
    const VehicleBaseStats stats = loadVehicleBaseStats();
    const VehicleUpgradeRates rates = loadVehicleUpgradeRates();

    EXPECT_TRUE(capture.entries().empty()) << capture.entries()[0].text;
    // The file starts with the built-in vehicles, the fallback of the game's own; a vehicle added later
    // lives in the file only, with its name and model.
    const std::vector<VehicleStats>& builtIn = builtInVehicleBaseStats().vehicleStats;
    // Strictly greater, because the shipped file holds at least one vehicle that is not built in.
    // It also makes sure that the range taken on the next line lies inside the list.
    ASSERT_GT(stats.vehicleStats.size(), builtIn.size());
    // Order counts as well as content: built-in names and models are looked up by index, so a
    // vehicle inserted among the first ones would shift those behind it.
    EXPECT_EQ(std::vector(stats.vehicleStats.begin(), stats.vehicleStats.begin() + builtIn.size()), builtIn);
    // These vehicles have no built-in counterpart to lend a name or model, so the file must supply
    // both, and the model must really exist.
    for (std::size_t i = builtIn.size(); i < stats.vehicleStats.size(); ++i) {
        EXPECT_FALSE(stats.vehicleStats[i].name.empty()) << "vehicle " << i;
        EXPECT_TRUE(fs::is_regular_file(assetPath(stats.vehicleStats[i].model))) << "vehicle " << i;
    }
    EXPECT_EQ(rates, builtInVehicleUpgradeRates());
    expectBarMaxima(stats);
}

// Names and models: the entry's own, else the built-in vehicle's of that place, else a numbered name and
// the stand-in.
TEST(VehicleNames, ComeFromTheEntryThenTheBuiltInVehicleThenTheirPlace) {
    VehicleBaseStats catalogue;
    // Place 0 brings its own name and model, place 1 brings neither. The resize adds blank entries
    // up to place 5, two more than the built-in vehicles cover.
    catalogue.vehicleStats = {VehicleStats{.name = "Own Name", .model = "models/own.gltf"}, VehicleStats{}};
    catalogue.vehicleStats.resize(6);
    catalogue.vehicleStats[5].name = "Added";
    EXPECT_EQ(garageVehicleCount(catalogue), 6);
    EXPECT_EQ(vehicleName(catalogue, 0), "Own Name");
    EXPECT_EQ(vehicleModelFile(catalogue, 0), "models/own.gltf");
    // A blank entry within the built-in range takes the name and model of the built-in vehicle
    // with the same index.
    EXPECT_EQ(vehicleName(catalogue, 1), builtInVehicleBaseStats().vehicleStats[1].name);
    EXPECT_EQ(vehicleModelFile(catalogue, 1), builtInVehicleBaseStats().vehicleStats[1].model);
    EXPECT_EQ(vehicleName(catalogue, 4), "Vehicle 5");
    EXPECT_EQ(vehicleModelFile(catalogue, 4), "");
    EXPECT_EQ(vehicleName(catalogue, 5), "Added");

    // A catalogue cut short keeps the game's own vehicles in the garage.
    catalogue.vehicleStats.resize(1);
    // The count is the larger of the two lists: 6 entries against 4 built-in ones gave 6, and 1
    // entry against 4 gives 4. Names must therefore also work for an index beyond the catalogue,
    // such as 3 here.
    EXPECT_EQ(garageVehicleCount(catalogue), static_cast<int>(builtInVehicleBaseStats().vehicleStats.size()));
    EXPECT_EQ(vehicleName(catalogue, 3), builtInVehicleBaseStats().vehicleStats[3].name);
}

TEST(BuiltInVehicleData, MakesSenseInTheGame) {
    const VehicleBaseStats& stats = builtInVehicleBaseStats();
    // The loops and the warning in "MissingFile" count on four vehicles, so changing the number
    // means changing that text too.
    ASSERT_EQ(stats.vehicleStats.size(), 4u);
    // The first-start grant of 1000 gems buys the first vehicle.
    EXPECT_LE(stats.vehicleStats[0].price, 1000);
    for (std::size_t i = 0; i < stats.vehicleStats.size(); ++i) {
        const VehicleStats& v = stats.vehicleStats[i];
        // Adds the index to each failure message inside the loop, which would otherwise not tell
        // the vehicles apart.
        SCOPED_TRACE("vehicle " + std::to_string(i));
        // Upgrades need room below the bar maxima; hover strength divides the down force, so never 0.
        EXPECT_GT(v.maxSpeed, 0);
        EXPECT_LT(v.maxSpeed, stats.maxSpeed);
        EXPECT_GT(v.laneShiftSpeed, 0);
        EXPECT_LT(v.laneShiftSpeed, stats.laneShiftSpeed);
        EXPECT_GT(v.dashAmount, 0);
        EXPECT_LT(v.dashAmount, stats.dashAmount);
        EXPECT_GT(v.hoverStrength, 0);
        EXPECT_LT(v.hoverStrength, stats.hoverStrength);
    }
    const VehicleUpgradeRates& rates = builtInVehicleUpgradeRates();
    // Every upgrade must improve its stat.
    EXPECT_GT(rates.speedUpgradeRate, 1);
    EXPECT_GT(rates.shiftUpgradeRate, 1);
    // Dash is added to, so any rate above 0 improves it. The multiplied stats need a rate above 1,
    // since exactly 1 would take gears and change nothing.
    EXPECT_GT(rates.dashUpgradeRate, 0);
    EXPECT_GT(rates.hoverUpgradeRate, 1);
}

TEST_F(VehicleDataTest, AssetFolderCanBeMovedByEnvironment) {
    // The file goes under data, the place the loader looks in when it is called without a path.
    // Its rates 2, 3, 4, 5 are unlike the built-in ones, so they can only have come from this
    // folder.
    write("data/vehicle_upgrade_rates.json", ratesWith("speedUpgradeRate", 2));
    {
        // The inner block ends the override before the next one begins, so each ScopedEnv saves
        // and restores the value that was there before the test.
        const ScopedEnv moved("KORVELA_ASSETS", dir_.c_str());
        EXPECT_EQ(assetPath("data/vehicle_upgrade_rates.json"), dir_ / "data/vehicle_upgrade_rates.json");
        LogCapture capture;
        EXPECT_EQ(loadVehicleUpgradeRates(), (VehicleUpgradeRates{2, 3, 4, 5}));
        EXPECT_TRUE(capture.entries().empty()) << capture.entries()[0].text;
    }
    // An empty value means "not set": the folder beside the binary, which the build fills.
    const ScopedEnv empty("KORVELA_ASSETS", "");
    // Only the path is compared, so a.json need not exist; the line below checks a file that must
    // be there.
    EXPECT_EQ(assetPath("data/a.json"), binaryDir() / "assets" / "data/a.json");
    EXPECT_TRUE(fs::is_regular_file(binaryDir() / "assets/data/vehicle_base_stats.json"));
}

TEST_F(VehicleDataTest, TheChosenFolderWinsOverTheEnvironment) {
    write("data/vehicle_upgrade_rates.json", ratesWith("speedUpgradeRate", 2));
    // Points to a folder that does not exist, so the load below succeeds only if the chosen folder
    // is really preferred.
    const ScopedEnv elsewhere("KORVELA_ASSETS", "/nonexistent");
    setAssetDir(dir_);
    EXPECT_EQ(assetDir(), dir_);
    EXPECT_EQ(loadVehicleUpgradeRates(), (VehicleUpgradeRates{2, 3, 4, 5}));
    // An empty path drops the choice and lets the environment count again. The choice lasts beyond
    // the test, so without this line later tests in the same process would look in a folder that
    // TearDown has deleted.
    setAssetDir({});
    EXPECT_EQ(assetDir(), fs::path("/nonexistent"));
}

}  // namespace
}  // namespace kv
