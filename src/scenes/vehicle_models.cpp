#include "scenes/vehicle_models.h"

#include <set>

#include "platform/core/log.h"
#include "platform/render/meshes.h"
#include "run/wheel_rig.h"
#include "scenes/look.h"
#include "scenes/model_files.h"

namespace kv {
namespace {

// What a vehicle without a usable model file looks like: plain enough to say "this one's model is
// missing", shaped like a vehicle so the garage and the run still work around it.
model::Model standIn() {
    model::Model m;
    meshes::MeshBuilder hull("stand-in");
    hull.box({0.0f, 0.0f, 0.0f}, {1.4f, 0.4f, 2.6f}, {0.6f, 0.6f, 0.62f});
    model::ModelNode& body = m.nodes.emplace_back();
    body.name = "Body";
    body.mesh = hull.build();
    meshes::MeshBuilder pad("stand-in pad");
    pad.add(*meshes::cylinder(16), glm::vec3(0.0f), {0.6f, 0.15f, 0.6f}, {0.13f, 0.13f, 0.16f});
    const MeshRef padMesh = pad.build();
    int i = 0;
    for (float x : {-0.7f, 0.7f})
        for (float z : {0.95f, -0.95f}) {
            model::ModelNode& wheel = m.nodes.emplace_back();
            wheel.name = "HoverWheel " + std::to_string(++i);
            wheel.translation = {x, -0.25f, z};
            model::ModelNode& spinner = wheel.children.emplace_back();
            spinner.name = "Spinner";
            spinner.mesh = padMesh;
        }
    return m;
}

const model::Model& standInModel() {
    static const model::Model m = standIn();
    return m;
}

// The garage tints a vehicle through its first object's material, so that object must be drawn.
std::string hullCheck(const model::Model& m) {
    return m.nodes.empty() || !m.nodes.front().mesh ? "has no hull (its first node carries no mesh)" : "";
}

bool isHoverWheel(const std::string& name) {
    return name.rfind("HoverWheel", 0) == 0;
}

}  // namespace

std::vector<std::string> vehicleNames() {
    const VehicleBaseStats& catalogue = gameVehicleData().baseStats;
    std::vector<std::string> names;
    for (int i = 0; i < garageVehicleCount(catalogue); ++i) names.push_back(vehicleName(catalogue, i));
    return names;
}

std::vector<GameObject*> buildVehicleTemplates(Scene& s) {
    GameObject& root = s.createObject("VehicleTemplates");
    root.setActive(false);
    const VehicleBaseStats& catalogue = gameVehicleData().baseStats;
    std::vector<GameObject*> templates;
    for (int i = 0; i < garageVehicleCount(catalogue); ++i) {
        const std::string name = vehicleName(catalogue, i);
        const std::string file = vehicleModelFile(catalogue, i);
        static std::set<std::string> warned;
        if (file.empty() && warned.insert(name).second)
            log::warning("vehicle " + std::to_string(i) + " (" + name +
                         ") names no model; using the built-in stand-in model");
        const model::Model* own = file.empty() ? nullptr : modelFile(file, hullCheck);
        const model::Model& look = own ? *own : standInModel();
        GameObject& vehicle = s.createObject(name, &root);
        // One material for every piece: the vertex tones carry the paint, the material the tint.
        const MaterialRef paint = look::curved(look::Vehicle, name + " Paint", Color(1.0f));
        WheelController& rig = vehicle.addComponent<WheelController>();
        for (const model::ModelNode& node : look.nodes) {
            GameObject& part = model::placeNode(s, node, &vehicle, paint);
            if (isHoverWheel(node.name)) rig.hoverWheels.push_back(part);
        }
        templates.push_back(&vehicle);
    }
    return templates;
}

}  // namespace kv
