/*
 * Turns the track's JSON file into a TrackTuning, and a TrackTuning into a configured
 * LevelGenerator. Loading starts from a copy of the built-in tuning and overwrites it value by
 * value, so a missing or refused value is logged and keeps its default. Template names are only
 * checked for form while loading; whether a template of that name exists is settled when the
 * tuning is applied. Applying needs the scene's templates in place: it makes the variants, fills
 * the generator's slots from them, then builds the hazard kinds in the order the row rules index
 * them.
 */
#include "track/track_tuning.h"

#include <charconv>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/core/assets.h"
#include "platform/core/json_asset.h"
#include "platform/core/scene.h"
#include "platform/levelkit/level_generator.h"
#include "track/track_rules.h"

namespace kv {
namespace {

using nlohmann::json;
using Member = std::variant<float TrackTuning::*, int TrackTuning::*, bool TrackTuning::*>;

constexpr const char* TRACK_ASSET = "data/track.json";

// One row ties a place in the file to a TrackTuning member. The type held by `member` decides how
// the value is parsed; both bounds are inclusive, and a bool's are not consulted when reading. An
// example of a bound at work: planSettings divides by minPlannedLaneSwitchSpeed, so its floor of
// 0.5 caps the room for one lane change at 1000 / 0.5 + 100 = 2100 units with speed and margin at
// their maximum.
struct Field {
    const char* section;
    const char* key;
    Member member;
    // The range keeps the generator's pool and its cell arithmetic sane: a few thousand objects, cell
    // counts far from int's end, no division by zero. Lengths are world units.
    double min, max;
};

// The file's layout: each value once, with its range. The reader, the field list the tests walk and the
// names in the log all come from here.
const Field FIELDS[] = {
    {"layout", "pieceLength", &TrackTuning::pieceLength, 1, 1000},
    {"layout", "cellsPerPiece", &TrackTuning::cellsPerPiece, 1, 32},
    {"layout", "piecesAhead", &TrackTuning::piecesAhead, 1, 32},
    {"layout", "piecesBehind", &TrackTuning::piecesBehind, 0, 8},
    {"layout", "retireDistance", &TrackTuning::retireDistance, 0.1, 1000},
    {"layout", "safePieces", &TrackTuning::safePieces, 0, 1000},
    {"layout", "trackStart", &TrackTuning::trackStart, -1000, 1000},
    {"layout", "platformThickness", &TrackTuning::platformThickness, 0.01, 100},
    {"spacing", "maxPlannedSpeed", &TrackTuning::maxPlannedSpeed, 1, 1000},
    {"spacing", "minPlannedLaneSwitchSpeed", &TrackTuning::minPlannedLaneSwitchSpeed, 0.5, 100},
    {"spacing", "laneChangeMargin", &TrackTuning::laneChangeMargin, 0, 100},
    {"spacing", "minFreeCells", &TrackTuning::minFreeCells, 1, 64},
    {"spacing", "extraFreeCells", &TrackTuning::extraFreeCells, 0, 64},
    {"spacing", "maxGapCells", &TrackTuning::maxGapCells, 1, 16},
    {"spacing", "jumpClearLength", &TrackTuning::jumpClearLength, 0.1, 1000},
    {"spacing", "dropDistance", &TrackTuning::dropDistance, 0.1, 1000},
    {"chances", "safeLaneChangeChance", &TrackTuning::safeLaneChangeChance, 0, 1},
    {"chances", "laserChance", &TrackTuning::laserChance, 0, 1},
    {"chances", "gapChance", &TrackTuning::gapChance, 0, 1},
    {"chances", "rampChance", &TrackTuning::rampChance, 0, 1},
    {"chances", "gemLineChance", &TrackTuning::gemLineChance, 0, 1},
    {"chances", "beamShare", &TrackTuning::beamShare, 0, 1},
    {"difficultyRamp", "difficultyRampLength", &TrackTuning::difficultyRampLength, 0, 10000000},
    {"difficultyRamp", "hardSafeLaneChangeChance", &TrackTuning::hardSafeLaneChangeChance, 0, 1},
    {"difficultyRamp", "hardLaserChance", &TrackTuning::hardLaserChance, 0, 1},
    {"difficultyRamp", "hardGapChance", &TrackTuning::hardGapChance, 0, 1},
    {"difficultyRamp", "hardMinFreeCells", &TrackTuning::hardMinFreeCells, 1, 64},
    {"difficultyRamp", "hardExtraFreeCells", &TrackTuning::hardExtraFreeCells, 0, 64},
    {"difficultyRamp", "hardDoubleLaneChangeChance", &TrackTuning::hardDoubleLaneChangeChance, 0, 1},
    {"difficultyRamp", "hardJumpRowChance", &TrackTuning::hardJumpRowChance, 0, 1},
    {"difficultyRamp", "hardFillerChance", &TrackTuning::hardFillerChance, 0, 1},
    {"difficultyRamp", "hardDropRowChance", &TrackTuning::hardDropRowChance, 0, 1},
    {"difficultyRamp", "dropFromDifficulty", &TrackTuning::dropFromDifficulty, 0, 1},
    {"rules", "firstRowLeavesStartLane", &TrackTuning::firstRowLeavesStartLane, 0, 1},
    {"placement", "gemsPerLine", &TrackTuning::gemsPerLine, 0, 10},
    {"placement", "gemHeight", &TrackTuning::gemHeight, -100, 100},
    {"placement", "laserHeight", &TrackTuning::laserHeight, -100, 100},  // of the gates, beams and bars
    {"placement", "rampHeight", &TrackTuning::rampHeight, -100, 100},
    {"placement", "propsSideOffset", &TrackTuning::propsSideOffset, -1000, 1000},
};

using Clones = const std::vector<Ref<GameObject>>& (LevelPiece::*)() const;
// A row with a slot is filled straight into the generator. A row without one only overrides a
// hazard kind, matched by comparing `key` with the kind's name, so renaming such a key cuts the
// link to its kind without any message.
struct TemplateField {
    const char* key;
    std::string TrackTemplateNames::*name;
    // The generator's slot for it; none for a hazard kind's, which goes to the kind of the same name.
    Ref<GameObject> LevelGenerator::*slot;
    Clones clones;  // a piece's clones of the kind, for the state dump (none for looks without a list)
};
const TemplateField TEMPLATES[] = {
    {"platformLook", &TrackTemplateNames::platformLook, &LevelGenerator::platformLookTemplate, nullptr},
    {"gem", &TrackTemplateNames::gem, &LevelGenerator::gemTemplate, &LevelPiece::gems},
    {"laser", &TrackTemplateNames::laser, nullptr, nullptr},
    {"beam", &TrackTemplateNames::beam, nullptr, nullptr},
    {"overhead", &TrackTemplateNames::overhead, nullptr, nullptr},
    {"ramp", &TrackTemplateNames::ramp, nullptr, nullptr},
    {"pit", &TrackTemplateNames::pit, &LevelGenerator::pitTemplate, &LevelPiece::pits},
    {"gapWarning", &TrackTemplateNames::gapWarning, &LevelGenerator::gapWarningTemplate,
     &LevelPiece::warnings},
    {"gapEdge", &TrackTemplateNames::gapEdge, &LevelGenerator::gapEdgeTemplate, &LevelPiece::edges},
    {"props", &TrackTemplateNames::props, &LevelGenerator::propsTemplate, nullptr},
};
constexpr const char* VARIANTS_SECTION = "variants";
constexpr std::size_t maxVariants = 32;
// Compared with std::string::size(), so it counts bytes: a letter that takes two bytes in UTF-8
// counts twice.
constexpr std::size_t maxNameBytes = 100;
constexpr const char* TEMPLATES_SECTION = "templates";

// A value as the file would write it: the shortest text that reads back as the same float.
std::string formatValue(const Member& member, const TrackTuning& t) {
    // `f` points at the pointer-to-member inside the variant, hence two stars: `*f` is the member
    // pointer and `t.*` applies it to this tuning.
    if (const auto* f = std::get_if<float TrackTuning::*>(&member)) {
        char text[32];
        // The float overload matters: 0.1f prints as 0.1, while the same value widened to double
        // would print as 0.10000000149011612. to_chars writes no terminating zero, so the string
        // is built from the range up to `end`.
        const auto [end, ec] = std::to_chars(text, text + sizeof text, t.**f);
        return ec == std::errc() ? std::string(text, end) : std::string("?");
    }
    if (const auto* i = std::get_if<int TrackTuning::*>(&member)) return std::to_string(t.**i);
    // Only the bool alternative is left here, so std::get cannot throw. A new alternative in
    // Member needs its own branch above, and one in readField.
    return t.*std::get<bool TrackTuning::*>(member) ? "true" : "false";
}

// Takes a double because the table's bounds are doubles. The shortest form wins, so 1000 stays
// "1000" but 10000000 appears in the log as "1e+07".
std::string formatBound(double v) {
    char text[32];
    const auto [end, ec] = std::to_chars(text, text + sizeof text, v);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// Reads one value into `t`; on a problem reports it and leaves the built-in value.
void readField(const json& value, const Field& f, TrackTuning& t, const AssetReport& report) {
    const std::string field = quotedField(std::string(f.section) + "." + f.key);
    const std::string range = formatBound(f.min) + " to " + formatBound(f.max);
    // Strictly true or false: 0 and 1 are refused, although the table gives bools that range.
    if (const auto* b = std::get_if<bool TrackTuning::*>(&f.member)) {
        if (value.is_boolean()) {
            t.** b = value.get<bool>();
            return;
        }
        report.problem(field + " must be true or false (found " + shortDump(value) + "); using " +
                       formatValue(f.member, t));
        return;
    }
    if (const auto* i = std::get_if<int TrackTuning::*>(&f.member)) {
        // An integer literal only: 2.5 cells is not a count, and "3" is text.
        if (value.is_number_integer()) {
            // The parser stores a non-negative literal as unsigned, and one past int64's end would
            // turn negative when read as signed. Anything over 2^30 is therefore swapped for 2^31,
            // which lies above every int range in FIELDS and so fails the check below like any
            // other value that is too large.
            const bool unsignedBig = value.is_number_unsigned() && value.get<std::uint64_t>() > 1u << 30;
            const auto v = unsignedBig ? std::int64_t{1} << 31 : value.get<std::int64_t>();
            // The range check comes before the cast to int, so the narrowing cannot overflow.
            if (static_cast<double>(v) >= f.min && static_cast<double>(v) <= f.max) {
                t.** i = static_cast<int>(v);
                return;
            }
        }
        report.problem(field + " must be a whole number from " + range + " (found " + shortDump(value) +
                       "); using " + formatValue(f.member, t));
        return;
    }
    const auto member = std::get<float TrackTuning::*>(f.member);
    // Whole numbers are accepted for a float field, so 20 and 20.0 read the same. The range is
    // checked on the double, before it is rounded to float.
    if (value.is_number()) {
        const double v = value.get<double>();
        if (std::isfinite(v) && v >= f.min && v <= f.max) {
            t.*member = static_cast<float>(v);
            return;
        }
    }
    report.problem(field + " must be a number from " + range + " (found " + shortDump(value) + "); using " +
                   formatValue(f.member, t));
}

// Each entry is handled alone: an unknown key or a bad value costs only that entry. Names left out
// of the section keep their defaults without a message, unlike the fields of the other sections.
void readTemplates(const json& section, TrackTuning& t, const AssetReport& report) {
    for (auto it = section.begin(); it != section.end(); ++it) {
        const std::string field = quotedField(std::string(TEMPLATES_SECTION) + "." + it.key());
        const TemplateField* known = nullptr;
        for (const TemplateField& f : TEMPLATES)
            if (it.key() == f.key) known = &f;
        if (!known) {
            report.problem(field + " is not a kind of thing on the track; ignored");
            continue;
        }
        std::string& name = t.templates.*known->name;
        // An empty string passes here, unlike in isName: applyTrackTuning takes it as a request
        // for no template. The type test must come first, because get_ref throws on a value that
        // is not a string.
        if (it->is_string() && it->get_ref<const std::string&>().size() <= maxNameBytes)
            name = it->get<std::string>();
        else
            report.problem(field + " must be a template's name (found " + shortDump(*it) + "); using \"" +
                           name + "\"");
    }
}

// The order of the tests matters: get_ref throws on any other type, so is_string has to fail
// first. A missing member arrives as null and is refused the same way.
bool isName(const json& v) {
    return v.is_string() && !v.get_ref<const std::string&>().empty() &&
           v.get_ref<const std::string&>().size() <= maxNameBytes;
}

// A variant with a bad field is left out whole: half a variant is no designer's intent.
void readVariants(const json& list, TrackTuning& t, const AssetReport& report) {
    // A list that is too long is refused whole rather than cut at the limit: 33 entries give no
    // variants, not the first 32.
    if (!list.is_array() || list.size() > maxVariants) {
        report.problem(quotedField(VARIANTS_SECTION) + " must be a list of at most " +
                       std::to_string(maxVariants) + " variants (found " + shortDump(list) +
                       "); no variants are made");
        return;
    }
    for (std::size_t i = 0; i < list.size(); ++i) {
        const std::string field = std::string(VARIANTS_SECTION) + "[" + std::to_string(i) + "]";
        const json& v = list[i];
        // `what` is the member's suffix, and it also picks the wording: ".scale" asks for three
        // numbers, any other suffix for a name. A new member that is not a name needs its own case
        // here.
        auto bad = [&](const std::string& what, const json& found) {
            report.problem(
                quotedField(field + what) + " must be " +
                (what == ".scale" ? std::string("three numbers from 0.1 to 10") : std::string("a name")) +
                " (found " + shortDump(found) + "); the variant is left out");
        };
        if (!v.is_object()) {
            report.problem(quotedField(field) + " must be an object (found " + shortDump(v) +
                           "); the variant is left out");
            continue;
        }
        TrackTuning::Variant variant;
        // A null value standing in for an absent member. Indexing a const json object with a key
        // it lacks is undefined, so contains() is asked first and the report then shows null as
        // what was found.
        const json none;
        const json& name = v.contains("name") ? v["name"] : none;
        const json& base = v.contains("base") ? v["base"] : none;
        if (!isName(name)) {
            bad(".name", name);
            continue;
        }
        if (!isName(base)) {
            bad(".base", base);
            continue;
        }
        variant.name = name.get<std::string>();
        variant.base = base.get<std::string>();
        if (v.contains("scale")) {
            const json& scale = v["scale"];
            // The scale is optional; without it the variant keeps its default. The loop stops at
            // the first bad element, and by then earlier ones may already be written, which does
            // no harm because the whole variant is dropped: [2, 2, 50] writes two components,
            // fails on the third and is never pushed.
            bool ok = scale.is_array() && scale.size() == 3;
            for (int k = 0; ok && k < 3; ++k) {
                const json& c = scale[static_cast<std::size_t>(k)];
                ok = c.is_number() && c.get<double>() >= 0.1 && c.get<double>() <= 10;
                if (ok) variant.scale[k] = static_cast<float>(c.get<double>());
            }
            if (!ok) {
                bad(".scale", scale);
                continue;
            }
        }
        t.variants.push_back(std::move(variant));
    }
}

}  // namespace

// Built once, on the first call, from the same table the reader uses, in the table's order. The
// returned reference stays valid for the rest of the program.
const std::vector<TrackTuningField>& trackTuningFields() {
    static const std::vector<TrackTuningField> fields = [] {
        std::vector<TrackTuningField> out;
        for (const Field& f : FIELDS) {
            TrackTuningField o{f.section, f.key, f.min, f.max};
            o.type = std::holds_alternative<float TrackTuning::*>(f.member) ? TrackTuningField::Type::Float
                     : std::holds_alternative<int TrackTuning::*>(f.member) ? TrackTuningField::Type::Int
                                                                            : TrackTuningField::Type::Bool;
            out.push_back(std::move(o));
        }
        return out;
    }();
    return fields;
}

const TrackTuning& builtInTrackTuning() {
    static const TrackTuning tuning;
    return tuning;
}

// Returns a usable tuning whatever the file holds. The source is set before reading, so even after
// a failed read the problems found while applying are reported against this file.
TrackTuning loadTrackTuning(const std::filesystem::path& file) {
    const AssetReport report(file);
    TrackTuning t = builtInTrackTuning();
    t.source = file;
    const std::optional<json> root = readJsonObject(file, report, "using the built-in track tuning");
    if (!root) return t;

    // The known sections come from the table, so a row with a new section name needs no change
    // here. The variants are not in the set: they are a list, handled before the object check, and
    // their absence is not reported.
    std::set<std::string> sections;
    for (const Field& f : FIELDS) sections.insert(f.section);
    sections.insert(TEMPLATES_SECTION);
    for (auto it = root->begin(); it != root->end(); ++it) {
        if (it.key() == VARIANTS_SECTION) {
            readVariants(*it, t, report);
            continue;
        }
        if (!sections.contains(it.key())) {
            report.problem(quotedField(it.key()) + " is not a section of the track tuning; ignored");
            continue;
        }
        // One message covers the whole section. The checks for missing values further down pass
        // over it, since it is present but not an object.
        if (!it->is_object()) {
            report.problem(quotedField(it.key()) + " must be an object (found " + shortDump(*it) +
                           "); using the built-in values of its fields");
            continue;
        }
        if (it.key() == TEMPLATES_SECTION) {
            readTemplates(*it, t, report);
            continue;
        }
        for (auto value = it->begin(); value != it->end(); ++value) {
            // Section and key must both match, so a known key under the wrong section, such as
            // gemHeight under "layout", is reported as unknown and also as missing from
            // "placement".
            const Field* field = nullptr;
            for (const Field& f : FIELDS)
                if (it.key() == f.section && value.key() == f.key) field = &f;
            if (field)
                readField(*value, *field, t, report);
            else
                report.problem(quotedField(it.key() + "." + value.key()) +
                               " is not a track tuning value; ignored");
        }
    }
    // A value left out is the built-in one, said once per value so a file cut short is noticed.
    for (const Field& f : FIELDS) {
        // Looks only inside sections that are present. A section missing altogether gets a single
        // message from the loop after this one instead of one for each of its fields.
        const auto section = root->find(f.section);
        if (section != root->end() && section->is_object() && !section->contains(f.key))
            report.problem(quotedField(std::string(f.section) + "." + f.key) + " is missing; using " +
                           formatValue(f.member, t));
    }
    for (const std::string& section : sections)
        if (section != TEMPLATES_SECTION && !root->contains(section))
            report.problem(quotedField(section) + " is missing; using the built-in values of its fields");
    return t;
}

TrackTuning loadTrackTuning() {
    return loadTrackTuning(assetPath(TRACK_ASSET));
}

namespace {

// The level kit's group of a behaviour's clones, which come on together in a recycled piece: a piece of
// the hard track holds a dozen lasers, and all of them coming on with the rest made its longest frame.
// The ramps come on with the gaps they stand before.
const char* groupOf(HazardBehaviour behaviour) {
    switch (behaviour) {
        case HazardBehaviour::Gate:
            return "Lasers";
        case HazardBehaviour::Beam:
            return "Beams";
        case HazardBehaviour::Bar:
            return "Bars";
        case HazardBehaviour::Ramp:
            return "Gaps";
    }
    // Reached only by a value outside the four enumerators; the switch has no default, so a
    // compiler can warn when a behaviour is added without a group.
    return "Hazards";
}

}  // namespace

// Copies the layout values, then resolves names to templates under `templates`. The plan factory
// captures its own copies of the tuning and the kinds, so plans may be made after the caller's
// objects are gone, and later changes to those do not reach them.
void applyTrackTuning(const TrackTuning& t, const HazardKinds& hazards, GameObject& templates,
                      LevelGenerator& g) {
    g.pieceLength = t.pieceLength;
    g.cellsPerPiece = t.cellsPerPiece;
    g.piecesAhead = t.piecesAhead;
    g.piecesBehind = t.piecesBehind;
    g.retireDistance = t.retireDistance;
    g.trackStart = t.trackStart;
    g.platformThickness = t.platformThickness;
    // The rest is the game's rules of the rows, which plan the generator's cells.
    g.makePlan = [t, kinds = hazards.kinds] { return std::make_unique<TrackRules>(t, kinds); };
    g.gemsPerLine = t.gemsPerLine;
    g.gemHeight = t.gemHeight;
    g.propsSideOffset = t.propsSideOffset;

    const AssetReport report(t.source.empty() ? std::filesystem::path("built-in track tuning") : t.source);
    // Variants first, so the kinds can name them. A copy keeps its base's place and look, scaled.
    Scene& scene = templates.scene();
    for (std::size_t i = 0; i < t.variants.size(); ++i) {
        const TrackTuning::Variant& v = t.variants[i];
        const std::string field = quotedField(std::string(VARIANTS_SECTION) + "[" + std::to_string(i) + "]");
        const GameObject* base = templates.findChild(v.base);
        // Two cases leave a variant out: its base does not exist, or its name is taken. Copies go
        // under the same parent, so a variant can be based on one earlier in the list, but not on
        // a later one.
        if (!base || templates.findChild(v.name)) {
            report.problem(field +
                           (base ? " takes the name of a template already made (\"" + v.name + "\")"
                                 : " has no track template to copy (\"" + v.base + "\")") +
                           "; the variant is left out");
            continue;
        }
        GameObject& copy = scene.instantiate(*base, &templates);
        copy.name = v.name;
        // The factor multiplies the base's own scale: a base scaled by 2 and a variant of 1.5 give
        // 3.
        copy.setLocalScale(base->localScale() * v.scale);
    }
    const TrackTemplateNames& builtIn = builtInTrackTuning().templates;
    for (const TemplateField& f : TEMPLATES) {
        // Rows without a slot belong to hazard kinds and are resolved in the loop over the kinds
        // below.
        if (!f.slot) continue;
        const std::string& name = t.templates.*f.name;
        // An empty name clears the slot without a message. A name that finds nothing is reported
        // and replaced by the built-in name; if that finds nothing either, the slot ends up empty
        // too.
        GameObject* found = name.empty() ? nullptr : templates.findChild(name);
        if (!found && !name.empty()) {
            const std::string& fallback = builtIn.*f.name;
            report.problem(quotedField(std::string(TEMPLATES_SECTION) + "." + f.key) +
                           " names no track template (\"" + name + "\"); using \"" + fallback + "\"");
            found = templates.findChild(fallback);
        }
        g.*f.slot = found ? Ref<GameObject>(*found) : Ref<GameObject>();
    }
    // The hazards: each kind from the template the run scene made for it. The tuning may still point a
    // built-in kind at another template ("templates": {"laser": ...}, a variant above, say); where it
    // names the built-in template it leaves the choice to the kind.
    const AssetReport kindsReport(hazards.source.empty() ? std::filesystem::path("built-in hazard kinds")
                                                         : hazards.source);
    // Cleared first, so applying a tuning again replaces the kinds instead of appending to them.
    g.hazardKinds.clear();
    for (std::size_t k = 0; k < hazards.kinds.size(); ++k) {
        const HazardKind& kind = hazards.kinds[k];
        LevelGenerator::HazardTemplate made;
        made.name = kind.name;
        // Gates, beams and bars share one height; ramps alone have their own.
        made.height = kind.behaviour == HazardBehaviour::Ramp ? t.rampHeight : t.laserHeight;
        made.group = groupOf(kind.behaviour);
        // Stays null unless the tuning really changes the name. If the "laser" row names something
        // other than the built-in template, that wins for the kind called "laser"; a kind whose
        // name is no key in TEMPLATES always uses its own templateName.
        const TemplateField* tuned = nullptr;
        for (const TemplateField& f : TEMPLATES)
            if (!f.slot && kind.name == f.key && t.templates.*f.name != builtIn.*f.name) tuned = &f;
        if (tuned) {
            const std::string& name = t.templates.*tuned->name;
            GameObject* found = name.empty() ? nullptr : templates.findChild(name);
            if (!found && !name.empty()) {
                report.problem(quotedField(std::string(TEMPLATES_SECTION) + "." + tuned->key) +
                               " names no track template (\"" + name + "\"); using \"" + kind.templateName +
                               "\"");
                // The fallback is the kind's own template, not the built-in name of the TEMPLATES
                // row, because the hazard kinds may have been given other templates.
                found = templates.findChild(kind.templateName);
            }
            if (found) made.templ = *found;
        } else if (GameObject* found = templates.findChild(kind.templateName)) {
            made.templ = *found;
        } else {
            // Goes to the report of the hazard kinds' source, since that is where this name was
            // written, not in the track tuning.
            kindsReport.problem("the kind " + kind.name + " names no track template (\"" + kind.templateName +
                                "\"); the track carries none of it");
        }
        // Pushed even when no template was found. The rules address kinds by index, in
        // TrackCell::hazards and in layout.shows(k), so skipping one would shift every later kind
        // onto its neighbour's template.
        g.hazardKinds.push_back(std::move(made));
    }
}

// A snapshot for the state dump: for each kind the template in use, with an empty name if there is
// none, and how many of its clones are active now.
json trackState(const LevelGenerator& g) {
    json kinds = json::object();
    // Counts only clones that exist and are active in the hierarchy, so those held switched off in
    // a piece are left out. The lambdas passed in spell out their reference return type: a deduced
    // one would copy the vector and leave the std::function returning a reference to a dead
    // temporary.
    auto onTrack = [&](const std::function<const std::vector<Ref<GameObject>>&(const LevelPiece&)>& clones) {
        int n = 0;
        for (std::size_t i = 0; i < g.pieceCount(); ++i)
            for (const Ref<GameObject>& clone : clones(g.piece(i)))
                if (clone && clone->activeInHierarchy()) ++n;
        return n;
    };
    for (std::size_t k = 0; k < g.hazardKinds.size() && k < maxHazardKinds; ++k) {
        const GameObject* tmpl = g.hazardKinds[k].templ.get();
        kinds[g.hazardKinds[k].name] = {
            {"template", tmpl ? tmpl->name : std::string()},
            {"onTrack", onTrack([k](const LevelPiece& p) -> const std::vector<Ref<GameObject>>& {
                 return p.hazards(k);
             })}};
    }
    for (const TemplateField& f : TEMPLATES) {
        if (!f.slot) continue;
        const GameObject* tmpl = (g.*f.slot).get();
        json kind = {{"template", tmpl ? tmpl->name : std::string()}};
        // Looks without a clone list get no "onTrack" entry at all rather than a zero, so a reader
        // of the dump must allow for its absence.
        if (f.clones)
            kind["onTrack"] =
                onTrack([clones = f.clones](const LevelPiece& p) -> const std::vector<Ref<GameObject>>& {
                    return (p.*clones)();
                });
        kinds[f.key] = std::move(kind);
    }
    return {{"kinds", std::move(kinds)}, {"piecesGenerated", g.piecesGenerated()}};
}

}  // namespace kv
