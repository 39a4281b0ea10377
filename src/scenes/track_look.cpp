#include "scenes/track_look.h"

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
const Color laserRed{1.0f, 0.12f, 0.16f, 1.0f};
const Color laserCore{1.0f, 0.85f, 0.85f, 1.0f};
const Color warningAmber{1.0f, 0.55f, 0.05f, 1.0f};
const Color pitBlack{0.02f, 0.015f, 0.03f, 1.0f};
const Color rampGreen{0.35f, 0.95f, 0.2f, 1.0f};
const Color arrowWhite{0.95f, 1.0f, 0.9f, 1.0f};

GameObject& box(Scene& s, const char* name, GameObject& parent, glm::vec3 position, glm::vec3 scale,
                const MaterialRef& material) {
    GameObject& o = s.createObject(name, &parent);
    o.setLocalPosition(position);
    o.setLocalScale(scale);
    Renderer& r = o.addComponent<Renderer>();
    r.mesh = meshes::box();
    r.sharedMaterials = {material};
    return o;
}

// An arrow head "^" lying on a surface, pointing along +z: two bars meeting at the front.
void chevron(Scene& s, GameObject& parent, glm::vec3 at, float pitchDeg, float width, const MaterialRef& m) {
    GameObject& c = s.createObject("Chevron", &parent);
    c.setLocalPosition(at);
    c.setLocalEulerAngles({pitchDeg, 0.0f, 0.0f});
    const float half = width * 0.5f;
    for (float side : {-1.0f, 1.0f}) {
        GameObject& arm = box(s, "Arm", c, {side * half * 0.5f, 0.0f, 0.0f}, {0.3f, 0.06f, half * 1.3f}, m);
        arm.setLocalEulerAngles({0.0f, -side * 50.0f, 0.0f});
    }
}

// A laser beam: a red bar with a white-hot core along it.
void beamBar(Scene& s, GameObject& parent, float y, float width, const MaterialRef& red,
             const MaterialRef& core) {
    box(s, "Beam", parent, {0.0f, y, 0.0f}, {width, 0.42f, 0.26f}, red);
    box(s, "BeamCore", parent, {0.0f, y, 0.0f}, {width, 0.14f, 0.34f}, core);
}

// A laser's trigger volume, `height` tall from the track up, one lane wide.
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

// The posts a laser hangs between, with lit tips.
void laserPosts(Scene& s, GameObject& laser, float laneWidth, float height, const MaterialRef& post,
                const MaterialRef& tip) {
    for (float side : {-1.0f, 1.0f}) {
        box(s, "Post", laser, {side * laneWidth * 0.47f, height * 0.5f, 0.0f}, {0.35f, height, 0.35f}, post);
        box(s, "PostTip", laser, {side * laneWidth * 0.47f, height + 0.1f, 0.0f}, {0.45f, 0.25f, 0.45f}, tip);
    }
}

}  // namespace

