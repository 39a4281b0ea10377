#include "scenes/track_look.h"

#include <string>
#include <string_view>
#include <vector>

#include "menus/ambient_colour.h"
#include "platform/physics/physics.h"
#include "platform/render/meshes.h"
#include "platform/render/render.h"
#include "run/pickups.h"
#include "scenes/look.h"
#include "scenes/model_files.h"

namespace kv {
namespace {

// The looks are files (assets/models/track/), made for lanes 5 m wide and cells 10 m long; a track of
// another shape stretches them across and along.
constexpr float MODEL_LANE_WIDTH = 5.0f;
constexpr float MODEL_CELL_LENGTH = 10.0f;

// The two materials every look of the track shares; the parts' colours are in their vertices.
struct TrackMaterials {
    MaterialRef glow, lit;
};

bool endsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Places the look in `file` under `parent`: a node whose name ends in "Glow" takes the glowing material,
// any other the lit one. A missing or unusable file has been reported; a glowing box of `standIn`'s size
// marks the thing instead, so a hazard is never invisible.
void placeLook(Scene& s, GameObject& parent, const char* file, const TrackMaterials& materials,
               glm::vec3 stretch, glm::vec3 standInCenter, glm::vec3 standInSize) {
    if (const model::Model* look = modelFile(file)) {
        for (const model::ModelNode& node : look->nodes) {
            GameObject& o = model::placeNode(s, node, &parent,
                                             endsWith(node.name, "Glow") ? materials.glow : materials.lit);
            if (stretch != glm::vec3(1.0f)) {
                o.setLocalPosition(o.localPosition() * stretch);
                o.setLocalScale(o.localScale() * stretch);
            }
        }
        return;
    }
    model::ModelNode standIn;
    standIn.name = parent.name + "Glow";
    standIn.translation = standInCenter;
    standIn.scale = standInSize;
    standIn.mesh = meshes::box();
    model::placeNode(s, standIn, &parent, materials.glow);
}

std::string firstNodeDrawn(const model::Model& m) {
    return m.nodes.empty() || !m.nodes.front().mesh ? "has no mesh in its first node" : "";
}

// Each prop's own colour, by its name in the props file; the first one's follows the ambient colour.
Color propColor(const std::string& name) {
    if (name == "Tower") return {0.55f, 0.5f, 0.7f, 1.0f};
    if (name == "Pylon") return {0.8f, 0.8f, 0.85f, 1.0f};
    if (name == "Block") return {0.4f, 0.6f, 0.5f, 1.0f};
    return {0.5f, 0.5f, 0.55f, 1.0f};
}

// Three plain pillars for a props file that cannot be used.
const model::Model& standInProps() {
    static const model::Model m = [] {
        model::Model props;
        for (float height : {18.0f, 9.0f, 5.0f}) {
            model::ModelNode& n = props.nodes.emplace_back();
            n.name = "Prop " + std::to_string(props.nodes.size());
            n.translation = {0.0f, height * 0.5f - 2.0f, 0.0f};
            n.scale = {3.0f, height, 3.0f};
            n.mesh = meshes::box();
        }
        return props;
    }();
    return m;
}

// A hazard's template: its behaviour's tag and component, its trigger volume, and its look (drawn in its
// colour, or in the track's shared materials where that is white). A ramp's volume boosts whatever meets
// it; every other behaviour's is a laser a vehicle dies on.
GameObject& hazardTemplate(Scene& s, GameObject& root, const HazardKind& kind, float laneWidth,
                           const TrackMaterials& shared, glm::vec3 stretch) {
    GameObject& o = s.createObject(kind.templateName, &root);
    if (kind.behaviour == HazardBehaviour::Ramp) {
        o.tag = "Boost";
        o.addComponent<Booster>();
    } else {
        o.tag = "laser";
    }
    BoxCollider& volume = o.addComponent<BoxCollider>();
    volume.isTrigger = true;
    volume.size = {laneWidth * kind.colliderWidth, kind.colliderHeight, kind.colliderDepth};
    volume.center = {0.0f, kind.colliderBottom + kind.colliderHeight * 0.5f, 0.0f};
    const TrackMaterials materials =
        kind.colour == glm::vec4(1.0f)
            ? shared
            : TrackMaterials{look::curved(look::Glow, kind.templateName + "Glow", kind.colour),
                             look::curved(look::Track, kind.templateName + "Lit", kind.colour)};
    placeLook(s, o, kind.model.c_str(), materials, stretch, volume.center, volume.size);
    if (kind.scale != glm::vec3(1.0f)) o.setLocalScale(kind.scale);
    return o;
}

bool isBuiltIn(const HazardKind& kind) {
    for (const HazardKind& k : builtInHazardKinds().kinds)
        if (k.name == kind.name) return true;
    return false;
}

}  // namespace

TrackTemplates buildTrackTemplates(Scene& s, float laneWidth, float cellLength, const HazardKinds& hazards) {
    TrackTemplates t;
    GameObject& root = s.createObject("TrackTemplates");
    root.setActive(false);
    const TrackMaterials materials{look::curved(look::Glow, "TrackGlow", {1.0f, 1.0f, 1.0f, 1.0f}),
                                   look::curved(look::Track, "TrackLit", {1.0f, 1.0f, 1.0f, 1.0f})};
    const glm::vec3 stretch{laneWidth / MODEL_LANE_WIDTH, 1.0f, cellLength / MODEL_CELL_LENGTH};
    auto place = [&](GameObject& parent, const char* file, glm::vec3 center, glm::vec3 size) {
        placeLook(s, parent, file, materials, stretch, center, size);
    };

    // A platform tile: the deck, with a bright edge stripe so lanes read at speed.
    GameObject& tile = s.createObject("PlatformLook", &root);
    place(tile, "models/track/platform.glb", {0.0f, -1.0f, 0.0f}, {laneWidth, 2.0f, cellLength});
    t.platformLook = &tile;

    GameObject& gem = s.createObject("Gem", &root);
    gem.tag = "Gems";
    gem.setLocalScale(glm::vec3(0.8f));
    gem.addComponent<Collectable>();
    Renderer& gemLook = gem.addComponent<Renderer>();
    // The gem is one mesh on the pickup object itself, tinted by its own material.
    const model::Model* gemModel = modelFile("models/track/gem.glb", firstNodeDrawn);
    gemLook.mesh = gemModel ? gemModel->nodes.front().mesh : meshes::gem();
    gemLook.sharedMaterials = {look::curved(look::Pickup, "Gem", {0.3f, 1.0f, 0.8f, 1.0f})};
    BoxCollider& gemBox = gem.addComponent<BoxCollider>();
    gemBox.isTrigger = true;
    gemBox.size = glm::vec3(1.2f);
    t.gem = &gem;

    // The hazards (the full gate, the low beam, the overhead bar, the ramp and their variants): the
    // built-in kinds here, the variants after everything else, so that a variant leaves the objects of
    // the scene before it as they were.
    t.hazards.assign(hazards.kinds.size(), nullptr);
    auto makeHazards = [&](bool builtIn) {
        for (std::size_t k = 0; k < hazards.kinds.size(); ++k)
            if (isBuiltIn(hazards.kinds[k]) == builtIn)
                t.hazards[k] = &hazardTemplate(s, root, hazards.kinds[k], laneWidth, materials, stretch);
    };
    makeHazards(true);

    // A gap: a black pit below the track (never the sky's colour through a hole), framed in amber.
    GameObject& pit = s.createObject("Pit", &root);
    place(pit, "models/track/pit.glb", {0.0f, 0.02f, 0.0f}, {laneWidth, 0.06f, cellLength});
    t.pit = &pit;

    // Before a gap: amber chevrons pointing ahead, a bright lip at the edge, and beacons that stand up
    // over the bend of the track so the gap shows from far off.
    GameObject& warning = s.createObject("GapWarning", &root);
    place(warning, "models/track/gap_warning.glb", {0.0f, -0.1f, cellLength * 0.5f - 0.15f},
          {laneWidth, 0.3f, 0.3f});
    t.gapWarning = &warning;

    // Where the track starts again after a gap: its front face lit.
    GameObject& far = s.createObject("GapEdge", &root);
    place(far, "models/track/gap_edge.glb", {0.0f, -0.4f, 0.15f}, {laneWidth, 0.8f, 0.3f});
    t.gapEdge = &far;

    // The scenery: each node of the props file is one optional prop, placed and sized by the file.
    GameObject& propSet = s.createObject("Props", &root);
    Props& props = propSet.addComponent<Props>();
    const model::Model* scenery = modelFile("models/track/props.glb", [](const model::Model& m) {
        // The level kit picks among at least three props.
        return m.nodes.size() < 3 ? std::string("holds fewer than three props") : std::string();
    });
    const model::Model& sceneryLook = scenery ? *scenery : standInProps();
    for (const model::ModelNode& node : sceneryLook.nodes) {
        GameObject& prop =
            model::placeNode(s, node, &propSet, look::curved(look::Track, node.name, propColor(node.name)));
        prop.setActive(false);
        // The scenery takes the ambient colour, so the world's mood reaches the track's sides.
        if (&node == &sceneryLook.nodes.front()) prop.addComponent<ColorChangeObjects>();
        props.props.push_back(prop);
    }
    t.props = &propSet;
    makeHazards(false);
    return t;
}

}  // namespace kv
