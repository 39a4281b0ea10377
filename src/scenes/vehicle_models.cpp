/*
 * Keeps a fixed table of hover vehicle designs and turns it into hidden template objects. Each
 * table entry pairs a display name with a function that fills a mesh builder with coloured shapes
 * and a list of pad positions. buildVehicleTemplates runs that function for the body mesh, then
 * adds one mounted, separately turnable pad per listed position and registers it with the
 * vehicle's wheel controller. vehicleNames walks the same table, so index i means the same vehicle
 * in the names and in the templates.
 */
#include "scenes/vehicle_models.h"

#include <functional>

#include "platform/render/meshes.h"
#include "run/wheel_rig.h"
#include "scenes/look.h"

namespace kv {
namespace {

using Tone = glm::vec3;
constexpr Tone wheelDark{0.13f, 0.13f, 0.16f};
constexpr Tone hoverGlow{0.3f, 0.9f, 1.0f};
constexpr Tone glass{0.12f, 0.16f, 0.26f};
constexpr glm::vec3 noseDown{0.0f, 180.0f, 0.0f};  // a wedge turned to slope down toward the front

// The position is local to the vehicle object, not to its body mesh or the world. The diameter
// goes into the pad's vertices, so the pad objects need no scale of their own.
struct WheelSpot {
    glm::vec3 position;
    float diameter;
};

// The table order is a contract: it fixes the order of both the names and the templates, which the
// header promises is catalogue order.
struct Design {
    const char* name;
    std::function<void(meshes::MeshBuilder&)> body;
    std::vector<WheelSpot> wheels;
};

// Each design reads at a glance: the starter's compact wedge, the needle with its fin, the rickshaw's
// roof on posts over three pads, the heavy hauler's twin engines and wing.
const std::vector<Design>& designs() {
    // Built on the first call and kept for the life of the program, so references to the list and
    // its entries stay valid.
    static const std::vector<Design> list = {
        {"Tollo Spark",
         [](meshes::MeshBuilder& b) {
             const Tone paint{0.95f, 0.45f, 0.15f};
             b.box({0.0f, 0.0f, -0.05f}, {1.5f, 0.35f, 2.5f}, paint);
             // Boxes are placed by their centre, wedges by their base. The hull is 0.35 high
             // around y 0, so the nose sits at -0.175; the hull ends at z = -0.05 + 1.25 = 1.2,
             // where the 0.8 long nose centred on 1.6 begins. Moving or resizing one means
             // recomputing the other.
             b.add(*meshes::wedge(), {0.0f, -0.175f, 1.6f}, {1.5f, 0.35f, 0.8f}, paint, noseDown);
             b.box({0.0f, 0.35f, -0.2f}, {0.9f, 0.35f, 1.0f}, glass);
             b.add(*meshes::wedge(), {0.0f, 0.175f, 0.55f}, {0.9f, 0.35f, 0.5f}, glass, noseDown);
             // The stripe spans y 0.17 to 0.19 while the hull's top is at 0.175, so it stands
             // slightly proud instead of sharing a plane with the paint.
             b.box({0.0f, 0.18f, 0.0f}, {0.3f, 0.02f, 2.5f}, {0.95f, 0.95f, 0.95f});
             b.box({0.0f, 0.0f, -1.35f}, {1.6f, 0.25f, 0.15f}, wheelDark);
         },
         {{{-0.75f, -0.25f, 0.95f}, 0.6f},
          {{0.75f, -0.25f, 0.95f}, 0.6f},
          {{-0.75f, -0.25f, -0.95f}, 0.6f},
          {{0.75f, -0.25f, -0.95f}, 0.6f}}},
        {"Orrin Dart",
         [](meshes::MeshBuilder& b) {
             const Tone paint{1.0f, 0.82f, 0.15f};
             const Tone trim{0.12f, 0.12f, 0.14f};
             b.box({0.0f, 0.0f, -0.3f}, {0.8f, 0.35f, 2.8f}, paint);
             b.add(*meshes::wedge(), {0.0f, -0.175f, 1.7f}, {0.8f, 0.35f, 1.2f}, paint, noseDown);
             b.box({0.0f, 0.29f, 0.05f}, {0.5f, 0.24f, 0.9f}, glass);
             // The fin stands on the hull's top at 0.175 and ends flush with its tail: -1.25 -
             // 0.45 and -0.3 - 1.4 both give -1.7.
             b.add(*meshes::wedge(), {0.0f, 0.175f, -1.25f}, {0.12f, 0.8f, 0.9f}, trim, noseDown);
             b.box({-0.65f, -0.05f, -0.9f}, {0.6f, 0.08f, 0.9f}, trim);
             b.box({0.65f, -0.05f, -0.9f}, {0.6f, 0.08f, 0.9f}, trim);
         },
         {{{-0.8f, -0.25f, -0.9f}, 0.55f},
          {{0.8f, -0.25f, -0.9f}, 0.55f},
          {{-0.4f, -0.25f, 1.1f}, 0.45f},
          {{0.4f, -0.25f, 1.1f}, 0.45f}}},
        {"Vedo roz Uvevi",
         [](meshes::MeshBuilder& b) {
             const Tone paint{0.15f, 0.4f, 0.95f};
             const Tone roof{1.0f, 0.8f, 0.2f};
             b.box({0.0f, -0.05f, -0.3f}, {1.5f, 0.3f, 1.9f}, paint);
             b.box({0.0f, 0.2f, 0.95f}, {0.7f, 0.8f, 0.6f}, paint);
             b.box({0.0f, 0.45f, 1.26f}, {0.3f, 0.2f, 0.04f}, {1.0f, 0.95f, 0.7f});
             b.box({0.0f, 0.5f, -1.1f}, {1.4f, 0.8f, 0.2f}, {0.85f, 0.9f, 1.0f});
             b.box({0.0f, 0.2f, -0.6f}, {1.3f, 0.2f, 0.7f}, {0.85f, 0.9f, 1.0f});
             b.box({0.0f, 1.25f, -0.35f}, {1.6f, 0.08f, 2.1f}, roof);
             // Four corner posts from y -0.025 to 1.225: their feet sink into the hull and their
             // tops end inside the roof, whose underside is at 1.21, so no gap shows.
             for (float x : {-0.72f, 0.72f})
                 for (float z : {0.55f, -1.25f}) b.box({x, 0.6f, z}, {0.07f, 1.25f, 0.07f}, wheelDark);
             b.box({0.0f, 0.7f, 1.15f}, {0.9f, 0.06f, 0.06f}, wheelDark);
         },
         {{{0.0f, -0.3f, 1.05f}, 0.6f}, {{-0.7f, -0.3f, -0.9f}, 0.65f}, {{0.7f, -0.3f, -0.9f}, 0.65f}}},
        {"Kharvel Titan",
         [](meshes::MeshBuilder& b) {
             const Tone paint{0.8f, 0.1f, 0.15f};
             const Tone metal{0.35f, 0.35f, 0.4f};
             b.box({0.0f, 0.0f, 0.0f}, {2.1f, 0.5f, 3.2f}, paint);
             b.add(*meshes::wedge(), {0.0f, -0.25f, 1.95f}, {2.1f, 0.5f, 0.7f}, paint, noseDown);
             b.box({0.0f, 0.45f, -0.25f}, {1.1f, 0.4f, 1.3f}, glass);
             b.add(*meshes::wedge(), {0.0f, 0.25f, 0.6f}, {1.1f, 0.4f, 0.4f}, glass, noseDown);
             b.box({0.0f, 0.255f, 0.3f}, {0.25f, 0.02f, 2.4f}, {1.0f, 0.78f, 0.25f});
             for (float x : {-0.6f, 0.6f}) {
                 // A quarter turn about x lays the cylinder along the vehicle, so the y scale of
                 // 0.7 becomes the engine's length, from z -2.1 to -1.4.
                 b.add(*meshes::cylinder(14), {x, 0.25f, -1.75f}, {0.55f, 0.7f, 0.55f}, metal,
                       {90.0f, 0.0f, 0.0f});
                 // The exhaust disc reaches z -2.13, just past the engine's end at -2.1, and so
                 // stays visible from behind.
                 b.add(*meshes::cylinder(14), {x, 0.25f, -2.11f}, {0.36f, 0.04f, 0.36f}, {1.0f, 0.55f, 0.1f},
                       {90.0f, 0.0f, 0.0f});
                 b.box({x, 0.7f, -1.45f}, {0.08f, 0.5f, 0.08f}, wheelDark);
             }
             b.box({0.0f, 0.97f, -1.45f}, {2.2f, 0.08f, 0.5f}, wheelDark);
         },
         {{{-1.0f, -0.3f, 1.15f}, 0.85f},
          {{1.0f, -0.3f, 1.15f}, 0.85f},
          {{-1.0f, -0.3f, -1.15f}, 0.85f},
          {{1.0f, -0.3f, -1.15f}, 0.85f}}},
    };
    return list;
}

// A hover pad: a dark disc with a glowing underside and a bright stripe that shows it spinning.
MeshRef wheelMesh(float diameter) {
    meshes::MeshBuilder b("hover pad");
    b.add(*meshes::cylinder(16), {0.0f, 0.0f, 0.0f}, {diameter, 0.15f, diameter}, wheelDark);
    // The dark disc's underside is at -0.075 and the glow reaches -0.09, so it shows below the
    // disc.
    b.add(*meshes::cylinder(16), {0.0f, -0.08f, 0.0f}, {diameter * 0.7f, 0.02f, diameter * 0.7f}, hoverGlow);
    b.box({0.0f, 0.08f, 0.0f}, {diameter * 0.9f, 0.02f, 0.12f}, {0.8f, 0.8f, 0.85f});
    return b.build();
}

// Puts the caller's material in the renderer's only slot instead of creating one; this is how all
// pieces of a vehicle end up with the same material.
Renderer& addRenderer(GameObject& o, MeshRef mesh, const MaterialRef& material) {
    Renderer& r = o.addComponent<Renderer>();
    r.mesh = std::move(mesh);
    r.sharedMaterials = {material};
    return r;
}

}  // namespace

const std::vector<std::string>& vehicleNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> n;
        for (const Design& d : designs()) n.emplace_back(d.name);
        return n;
    }();
    return names;
}

