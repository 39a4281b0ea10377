#include "scenes/track_look.h"

#include <cmath>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "menus/ambient_colour.h"
#include "platform/physics/physics.h"
#include "platform/render/meshes.h"
#include "platform/render/render.h"
#include "run/pickups.h"
#include "scenes/look.h"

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

// A track object's look, built from boxes: every part in the glowing material goes into one mesh and
// every lit part into another, so a clone costs two objects and two draws however many parts it has.
class Model {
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
    void build(Scene& s, GameObject& parent, const std::string& name) {
        auto add = [&](meshes::MeshBuilder& parts, int count, const MaterialRef& material, const char* kind) {
            if (count == 0) return;
            GameObject& o = s.createObject(name + kind, &parent);
            Renderer& r = o.addComponent<Renderer>();
            r.mesh = parts.build();
            r.sharedMaterials = {material};
        };
        add(glow_, glowParts_, glowMaterial, "Glow");
        add(lit_, litParts_, litMaterial, "Body");
    }

    // The two materials every model of the track shares; the parts' colours are in their vertices.
    static inline MaterialRef glowMaterial, litMaterial;

private:
    meshes::MeshBuilder glow_{"TrackGlow"}, lit_{"TrackLit"};
    int glowParts_ = 0, litParts_ = 0;
};

// A laser's trigger volume, `height` tall from `bottom` up, one lane wide.
GameObject& laserVolume(Scene& s, const char* name, GameObject& parent, float width, float bottom,
                        float height) {
    GameObject& o = s.createObject(name, &parent);
    o.tag = "laser";
    BoxCollider& volume = o.addComponent<BoxCollider>();
    volume.isTrigger = true;
    volume.size = {width, height, 0.4f};
    volume.center = {0.0f, bottom + height * 0.5f, 0.0f};
    return o;
}

}  // namespace