TrackTemplates buildTrackTemplates(Scene& s, float laneWidth, float cellLength) {
    TrackTemplates t;
    GameObject& root = s.createObject("TrackTemplates");
    root.setActive(false);
    const MaterialRef red = look::curved(look::Glow, "Laser", laserRed);
    const MaterialRef core = look::curved(look::Glow, "LaserCore", laserCore);
    const MaterialRef amber = look::curved(look::Glow, "Warning", warningAmber);
    const MaterialRef post = look::curved(look::Track, "LaserPost", {0.3f, 0.3f, 0.35f, 1.0f});

    // A platform tile: the deck, with a bright edge stripe so lanes read at speed.
    GameObject& tile = s.createObject("PlatformLook", &root);
    box(s, "Deck", tile, {0.0f, -1.0f, 0.0f}, {laneWidth * 0.96f, 2.0f, cellLength},
        look::curved(look::Track, "Deck", {0.32f, 0.34f, 0.42f, 1.0f}));
    const MaterialRef edge = look::curved(look::Glow, "Edge", {0.2f, 0.85f, 1.0f, 1.0f});
    for (float side : {-1.0f, 1.0f})
        box(s, "Edge", tile, {side * laneWidth * 0.46f, 0.03f, 0.0f}, {0.18f, 0.06f, cellLength}, edge);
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
    for (float y : {0.55f, 1.6f, 2.65f, 3.7f}) beamBar(s, gate, y, beamWidth, red, core);
    laserPosts(s, gate, laneWidth, 4.4f, post, red);
    t.laser = &gate;

    // The low beam: one beam at hull height between short posts; a vehicle on the track meets it, a
    // jump clears it.
    GameObject& low = laserVolume(s, "LowBeam", root, beamWidth, 0.15f, 1.0f);
    beamBar(s, low, 0.6f, beamWidth, red, core);
    laserPosts(s, low, laneWidth, 1.2f, post, amber);
    // Arrows up on the track before it: jump here.
    const MaterialRef jumpArrow = look::curved(look::Glow, "JumpArrow", {1.0f, 0.9f, 0.3f, 1.0f});
    for (float z : {-7.0f, -4.5f}) chevron(s, low, {0.0f, 0.04f, z}, 0.0f, laneWidth * 0.5f, jumpArrow);
    t.beam = &low;

    // A jump ramp: a green wedge with white arrows up its slope.
    GameObject& ramp = s.createObject("Ramp", &root);
    ramp.tag = "Boost";
    ramp.addComponent<Booster>();
    BoxCollider& rampBox = ramp.addComponent<BoxCollider>();
    rampBox.isTrigger = true;
    rampBox.size = {laneWidth * 0.8f, 1.0f, 4.0f};
    rampBox.center = {0.0f, 0.5f, 0.0f};
    GameObject& slope = s.createObject("Slope", &ramp);
    const float rampLength = 4.0f, rampHeight = 1.2f;
    slope.setLocalScale({laneWidth * 0.8f, rampHeight, rampLength});
    Renderer& slopeLook = slope.addComponent<Renderer>();
    slopeLook.mesh = meshes::wedge();
    slopeLook.sharedMaterials = {look::curved(look::Track, "Ramp", rampGreen)};
    const MaterialRef white = look::curved(look::Glow, "RampArrow", arrowWhite);
    const float slopeDeg = -glm::degrees(std::atan(rampHeight / rampLength));
    for (float z : {-1.0f, 0.6f})
        chevron(s, ramp, {0.0f, rampHeight * (z / rampLength + 0.5f) + 0.04f, z}, slopeDeg, laneWidth * 0.55f,
                white);
    for (float side : {-1.0f, 1.0f})
        box(s, "RampRail", ramp, {side * laneWidth * 0.41f, 0.7f, 0.0f}, {0.15f, 0.15f, rampLength}, white);
    t.ramp = &ramp;

    // A gap: a black pit below the track (never the sky's colour through a hole), framed in amber.
    GameObject& pit = s.createObject("Pit", &root);
    box(s, "PitFloor", pit, {0.0f, -1.2f, 0.0f}, {laneWidth, 2.2f, cellLength},
        look::curved(look::Glow, "Pit", pitBlack));
    for (float side : {-1.0f, 1.0f})
        box(s, "PitRim", pit, {side * laneWidth * 0.47f, 0.02f, 0.0f}, {0.2f, 0.06f, cellLength}, amber);
    t.pit = &pit;

    // Before a gap: amber chevrons pointing ahead, a bright lip at the edge, and posts that stand up
    // over the bend of the track so the gap shows from far off.
    GameObject& warning = s.createObject("GapWarning", &root);
    const float lip = cellLength * 0.5f;
    for (float z : {-3.5f, -0.5f, 2.5f}) chevron(s, warning, {0.0f, 0.04f, z}, 0.0f, laneWidth * 0.6f, amber);
    box(s, "Lip", warning, {0.0f, -0.1f, lip - 0.15f}, {laneWidth * 0.96f, 0.3f, 0.3f}, red);
    for (float side : {-1.0f, 1.0f}) {
        box(s, "Beacon", warning, {side * laneWidth * 0.42f, 0.9f, lip - 0.4f}, {0.3f, 1.8f, 0.3f}, amber);
        box(s, "BeaconTip", warning, {side * laneWidth * 0.42f, 1.9f, lip - 0.4f}, {0.45f, 0.25f, 0.45f},
            red);
    }
    t.gapWarning = &warning;

    // Where the track starts again after a gap: its front face lit.
    GameObject& far = s.createObject("GapEdge", &root);
    box(s, "FarLip", far, {0.0f, -0.4f, 0.15f}, {laneWidth * 0.96f, 0.8f, 0.3f}, amber);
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
        GameObject& prop = box(s, l.name, propSet, {0.0f, l.scale.y * 0.5f - 2.0f, 0.0f}, l.scale,
                               look::curved(look::Track, l.name, l.color));
        prop.setActive(false);
        // The scenery takes the ambient colour, so the world's mood reaches the track's sides.
        if (&l == &looks[0]) prop.addComponent<ColorChangeObjects>();
        props.props.push_back(prop);
    }
    t.props = &propSet;
    return t;
}

}  // namespace kv
