#pragma once
// The vehicle catalogue's fixed numbers: each vehicle's gem price and starting stats, the upper ends of the
// garage's stat bars, and how much one upgrade level adds to each stat. Loaded once from JSON files in the
// assets folder and then only read.
#include <filesystem>
#include <string>
#include <vector>

namespace kv {

// One vehicle of the catalogue. The initialisers are the values of a newly created entry, so an entry the
// author never filled in still costs something and still drives.
struct VehicleStats {
    int price = 1000;        // in gems
    int maxSpeed = 1;        // top speed of the run, world units per second, before any upgrade
    int laneShiftSpeed = 1;  // lane changes per second
    int dashAmount = 1;      // boost charge at the start of a run
    int hoverStrength = 1;   // divisor of the down force: higher presses the vehicle less hard onto the track
    // The display name, also the prefix of the vehicle's stored keys; empty when the file gives none, which
    // vehicleName() resolves.
    std::string name = {};
    // The model file inside the assets folder, e.g. "models/tollo_spark.glb"; empty when the file gives
    // none, which vehicleModelFile() resolves.
    std::string model = {};

    bool operator==(const VehicleStats&) const = default;
};

// The upper ends of the four stat bars. Loading always sets them, whatever the file holds, so every garage
// draws the same scale and a vehicle's bars can be compared across vehicles.
inline constexpr int MAX_SPEED_BAR_MAX = 200;
inline constexpr int LANE_SHIFT_SPEED_BAR_MAX = 10;
inline constexpr int DASH_AMOUNT_BAR_MAX = 12;
inline constexpr int HOVER_STRENGTH_BAR_MAX = 12;

struct VehicleBaseStats {
    // Entry i describes vehicle i of the garage's vehicle list; the order is the garage's browsing order.
    std::vector<VehicleStats> vehicleStats;
    // Bar maxima; 0 until the asset is loaded (the loaders and builtInVehicleBaseStats() set them).
    int maxSpeed = 0;
    int laneShiftSpeed = 0;
    int dashAmount = 0;
    int hoverStrength = 0;

    bool operator==(const VehicleBaseStats&) const = default;
};

// Growth per upgrade level. Speed, shift and hover multiply their stat (new = old * rate), dash adds to it
// (new = old + rate). A multiplying rate below 1 lowers its stat; nothing forbids that.
struct VehicleUpgradeRates {
    float speedUpgradeRate = 0;
    float shiftUpgradeRate = 0;
    float dashUpgradeRate = 0;
    float hoverUpgradeRate = 0;

    bool operator==(const VehicleUpgradeRates&) const = default;
};

// The four upgradeable stats in garage order.
enum class StatKind { MaxSpeed, LaneShiftSpeed, DashAmount, HoverStrength };

// Entry `index` of the catalogue. A garage with more vehicles than catalogue entries gives the extra ones the
// built-in entry of that index, or a newly created entry's values past the built-in list (logged once per
// index), so a short catalogue file never crashes the garage or the run.
const VehicleStats& catalogueEntry(const VehicleBaseStats& catalogue, int index);

// The garage's vehicles: the catalogue's entries, and never fewer than the built-in ones (a catalogue cut
// short keeps the game's own vehicles, as catalogueEntry() keeps their numbers). An entry past the built-in
// list is a vehicle added by data alone.
int garageVehicleCount(const VehicleBaseStats& catalogue);
// Vehicle `index`'s name and model file: the entry's own, else the built-in vehicle's of that index, else
// "Vehicle N" (counted from 1) and no model (the game draws its built-in stand-in).
std::string vehicleName(const VehicleBaseStats& catalogue, int index);
std::string vehicleModelFile(const VehicleBaseStats& catalogue, int index);

// The stat after one more upgrade level.
float upgradedStat(StatKind kind, float old, const VehicleUpgradeRates& rates);

// The game's own authored data, compiled in. The loaders fall back to it when a file is missing or cannot be
// parsed, so the garage always has vehicles to show; the shipped files hold the same values.
const VehicleBaseStats& builtInVehicleBaseStats();
const VehicleUpgradeRates& builtInVehicleUpgradeRates();

// Load an asset file. Never throws. A missing or malformed file gives the built-in asset, and so does a
// catalogue whose "vehicleStats" list is absent or not a list. A bad field (absent, wrong type, negative)
// gives its default: a newly created entry's value for a catalogue field, the built-in rate for a rate (a
// newly created asset's rate of 0 would wipe the stat at its first upgrade). A vehicle's "name" and "model"
// are optional strings; a model must be a relative path inside the assets folder. Each problem is one warning
// in the log naming the file and the field. Unknown fields are ignored; so are the bar maxima in the file,
// which loading replaces.
VehicleBaseStats loadVehicleBaseStats(const std::filesystem::path& file);
VehicleUpgradeRates loadVehicleUpgradeRates(const std::filesystem::path& file);

// The game's own files: data/vehicle_base_stats.json and data/vehicle_upgrade_rates.json in the assets
// folder.
VehicleBaseStats loadVehicleBaseStats();
VehicleUpgradeRates loadVehicleUpgradeRates();

// The vehicle data the game plays with: the asset files as loadGameVehicleData() read them at start-up,
// or the built-in data until then (tests that build scenes without starting the game).
struct VehicleData {
    VehicleBaseStats baseStats = builtInVehicleBaseStats();
    VehicleUpgradeRates upgradeRates = builtInVehicleUpgradeRates();
};
const VehicleData& gameVehicleData();
// Reads both files of the assets folder into gameVehicleData(); the game calls it once at start, before
// the first scene. Scenes keep references into it, so it is never called while a scene is loaded.
void loadGameVehicleData();

}  // namespace kv