std::vector<GameObject*> buildVehicleTemplates(Scene& s) {
    GameObject& root = s.createObject("VehicleTemplates");
    // Switched off before any child exists, so no template is active in the scene even while it is
    // being built.
    root.setActive(false);
    std::vector<GameObject*> templates;
    for (const Design& d : designs()) {
        GameObject& vehicle = s.createObject(d.name, &root);
        // One material for every piece: the vertex tones carry the paint, the material the tint.
        const MaterialRef paint = look::curved(look::Vehicle, std::string(d.name) + " Paint", Color(1.0f));
        // Must stay the first child created under the vehicle, since the header promises the
        // renderer there. A pad created earlier would take that place, and its renderer sits one
        // level deeper.
        GameObject& body = s.createObject("Body", &vehicle);
        meshes::MeshBuilder shape(d.name);
        d.body(shape);
        addRenderer(body, shape.build(), paint);
        WheelController& rig = vehicle.addComponent<WheelController>();
        int i = 0;
        for (const WheelSpot& w : d.wheels) {
            GameObject& wheel = s.createObject("HoverWheel " + std::to_string(++i), &vehicle);
            wheel.setLocalPosition(w.position);
            // Mount and mesh are separate objects: the outer one holds the pad's position and goes
            // to the rig, while the inner one can turn without disturbing it.
            GameObject& spin = s.createObject("Spinner", &wheel);
            addRenderer(spin, wheelMesh(w.diameter), paint);
            rig.hoverWheels.push_back(wheel);
        }
        templates.push_back(&vehicle);
    }
    return templates;
}

}  // namespace kv
