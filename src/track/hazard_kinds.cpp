#include "track/hazard_kinds.h"

#include <charconv>
#include <cmath>
#include <optional>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/core/assets.h"
#include "platform/core/json_asset.h"
#include "track/track_tuning.h"

namespace kv {
namespace {

using nlohmann::json;
using Type = HazardKindField::Type;
using Member = std::variant<std::string HazardKind::*, HazardBehaviour HazardKind::*, float HazardKind::*,
                            glm::vec3 HazardKind::*, glm::vec4 HazardKind::*>;

constexpr const char* HAZARDS_ASSET = "data/hazards.json";
constexpr const char* KINDS_SECTION = "kinds";
// The level kit carries at most 16 kinds; names and paths stay short enough for a log line.
constexpr std::size_t maxKinds = 16;
constexpr std::size_t maxNameBytes = 100;
constexpr std::size_t maxPathBytes = 200;

struct Field {
    const char* key;
    Type type;
    Member member;
    double min = 0, max = 0;
};

// An entry's fields, each once with its range: the reader, the list the tests walk and the log's names
// all come from here. The volume's ranges keep it a thing of a lane on a track (a volume 0 wide would
// never be met, one 100 m tall would meet a vehicle at any height).
const Field FIELDS[] = {
    {"name", Type::Name, &HazardKind::name},
    {"behaviour", Type::Behaviour, &HazardKind::behaviour},
    {"template", Type::Name, &HazardKind::templateName},
    {"model", Type::Path, &HazardKind::model},
    {"colliderWidth", Type::Number, &HazardKind::colliderWidth, 0.05, 2},
    {"colliderBottom", Type::Number, &HazardKind::colliderBottom, -10, 20},
    {"colliderHeight", Type::Number, &HazardKind::colliderHeight, 0.05, 50},
    {"colliderDepth", Type::Number, &HazardKind::colliderDepth, 0.05, 50},
    {"colour", Type::Vec4, &HazardKind::colour, 0, 1},
    {"scale", Type::Vec3, &HazardKind::scale, 0.1, 10},
    {"share", Type::Number, &HazardKind::share, 0, 100},
};
// An entry may copy every field from a kind before it and change a few.
constexpr const char* BASE_KEY = "base";

const HazardBehaviour BEHAVIOURS[] = {HazardBehaviour::Gate, HazardBehaviour::Beam, HazardBehaviour::Bar,
                                      HazardBehaviour::Ramp};

std::string formatNumber(double v) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

std::string expected(const Field& f) {
    const std::string range = formatNumber(f.min) + " to " + formatNumber(f.max);
    switch (f.type) {
        case Type::Name:
            return "a name";
        case Type::Behaviour:
            return "one of gate, beam, bar, ramp";
        case Type::Path:
            return "a file in the assets folder";
        case Type::Number:
            return "a number from " + range;
        case Type::Vec3:
            return "three numbers from " + range;
        case Type::Vec4:
            return "four numbers from " + range;
    }
    return "?";
}

bool isName(const json& v) {
    return v.is_string() && !v.get_ref<const std::string&>().empty() &&
           v.get_ref<const std::string&>().size() <= maxNameBytes;
}

// A relative path inside the assets folder: never absolute, never climbing out of it.
bool isAssetPath(const json& v) {
    if (!v.is_string()) return false;
    const std::string& text = v.get_ref<const std::string&>();
    if (text.empty() || text.size() > maxPathBytes) return false;
    const std::filesystem::path path(text);
    if (path.is_absolute() || path.has_root_name() || path.has_root_directory()) return false;
    for (const auto& part : path)
        if (part == "..") return false;
    return true;
}

bool inRange(const json& v, const Field& f) {
    if (!v.is_number()) return false;
    const double d = v.get<double>();
    return std::isfinite(d) && d >= f.min && d <= f.max;
}

template <int N>
bool readVector(const json& v, const Field& f, glm::vec<N, float>& out) {
    if (!v.is_array() || v.size() != N) return false;
    glm::vec<N, float> read(0.0f);
    for (int k = 0; k < N; ++k) {
        const json& c = v[static_cast<std::size_t>(k)];
        if (!inRange(c, f)) return false;
        read[k] = static_cast<float>(c.get<double>());
    }
    out = read;
    return true;
}

// Reads one field into `kind`; false if the value is not of the field's form.
bool readField(const json& v, const Field& f, HazardKind& kind) {
    switch (f.type) {
        case Type::Name:
            if (!isName(v)) return false;
            kind.*std::get<std::string HazardKind::*>(f.member) = v.get<std::string>();
            return true;
        case Type::Path:
            if (!isAssetPath(v)) return false;
            kind.*std::get<std::string HazardKind::*>(f.member) = v.get<std::string>();
            return true;
        case Type::Behaviour:
            if (!v.is_string()) return false;
            for (HazardBehaviour b : BEHAVIOURS)
                if (v.get_ref<const std::string&>() == behaviourName(b)) {
                    kind.*std::get<HazardBehaviour HazardKind::*>(f.member) = b;
                    return true;
                }
            return false;
        case Type::Number:
            if (!inRange(v, f)) return false;
            kind.*std::get<float HazardKind::*>(f.member) = static_cast<float>(v.get<double>());
            return true;
        case Type::Vec3:
            return readVector<3>(v, f, kind.*std::get<glm::vec3 HazardKind::*>(f.member));
        case Type::Vec4:
            return readVector<4>(v, f, kind.*std::get<glm::vec4 HazardKind::*>(f.member));
    }
    return false;
}

const HazardKind* named(const std::vector<HazardKind>& kinds, const std::string& name) {
    for (const HazardKind& k : kinds)
        if (k.name == name) return &k;
    return nullptr;
}

// The fields an entry must give when it neither names a built-in kind nor copies one: the rest have
// defaults a designer rarely changes.
bool required(const Field& f) {
    return std::string_view(f.key) != "colour" && std::string_view(f.key) != "scale" &&
           std::string_view(f.key) != "share";
}

// One entry of the list, or nothing after reporting why it is left out. `made` holds the kinds read so
// far (a base must come before its copies).
std::optional<HazardKind> readEntry(const json& entry, const std::string& at,
                                    const std::vector<HazardKind>& made, const AssetReport& report,
                                    std::string& leftOut) {
    const HazardKinds& builtIn = builtInHazardKinds();
    // `text` follows the field it is about.
    auto bad = [&](const std::string& field, const std::string& text) {
        report.problem(quotedField(field) + " " + text + "; " + leftOut);
        return std::nullopt;
    };
    if (!entry.is_object()) return bad(at, "must be an object (found " + shortDump(entry) + ")");
    const json none;
    const json& name = entry.contains("name") ? entry["name"] : none;
    if (!isName(name)) return bad(at + ".name", "must be a name (found " + shortDump(name) + ")");
    const HazardKind* own = named(builtIn.kinds, name.get<std::string>());
    if (own) leftOut = "using the built-in kind " + own->name;
    // Where its other fields come from: the built-in kind of its name, a kind before it, or nowhere.
    HazardKind kind;
    const HazardKind* from = own;
    if (entry.contains(BASE_KEY)) {
        const json& base = entry[BASE_KEY];
        const HazardKind* found = isName(base) ? named(made, base.get<std::string>()) : nullptr;
        if (!found)
            return bad(at + "." + BASE_KEY, "names no kind before it (found " + shortDump(base) + ")");
        from = found;
    }
    if (from) kind = *from;
    for (auto it = entry.begin(); it != entry.end(); ++it) {
        if (it.key() == BASE_KEY) continue;
        const Field* field = nullptr;
        for (const Field& f : FIELDS)
            if (it.key() == f.key) field = &f;
        if (!field) return bad(at + "." + it.key(), "is not a field of a hazard kind");
        if (!readField(*it, *field, kind))
            return bad(at + "." + field->key,
                       "must be " + expected(*field) + " (found " + shortDump(*it) + ")");
    }
    if (!from)
        for (const Field& f : FIELDS)
            if (required(f) && !entry.contains(f.key)) return bad(at + "." + f.key, "is missing");
    if (!own) {
        // A variant is a kind of its own: its name and its template are not another's.
        // Nor the name of one of the track's other templates, which the run scene makes too.
        const TrackTemplateNames& others = builtInTrackTuning().templates;
        for (const std::string* other : {&others.platformLook, &others.gem, &others.pit, &others.gapWarning,
                                         &others.gapEdge, &others.props})
            if (kind.templateName == *other)
                return bad(at + ".template",
                           "is the name of the track's template of another kind (\"" + *other + "\")");
        for (const auto* list : {&made, &builtIn.kinds})
            for (const HazardKind& k : *list)
                if (k.templateName == kind.templateName)
                    return bad(at + ".template",
                               "is the template of the kind " + k.name + " (\"" + kind.templateName + "\")");
    } else if (kind.behaviour != own->behaviour) {
        // The built-in kinds keep their places in the rows; a new behaviour is a new kind's.
        return bad(at + ".behaviour", "must stay " + std::string(behaviourName(own->behaviour)) +
                                          " for the built-in kind " + own->name);
    }
    return kind;
}

}  // namespace

const char* behaviourName(HazardBehaviour behaviour) {
    switch (behaviour) {
        case HazardBehaviour::Gate:
            return "gate";
        case HazardBehaviour::Beam:
            return "beam";
        case HazardBehaviour::Bar:
            return "bar";
        case HazardBehaviour::Ramp:
            return "ramp";
    }
    return "?";
}

const std::vector<HazardKindField>& hazardKindFields() {
    static const std::vector<HazardKindField> fields = [] {
        std::vector<HazardKindField> out;
        for (const Field& f : FIELDS) out.push_back({f.key, f.type, f.min, f.max});
        return out;
    }();
    return fields;
}

const HazardKinds& builtInHazardKinds() {
    static const HazardKinds kinds = [] {
        HazardKinds k;
        // The full gate's volume reaches up past any jump's height; the low beam's sits at hull height;
        // the overhead bar's bottom at 2 m meets exactly a vehicle that is off the track (a vehicle on it
        // stands 1 m tall) and reaches up past a ramp's flight; the ramp's is its wedge.
        k.kinds = {
            {"laser", HazardBehaviour::Gate, "Laser", "models/track/laser_gate.glb", 0.9f, 0.0f, 9.0f, 0.4f},
            {"beam", HazardBehaviour::Beam, "LowBeam", "models/track/low_beam.glb", 0.9f, 0.15f, 1.0f, 0.4f},
            {"overhead", HazardBehaviour::Bar, "OverheadBar", "models/track/overhead_bar.glb", 1.0f, 2.0f,
             7.0f, 0.4f},
            {"ramp", HazardBehaviour::Ramp, "Ramp", "models/track/ramp.glb", 0.8f, 0.0f, 1.0f, 4.0f},
        };
        return k;
    }();
    return kinds;
}

HazardKinds loadHazardKinds(const std::filesystem::path& file) {
    const AssetReport report(file);
    const HazardKinds& builtIn = builtInHazardKinds();
    HazardKinds out{builtIn.kinds, file};
    const std::optional<json> root = readJsonObject(file, report, "using the built-in hazard kinds");
    if (!root) return out;
    for (auto it = root->begin(); it != root->end(); ++it)
        if (it.key() != KINDS_SECTION)
            report.problem(quotedField(it.key()) + " is not a section of the hazard kinds; ignored");
    const auto list = root->find(KINDS_SECTION);
    if (list == root->end() || !list->is_array() || list->size() > maxKinds) {
        report.problem(quotedField(KINDS_SECTION) + " must be a list of at most " + std::to_string(maxKinds) +
                       " kinds (found " + (list == root->end() ? std::string("nothing") : shortDump(*list)) +
                       "); using the built-in hazard kinds");
        return out;
    }
    std::vector<HazardKind> made;  // the file's kinds that are sound, in its order
    std::vector<bool> given(builtIn.kinds.size(), false);
    for (std::size_t i = 0; i < list->size(); ++i) {
        const std::string at = std::string(KINDS_SECTION) + "[" + std::to_string(i) + "]";
        std::string leftOut = "the entry is left out";
        const json& entry = (*list)[i];
        const bool again = entry.is_object() && entry.contains("name") && isName(entry["name"]) &&
                           named(made, entry["name"].get<std::string>());
        if (again) {
            report.problem(quotedField(at) + " names a kind given before it (\"" +
                           entry["name"].get<std::string>() + "\"); the entry is left out");
            continue;
        }
        for (std::size_t b = 0; b < builtIn.kinds.size(); ++b)
            if (entry.is_object() && entry.value("name", json()) == builtIn.kinds[b].name) given[b] = true;
        if (std::optional<HazardKind> kind = readEntry(entry, at, made, report, leftOut))
            made.push_back(std::move(*kind));
        else if (const HazardKind* own =
                     entry.is_object() && entry.contains("name") && entry["name"].is_string()
                         ? named(builtIn.kinds, entry["name"].get<std::string>())
                         : nullptr)
            made.push_back(*own);  // kept as built in, and there for the copies after it
    }
    // The built-in kinds in their places, then the variants.
    out.kinds.clear();
    for (std::size_t b = 0; b < builtIn.kinds.size(); ++b) {
        const HazardKind* fromFile = named(made, builtIn.kinds[b].name);
        if (!given[b])
            report.problem("the built-in kind " + builtIn.kinds[b].name +
                           " is missing; using its built-in values");
        out.kinds.push_back(fromFile ? *fromFile : builtIn.kinds[b]);
    }
    for (const HazardKind& k : made) {
        if (named(builtIn.kinds, k.name)) continue;
        if (out.kinds.size() == maxKinds) {
            report.problem("the kind " + k.name + " is one more than the track carries (" +
                           std::to_string(maxKinds) + "); it is left out");
            continue;
        }
        out.kinds.push_back(k);
    }
    return out;
}

HazardKinds loadHazardKinds() {
    return loadHazardKinds(assetPath(HAZARDS_ASSET));
}

}  // namespace kv
