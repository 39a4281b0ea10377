#include "garage/vehicle_data.h"

#include <algorithm>
#include <cassert>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <system_error>

#include <nlohmann/json.hpp>

#include "platform/core/assets.h"
#include "platform/core/engine.h"
#include "platform/core/json_asset.h"
#include "platform/core/log.h"

namespace kv {
namespace {

using nlohmann::json;

// The game's authored catalogue, in the garage's order. assets/data/vehicle_base_stats.json holds the same
// entries; a test keeps the two equal. The starter costs less than the 1000 gems of the first-start grant,
// which buys it, so a new player keeps some gems toward the next vehicle. Prices rise along the garage's
// browsing order and every stat climbs with the price (a dearer vehicle is never weaker in any stat); all
// stay well below the bar maxima, leaving room for upgrades. The vehicle offered through advertisements
// costs exactly the 2000 gems its third advertisement pays.
// Vehicles added later live in the file only: the compiled-in list is the fallback, not the catalogue.
const VehicleStats AUTHORED_CATALOGUE[] = {
    //  price  maxSpeed  laneShiftSpeed  dashAmount  hoverStrength  name  model
    {500, 60, 4, 2, 2, "Tollo Spark", "models/tollo_spark.glb"},
    {1500, 75, 5, 3, 3, "Orrin Dart", "models/orrin_dart.glb"},
    {2000, 90, 6, 4, 4, "Vedo roz Uvevi", "models/vedo_roz_uvevi.glb"},
    {12000, 110, 7, 6, 6, "Kharvel Titan", "models/kharvel_titan.glb"},
};

// The game's authored rates; assets/data/vehicle_upgrade_rates.json holds the same values.
constexpr VehicleUpgradeRates AUTHORED_RATES{1.05f, 1.05f, 0.5f, 1.1f};

constexpr const char* BASE_STATS_ASSET = "data/vehicle_base_stats.json";
constexpr const char* UPGRADE_RATES_ASSET = "data/vehicle_upgrade_rates.json";

void setBarMaxima(VehicleBaseStats& stats) {
    stats.maxSpeed = MAX_SPEED_BAR_MAX;
    stats.laneShiftSpeed = LANE_SHIFT_SPEED_BAR_MAX;
    stats.dashAmount = DASH_AMOUNT_BAR_MAX;
    stats.hoverStrength = HOVER_STRENGTH_BAR_MAX;
}

std::string formatFloat(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
    return text;
}

// Reads a count, price or stat into `out`; on any problem reports it and leaves `out` at its default.
void readNonNegativeInt(const json& object, const char* key, const std::string& field, int& out,
                        const AssetReport& report) {
    const auto it = object.find(key);
    if (it == object.end()) {
        report.problem(quotedField(field) + " is missing; using " + std::to_string(out));
        return;
    }
    std::optional<int> value;
    bool tooLarge = false;
    if (it->is_number_unsigned()) {
        const auto v = it->get<std::uint64_t>();
        if (v <= static_cast<std::uint64_t>(INT_MAX)) value = static_cast<int>(v);
        tooLarge = !value;
    } else if (it->is_number_integer()) {
        const auto v = it->get<std::int64_t>();
        if (v >= 0 && v <= INT_MAX) value = static_cast<int>(v);
        tooLarge = v > INT_MAX;
    }
    if (!value) {
        report.problem(quotedField(field) +
                       (tooLarge ? " must be at most " + std::to_string(INT_MAX)
                                 : std::string(" must be a non-negative integer")) +
                       " (found " + shortDump(*it) + "); using " + std::to_string(out));
        return;
    }
    out = *value;
}

// Reads a rate into `out`; on any problem reports it and leaves `out` at its default.
void readNonNegativeFloat(const json& object, const char* key, float& out, const AssetReport& report) {
    const auto it = object.find(key);
    if (it == object.end()) {
        report.problem(quotedField(key) + " is missing; using " + formatFloat(out));
        return;
    }
    // Booleans are not numbers in the JSON model, so `true` cannot sneak in as 1.
    if (it->is_number()) {
        const float v = static_cast<float>(it->get<double>());
        // A literal beyond float range would turn into infinity and poison every later upgrade.
        if (std::isfinite(v) && v >= 0) {
            out = v;
            return;
        }
    }
    report.problem(quotedField(key) + " must be a non-negative number (found " + shortDump(*it) +
                   "); using " + formatFloat(out));
}

// Reads an optional text field into `out`; a wrong type is reported and leaves `out` empty.
void readOptionalString(const json& object, const char* key, const std::string& field, std::string& out,
                        const AssetReport& report) {
    const auto it = object.find(key);
    if (it == object.end()) return;
    if (!it->is_string() || it->get_ref<const std::string&>().empty()) {
        report.problem(quotedField(field) + " must be a non-empty text (found " + shortDump(*it) +
                       "); ignored");
        return;
    }
    out = it->get<std::string>();
}

// A model named by the catalogue stays inside the assets folder: a designer's path, never a way out to
// another file on the machine.
bool insideAssets(const std::string& relative) {
    const std::filesystem::path p(relative);
    if (p.is_absolute() || p.has_root_name() || p.empty()) return false;
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}

VehicleStats readVehicle(const json& entry, const std::string& field, const AssetReport& report) {
    VehicleStats vehicle;
    if (!entry.is_object()) {
        // The entry keeps its place: entry i must stay vehicle i of the garage.
        report.problem(quotedField(field) + " must be an object (found " + shortDump(entry) +
                       "); using a new vehicle's values (price " + std::to_string(vehicle.price) +
                       ", all stats " + std::to_string(vehicle.maxSpeed) + ")");
        return vehicle;
    }
    readNonNegativeInt(entry, "price", field + ".price", vehicle.price, report);
    readNonNegativeInt(entry, "maxSpeed", field + ".maxSpeed", vehicle.maxSpeed, report);
    readNonNegativeInt(entry, "laneShiftSpeed", field + ".laneShiftSpeed", vehicle.laneShiftSpeed, report);
    readNonNegativeInt(entry, "dashAmount", field + ".dashAmount", vehicle.dashAmount, report);
    readNonNegativeInt(entry, "hoverStrength", field + ".hoverStrength", vehicle.hoverStrength, report);
    readOptionalString(entry, "name", field + ".name", vehicle.name, report);
    readOptionalString(entry, "model", field + ".model", vehicle.model, report);
    if (!vehicle.model.empty() && !insideAssets(vehicle.model)) {
        report.problem(quotedField(field + ".model") + " must be a path inside the assets folder (found " +
                       shortDump(entry.at("model")) + "); ignored");
        vehicle.model.clear();
    }
    return vehicle;
}

std::string builtInCatalogueText() {
    return "using the built-in catalogue (the game's own " +
           std::to_string(builtInVehicleBaseStats().vehicleStats.size()) + " vehicles)";
}

std::string builtInRatesText() {
    const VehicleUpgradeRates& r = builtInVehicleUpgradeRates();
    return "using the built-in rates (speed " + formatFloat(r.speedUpgradeRate) + ", shift " +
           formatFloat(r.shiftUpgradeRate) + ", dash " + formatFloat(r.dashUpgradeRate) + ", hover " +
           formatFloat(r.hoverUpgradeRate) + ")";
}

}  // namespace

const VehicleStats& catalogueEntry(const VehicleBaseStats& catalogue, int index) {
    if (index >= 0 && static_cast<std::size_t>(index) < catalogue.vehicleStats.size())
        return catalogue.vehicleStats[static_cast<std::size_t>(index)];
    // A catalogue file cut short must not leave a garage vehicle without a price or stats.
    const std::vector<VehicleStats>& builtIn = builtInVehicleBaseStats().vehicleStats;
    const bool known = index >= 0 && static_cast<std::size_t>(index) < builtIn.size();
    static std::set<int> reported;
    if (reported.insert(index).second)
        log::warning("the vehicle catalogue has no vehicle " + std::to_string(index) + "; using " +
                     (known ? "the built-in" : "a new vehicle's") + " values");
    static const VehicleStats newEntry;
    return known ? builtIn[static_cast<std::size_t>(index)] : newEntry;
}

int garageVehicleCount(const VehicleBaseStats& catalogue) {
    return static_cast<int>(
        std::max(catalogue.vehicleStats.size(), builtInVehicleBaseStats().vehicleStats.size()));
}

namespace {
// The entry's own text if it has one, else the built-in vehicle's of that index.
const std::string* ownOrBuiltIn(const VehicleBaseStats& catalogue, int index,
                                std::string VehicleStats::*field) {
    const auto i = static_cast<std::size_t>(index);
    if (index >= 0 && i < catalogue.vehicleStats.size() && !(catalogue.vehicleStats[i].*field).empty())
        return &(catalogue.vehicleStats[i].*field);
    const std::vector<VehicleStats>& builtIn = builtInVehicleBaseStats().vehicleStats;
    if (index >= 0 && i < builtIn.size()) return &(builtIn[i].*field);
    return nullptr;
}
}  // namespace

std::string vehicleName(const VehicleBaseStats& catalogue, int index) {
    const std::string* name = ownOrBuiltIn(catalogue, index, &VehicleStats::name);
    return name ? *name : "Vehicle " + std::to_string(index + 1);
}

std::string vehicleModelFile(const VehicleBaseStats& catalogue, int index) {
    const std::string* model = ownOrBuiltIn(catalogue, index, &VehicleStats::model);
    return model ? *model : std::string();
}

float upgradedStat(StatKind kind, float old, const VehicleUpgradeRates& rates) {
    switch (kind) {
        case StatKind::MaxSpeed:
            return old * rates.speedUpgradeRate;
        case StatKind::LaneShiftSpeed:
            return old * rates.shiftUpgradeRate;
        case StatKind::DashAmount:
            return old + rates.dashUpgradeRate;
        case StatKind::HoverStrength:
            return old * rates.hoverUpgradeRate;
    }
    return old;
}

const VehicleBaseStats& builtInVehicleBaseStats() {
    static const VehicleBaseStats stats = [] {
        VehicleBaseStats s;
        s.vehicleStats.assign(std::begin(AUTHORED_CATALOGUE), std::end(AUTHORED_CATALOGUE));
        setBarMaxima(s);
        return s;
    }();
    return stats;
}

const VehicleUpgradeRates& builtInVehicleUpgradeRates() {
    static const VehicleUpgradeRates rates = AUTHORED_RATES;
    return rates;
}

namespace {
// A vehicle's name is the prefix of its stored keys (ownership, upgrade levels): two entries of one
// name would share a purchase. A later entry whose name an earlier one already has is named by its
// place instead, as a nameless entry is.
void giveTakenNamesTheirPlace(VehicleBaseStats& catalogue, const AssetReport& report) {
    std::set<std::string> taken;
    for (int i = 0; i < garageVehicleCount(catalogue); ++i) {
        const std::string name = vehicleName(catalogue, i);
        if (taken.insert(name).second) continue;
        if (static_cast<std::size_t>(i) >= catalogue.vehicleStats.size()) continue;  // a built-in one
        std::string own = "Vehicle " + std::to_string(i + 1);
        for (int n = 2; taken.count(own); ++n)
            own = "Vehicle " + std::to_string(i + 1) + "-" + std::to_string(n);
        report.problem(quotedField("vehicleStats[" + std::to_string(i) + "].name") + " \"" + name +
                       "\" is already an earlier vehicle's; using \"" + own + "\"");
        catalogue.vehicleStats[static_cast<std::size_t>(i)].name = own;
        taken.insert(own);
    }
}
}  // namespace

VehicleBaseStats loadVehicleBaseStats(const std::filesystem::path& file) {
    const AssetReport report(file);
    const std::optional<json> root = readJsonObject(file, report, builtInCatalogueText());
    if (!root) return builtInVehicleBaseStats();

    VehicleBaseStats result;
    const auto list = root->find("vehicleStats");
    if (list == root->end()) {
        report.problem(quotedField("vehicleStats") + " is missing; " + builtInCatalogueText());
        result.vehicleStats = builtInVehicleBaseStats().vehicleStats;
    } else if (!list->is_array()) {
        report.problem(quotedField("vehicleStats") + " must be a list of vehicles (found " +
                       shortDump(*list) + "); " + builtInCatalogueText());
        result.vehicleStats = builtInVehicleBaseStats().vehicleStats;
    } else {
        result.vehicleStats.reserve(list->size());
        for (std::size_t i = 0; i < list->size(); ++i) {
            const std::string field = "vehicleStats[" + std::to_string(i) + "]";
            result.vehicleStats.push_back(readVehicle((*list)[i], field, report));
        }
    }
    giveTakenNamesTheirPlace(result, report);
    // Whatever the file says about the bar maxima is overwritten here, so it is not checked either.
    setBarMaxima(result);
    return result;
}

VehicleUpgradeRates loadVehicleUpgradeRates(const std::filesystem::path& file) {
    const AssetReport report(file);
    const std::optional<json> root = readJsonObject(file, report, builtInRatesText());
    if (!root) return builtInVehicleUpgradeRates();

    VehicleUpgradeRates rates = builtInVehicleUpgradeRates();
    readNonNegativeFloat(*root, "speedUpgradeRate", rates.speedUpgradeRate, report);
    readNonNegativeFloat(*root, "shiftUpgradeRate", rates.shiftUpgradeRate, report);
    readNonNegativeFloat(*root, "dashUpgradeRate", rates.dashUpgradeRate, report);
    readNonNegativeFloat(*root, "hoverUpgradeRate", rates.hoverUpgradeRate, report);
    return rates;
}

VehicleBaseStats loadVehicleBaseStats() {
    return loadVehicleBaseStats(assetPath(BASE_STATS_ASSET));
}

VehicleUpgradeRates loadVehicleUpgradeRates() {
    return loadVehicleUpgradeRates(assetPath(UPGRADE_RATES_ASSET));
}

namespace {
VehicleData& vehicleDataInstance() {
    static VehicleData data;
    return data;
}
}  // namespace

const VehicleData& gameVehicleData() {
    return vehicleDataInstance();
}

void loadGameVehicleData() {
    assert(!(Engine::exists() && Engine::current().hasScene()) && "scenes may hold references into the data");
    // Which folder was read belongs in a bug report: a stray --assets or KORVELA_ASSETS explains odd stats.
    log::info("vehicle data from " + assetDir().string());
    VehicleData& data = vehicleDataInstance();
    data.baseStats = loadVehicleBaseStats();
    data.upgradeRates = loadVehicleUpgradeRates();
}

}  // namespace kv
