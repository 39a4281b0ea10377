// The track's looks, as the game once built them in code. Each hazard, ramp and edge is built from
// boxes: every part in the glowing material goes into one mesh, node "<name>Glow", and every lit part
// into another, "<name>Body", so a clone costs two objects and two draws however many parts it has. The
// game gives a node ending in "Glow" the glowing material and any other the lit one.
#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

#include "designs.h"
#include "platform/render/meshes.h"

namespace kv {
namespace {

// What each kind of thing on the track is drawn in. The glowing ones are unlit and take little of
// the fog, so they read from far ahead; the lasers are the brightest thing on the track.
const glm::vec3 laserRed{1.0f, 0.12f, 0.16f};
const glm::vec3 laserCore{1.0f, 0.85f, 0.85f};
const glm::vec3 warningAmber{1.0f, 0.55f, 0.05f};
const glm::vec3 jumpYellow{1.0f, 0.9f, 0.3f};
const glm::vec3 dropViolet{0.8f, 0.25f, 1.0f};
const glm::vec3 pitBlack{0.02f, 0.015f, 0.03f};
const glm::vec3 rampGreen{0.35f, 0.95f, 0.2f};
const glm::vec3 arrowWhite{0.95f, 1.0f, 0.9f};
const glm::vec3 postGrey{0.3f, 0.3f, 0.35f};

glm::mat4 placed(glm::vec3 position, glm::vec3 eulerDeg = glm::vec3(0.0f)) {
    // Yaw, then pitch, then roll, as the engine composes an object's angles.
    glm::mat4 m = glm::translate(glm::mat4(1.0f), position);
    m = glm::rotate(m, glm::radians(eulerDeg.y), glm::vec3(0, 1, 0));
    m = glm::rotate(m, glm::radians(eulerDeg.x), glm::vec3(1, 0, 0));
    return glm::rotate(m, glm::radians(eulerDeg.z), glm::vec3(0, 0, 1));
}

class Look {
public:
    void box(bool glow, const glm::mat4& frame, glm::vec3 position, glm::vec3 scale, glm::vec3 color) {
        mesh(glow, meshes::box(), frame * glm::scale(glm::translate(glm::mat4(1.0f), position), scale),
             color);
    }
    void box(bool glow, glm::vec3 position, glm::vec3 scale, glm::vec3 color) {
        box(glow, glm::mat4(1.0f), position, scale, color);
    }
    void mesh(bool glow, const MeshRef& m, const glm::mat4& transform, glm::vec3 color) {
        (glow ? glow_ : lit_).add(*m, transform, color);
        (glow ? glowParts_ : litParts_) += 1;
    }
    // An arrow head "^" lying in the frame's xz plane, pointing along +z: two bars meeting in front.
    void chevron(const glm::mat4& frame, float width, glm::vec3 color) {
        const float half = width * 0.5f;
        for (float side : {-1.0f, 1.0f})
            box(true, frame * placed({side * half * 0.5f, 0.0f, 0.0f}, {0.0f, -side * 50.0f, 0.0f}),
                glm::vec3(0.0f), {0.3f, 0.06f, half * 1.3f}, color);
    }
    // A laser beam: a red bar with a white-hot core along it.
    void beam(float y, float width, glm::vec3 color = laserRed) {
        box(true, {0.0f, y, 0.0f}, {width, 0.42f, 0.26f}, color);
        box(true, {0.0f, y, 0.0f}, {width, 0.14f, 0.34f}, laserCore);
    }
    // The posts a laser hangs between, with lit tips.
    void posts(float laneWidth, float height, glm::vec3 tip) {
        for (float side : {-1.0f, 1.0f}) {
            box(false, {side * laneWidth * 0.47f, height * 0.5f, 0.0f}, {0.35f, height, 0.35f}, postGrey);
            box(true, {side * laneWidth * 0.47f, height + 0.1f, 0.0f}, {0.45f, 0.25f, 0.45f}, tip);
        }
    }
    ModelFile build(const std::string& file, const std::string& name) {
        ModelFile out{file, {}};
        auto add = [&](meshes::MeshBuilder& parts, int count, const char* kind) {
            if (count == 0) return;
            model::ModelNode& n = out.model.nodes.emplace_back();
            n.name = name + kind;
            n.mesh = parts.build();
        };
        add(glow_, glowParts_, "Glow");
        add(lit_, litParts_, "Body");
        return out;
    }

private:
    meshes::MeshBuilder glow_{"TrackGlow"}, lit_{"TrackLit"};
    int glowParts_ = 0, litParts_ = 0;
};

ModelFile single(const std::string& file, const std::string& name, MeshRef mesh) {
    ModelFile out{file, {}};
    model::ModelNode& n = out.model.nodes.emplace_back();
    n.name = name;
    n.mesh = std::move(mesh);
    return out;
}

}  // namespace

std::vector<ModelFile> trackModels(float laneWidth, float cellLength) {
    std::vector<ModelFile> files;

    // A platform tile: the deck, with a bright edge stripe so lanes read at speed.
    Look deck;
    deck.box(false, {0.0f, -1.0f, 0.0f}, {laneWidth * 0.96f, 2.0f, cellLength}, {0.32f, 0.34f, 0.42f});
    for (float side : {-1.0f, 1.0f})
        deck.box(true, {side * laneWidth * 0.46f, 0.03f, 0.0f}, {0.18f, 0.06f, cellLength},
                 {0.2f, 0.85f, 1.0f});
    files.push_back(deck.build("models/track/platform.glb", "Deck"));

    files.push_back(single("models/track/gem.glb", "Gem", meshes::gem()));

    // The full gate: tall posts and a stack of beams up past any jump's height.
    const float beamWidth = laneWidth * 0.9f;
    Look gate;
    for (float y : {0.55f, 1.6f, 2.65f, 3.7f}) gate.beam(y, beamWidth);
    gate.posts(laneWidth, 4.4f, laserRed);
    files.push_back(gate.build("models/track/laser_gate.glb", "Gate"));

    // The low beam: one beam at hull height between short posts, arrows on the track before it.
    Look low;
    low.beam(0.6f, beamWidth);
    low.posts(laneWidth, 1.2f, warningAmber);
    for (float z : {-7.0f, -4.5f}) low.chevron(placed({0.0f, 0.04f, z}), laneWidth * 0.5f, jumpYellow);
    files.push_back(low.build("models/track/low_beam.glb", "LowBeam"));

    // The overhead bar: a violet beam across the lane above a vehicle on the track, arrows over it
    // pointing down.
    Look bar;
    bar.beam(2.3f, laneWidth, dropViolet);
    bar.beam(2.75f, laneWidth, dropViolet);
    bar.posts(laneWidth * 1.04f, 3.0f, dropViolet);
    for (float y : {4.6f, 3.7f})
        bar.chevron(placed({0.0f, y, 0.0f}, {90.0f, 0.0f, 0.0f}), laneWidth * 0.45f, dropViolet);
    files.push_back(bar.build("models/track/overhead_bar.glb", "OverheadBar"));

    // A jump ramp: a green wedge with white arrows up its slope.
    const float rampLength = 4.0f, rampHeight = 1.2f;
    Look ramp;
    ramp.mesh(false, meshes::wedge(), glm::scale(glm::mat4(1.0f), {laneWidth * 0.8f, rampHeight, rampLength}),
              rampGreen);
    const float slopeDeg = -glm::degrees(std::atan(rampHeight / rampLength));
    for (float z : {-1.0f, 0.6f})
        ramp.chevron(placed({0.0f, rampHeight * (z / rampLength + 0.5f) + 0.04f, z}, {slopeDeg, 0.0f, 0.0f}),
                     laneWidth * 0.55f, arrowWhite);
    for (float side : {-1.0f, 1.0f})
        ramp.box(true, {side * laneWidth * 0.41f, 0.7f, 0.0f}, {0.15f, 0.15f, rampLength}, arrowWhite);
    files.push_back(ramp.build("models/track/ramp.glb", "Ramp"));

    // A gap: a black pit below the track (never the sky's colour through a hole), framed in amber.
    Look pit;
    pit.box(true, {0.0f, -1.2f, 0.0f}, {laneWidth, 2.2f, cellLength}, pitBlack);
    for (float side : {-1.0f, 1.0f})
        pit.box(true, {side * laneWidth * 0.47f, 0.02f, 0.0f}, {0.2f, 0.06f, cellLength}, warningAmber);
    files.push_back(pit.build("models/track/pit.glb", "Pit"));

    // Before a gap: amber chevrons pointing ahead, a bright lip at the edge, and beacons that stand up
    // over the bend of the track so the gap shows from far off.
    Look warning;
    const float lip = cellLength * 0.5f;
    for (float z : {-3.5f, -0.5f, 2.5f})
        warning.chevron(placed({0.0f, 0.04f, z}), laneWidth * 0.6f, warningAmber);
    warning.box(true, {0.0f, -0.1f, lip - 0.15f}, {laneWidth * 0.96f, 0.3f, 0.3f}, laserRed);
    for (float side : {-1.0f, 1.0f}) {
        warning.box(true, {side * laneWidth * 0.42f, 0.9f, lip - 0.4f}, {0.3f, 1.8f, 0.3f}, warningAmber);
        warning.box(true, {side * laneWidth * 0.42f, 1.9f, lip - 0.4f}, {0.45f, 0.25f, 0.45f}, laserRed);
    }
    files.push_back(warning.build("models/track/gap_warning.glb", "GapWarning"));

    // Where the track starts again after a gap: its front face lit.
    Look far;
    far.box(true, {0.0f, -0.4f, 0.15f}, {laneWidth * 0.96f, 0.8f, 0.3f}, warningAmber);
    files.push_back(far.build("models/track/gap_edge.glb", "GapEdge"));

    // The scenery beside the track: unit boxes placed and sized by their nodes.
    ModelFile props{"models/track/props.glb", {}};
    struct Prop {
        const char* name;
        glm::vec3 scale;
    };
    for (const Prop& p : {Prop{"Tower", {3.0f, 18.0f, 3.0f}}, Prop{"Pylon", {1.2f, 9.0f, 1.2f}},
                          Prop{"Block", {5.0f, 5.0f, 5.0f}}}) {
        model::ModelNode& n = props.model.nodes.emplace_back();
        n.name = p.name;
        n.translation = {0.0f, p.scale.y * 0.5f - 2.0f, 0.0f};
        n.scale = p.scale;
        n.mesh = meshes::box();
    }
    files.push_back(std::move(props));
    return files;
}

}  // namespace kv
