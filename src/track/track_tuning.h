#pragma once
// The run track's tuning: how its pieces are laid out, how far apart its rows stand, the chances of
// each hazard, the difficulty ramp that blends the easy chances into the hard ones, where things sit
// on the track, and which of the run scene's templates each kind of thing on the track is cloned from
// (by object name). Read from data/track.json in the assets folder and handed to the level kit's
// generator, so a designer retunes the track without a compiler.
//
// Every value is checked against its range as it is read: a bad one is one warning in the log naming
// the file and the field, and the built-in value is used for it alone; a missing or unusable file gives
// the built-in tuning whole. The built-in tuning is the game's own and the shipped file holds the same.
#include <filesystem>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <nlohmann/json_fwd.hpp>

#include "platform/core/scene_object.h"
#include "track/hazard_kinds.h"

namespace kv {

class LevelGenerator;

// The names of the run scene's track templates (objects under "TrackTemplates") each kind is cloned
// from. An empty name leaves that kind off the track.
struct TrackTemplateNames {
    std::string platformLook = "PlatformLook";
    std::string gem = "Gem";
    std::string laser = "Laser";
    std::string beam = "LowBeam";
    std::string overhead = "OverheadBar";
    std::string ramp = "Ramp";
    std::string pit = "Pit";
    std::string gapWarning = "GapWarning";
    std::string gapEdge = "GapEdge";
    std::string props = "Props";
    bool operator==(const TrackTemplateNames&) const = default;
};

// Each value means what the level kit's field of the same name means (platform/levelkit/level_generator.h).
struct TrackTuning {
    // layout: the pool of pieces
    float pieceLength = 60;
    int cellsPerPiece = 6;
    int piecesAhead = 5;
    int piecesBehind = 1;
    float retireDistance = 30;
    int safePieces = 3;
    float trackStart = -10;
    float platformThickness = 2;
    // spacing: room between rows, for the fastest run the track stays passable for
    float maxPlannedSpeed = 200;
    float minPlannedLaneSwitchSpeed = 4;
    float laneChangeMargin = 5;
    int minFreeCells = 2;
    int extraFreeCells = 2;
    int maxGapCells = 2;
    float jumpClearLength = 120;
    float dropDistance = 40;
    // chances at the end of the safe pieces
    float safeLaneChangeChance = 0.5f;
    float laserChance = 0.35f;
    float gapChance = 0.3f;
    float rampChance = 0.5f;
    float gemLineChance = 0.6f;
    float beamShare = 0.4f;
    // the difficulty ramp: over difficultyRampLength the values above blend into these
    float difficultyRampLength = 18000;
    float hardSafeLaneChangeChance = 0.8f;
    float hardLaserChance = 0.55f;
    float hardGapChance = 0.35f;
    int hardMinFreeCells = 1;
    int hardExtraFreeCells = 0;
    float hardDoubleLaneChangeChance = 0.45f;
    float hardJumpRowChance = 0.3f;
    float hardFillerChance = 0.5f;
    float hardDropRowChance = 0.3f;
    float dropFromDifficulty = 0.15f;
    // rules
    bool firstRowLeavesStartLane = true;
    // placement on the track; the lasers' templates place their beams themselves
    int gemsPerLine = 3;
    float gemHeight = 1;
    float laserHeight = 0;
    float rampHeight = 0;
    float propsSideOffset = 6;

    TrackTemplateNames templates;
    // Variants of the templates made from data: a copy of a template (base) under a name of its own, at
    // another size, which "templates" may then name for its kind (a wider gate, a longer ramp).
    struct Variant {
        std::string name;
        std::string base;
        glm::vec3 scale{1.0f};
    };
    std::vector<Variant> variants;
    // The file it was read from (empty for the built-in tuning): template names are checked against the
    // scene later, and their warnings name this file too.
    std::filesystem::path source;
};

// One tuning value as the file holds it: its section and key, and its allowed range.
struct TrackTuningField {
    std::string section;
    std::string key;
    double min = 0, max = 0;
    enum class Type { Float, Int, Bool } type = Type::Float;
    std::string path() const { return section + "." + key; }  // as the log names it
};
// Every value of the file but the template names, in the file's order.
const std::vector<TrackTuningField>& trackTuningFields();

// The game's own tuning, compiled in.
const TrackTuning& builtInTrackTuning();

// Never throws; problems are logged as above. Unknown sections and keys are logged too (a misspelt key
// would otherwise leave its value at the default without a word).
TrackTuning loadTrackTuning(const std::filesystem::path& file);
// data/track.json in the assets folder.
TrackTuning loadTrackTuning();

// Makes the tuning's variants as children of `templates` (a variant whose base no child is named is
// logged and left out), then sets the generator's scene values from the tuning and its templates from the
// children of `templates` by name: a name that no child has is logged (file and field) and the built-in
// name is used in its place. The hazard kinds are cloned from the templates their data names (a name the
// tuning gives a built-in kind other than its built-in one wins). The generator's cells are planned by
// the game's TrackRules with the tuning and the kinds.
void applyTrackTuning(const TrackTuning& tuning, const HazardKinds& hazards, GameObject& templates,
                      LevelGenerator& generator);

// For the state dump: each kind's template by name and how many of its clones are on the track now.
nlohmann::json trackState(const LevelGenerator& generator);

}  // namespace kv
