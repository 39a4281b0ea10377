// Writes the game's models as glTF files: korvela-make-models ASSETS_DIR writes ASSETS_DIR/models/*.glb
// (the vehicles) and ASSETS_DIR/models/track/*.glb (hazards, ramps, edges, the gem and the scenery). The
// shapes are the ones the game once built in code, part by part, so the files draw exactly what it drew;
// a new vehicle can as well come from any modelling tool, as long as its file follows the layout below.
//
// A vehicle file's scene holds, in order: "Body", the hull (the garage's tint reaches every vehicle
// through the first object's material), then one "HoverWheel N" per hover pad, placed where the pad
// sits, each with a "Spinner" child carrying the pad's mesh, which the wheel rig spins and tilts.
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "designs.h"
#include "platform/render/meshes.h"

namespace kv {
namespace {

using Tone = glm::vec3;
constexpr Tone wheelDark{0.13f, 0.13f, 0.16f};
constexpr Tone hoverGlow{0.3f, 0.9f, 1.0f};
constexpr Tone glass{0.12f, 0.16f, 0.26f};
constexpr glm::vec3 noseDown{0.0f, 180.0f, 0.0f};  // a wedge turned to slope down toward the front

struct WheelSpot {
    glm::vec3 position;
    float diameter;
};

struct Design {
    const char* name;
    const char* file;  // inside the assets folder
    std::function<void(meshes::MeshBuilder&)> body;
    std::vector<WheelSpot> wheels;
};

// Each design reads at a glance: the starter's compact wedge, the needle with its fin, the rickshaw's
// roof on posts over three pads, the heavy hauler's twin engines and wing, the long glider's side
// pods and split tail.
const std::vector<Design>& designs() {
    static const std::vector<Design> list = {
        {"Tollo Spark",
         "models/tollo_spark.glb",
         [](meshes::MeshBuilder& b) {
             const Tone paint{0.95f, 0.45f, 0.15f};
             b.box({0.0f, 0.0f, -0.05f}, {1.5f, 0.35f, 2.5f}, paint);
             b.add(*meshes::wedge(), {0.0f, -0.175f, 1.6f}, {1.5f, 0.35f, 0.8f}, paint, noseDown);
             b.box({0.0f, 0.35f, -0.2f}, {0.9f, 0.35f, 1.0f}, glass);
             b.add(*meshes::wedge(), {0.0f, 0.175f, 0.55f}, {0.9f, 0.35f, 0.5f}, glass, noseDown);
             b.box({0.0f, 0.18f, 0.0f}, {0.3f, 0.02f, 2.5f}, {0.95f, 0.95f, 0.95f});
             b.box({0.0f, 0.0f, -1.35f}, {1.6f, 0.25f, 0.15f}, wheelDark);
         },
         {{{-0.75f, -0.25f, 0.95f}, 0.6f},
          {{0.75f, -0.25f, 0.95f}, 0.6f},
          {{-0.75f, -0.25f, -0.95f}, 0.6f},
          {{0.75f, -0.25f, -0.95f}, 0.6f}}},
        {"Orrin Dart",
         "models/orrin_dart.glb",
         [](meshes::MeshBuilder& b) {
             const Tone paint{1.0f, 0.82f, 0.15f};
             const Tone trim{0.12f, 0.12f, 0.14f};
             b.box({0.0f, 0.0f, -0.3f}, {0.8f, 0.35f, 2.8f}, paint);
             b.add(*meshes::wedge(), {0.0f, -0.175f, 1.7f}, {0.8f, 0.35f, 1.2f}, paint, noseDown);
             b.box({0.0f, 0.29f, 0.05f}, {0.5f, 0.24f, 0.9f}, glass);
             b.add(*meshes::wedge(), {0.0f, 0.175f, -1.25f}, {0.12f, 0.8f, 0.9f}, trim, noseDown);
             b.box({-0.65f, -0.05f, -0.9f}, {0.6f, 0.08f, 0.9f}, trim);
             b.box({0.65f, -0.05f, -0.9f}, {0.6f, 0.08f, 0.9f}, trim);
         },
         {{{-0.8f, -0.25f, -0.9f}, 0.55f},
          {{0.8f, -0.25f, -0.9f}, 0.55f},
          {{-0.4f, -0.25f, 1.1f}, 0.45f},
          {{0.4f, -0.25f, 1.1f}, 0.45f}}},
        {"Vedo roz Uvevi",
         "models/vedo_roz_uvevi.glb",
         [](meshes::MeshBuilder& b) {
             const Tone paint{0.15f, 0.4f, 0.95f};
             const Tone roof{1.0f, 0.8f, 0.2f};
             b.box({0.0f, -0.05f, -0.3f}, {1.5f, 0.3f, 1.9f}, paint);
             b.box({0.0f, 0.2f, 0.95f}, {0.7f, 0.8f, 0.6f}, paint);
             b.box({0.0f, 0.45f, 1.26f}, {0.3f, 0.2f, 0.04f}, {1.0f, 0.95f, 0.7f});
             b.box({0.0f, 0.5f, -1.1f}, {1.4f, 0.8f, 0.2f}, {0.85f, 0.9f, 1.0f});
             b.box({0.0f, 0.2f, -0.6f}, {1.3f, 0.2f, 0.7f}, {0.85f, 0.9f, 1.0f});
             b.box({0.0f, 1.25f, -0.35f}, {1.6f, 0.08f, 2.1f}, roof);
             for (float x : {-0.72f, 0.72f})
                 for (float z : {0.55f, -1.25f}) b.box({x, 0.6f, z}, {0.07f, 1.25f, 0.07f}, wheelDark);
             b.box({0.0f, 0.7f, 1.15f}, {0.9f, 0.06f, 0.06f}, wheelDark);
         },
         {{{0.0f, -0.3f, 1.05f}, 0.6f}, {{-0.7f, -0.3f, -0.9f}, 0.65f}, {{0.7f, -0.3f, -0.9f}, 0.65f}}},
        {"Kharvel Titan",
         "models/kharvel_titan.glb",
         [](meshes::MeshBuilder& b) {
             const Tone paint{0.8f, 0.1f, 0.15f};
             const Tone metal{0.35f, 0.35f, 0.4f};
             b.box({0.0f, 0.0f, 0.0f}, {2.1f, 0.5f, 3.2f}, paint);
             b.add(*meshes::wedge(), {0.0f, -0.25f, 1.95f}, {2.1f, 0.5f, 0.7f}, paint, noseDown);
             b.box({0.0f, 0.45f, -0.25f}, {1.1f, 0.4f, 1.3f}, glass);
             b.add(*meshes::wedge(), {0.0f, 0.25f, 0.6f}, {1.1f, 0.4f, 0.4f}, glass, noseDown);
             b.box({0.0f, 0.255f, 0.3f}, {0.25f, 0.02f, 2.4f}, {1.0f, 0.78f, 0.25f});
             for (float x : {-0.6f, 0.6f}) {
                 b.add(*meshes::cylinder(14), {x, 0.25f, -1.75f}, {0.55f, 0.7f, 0.55f}, metal,
                       {90.0f, 0.0f, 0.0f});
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
        {"Maru Velse",
         "models/maru_velse.glb",
         [](meshes::MeshBuilder& b) {
             const Tone paint{0.1f, 0.75f, 0.65f};
             const Tone trim{0.92f, 0.92f, 0.95f};
             b.box({0.0f, 0.0f, -0.2f}, {1.2f, 0.3f, 3.4f}, paint);
             b.add(*meshes::wedge(), {0.0f, -0.15f, 1.95f}, {1.2f, 0.3f, 1.1f}, paint, noseDown);
             b.box({0.0f, 0.26f, 0.1f}, {0.6f, 0.22f, 1.2f}, glass);
             b.add(*meshes::wedge(), {0.0f, 0.15f, 0.95f}, {0.6f, 0.22f, 0.5f}, glass, noseDown);
             for (float x : {-0.85f, 0.85f}) {
                 b.add(*meshes::cylinder(14), {x, 0.0f, -0.6f}, {0.4f, 1.8f, 0.4f}, trim,
                       {90.0f, 0.0f, 0.0f});
                 b.box({x * 0.8f, 0.0f, -0.6f}, {0.5f, 0.06f, 0.5f}, paint);
                 b.add(*meshes::wedge(), {x * 0.35f, 0.15f, -1.7f}, {0.08f, 0.6f, 0.7f}, trim, noseDown);
             }
             b.box({0.0f, 0.16f, -0.2f}, {0.2f, 0.02f, 3.2f}, trim);
         },
         {{{-0.85f, -0.3f, 0.9f}, 0.6f},
          {{0.85f, -0.3f, 0.9f}, 0.6f},
          {{-0.85f, -0.3f, -1.3f}, 0.6f},
          {{0.85f, -0.3f, -1.3f}, 0.6f}}},
    };
    return list;
}

// A hover pad: a dark disc with a glowing underside and a bright stripe that shows it spinning.
MeshRef wheelMesh(float diameter) {
    meshes::MeshBuilder b("hover pad");
    b.add(*meshes::cylinder(16), {0.0f, 0.0f, 0.0f}, {diameter, 0.15f, diameter}, wheelDark);
    b.add(*meshes::cylinder(16), {0.0f, -0.08f, 0.0f}, {diameter * 0.7f, 0.02f, diameter * 0.7f}, hoverGlow);
    b.box({0.0f, 0.08f, 0.0f}, {diameter * 0.9f, 0.02f, 0.12f}, {0.8f, 0.8f, 0.85f});
    return b.build();
}

model::Model vehicleModel(const Design& d) {
    model::Model m;
    meshes::MeshBuilder shape(d.name);
    d.body(shape);
    model::ModelNode& body = m.nodes.emplace_back();
    body.name = "Body";
    body.mesh = shape.build();
    int i = 0;
    for (const WheelSpot& w : d.wheels) {
        model::ModelNode& wheel = m.nodes.emplace_back();
        wheel.name = "HoverWheel " + std::to_string(++i);
        wheel.translation = w.position;
        model::ModelNode& spinner = wheel.children.emplace_back();
        spinner.name = "Spinner";
        spinner.mesh = wheelMesh(w.diameter);
    }
    return m;
}

}  // namespace

std::vector<ModelFile> vehicleModels() {
    std::vector<ModelFile> files;
    for (const Design& d : designs()) files.push_back({d.file, vehicleModel(d)});
    return files;
}

}  // namespace kv

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: korvela-make-models ASSETS_DIR   (writes ASSETS_DIR/models/)\n");
        return 2;
    }
    const std::filesystem::path assets = argv[1];
    // The track's shape the looks are made for: the lane runner's lane width and the level generator's
    // cell (a 60 m piece in 6 cells). The game stretches a look to another shape.
    std::vector<kv::ModelFile> files = kv::vehicleModels();
    for (kv::ModelFile& f : kv::trackModels(5.0f, 10.0f)) files.push_back(std::move(f));
    for (const kv::ModelFile& f : files) {
        const std::filesystem::path file = assets / f.file;
        std::error_code ec;
        std::filesystem::create_directories(file.parent_path(), ec);
        std::string error;
        if (!kv::model::saveModel(f.model, file, error)) {
            std::fprintf(stderr, "korvela-make-models: %s %s\n", file.c_str(), error.c_str());
            return 1;
        }
        std::printf("%s\n", file.c_str());
    }
    return 0;
}