TrackTemplates buildTrackTemplates(Scene& s, float laneWidth, float cellLength) {
    TrackTemplates t;
    GameObject& root = s.createObject("TrackTemplates");
    root.setActive(false);
    Model::glowMaterial = look::curved(look::Glow, "TrackGlow", {1.0f, 1.0f, 1.0f, 1.0f});
    Model::litMaterial = look::curved(look::Track, "TrackLit", {1.0f, 1.0f, 1.0f, 1.0f});

    // A platform tile: the deck, with a bright edge stripe so lanes read at speed.
    GameObject& tile = s.createObject("PlatformLook", &root);
    Model deck;
    deck.box(false, {0.0f, -1.0f, 0.0f}, {laneWidth * 0.96f, 2.0f, cellLength}, {0.32f, 0.34f, 0.42f});
    for (float side : {-1.0f, 1.0f})
        deck.box(true, {side * laneWidth * 0.46f, 0.03f, 0.0f}, {0.18f, 0.06f, cellLength},
                 {0.2f, 0.85f, 1.0f});
    deck.build(s, tile, "Deck");
    t.platformLook = &tile;

    GameObject& gem = s.createObject("Gem", &root);
    gem.tag = "Gems";
    gem.setLocalScale(glm::vec3(0.8f));
    gem.addComponent<Collectable>();
    Renderer& gemLook = gem.addComponent<Renderer>();
    gemLook.mesh = meshes::gem();
    gemLook.sharedMaterials = {look::curved(look::Pickup, "Gem", {0.3f, 1.0f, 0.8f, 1.0f})};
    BoxCollider& gemBox = gem.addComponent<BoxCollider>();
    gemBox.isTrigger = true;
    gemBox.size = glm::vec3(1.2f);
    t.gem = &gem;

    // The full gate: tall posts and a stack of beams up past any jump's height; a vehicle meets it
    // whether it drives or jumps.
    const float beamWidth = laneWidth * 0.9f;
    GameObject& gate = laserVolume(s, "Laser", root, beamWidth, 0.0f, 9.0f);
    Model gateLook;
    for (float y : {0.55f, 1.6f, 2.65f, 3.7f}) gateLook.beam(y, beamWidth);
    gateLook.posts(laneWidth, 4.4f, laserRed);
    gateLook.build(s, gate, "Gate");
    t.laser = &gate;

    // The low beam: one beam at hull height between short posts; a vehicle on the track meets it, a
    // jump clears it. Arrows on the track before it say: jump here.
    GameObject& low = laserVolume(s, "LowBeam", root, beamWidth, 0.15f, 1.0f);
    Model lowLook;
    lowLook.beam(0.6f, beamWidth);
    lowLook.posts(laneWidth, 1.2f, warningAmber);
    for (float z : {-7.0f, -4.5f}) lowLook.chevron(placed({0.0f, 0.04f, z}), laneWidth * 0.5f, jumpYellow);
    lowLook.build(s, low, "LowBeam");
    t.beam = &low;

    // The overhead bar: a violet beam across the lane above a vehicle on the track, with arrows over
    // it pointing down: stay on the track, drop if in the air. The lanes' bars meet into one across the
    // track, and its volume reaches up past a ramp's flight. A vehicle on the track stands 1 m tall, so
    // the volume's bottom at 2 m meets exactly a vehicle that is off the track (more than 1 m up).
    GameObject& bar = laserVolume(s, "OverheadBar", root, laneWidth, 2.0f, 7.0f);
    Model barLook;
    barLook.beam(2.3f, laneWidth, dropViolet);
    barLook.beam(2.75f, laneWidth, dropViolet);
    barLook.posts(laneWidth * 1.04f, 3.0f, dropViolet);
    for (float y : {4.6f, 3.7f})
        barLook.chevron(placed({0.0f, y, 0.0f}, {90.0f, 0.0f, 0.0f}), laneWidth * 0.45f, dropViolet);
    barLook.build(s, bar, "OverheadBar");
    t.overhead = &bar;

    // A jump ramp: a green wedge with white arrows up its slope.
    GameObject& ramp = s.createObject("Ramp", &root);
    ramp.tag = "Boost";
    ramp.addComponent<Booster>();
    BoxCollider& rampBox = ramp.addComponent<BoxCollider>();
    rampBox.isTrigger = true;
    rampBox.size = {laneWidth * 0.8f, 1.0f, 4.0f};
    rampBox.center = {0.0f, 0.5f, 0.0f};
    const float rampLength = 4.0f, rampHeight = 1.2f;
    Model rampLook;
    rampLook.mesh(false, meshes::wedge(),
                  glm::scale(glm::mat4(1.0f), {laneWidth * 0.8f, rampHeight, rampLength}), rampGreen);
    const float slopeDeg = -glm::degrees(std::atan(rampHeight / rampLength));
    for (float z : {-1.0f, 0.6f})
        rampLook.chevron(
            placed({0.0f, rampHeight * (z / rampLength + 0.5f) + 0.04f, z}, {slopeDeg, 0.0f, 0.0f}),
            laneWidth * 0.55f, arrowWhite);
    for (float side : {-1.0f, 1.0f})
        rampLook.box(true, {side * laneWidth * 0.41f, 0.7f, 0.0f}, {0.15f, 0.15f, rampLength}, arrowWhite);
    rampLook.build(s, ramp, "Ramp");
    t.ramp = &ramp;

    // A gap: a black pit below the track (never the sky's colour through a hole), framed in amber.
    GameObject& pit = s.createObject("Pit", &root);
    Model pitLook;
    pitLook.box(true, {0.0f, -1.2f, 0.0f}, {laneWidth, 2.2f, cellLength}, pitBlack);
    for (float side : {-1.0f, 1.0f})
        pitLook.box(true, {side * laneWidth * 0.47f, 0.02f, 0.0f}, {0.2f, 0.06f, cellLength}, warningAmber);
    pitLook.build(s, pit, "Pit");
    t.pit = &pit;

    // Before a gap: amber chevrons pointing ahead, a bright lip at the edge, and beacons that stand up
    // over the bend of the track so the gap shows from far off.
    GameObject& warning = s.createObject("GapWarning", &root);
    Model warningLook;
    const float lip = cellLength * 0.5f;
    for (float z : {-3.5f, -0.5f, 2.5f})
        warningLook.chevron(placed({0.0f, 0.04f, z}), laneWidth * 0.6f, warningAmber);
    warningLook.box(true, {0.0f, -0.1f, lip - 0.15f}, {laneWidth * 0.96f, 0.3f, 0.3f}, laserRed);
    for (float side : {-1.0f, 1.0f}) {
        warningLook.box(true, {side * laneWidth * 0.42f, 0.9f, lip - 0.4f}, {0.3f, 1.8f, 0.3f}, warningAmber);
        warningLook.box(true, {side * laneWidth * 0.42f, 1.9f, lip - 0.4f}, {0.45f, 0.25f, 0.45f}, laserRed);
    }
    warningLook.build(s, warning, "GapWarning");
    t.gapWarning = &warning;

    // Where the track starts again after a gap: its front face lit.
    GameObject& far = s.createObject("GapEdge", &root);
    Model farLook;
    farLook.box(true, {0.0f, -0.4f, 0.15f}, {laneWidth * 0.96f, 0.8f, 0.3f}, warningAmber);
    farLook.build(s, far, "GapEdge");
    t.gapEdge = &far;

    GameObject& propSet = s.createObject("Props", &root);
    Props& props = propSet.addComponent<Props>();
    struct PropLook {
        const char* name;
        glm::vec3 scale;
        Color color;
    };
    const PropLook looks[] = {{"Tower", {3.0f, 18.0f, 3.0f}, {0.55f, 0.5f, 0.7f, 1.0f}},
                              {"Pylon", {1.2f, 9.0f, 1.2f}, {0.8f, 0.8f, 0.85f, 1.0f}},
                              {"Block", {5.0f, 5.0f, 5.0f}, {0.4f, 0.6f, 0.5f, 1.0f}}};
    for (const PropLook& l : looks) {
        GameObject& prop = s.createObject(l.name, &propSet);
        prop.setLocalPosition({0.0f, l.scale.y * 0.5f - 2.0f, 0.0f});
        prop.setLocalScale(l.scale);
        Renderer& r = prop.addComponent<Renderer>();
        r.mesh = meshes::box();
        r.sharedMaterials = {look::curved(look::Track, l.name, l.color)};
        prop.setActive(false);
        // The scenery takes the ambient colour, so the world's mood reaches the track's sides.
        if (&l == &looks[0]) prop.addComponent<ColorChangeObjects>();
        props.props.push_back(prop);
    }
    t.props = &propSet;
    return t;
}

}  // namespace kv
