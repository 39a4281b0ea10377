#pragma once
// The kinds of hazard the run track carries: what each is called, how it behaves, which template of the
// run scene it is cloned from, its look (a model file and a colour), its trigger volume and its share of
// the places of its behaviour. Read from data/hazards.json in the assets folder, so a designer adds a
// variant of a hazard (a wider gate, a red beam, a longer ramp) without a compiler.
//
// The behaviours are the game's fixed set, since each is a rule of its rows (track_rules.h):
//   gate  a full laser gate across a lane: no jump clears it
//   beam  a low beam: deadly on the track, cleared by a jump
//   bar   an overhead bar: passed under on the track, deadly in the air (the drop rows')
//   ramp  a jump ramp: throws the vehicle up
// Where a row puts a hazard of a behaviour, one of the kinds of that behaviour is drawn by their shares;
// with one kind of a behaviour nothing is drawn, so the track of a seed stays as it was. A behaviour
// whose kinds all have a share of 0 is left off the track.
//
// Every entry is checked as it is read, against one table of fields with their ranges: a bad entry is one
// warning naming the file and the entry, and is left out; the built-in kinds (laser, beam, overhead, ramp)
// are always there, the file's entry of that name replacing one, the built-in one kept where it is bad or
// missing. A missing or unusable file gives the built-in kinds.
#include <filesystem>
#include <string>
#include <vector>

#include <glm/glm.hpp>

namespace kv {

enum class HazardBehaviour { Gate, Beam, Bar, Ramp };

struct HazardKind {
    std::string name;  // its key in the state dump's track kinds
    HazardBehaviour behaviour = HazardBehaviour::Gate;
    std::string templateName;  // the object the run scene makes for it under TrackTemplates
    std::string model;         // its look, a glTF file in the assets folder
    // Its trigger volume: colliderWidth lanes wide, from colliderBottom up colliderHeight, colliderDepth
    // along the track (metres).
    float colliderWidth = 0.9f;
    float colliderBottom = 0;
    float colliderHeight = 1;
    float colliderDepth = 0.4f;
    glm::vec4 colour{1.0f};  // multiplies the model's own colours; white keeps them
    glm::vec3 scale{1.0f};   // of the whole template, volume included
    float share = 1;         // among the kinds of its behaviour
    bool operator==(const HazardKind&) const = default;
};

struct HazardKinds {
    std::vector<HazardKind> kinds;  // the built-in ones first, in their order, then the file's variants
    // The file they were read from (empty for the built-in kinds): later warnings name it too.
    std::filesystem::path source;
};

// One field of an entry as the file holds it, with its allowed range (for numbers, of each component).
struct HazardKindField {
    std::string key;
    enum class Type { Name, Behaviour, Path, Number, Vec3, Vec4 } type = Type::Number;
    double min = 0, max = 0;
};
const std::vector<HazardKindField>& hazardKindFields();

const char* behaviourName(HazardBehaviour behaviour);

// The game's own kinds, compiled in; the shipped file holds the same.
const HazardKinds& builtInHazardKinds();

// Never throws; problems are logged as above.
HazardKinds loadHazardKinds(const std::filesystem::path& file);
// data/hazards.json in the assets folder.
HazardKinds loadHazardKinds();

}  // namespace kv
